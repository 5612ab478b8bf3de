// The camera interfaces' requests against the real driver: ranges from the
// model table, gets and sets, the driver's refusals as HRESULTs with the
// outputs left alone, and the VideoControl rates.
#include "camera_controls.h"
#include "proxy_fixture.h"

#include <ksmedia.h>

namespace svproxy {
namespace {

// These two HRESULTs are the only failure codes the tests expect; any other result from a refused
// request counts as a failure.
constexpr HRESULT kSetNotFound = (HRESULT)0x80070492;      // HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND)
constexpr HRESULT kInvalidParameter = (HRESULT)0x80070057;  // HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER)

using CameraControls = ProxyDeviceTest;

// Each row names the catalogue camera and the property set and index, then the five values
// GetValueRange must report for that property.
struct RangeCase {
    const char* camera;
    const GUID* set;
    LONG property;
    LONG min, max, step, def, caps;
};

TEST_F(CameraControls, RangesComeFromTheModelTable) {
    const RangeCase cases[] = {
        {"13200080", &PROPSETID_VIDCAP_VIDEOPROCAMP, 0, -100, 100, 1, 0, 2},    // Brightness
        {"13200080", &PROPSETID_VIDCAP_VIDEOPROCAMP, 1, 0, 500, 1, 100, 2},     // Contrast
        {"13200080", &PROPSETID_VIDCAP_VIDEOPROCAMP, 2, -180, 180, 10, 0, 2},   // Hue
        {"13200080", &PROPSETID_VIDCAP_VIDEOPROCAMP, 7, 0, 0, 0, 0, 1},         // WhiteBalance
        {"13200080", &PROPSETID_VIDCAP_VIDEOPROCAMP, 9, 0, 47, 1, 16, 3},       // Gain
        {"13200080", &PROPSETID_VIDCAP_CAMERACONTROL, 4, 0, 255, 1, 67, 3},     // Exposure
    };
    Plug("13200080");
    for (const RangeCase& c : cases) {
        // Seeding every output with 7, a value no row expects, makes any output the call leaves
        // unwritten fail its comparison instead of matching by chance.
        LONG min = 7, max = 7, step = 7, def = 7, caps = 7;
        // ASSERT ends the test at the first failed call, because its outputs would mean nothing;
        // streaming the property index identifies the failing row.
        ASSERT_EQ(GetValueRange(*filter_, *c.set, c.property, &min, &max, &step, &def, &caps), S_OK) << c.property;
        EXPECT_EQ(min, c.min) << c.property;
        EXPECT_EQ(max, c.max) << c.property;
        EXPECT_EQ(step, c.step) << c.property;
        EXPECT_EQ(def, c.def) << c.property;
        EXPECT_EQ(caps, c.caps) << c.property;
    }
}

TEST_F(CameraControls, APropertyTheModelLacksFailsAndLeavesTheOutputs) {
    Plug("13200000");  // base table: no Hue, Sharpness or Gain
    // Each of these indices is tried through all three calls (range, get and set) on the base
    // model, and each must be refused the same way.
    for (LONG property : {2, 4, 5, 9}) {
        LONG min = 7, max = 7, step = 7, def = 7, caps = 7, value = 7, flags = 7;
        EXPECT_EQ(GetValueRange(*filter_, PROPSETID_VIDCAP_VIDEOPROCAMP, property, &min, &max, &step, &def, &caps),
                  kSetNotFound);
        EXPECT_EQ(GetValue(*filter_, PROPSETID_VIDCAP_VIDEOPROCAMP, property, &value, &flags), kSetNotFound);
        EXPECT_EQ(SetValue(*filter_, PROPSETID_VIDCAP_VIDEOPROCAMP, property, 1, 2), kSetNotFound);
        // All seven outputs must still hold their seed of 7, so a refusal leaves the outputs
        // unwritten as well as returning the HRESULT.
        for (LONG out : {min, max, step, def, caps, value, flags}) EXPECT_EQ(out, 7) << property;
    }
    LONG value = 7, flags = 7;
    // A property missing from the camera-control set is refused just as one missing from the
    // proc-amp set is.
    EXPECT_EQ(GetValue(*filter_, PROPSETID_VIDCAP_CAMERACONTROL, 0, &value, &flags), kSetNotFound);  // Pan
}

TEST_F(CameraControls, SetThenGetWithTheAutoAndManualFlags) {
    Plug("13200080");
    LONG value = 0, flags = 0;
    ASSERT_EQ(SetValue(*filter_, PROPSETID_VIDCAP_VIDEOPROCAMP, 0, 50, 2), S_OK);
    ASSERT_EQ(GetValue(*filter_, PROPSETID_VIDCAP_VIDEOPROCAMP, 0, &value, &flags), S_OK);
    EXPECT_EQ(value, 50);
    EXPECT_EQ(flags, 2);

    ASSERT_EQ(SetValue(*filter_, PROPSETID_VIDCAP_CAMERACONTROL, 4, 100, 2), S_OK);  // Exposure manual
    ASSERT_EQ(GetValue(*filter_, PROPSETID_VIDCAP_CAMERACONTROL, 4, &value, &flags), S_OK);
    EXPECT_EQ(value, 100);
    EXPECT_EQ(flags, 2);
    // Only the flags are checked after returning to automatic, so the value read back here may
    // differ from the 0 that was sent.
    ASSERT_EQ(SetValue(*filter_, PROPSETID_VIDCAP_CAMERACONTROL, 4, 0, 1), S_OK);  // back to automatic
    ASSERT_EQ(GetValue(*filter_, PROPSETID_VIDCAP_CAMERACONTROL, 4, &value, &flags), S_OK);
    EXPECT_EQ(flags, 1);

    // The driver refuses both flags at once.
    EXPECT_EQ(SetValue(*filter_, PROPSETID_VIDCAP_VIDEOPROCAMP, 0, 10, 3), kInvalidParameter);
    // Reading back after the refused set must still give 50, so a refused set leaves the stored
    // value as it was.
    ASSERT_EQ(GetValue(*filter_, PROPSETID_VIDCAP_VIDEOPROCAMP, 0, &value, &flags), S_OK);
    EXPECT_EQ(value, 50);
}

TEST_F(CameraControls, VideoControlCapsModeAndRates) {
    Plug("13200000");
    LONG caps = 0, mode = 9;
    ASSERT_EQ(GetVideoControlCaps(*filter_, 0, &caps), S_OK);
    EXPECT_EQ(caps, 3);
    ASSERT_EQ(SetVideoControlMode(*filter_, 0, 2), S_OK);
    ASSERT_EQ(GetVideoControlMode(*filter_, 0, &mode), S_OK);
    EXPECT_EQ(mode, 2);

    // The intervals are in 100-nanosecond units and listed shortest first, so the fastest rate
    // comes first.
    std::vector<LONGLONG> intervals;
    ASSERT_EQ(GetFrameRateList(*filter_, 0, 0, SIZE{1280, 1024}, &intervals), S_OK);
    EXPECT_EQ(intervals, (std::vector<LONGLONG>{666666, 833333, 1111111, 1666666, 3333333}));
    LONGLONG actual = 0, maximum = 0;
    // For a range, the reported rate is its slowest interval, and the maximum here equals it.
    ASSERT_EQ(GetFrameRates(*filter_, 0, 1, SIZE{640, 480}, &actual, &maximum), S_OK);
    EXPECT_EQ(actual, 833333);  // the range's slowest interval
    EXPECT_EQ(maximum, 833333);
    // An out-of-range third argument is refused with the same HRESULT as the driver's invalid-flag
    // refusal above.
    EXPECT_EQ(GetFrameRateList(*filter_, 0, 9, SIZE{640, 480}, &intervals), kInvalidParameter);
}

}  // namespace
}  // namespace svproxy
