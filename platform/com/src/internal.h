// Shared internals of the COM runtime: the accounting behind the test seams.
#pragma once

#include <objbase.h>
#include <winbase.h>
#include <platform/com/testing.h>

#include <string>

namespace svcom {

// What the accounting tracks. Registry handles are reported but are not
// allocations: failure plans never reach them.
enum class Tracked { TaskMemory, String, Object, RegistryKey };

// Decides, under the accounting lock, whether this allocation fails by plan.
bool ShouldFail(Tracked kind);
// Starts and ends tracking of a live item; Untrack answers false when Key is
// not a live item of that kind (the caller decides how bad that is).
void Track(const void* key, Tracked kind, SIZE_T size, std::string label = {});
bool Untrack(const void* key, Tracked kind);

[[noreturn]] void Fatal(const char* what);

}  // namespace svcom
