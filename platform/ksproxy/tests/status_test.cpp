// The proxy's status table: the driver's statuses as the HRESULTs that
// applications see.
#include "status.h"

#include <gtest/gtest.h>

namespace svproxy {
namespace {

TEST(StatusTable, DriverStatusesBecomeTheMatchingWin32Errors) {
    const struct {
        NTSTATUS status;
        HRESULT hr;
    } cases[] = {
        {STATUS_SUCCESS, S_OK},
        {STATUS_BUFFER_OVERFLOW, (HRESULT)0x800700EA},     // ERROR_MORE_DATA
        {STATUS_BUFFER_TOO_SMALL, (HRESULT)0x8007007A},    // ERROR_INSUFFICIENT_BUFFER
        {STATUS_NOT_FOUND, (HRESULT)0x80070492},           // ERROR_SET_NOT_FOUND
        {STATUS_PROPSET_NOT_FOUND, (HRESULT)0x80070492},   // ERROR_SET_NOT_FOUND
        {STATUS_INVALID_PARAMETER, (HRESULT)0x80070057},   // ERROR_INVALID_PARAMETER
        {STATUS_NOT_IMPLEMENTED, (HRESULT)0x80070001},     // ERROR_INVALID_FUNCTION
        {STATUS_DEVICE_NOT_CONNECTED, (HRESULT)0x8007048F},
        {STATUS_CANCELLED, (HRESULT)0x800703E3},           // ERROR_OPERATION_ABORTED
        {(NTSTATUS)0xC0001234, (HRESULT)0x8007001F},       // unknown: ERROR_GEN_FAILURE
    };
    for (const auto& c : cases) EXPECT_EQ(HResultFromStatus(c.status), c.hr) << std::hex << c.status;
}

}  // namespace
}  // namespace svproxy
