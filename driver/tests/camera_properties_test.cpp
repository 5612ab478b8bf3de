// The property sets through a Kernel Streaming client, as the plug-in sends
// them, on the simulated camera: the answers, the PropertyBlock after each
// request and the camera traffic each one causes.
#include "property_rig.h"

#include "properties/property_handlers.h"
#include "scripts/runner.h"

namespace {

// Short aliases for the property sets and ids used throughout.
const GUID& ProcAmp = PROPSETID_VIDCAP_VIDEOPROCAMP;
const GUID& CameraControl = PROPSETID_VIDCAP_CAMERACONTROL;
const GUID& ExtControl = PROPSETID_ExtCameraControl;

constexpr ULONG Brightness = KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS;
constexpr ULONG WhiteBalance = KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE;
constexpr ULONG Gain = KSPROPERTY_VIDEOPROCAMP_GAIN;
constexpr ULONG Exposure = KSPROPERTY_CAMERACONTROL_EXPOSURE;

// Each test gets a freshly started driver on camera "13200080", so the PropertyBlock starts at its
// defaults.
class ColourExtended : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(rig.started(), STATUS_SUCCESS); }
    PropertyRig rig{"13200080"};
};

// Flags 0 names neither automatic (1) nor manual (2) mode, and the driver stores it as manual.
TEST_F(ColourExtended, BrightnessWithoutFlagsBecomesManualWithoutTouchingTheCamera) {
    KSPROPERTY_VIDEOPROCAMP_S sent;
    ASSERT_EQ(rig.set(ProcAmp, Brightness, 50, 0, &sent), STATUS_SUCCESS);
    // sent receives the request as the driver left it, so the Flags written there show the changed
    // mode.
    EXPECT_EQ(sent.Flags, 2u);  // written back into the caller's buffer
    EXPECT_EQ(rig.block().ProcAmp[Brightness], (PropertyEntry{50, 2}));
    // traffic() returns the camera requests made since its last call, so an empty string means
    // this step reached no register.
    EXPECT_EQ(rig.traffic(), "");

    KSPROPERTY_VIDEOPROCAMP_S reply;
    ULONG returned = 0;
    ASSERT_EQ(rig.get(ProcAmp, Brightness, &reply, &returned), STATUS_SUCCESS);
    // The get fills the full 40-byte request structure.
    EXPECT_EQ(returned, 40u);
    EXPECT_EQ(reply.Value, 50);
    EXPECT_EQ(reply.Flags, 2u);
    EXPECT_EQ(reply.Capabilities, 2u);
    // The value travels to frames through the block only; a negative one
    // comes back sign-extended.
    ASSERT_EQ(rig.set(ProcAmp, Brightness, -100, 2), STATUS_SUCCESS);
    ASSERT_EQ(rig.get(ProcAmp, Brightness, &reply), STATUS_SUCCESS);
    EXPECT_EQ(reply.Value, -100);
    EXPECT_EQ(rig.traffic(), "");
}

TEST_F(ColourExtended, AutomaticBrightnessIsStoredAndRunsNothing) {
    ASSERT_EQ(rig.set(ProcAmp, Brightness, 30, 2), STATUS_SUCCESS);
    // In automatic mode only the flags change: the 77 that came with the request is dropped and 30
    // is kept.
    ASSERT_EQ(rig.set(ProcAmp, Brightness, 77, 1), STATUS_SUCCESS);
    EXPECT_EQ(rig.block().ProcAmp[Brightness], (PropertyEntry{30, 1}));
    KSPROPERTY_VIDEOPROCAMP_S reply;
    ASSERT_EQ(rig.get(ProcAmp, Brightness, &reply), STATUS_SUCCESS);
    EXPECT_EQ(reply.Value, 30);
    EXPECT_EQ(reply.Flags, 1u);
    EXPECT_EQ(rig.traffic(), "");
}

