// A catalogue camera plugged onto the simulated bus with the real driver
// module is listed for the enumerator while it is there, and the proxy's KS
// side finds a filter that declares video capture and describes its
// capture pin.
#include <rig/plugged_camera.h>

#include "ks_object.h"

#include <gtest/gtest.h>

namespace svproxy {
namespace {

using rig::PluggedCamera;
using rig::PlugOptions;

TEST(PluggedCamera, IsListedWhileStartedAndItsFilterDeclaresVideoCapture) {
    SvPoolCheckpoint checkpoint;
    {
        std::unique_ptr<PluggedCamera> camera;
        PlugOptions options;
        options.driverModule = SV_DRIVER_MODULE;
        ASSERT_EQ(PluggedCamera::Plug(*sim::FindCamera("30200180"), options, &camera), STATUS_SUCCESS);
        std::vector<DeviceRecord> listed = ListedDevices();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].devicePath, camera->DevicePath());
        EXPECT_EQ(listed[0].friendlyName, u"SorvineCam");
        EXPECT_EQ(listed[0].productId, sim::FindCamera("30200180")->idProduct);

        std::unique_ptr<KsFilter> filter;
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
        for (const Bytes& range : pins[0].dataRanges) EXPECT_EQ(range.size(), sizeof(KS_DATARANGE_VIDEO));
    }
    EXPECT_TRUE(ListedDevices().empty());
    EXPECT_EQ(checkpoint.LiveBlocksSince(), 0u) << checkpoint.LeakReport();
}

}  // namespace
}  // namespace svproxy
