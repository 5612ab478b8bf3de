# Turns a compiled .res image into a C++ source that registers it with the
# user-interface stand-in when its module loads. Run with -DRES=<file.res>
# -DOUT=<file.cpp>.
file(READ ${RES} hex HEX)
string(LENGTH "${hex}" length)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# One line per 32 bytes keeps the generated file readable in a debugger.
string(REGEX REPLACE "((0x..,){32})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUT}.tmp "// Generated from ${RES}; do not edit.
#include <platform/ui/ui.h>

namespace {

alignas(4) const BYTE kResources[] = {
    ${bytes}
};

// Registered while the module is loaded, so HINSTANCE-based resource calls
// find the module's dialogs, strings and bitmaps.
struct Registration {
    Registration() { SvUiRegisterModuleResources(kResources, kResources, sizeof(kResources)); }
    ~Registration() { SvUiUnregisterResources(kResources); }
} registration;

}  // namespace
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
