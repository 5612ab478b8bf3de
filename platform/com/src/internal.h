// Shared internals of the COM runtime: the accounting behind the test seams,
// Win32 error codes and last-error handling.
#pragma once

#include <objbase.h>
#include <platform/com/testing.h>

#include <string>

namespace svcom {

// Win32 codes the runtime answers.
inline constexpr LONG kErrorSuccess = 0;
inline constexpr LONG kErrorFileNotFound = 2;
inline constexpr LONG kErrorAccessDenied = 5;
inline constexpr LONG kErrorInvalidHandle = 6;
inline constexpr LONG kErrorNotEnoughMemory = 8;
inline constexpr LONG kErrorOutOfMemory = 14;
inline constexpr LONG kErrorInvalidParameter = 87;
inline constexpr LONG kErrorInsufficientBuffer = 122;
inline constexpr LONG kErrorModNotFound = 126;
inline constexpr LONG kErrorProcNotFound = 127;
inline constexpr LONG kErrorBadPathname = 161;
inline constexpr LONG kErrorBadExeFormat = 193;
inline constexpr LONG kErrorMoreData = 234;
inline constexpr LONG kErrorNoMoreItems = 259;
inline constexpr LONG kErrorCantWrite = 1013;
inline constexpr LONG kErrorKeyDeleted = 1018;
inline constexpr LONG kErrorDllInitFailed = 1114;

constexpr HRESULT HresultFromWin32(LONG error) {
    return error <= 0 ? (HRESULT)error : (HRESULT)(((ULONG)error & 0x0000FFFF) | (7u << 16) | 0x80000000u);
}

void SetLastErrorCode(DWORD error);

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
