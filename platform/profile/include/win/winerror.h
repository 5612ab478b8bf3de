// Win32 error codes (GetLastError, registry and shell answers) and the
// HRESULT helpers that wrap them. Values are the documented Windows ones.
// HRESULT itself and the common E_ and S_ codes come from <platform/base.h>.
#pragma once

#include <windef.h>

// Both names share zero, so a test against either one accepts the same success answer, and zero
// passes unchanged through HRESULT_FROM_WIN32.
#define NO_ERROR                       0L
#define ERROR_SUCCESS                  0L
#define ERROR_INVALID_FUNCTION         1L
#define ERROR_FILE_NOT_FOUND           2L
#define ERROR_PATH_NOT_FOUND           3L
#define ERROR_TOO_MANY_OPEN_FILES      4L
#define ERROR_ACCESS_DENIED            5L
#define ERROR_INVALID_HANDLE           6L
#define ERROR_NOT_ENOUGH_MEMORY        8L
#define ERROR_BAD_FORMAT               11L
#define ERROR_INVALID_DATA             13L
#define ERROR_OUTOFMEMORY              14L
#define ERROR_NOT_SAME_DEVICE          17L
#define ERROR_NOT_READY                21L
#define ERROR_CRC                      23L
#define ERROR_WRITE_FAULT              29L
#define ERROR_READ_FAULT               30L
#define ERROR_GEN_FAILURE              31L
#define ERROR_SHARING_VIOLATION        32L
#define ERROR_HANDLE_EOF               38L
#define ERROR_NOT_SUPPORTED            50L
#define ERROR_DEV_NOT_EXIST            55L
#define ERROR_FILE_EXISTS              80L
#define ERROR_INVALID_PARAMETER        87L
#define ERROR_BROKEN_PIPE              109L
#define ERROR_BUFFER_OVERFLOW          111L
#define ERROR_DISK_FULL                112L
#define ERROR_CALL_NOT_IMPLEMENTED     120L
#define ERROR_SEM_TIMEOUT              121L
#define ERROR_INSUFFICIENT_BUFFER      122L
#define ERROR_INVALID_NAME             123L
#define ERROR_MOD_NOT_FOUND            126L
#define ERROR_PROC_NOT_FOUND           127L
#define ERROR_DIR_NOT_EMPTY            145L
#define ERROR_BAD_PATHNAME             161L
#define ERROR_BUSY                     170L
#define ERROR_ALREADY_EXISTS           183L
#define ERROR_BAD_EXE_FORMAT           193L
#define ERROR_ENVVAR_NOT_FOUND         203L
#define ERROR_FILENAME_EXCED_RANGE     206L
#define ERROR_NO_DATA                  232L
#define ERROR_MORE_DATA                234L
#define ERROR_NO_MORE_ITEMS            259L
#define ERROR_DIRECTORY                267L
#define ERROR_OPERATION_ABORTED        995L
#define ERROR_IO_INCOMPLETE            996L
#define ERROR_IO_PENDING               997L
#define ERROR_NOACCESS                 998L
#define ERROR_INVALID_FLAGS            1004L
#define ERROR_BADDB                    1009L
#define ERROR_BADKEY                   1010L
#define ERROR_CANTOPEN                 1011L
#define ERROR_CANTREAD                 1012L
#define ERROR_CANTWRITE                1013L
#define ERROR_REGISTRY_CORRUPT         1015L
#define ERROR_REGISTRY_IO_FAILED       1016L
#define ERROR_KEY_DELETED              1018L
#define ERROR_NO_UNICODE_TRANSLATION   1113L
#define ERROR_DLL_INIT_FAILED          1114L
#define ERROR_DEVICE_NOT_CONNECTED     1167L
#define ERROR_NOT_FOUND                1168L
#define ERROR_SET_NOT_FOUND            1170L
#define ERROR_CANCELLED                1223L
#define ERROR_INVALID_WINDOW_HANDLE    1400L
#define ERROR_CLASS_ALREADY_EXISTS     1410L
#define ERROR_CLASS_DOES_NOT_EXIST     1411L
#define ERROR_TIMEOUT                  1460L
#define ERROR_RESOURCE_DATA_NOT_FOUND  1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND  1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND  1814L

// HRESULT anatomy: severity bit 31, facility in bits 16-26, code in 0-15.
#define SEVERITY_SUCCESS    0
#define SEVERITY_ERROR      1
#define FACILITY_NULL       0
#define FACILITY_ITF        4
#define FACILITY_WIN32      7
// Each field is cast to DWORD before shifting, so severity 1 shifted by 31 stays unsigned. No
// field is masked, so a code above 0xFFFF spills into the facility bits. Example:
// MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, 5) is 0x80000000 | 0x70000 | 5 = 0x80070005.
#define MAKE_HRESULT(sev, fac, code) \
    ((HRESULT)(((DWORD)(sev) << 31) | ((DWORD)(fac) << 16) | ((DWORD)(code))))
// On 0x80070005 this gives 5, which recovers the Win32 code that HRESULT_FROM_WIN32 wrapped.
#define HRESULT_CODE(hr)     ((hr) & 0xFFFF)
// On 0x80070005 this gives 7, FACILITY_WIN32.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1FFF)
// The & 0x1 keeps the answer at 0 or 1, even where shifting a negative signed HRESULT right fills
// with ones.
#define HRESULT_SEVERITY(hr) (((hr) >> 31) & 0x1)

// Zero and values that are already HRESULTs (negative as LONG) pass through;
// any other Win32 code becomes a failure of the Win32 facility.
#ifndef HRESULT_FROM_WIN32
inline constexpr HRESULT SvHresultFromWin32(DWORD Error) {
    // Example: ERROR_ACCESS_DENIED (5) is positive, so it becomes 5 | 0x70000 | 0x80000000 =
    // 0x80070005. Passing 0x80070005 again reads as negative and returns it unchanged, so
    // converting twice is harmless. Only the low 16 bits of a code survive the mask.
    return (HRESULT)Error <= 0 ? (HRESULT)Error
                               : (HRESULT)((Error & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000u);
}
// The macro casts to DWORD first, so the L-suffixed constants above and signed values all reach
// the same overload. Being constexpr lets the static_asserts below run at compile time.
#define HRESULT_FROM_WIN32(x) SvHresultFromWin32((DWORD)(x))
#endif

// These checks tie the conversion to the E_ codes from base.h: 5 maps to 0x80070005 and 87 (0x57)
// to 0x80070057, and the build stops if either side changes.
static_assert(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) == E_ACCESSDENIED);
static_assert(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER) == E_INVALIDARG);
