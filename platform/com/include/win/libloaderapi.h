// Loading modules by path. An HMODULE is the module's load address, as on
// Windows, and the same value its DllMain receives.
//
// A module path is a drive path ("C:\...", mapped below the platform root) or
// an absolute Linux path ("/..."). A bare file name finds a module that is
// already loaded under that name (case-insensitive), and nothing else.
// Failures set the thread's last error: ERROR_MOD_NOT_FOUND,
// ERROR_BAD_EXE_FORMAT (the file is not a loadable module),
// ERROR_DLL_INIT_FAILED (DllMain refused DLL_PROCESS_ATTACH),
// ERROR_PROC_NOT_FOUND, ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER.
#pragma once

#include <windef.h>

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Returns nothing, unlike Windows' INT_PTR: a void() function pointer is
// the one type g++ lets code cast to any other function type without a
// warning, and callers always cast GetProcAddress's answer to the real type.
typedef void(WINAPI* FARPROC)();

// Loads a module once per process (each further load counts a reference)
// with its own symbol scope, and calls its DllMain(hinst,
// DLL_PROCESS_ATTACH, NULL) on the first load. NULL on failure.
HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
// Drops one reference; the last calls DllMain(DLL_PROCESS_DETACH, NULL) and
// unloads. FALSE (ERROR_MOD_NOT_FOUND) for a handle that is not a loaded
// module. Modules the process was linked with stay loaded.
BOOL WINAPI FreeLibrary(HMODULE hLibModule);
// An exported function or variable of a module by name; NULL
// (ERROR_PROC_NOT_FOUND) when the module does not define it. Ordinals are
// not supported. GetModuleHandleW(NULL) stands for the main program.
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// The full path of a module (NULL: the main program) as an absolute Linux
// path in UTF-16. Answers the characters written without the terminator;
// when nSize is too short the path is cut to nSize - 1 characters and
// terminated, nSize is answered and the last error is
// ERROR_INSUFFICIENT_BUFFER. 0 for an unknown module.
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
// The handle of a loaded module by file name or path (case-insensitive file
// name match), without taking a reference; NULL stands for the main program.
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
// Thread notifications are never sent here; accepted for the modules that
// switch them off.
BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);

// The module entry point, called by the loader. Declared here so that a
// module's definition is exported whatever its default visibility.
extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason,
                                                                       LPVOID lpvReserved);
