// <windows.h> for user-mode code on Linux. Each platform area contributes the
// Windows headers of what it implements (platform/<area>/include/win); this
// umbrella pulls in whichever of them the including target links, so a module
// that uses no user interface never sees the user-interface declarations.
// Built with mingw-w64, the real <windows.h> is found instead and this folder
// is not on the include path.
#pragma once

#include <windef.h>

#if __has_include(<winerror.h>)
#include <winerror.h>
#endif
#if __has_include(<winbase.h>)
#include <winbase.h>
#endif
#if __has_include(<libloaderapi.h>)
#include <libloaderapi.h>
#endif
#if __has_include(<winreg.h>)
#include <winreg.h>
#endif
#if __has_include(<wingdi.h>)
#include <wingdi.h>
#endif
#if __has_include(<winuser.h>)
#include <winuser.h>
#endif
#if __has_include(<objbase.h>)
#include <objbase.h>
#endif