TEST_F(ColourExtended, WhiteBalanceManualAndBackToAutomatic) {
    // Defaults: white balance starts automatic with value 0.
    EXPECT_EQ(rig.block().ProcAmp[WhiteBalance], (PropertyEntry{0, 1}));
    // Fixes the starting value of sensor register 0x13, which the mode scripts read and rewrite in
    // the traffic below.
    ASSERT_EQ(rig.camera().SensorRegister(0x13), 0x07);
    // Manual: automatic white balance off; no set script exists; the value
    // is stored because it differs.
    ASSERT_EQ(rig.set(ProcAmp, WhiteBalance, 5, 2), STATUS_SUCCESS);
    // The bridge write comes first, then the sensor read and write; BridgeRegister(0xEF) confirms
    // the bridge write landed.
    EXPECT_EQ(rig.traffic(), "BEF=00 S?13 S13=05");
    EXPECT_EQ(rig.block().ProcAmp[WhiteBalance], (PropertyEntry{5, 2}));
    EXPECT_EQ(rig.camera().BridgeRegister(0xEF), 0);

    // Back to automatic: the script turns it on and restores the colour gains.
    ASSERT_EQ(rig.set(ProcAmp, WhiteBalance, 5, 1), STATUS_SUCCESS);
    EXPECT_EQ(rig.traffic(), "BEF=01 S?13 S13=07 S01=90 S02=86");
    EXPECT_EQ(rig.block().ProcAmp[WhiteBalance], (PropertyEntry{5, 1}));
    EXPECT_EQ(rig.camera().SensorRegister(0x01), 0x90);
    EXPECT_EQ(rig.camera().SensorRegister(0x02), 0x86);
    // The same mode again runs nothing.
    ASSERT_EQ(rig.set(ProcAmp, WhiteBalance, 5, 1), STATUS_SUCCESS);
    EXPECT_EQ(rig.traffic(), "");
}

TEST_F(ColourExtended, ExposureReadsTheSensorInAutomaticModeAndSwitchesBeforeSetting) {
    // Exposure starts automatic with value 67.
    EXPECT_EQ(rig.block().CameraControl[Exposure], (PropertyEntry{67, 1}));
    const UCHAR sensorExposure = rig.camera().SensorRegister(0x10);
    KSPROPERTY_VIDEOPROCAMP_S reply;
    // An automatic-mode get reads sensor register 0x10 and stores the result in the block,
    // replacing the 67.
    ASSERT_EQ(rig.get(CameraControl, Exposure, &reply), STATUS_SUCCESS);
    EXPECT_EQ(rig.traffic(), "S?10");
    EXPECT_EQ(reply.Value, sensorExposure);
    EXPECT_EQ(reply.Flags, 1u);
    EXPECT_EQ(reply.Capabilities, 3u);
    // The cast to SHORT matches the block's value type.
    EXPECT_EQ(rig.block().CameraControl[Exposure], (PropertyEntry{(SHORT)sensorExposure, 1}));

    ASSERT_EQ(rig.set(CameraControl, Exposure, 100, 2), STATUS_SUCCESS);
    // The mode change is written before the value: 100 is 0x64 in S10=64.
    EXPECT_EQ(rig.traffic(), "S?13 S13=06 S10=64");
    EXPECT_EQ(rig.block().CameraControl[Exposure], (PropertyEntry{100, 2}));
    // In manual mode a get answers the stored value without asking the camera.
    ASSERT_EQ(rig.get(CameraControl, Exposure, &reply), STATUS_SUCCESS);
    EXPECT_EQ(reply.Value, 100);
    EXPECT_EQ(rig.traffic(), "");
}

