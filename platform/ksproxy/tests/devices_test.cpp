// The device side of the proxy: a catalogue camera plugged onto the
// simulated bus with the real driver module is listed, its KS filter
// declares video capture and describes its capture pin; the status table.
#include <platform/ksproxy/devices.h>

#include "ks_object.h"
#include "status.h"

#include <gtest/gtest.h>

namespace svproxy {
namespace {

// Each status goes through the table and then the 0x80070000 packing. STATUS_BUFFER_OVERFLOW gives
// 234 (0xEA), so 0x800700EA. The unlisted failure falls to ERROR_GEN_FAILURE, 31 (0x1F).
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
    // The failing status is printed in hex to show which case broke.
    for (const auto& c : cases) EXPECT_EQ(HResultFromStatus(c.status), c.hr) << std::hex << c.status;
}

TEST(PluggedCamera, IsListedWhileStartedAndItsFilterDeclaresVideoCapture) {
    // Taken before the scope, so everything the scope allocates in the pool must be freed by its
    // end.
    SvPoolCheckpoint checkpoint;
    {
        std::unique_ptr<PluggedCamera> camera;
        PlugOptions options;
        options.driverModule = SV_DRIVER_MODULE;
        // Plug must succeed before the device listing is checked.
        ASSERT_EQ(PluggedCamera::Plug(*sim::FindCamera("30200180"), options, &camera), STATUS_SUCCESS);
        std::vector<DeviceRecord> listed = ListedDevices();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].devicePath, camera->DevicePath());
        EXPECT_EQ(listed[0].friendlyName, u"SorvineCam");
        EXPECT_EQ(listed[0].productId, sim::FindCamera("30200180")->idProduct);

        std::unique_ptr<KsFilter> filter;
        // Opened through the device object from the listing, as a client finding the camera would
        // do.
        ASSERT_EQ(KsFilter::Open(listed[0].device, &filter), STATUS_SUCCESS);
        std::vector<GUID> categories;
        ASSERT_EQ(filter->Categories(&categories), STATUS_SUCCESS);
        EXPECT_TRUE(IsVideoCapture(categories));
        std::vector<KsPinDescription> pins;
        ASSERT_EQ(filter->Pins(&pins), STATUS_SUCCESS);
        ASSERT_EQ(pins.size(), 1u);
        EXPECT_EQ(pins[0].dataFlow, KSPIN_DATAFLOW_OUT);
        EXPECT_TRUE(IsEqualGUID(pins[0].category, PIN_CATEGORY_CAPTURE));
        EXPECT_EQ(pins[0].dataRanges.size(), 10u);  // the model's ten sizes
        // Pins copies each range at its FormatSize, so a video range keeps exactly its
        // KS_DATARANGE_VIDEO size.
        for (const Bytes& range : pins[0].dataRanges) EXPECT_EQ(range.size(), sizeof(KS_DATARANGE_VIDEO));
    }
    // Leaving the scope destroyed the camera and filter, so the device must be gone from the
    // listing and no pool block left.
    EXPECT_TRUE(ListedDevices().empty());
    EXPECT_EQ(checkpoint.LiveBlocksSince(), 0u) << checkpoint.LeakReport();
}

}  // namespace
}  // namespace svproxy
