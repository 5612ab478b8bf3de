// The status table (see status.h).
#include "status.h"

namespace svproxy {
namespace {

struct StatusMapping {
    NTSTATUS status;
    ULONG error;  // Win32 error code
};

// One row per status the class driver and the camera driver answer.
constexpr StatusMapping kStatusTable[] = {
    {STATUS_BUFFER_OVERFLOW, 234},          // ERROR_MORE_DATA
    {STATUS_BUFFER_TOO_SMALL, 122},         // ERROR_INSUFFICIENT_BUFFER
    {STATUS_INVALID_BUFFER_SIZE, 1784},     // ERROR_INVALID_USER_BUFFER
    {STATUS_NOT_FOUND, 1170},               // ERROR_SET_NOT_FOUND
    {STATUS_PROPSET_NOT_FOUND, 1170},       // ERROR_SET_NOT_FOUND
    {STATUS_INVALID_PARAMETER, 87},         // ERROR_INVALID_PARAMETER
    {STATUS_NOT_IMPLEMENTED, 1},            // ERROR_INVALID_FUNCTION
    {STATUS_INVALID_DEVICE_REQUEST, 1},     // ERROR_INVALID_FUNCTION
    {STATUS_NOT_SUPPORTED, 50},             // ERROR_NOT_SUPPORTED
    {STATUS_NO_MATCH, 1169},                // ERROR_NO_MATCH
    {STATUS_INVALID_DEVICE_STATE, 22},      // ERROR_BAD_COMMAND
    {STATUS_INSUFFICIENT_RESOURCES, 1450},  // ERROR_NO_SYSTEM_RESOURCES
    {STATUS_NO_MEMORY, 8},                  // ERROR_NOT_ENOUGH_MEMORY
    {STATUS_SHARING_VIOLATION, 32},         // ERROR_SHARING_VIOLATION
    {STATUS_DEVICE_BUSY, 170},              // ERROR_BUSY
    {STATUS_DEVICE_NOT_CONNECTED, 1167},    // ERROR_DEVICE_NOT_CONNECTED
    {STATUS_DEVICE_REMOVED, 1617},          // ERROR_DEVICE_REMOVED
    {STATUS_NO_SUCH_DEVICE, 433},           // ERROR_NO_SUCH_DEVICE
    {STATUS_DEVICE_NOT_READY, 21},          // ERROR_NOT_READY
    {STATUS_DEVICE_DATA_ERROR, 23},         // ERROR_CRC
    {STATUS_CANCELLED, 995},                // ERROR_OPERATION_ABORTED
    {STATUS_IO_TIMEOUT, 121},               // ERROR_SEM_TIMEOUT
    {STATUS_INVALID_HANDLE, 6},             // ERROR_INVALID_HANDLE
    {STATUS_ACCESS_DENIED, 5},              // ERROR_ACCESS_DENIED
    {STATUS_UNSUCCESSFUL, 31},              // ERROR_GEN_FAILURE
};
constexpr ULONG kGeneralFailure = 31;  // ERROR_GEN_FAILURE

}  // namespace

ULONG Win32ErrorFromStatus(NTSTATUS status) {
    for (const StatusMapping& row : kStatusTable)
        if (row.status == status) return row.error;
    return NT_SUCCESS(status) ? 0 : kGeneralFailure;
}

HRESULT HResultFromStatus(NTSTATUS status) {
    const ULONG error = Win32ErrorFromStatus(status);
    // HRESULT_FROM_WIN32: facility 7, severity failure.
    return error == 0 ? S_OK : (HRESULT)((error & 0xFFFF) | 0x80070000U);
}

}  // namespace svproxy