// The extension set runs its script again for an unchanged value; the two standard sets skip the
// camera when both value and mode repeat.
TEST_F(ColourExtended, EqualValuesRunAgainOnlyInTheExtensionSet) {
    ASSERT_EQ(rig.set(ExtControl, RedGain, 0x40, 2), STATUS_SUCCESS);
    ASSERT_EQ(rig.set(ExtControl, RedGain, 0x40, 2), STATUS_SUCCESS);
    // Both writes appear because traffic() was not read between the two sets; 0x40 is written each
    // time.
    EXPECT_EQ(rig.traffic(), "S02=40 S02=40");
    EXPECT_EQ(rig.block().ExtCameraControl[RedGain], (PropertyEntry{0x40, 2}));

    ASSERT_EQ(rig.set(CameraControl, Exposure, 90, 2), STATUS_SUCCESS);
    EXPECT_EQ(rig.traffic(), "S?13 S13=06 S10=5A");
    ASSERT_EQ(rig.set(CameraControl, Exposure, 90, 2), STATUS_SUCCESS);
    // The repeated exposure of 90 (0x5A) produced no requests.
    EXPECT_EQ(rig.traffic(), "");
    // VideoProcAmp follows the same rule as CameraControl.
    ASSERT_EQ(rig.set(ProcAmp, Gain, 40, 2), STATUS_SUCCESS);
    EXPECT_EQ(rig.traffic(), "S?13 S13=02 S00=38");
    ASSERT_EQ(rig.set(ProcAmp, Gain, 40, 2), STATUS_SUCCESS);
    EXPECT_EQ(rig.traffic(), "");
}

// Capabilities are checked per item: BlackLevel accepts no mode at all, RedGain and AEW accept
// manual only, and for flags only bits 0 and 1 are looked at, so 0x7 counts as 3 and 0x10 | 2
// counts as 2.
TEST_F(ColourExtended, ModesThatTheCapabilitiesOrTheFlagsRefuse) {
    const struct {
        const GUID* set;
        ULONG id;
        ULONG flags;
        NTSTATUS status;
    } cases[] = {
        {&ExtControl, BlackLevel, 0, STATUS_INVALID_PARAMETER},  // capabilities 0
        {&ExtControl, BlackLevel, 1, STATUS_INVALID_PARAMETER},
        {&ExtControl, BlackLevel, 2, STATUS_INVALID_PARAMETER},
        {&ExtControl, BlackLevel, 3, STATUS_INVALID_PARAMETER},
        {&ExtControl, RedGain, 1, STATUS_INVALID_PARAMETER},     // manual only
        {&ExtControl, AEW, 1, STATUS_INVALID_PARAMETER},
        {&CameraControl, Exposure, 3, STATUS_INVALID_PARAMETER},
        {&ProcAmp, Brightness, 3, STATUS_INVALID_PARAMETER},
        {&ProcAmp, Brightness, 0x7, STATUS_INVALID_PARAMETER},   // only the low two bits count
        {&ProcAmp, Brightness, 0x10 | 2, STATUS_SUCCESS},
    };
    // The block is compared in full afterwards, showing that refused requests store nothing.
    const PropertyBlock before = rig.block();
    for (const auto& c : cases) {
        EXPECT_EQ(rig.set(*c.set, c.id, 1, c.flags), c.status) << c.id << " flags " << c.flags;
    }
    EXPECT_EQ(rig.traffic(), "");
    // BlackLevel's entry, unchanged by the refusals, is manual with value 0.
    EXPECT_EQ(rig.block().ExtCameraControl[BlackLevel], (PropertyEntry{0, 2}));
    PropertyBlock expected = before;
    expected.ProcAmp[Brightness] = {1, 2};
    // The only change is from the one accepted case, brightness stored as value 1 in manual mode.
    EXPECT_EQ(std::memcmp(&rig.block(), &expected, sizeof(expected)), 0);

    // VideoProcAmp ignores the capabilities: manual white balance is taken.
    ASSERT_EQ(rig.set(ProcAmp, WhiteBalance, 0, 2), STATUS_SUCCESS);
    // White balance's capabilities are not checked for this set, so flags 2 is stored.
    EXPECT_EQ(rig.block().ProcAmp[WhiteBalance].Flags, 2);
}

// Shows that a failing camera script does not fail the property request or stop the block from
// being updated.
TEST_F(ColourExtended, FailingScriptsStillStoreTheRequest) {
    sim::ControlFault stall;
    // Per the fault's count of 0, every vendor request stalls, not just the next one.
    stall.count = 0;  // every vendor request from now on stalls
    rig.camera().AddFault(stall);
    // The set still succeeds and stores the request even though its script stalled.
    ASSERT_EQ(rig.set(ExtControl, BlueGain, 0x33, 2), STATUS_SUCCESS);
    EXPECT_EQ(rig.block().ExtCameraControl[BlueGain], (PropertyEntry{0x33, 2}));
    ASSERT_EQ(rig.set(CameraControl, Exposure, 12, 2), STATUS_SUCCESS);
    EXPECT_EQ(rig.block().CameraControl[Exposure], (PropertyEntry{12, 2}));
    // A get in automatic mode stores whatever the failed read left on top.
    ASSERT_EQ(rig.set(ProcAmp, Gain, 0, 1), STATUS_SUCCESS);
    KSPROPERTY_VIDEOPROCAMP_S reply;
    ASSERT_EQ(rig.get(ProcAmp, Gain, &reply), STATUS_SUCCESS);
    EXPECT_EQ(reply.Flags, 1u);
    EXPECT_EQ(rig.block().ProcAmp[Gain].Value, reply.Value);
}

// CAPS answers the same for any stream index; MODE is kept in the block without camera traffic.
TEST_F(ColourExtended, VideoControlCapsModeAndFlips) {
    KSPROPERTY_VIDEOCONTROL_CAPS_S caps = {};
    caps.StreamIndex = 7;  // any stream
    ULONG returned = 0;
    ASSERT_EQ(rig.send(&caps, KSPROPERTY_TYPE_GET, PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_CAPS,
                       &returned),
              STATUS_SUCCESS);
    // The reply is the 32-byte VIDEOCONTROL_CAPS structure.
    EXPECT_EQ(caps.VideoControlCaps, 3u);
    EXPECT_EQ(returned, 32u);

    KSPROPERTY_VIDEOCONTROL_MODE_S mode = {};
    mode.Mode = 7;
    ASSERT_EQ(rig.send(&mode, KSPROPERTY_TYPE_SET, PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE),
              STATUS_SUCCESS);
    // A requested mode of 7 is stored as 3.
    EXPECT_EQ(rig.block().VideoControlMode, 3u);
    UCHAR raw[512];
    copyPropertyBlock(raw, &rig.block());
    // copyPropertyBlock lays out the block in a 512-byte image, with the mode at byte 160.
    EXPECT_EQ(raw[160], 3);
    mode = {};
    ASSERT_EQ(rig.send(&mode, KSPROPERTY_TYPE_GET, PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE,
                       &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(mode.Mode, 3);
    EXPECT_EQ(returned, 32u);
    mode.Mode = 2;
    ASSERT_EQ(rig.send(&mode, KSPROPERTY_TYPE_SET, PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE),
              STATUS_SUCCESS);
    EXPECT_EQ(rig.block().VideoControlMode, 2u);
    EXPECT_EQ(rig.traffic(), "");

    // Only MODE can be set (CAPS has no set handler: the class driver refuses it).
    EXPECT_EQ(rig.send(&caps, KSPROPERTY_TYPE_SET, PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_CAPS),
              STATUS_INVALID_DEVICE_REQUEST);
}

// With no stored rate list, range 4's intervals are derived one frame per second apart, from 60
// down to 12: 49 entries.
TEST_F(ColourExtended, FrameRatesOfARangeWithoutAList) {
    // Range 4 of the extended 1.3 MP table: 640x480 at 12 to 60 frames per second.
    KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S request = {};
    request.Property = makeProperty(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_FRAME_RATES,
                                    KSPROPERTY_TYPE_GET);
    request.RangeIndex = 4;
    ULONG size = 0;
    ASSERT_EQ(KsPropertyRequest(rig.filter(), &request, sizeof(request), nullptr, 0, &size), STATUS_BUFFER_OVERFLOW);
    // 8 bytes of KSMULTIPLE_ITEM header plus 49 eight-byte intervals gives 400 bytes.
    ASSERT_EQ(size, 8u + 8u * 49);
    // Sixteen extra bytes set to 0xEE show whether the driver writes past the reported size.
    std::vector<UCHAR> reply(size + 16, 0xEE);
    ULONG returned = 0;
    ASSERT_EQ(KsPropertyRequest(rig.filter(), &request, sizeof(request), reply.data(), (ULONG)reply.size(), &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, size);
    KSMULTIPLE_ITEM header;
    std::memcpy(&header, reply.data(), sizeof(header));
    EXPECT_EQ(header.Size, size);
    ASSERT_EQ(header.Count, 49u);
    std::vector<LONGLONG> intervals(49);
    std::memcpy(intervals.data(), reply.data() + 8, 49 * 8);
    EXPECT_EQ(intervals.front(), 166666);
    EXPECT_EQ(intervals.back(), 833333);
    // Each interval is 10,000,000 / fps in 100-ns units, truncated: 60 fps gives 166666 and 60 -
    // 48 = 12 fps gives 833333.
    for (ULONG i = 0; i < 49; ++i) EXPECT_EQ(intervals[i], 10000000 / (60 - i));
    EXPECT_EQ(reply[size], 0xEE);  // nothing beyond the reply

    // A buffer too short for the reply gets nothing.
    returned = 99;
    // returned was set to 99 beforehand, so reading 0 afterwards shows the driver cleared it on
    // the refusal.
    EXPECT_EQ(KsPropertyRequest(rig.filter(), &request, sizeof(request), reply.data(), size - 1, &returned),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(returned, 0u);
    // Ranges 0 to 4 exist, so 5 is the first index that is refused.
    request.RangeIndex = 5;  // one past the five ranges
    EXPECT_EQ(KsPropertyRequest(rig.filter(), &request, sizeof(request), reply.data(), size, &returned),
              STATUS_INVALID_PARAMETER);
}

// The actual and the maximum available rate both report the range's longest interval, meaning its
// lowest frame rate.
TEST_F(ColourExtended, ActualFrameRateIsTheSlowestIntervalOfTheRange) {
    KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S rate = {};
    rate.RangeIndex = 4;
    ULONG returned = 0;
    ASSERT_EQ(rig.send(&rate, KSPROPERTY_TYPE_GET, PROPSETID_VIDCAP_VIDEOCONTROL,
                       KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, &returned),
              STATUS_SUCCESS);
    // The reply is the 56-byte ACTUAL_FRAME_RATE structure.
    EXPECT_EQ(returned, 56u);
    // For range 4 the slowest rate is 12 fps, giving 10,000,000 / 12 = 833333.
    EXPECT_EQ(rate.CurrentActualFrameRate, 833333);
    EXPECT_EQ(rate.CurrentMaxAvailableFrameRate, 833333);
    rate.RangeIndex = 0;  // 1280x1024 at 3 to 15 frames per second
    ASSERT_EQ(rig.send(&rate, KSPROPERTY_TYPE_GET, PROPSETID_VIDCAP_VIDEOCONTROL,
                       KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE),
              STATUS_SUCCESS);
    // For range 0 the slowest rate is 3 fps, giving 10,000,000 / 3 = 3333333.
    EXPECT_EQ(rate.CurrentActualFrameRate, 3333333);
    rate.RangeIndex = 5;
    EXPECT_EQ(rig.send(&rate, KSPROPERTY_TYPE_GET, PROPSETID_VIDCAP_VIDEOCONTROL,
                       KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE),
              STATUS_INVALID_PARAMETER);
}

// Camera "13200000" has explicit rate lists, and the reply gives their intervals in the list's
// order, not a derived sweep.
TEST(BaseTable, FrameRatesFromTheRateList) {
    PropertyRig rig("13200000");
    ASSERT_EQ(rig.started(), STATUS_SUCCESS);
    KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S request = {};
    request.Property = makeProperty(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_FRAME_RATES,
                                    KSPROPERTY_TYPE_GET);
    request.RangeIndex = 0;  // 1280x1024, list 15 12 9 6 3
    ULONG size = 0;
    ASSERT_EQ(KsPropertyRequest(rig.filter(), &request, sizeof(request), nullptr, 0, &size), STATUS_BUFFER_OVERFLOW);
    // Five rates: 8 + 5 * 8 = 48 bytes.
    EXPECT_EQ(size, 48u);
    UCHAR reply[48];
    ASSERT_EQ(KsPropertyRequest(rig.filter(), &request, sizeof(request), reply, sizeof(reply), &size), STATUS_SUCCESS);
    LONGLONG intervals[5];
    std::memcpy(intervals, reply + 8, sizeof(intervals));
    // 10,000,000 divided by 15, 12, 9, 6 and 3, truncated.
    const LONGLONG expected[5] = {666666, 833333, 1111111, 1666666, 3333333};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(intervals[i], expected[i]) << i;

    request.RangeIndex = 1;  // 640x480, list 30 24 18 12
    ASSERT_EQ(KsPropertyRequest(rig.filter(), &request, sizeof(request), nullptr, 0, &size), STATUS_BUFFER_OVERFLOW);
    // Four rates: 8 + 4 * 8 = 40 bytes.
    EXPECT_EQ(size, 40u);
}

// Vendor/product, revision and model code each come back in the a word of a 32-byte reply; the
// serial number uses a 56-byte structure.
TEST_F(ColourExtended, CameraInformation) {
    EXT_CAMERAINFO_S info = {};
    ULONG returned = 0;
    ASSERT_EQ(rig.send(&info, KSPROPERTY_TYPE_GET, PROPSETID_ExtCameraInfo, InfoVendorProduct, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(info.a, 0x8020EF10u);
    EXPECT_EQ(returned, 32u);
    ASSERT_EQ(rig.send(&info, KSPROPERTY_TYPE_GET, PROPSETID_ExtCameraInfo, InfoRevision), STATUS_SUCCESS);
    EXPECT_EQ(info.a, rig.camera().Entry().bcdDevice);
    ASSERT_EQ(rig.send(&info, KSPROPERTY_TYPE_GET, PROPSETID_ExtCameraInfo, InfoModelCode), STATUS_SUCCESS);
    EXPECT_EQ(info.a, 0x13200080u);
    // The model code is not for setting.
    EXPECT_EQ(rig.send(&info, KSPROPERTY_TYPE_SET, PROPSETID_ExtCameraInfo, InfoModelCode), STATUS_NOT_IMPLEMENTED);

    EXT_CAMERAINFO_SERIAL_S serial;
    // Filling with 0xFF first shows that all 16 characters, including the final NUL, are written
    // by the driver.
    std::memset(&serial, 0xFF, sizeof(serial));
    ASSERT_EQ(rig.send(&serial, KSPROPERTY_TYPE_GET, PROPSETID_ExtCameraInfo, InfoSerialNumber, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, 56u);
    // Fifteen '0' characters followed by a terminating NUL.
    EXPECT_EQ(std::u16string(serial.SerialNumber, 16), std::u16string(u"000000000000000") + u'\0');
    EXPECT_EQ(rig.traffic(), "");
}

// Sixteen registers, indexes 0 to 15, keep whatever value was set; a gets returns it, and the
// model shows it too.
TEST_F(ColourExtended, UserRegistersKeepWhatTheyAreGiven) {
    for (ULONG index = 0; index < 16; ++index) {
        EXT_CAMERAINFO_S info = {};
        info.a = index;
        info.b = 0xA5000000u | index;
        ULONG returned = 0;
        ASSERT_EQ(rig.send(&info, KSPROPERTY_TYPE_SET, PROPSETID_ExtCameraInfo, InfoUserRegister, &returned),
                  STATUS_SUCCESS);
        EXPECT_EQ(returned, 32u);
    }
    for (ULONG index = 0; index < 16; ++index) {
        EXT_CAMERAINFO_S info = {};
        info.a = index;
        ASSERT_EQ(rig.send(&info, KSPROPERTY_TYPE_GET, PROPSETID_ExtCameraInfo, InfoUserRegister), STATUS_SUCCESS);
        EXPECT_EQ(info.b, 0xA5000000u | index);
        EXPECT_EQ(rig.model().UserRegisters[index], 0xA5000000u | index);
    }
    // Refused indexes include the first one past the table and values with the top bit set, and
    // they are refused for both get and set.
    for (ULONG index : {16u, 0x80000000u, 0xFFFFFFFFu}) {
        EXT_CAMERAINFO_S info = {};
        info.a = index;
        EXPECT_EQ(rig.send(&info, KSPROPERTY_TYPE_GET, PROPSETID_ExtCameraInfo, InfoUserRegister),
                  STATUS_INVALID_PARAMETER);
        EXPECT_EQ(rig.send(&info, KSPROPERTY_TYPE_SET, PROPSETID_ExtCameraInfo, InfoUserRegister),
                  STATUS_INVALID_PARAMETER);
    }
}

// When the property and the data come in separate buffers, the index and value are taken from the
// data buffer.
TEST_F(ColourExtended, UserRegisterIndexAndValueComeFromTheDataPart) {
    // Property and data in separate buffers: the header's words are ignored.
    EXT_CAMERAINFO_S property = {};
    property.Property = makeProperty(PROPSETID_ExtCameraInfo, InfoUserRegister, KSPROPERTY_TYPE_SET);
    // A set using 16 from here would have been refused, so the success shows that the header's a
    // was not read.
    property.a = 16;  // would be refused if it were read
    property.b = 1;
    EXT_CAMERAINFO_S data = {};
    data.a = 3;
    data.b = 0x1234;
    ASSERT_EQ(KsPropertyRequest(rig.filter(), &property, sizeof(property), &data, sizeof(data), nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(rig.model().UserRegisters[3], 0x1234u);
    // Only the register named in the data buffer changed.
    EXPECT_EQ(rig.model().UserRegisters[0], 0u);
}

// Both I/O sets refuse every id and verb, with either buffer size, and without camera traffic.
TEST_F(ColourExtended, InputOutputSetsRefuseEverything) {
    EXT_CAMERAINFO_S small = {};
    KSPROPERTY_VIDEOPROCAMP_S large = {};
    for (ULONG verb : {(ULONG)KSPROPERTY_TYPE_GET, (ULONG)KSPROPERTY_TYPE_SET}) {
        EXPECT_EQ(rig.send(&small, verb, PROPSETID_ExtCameraIO, 0), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(rig.send(&large, verb, PROPSETID_ExtCameraIO, 1), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(rig.send(&small, verb, PROPSETID_ExtCameraIO, 2), STATUS_INVALID_PARAMETER);
        for (ULONG id = 0; id < 4; ++id)
            EXPECT_EQ(rig.send(&small, verb, PROPSETID_ExtPhisicalIO, id), STATUS_INVALID_PARAMETER);
        // The facade's set has an item and no handler at all.
        KSPROPERTY bare = makeProperty(PROPSETID_ZuExtKTZ2CameraControl, 0, verb);
        // A set with an item but no handler is rejected as STATUS_INVALID_DEVICE_REQUEST, not as
        // an invalid parameter.
        EXPECT_EQ(KsPropertyRequest(rig.filter(), &bare, sizeof(bare), &bare, sizeof(bare), nullptr),
                  STATUS_INVALID_DEVICE_REQUEST);
    }
    EXPECT_EQ(rig.traffic(), "");
}

// Handlers reached directly, the way no class driver would call them: with a
// set other than their own, without a filter, with short data buffers.
class DirectHandlerCall : public ColourExtended {
protected:
    // An IRP addressed to the client's filter (a handle is its file object).
    PIRP irpFor(HANDLE object, ULONG dataLength) {
        // One stack location is enough for a handler called directly.
        PIRP irp = IoAllocateIrp(1, FALSE);
        // Advancing the location makes it the current one, where the handlers read the file object
        // and buffer lengths.
        IoSetNextIrpStackLocation(irp);
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        stack->FileObject = static_cast<PFILE_OBJECT>(object);
        stack->Parameters.DeviceIoControl.OutputBufferLength = dataLength;
        stack->Parameters.DeviceIoControl.InputBufferLength = dataLength;
        // Kept so that TearDown frees every IRP made during the test.
        irps_.push_back(irp);
        return irp;
    }
    void TearDown() override {
        for (PIRP irp : irps_) IoFreeIrp(irp);
    }
    std::vector<PIRP> irps_;
};

// Each handler first checks the property set, then the filter behind the IRP, then the data length
// against its reply size; none of the failures reaches the camera.
TEST_F(DirectHandlerCall, SetCheckFilterLookupAndShortBuffers) {
    KSPROPERTY_VIDEOPROCAMP_S request = {};
    request.Property = makeProperty(CameraControl, Exposure, KSPROPERTY_TYPE_GET);
    // Another set than the handler's own.
    EXPECT_EQ(videoProcAmpGetHandler(irpFor(rig.filter(), 40), &request.Property, &request), STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(extCameraInfoSetHandler(irpFor(rig.filter(), 40), &request.Property, &request), STATUS_NOT_IMPLEMENTED);
    // No filter behind the IRP.
    EXPECT_EQ(cameraControlGetHandler(irpFor(nullptr, 40), &request.Property, &request), STATUS_INVALID_PARAMETER);
    // Short data buffers.
    EXPECT_EQ(cameraControlGetHandler(irpFor(rig.filter(), 36), &request.Property, &request), STATUS_BUFFER_TOO_SMALL);
    request.Property.Flags = KSPROPERTY_TYPE_SET;
    EXPECT_EQ(cameraControlSetHandler(irpFor(rig.filter(), 24), &request.Property, &request), STATUS_BUFFER_TOO_SMALL);
    request.Property.Set = PROPSETID_ExtCameraInfo;
    request.Property.Id = InfoSerialNumber;
    // The serial needs 56 bytes and the model code needs 32, so 32 and 31 bytes are each one reply
    // too small.
    EXPECT_EQ(extCameraInfoGetHandler(irpFor(rig.filter(), 32), &request.Property, &request), STATUS_BUFFER_TOO_SMALL);
    request.Property.Id = InfoModelCode;
    EXPECT_EQ(extCameraInfoGetHandler(irpFor(rig.filter(), 31), &request.Property, &request), STATUS_BUFFER_TOO_SMALL);
    request.Property.Id = 5;  // no such information
    EXPECT_EQ(extCameraInfoGetHandler(irpFor(rig.filter(), 40), &request.Property, &request), STATUS_NOT_IMPLEMENTED);
    request.Property.Set = PROPSETID_VIDCAP_VIDEOCONTROL;
    request.Property.Id = KSPROPERTY_VIDEOCONTROL_CAPS;
    // Called directly, the VideoControl set handler refuses CAPS as an invalid parameter; through
    // the class driver the same request fails earlier, as an invalid device request.
    EXPECT_EQ(videoControlSetHandler(irpFor(rig.filter(), 40), &request.Property, &request), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(videoControlGetHandler(irpFor(rig.filter(), 31), &request.Property, &request), STATUS_BUFFER_TOO_SMALL);
    request.Property.Id = 4;
    // The VideoControl get handler refuses id 4 once the 40-byte length passes.
    EXPECT_EQ(videoControlGetHandler(irpFor(rig.filter(), 40), &request.Property, &request), STATUS_INVALID_PARAMETER);
    // An id past the set's table.
    request.Property.Set = ProcAmp;
    request.Property.Id = 14;
    // 14 is beyond ProcAmp's table, so the set handler refuses it before any camera request.
    EXPECT_EQ(videoProcAmpSetHandler(irpFor(rig.filter(), 40), &request.Property, &request), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(rig.traffic(), "");
}

}  // namespace
