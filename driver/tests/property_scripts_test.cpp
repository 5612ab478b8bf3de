// Property get, set and automatic-mode scripts against the recording camera.
#include <gtest/gtest.h>

#include "scripts/device_scripts.h"
#include "recording_camera.h"

namespace {

// Gains 0..31 are written to sensor register 0x00 as they are, and 32..47 are written with 16
// added. So 40 goes out as 0x38, and the register never holds 0x20..0x2F. The get script reads the
// register and undoes that shift.
TEST(PropertyScripts, Gain47MapsValuesAroundRegisterBit4) {
    RecordingCamera cam;
    ASSERT_EQ(cam.run(GainSetScript, {40}), STATUS_SUCCESS);
    EXPECT_EQ(cam.trace(), "S00=38");
    cam.clearLog();
    ASSERT_EQ(cam.run(GainGetScript), STATUS_SUCCESS);
    EXPECT_EQ(cam.trace(), "S?00");
    EXPECT_EQ(cam.pop(), 40);

    // Round trip over the whole range, checked both in the register file and in the popped result.
    for (LONG v = 0; v <= 47; ++v) {
        ASSERT_EQ(cam.run(GainSetScript, {v}), STATUS_SUCCESS);
        EXPECT_EQ(cam.sensor[0x00], v < 32 ? v : v + 16) << v;
        ASSERT_EQ(cam.run(GainGetScript), STATUS_SUCCESS);
        EXPECT_EQ(cam.pop(), v);
    }
}

// The high nibble maps 0, 1, 2, 3, 4 to 0, 1, 3, 7, F, and the low nibble passes through
// unchanged, so 0x35 becomes register 0x75.
TEST(PropertyScripts, Gain79MapsTheHighNibbleBothWays) {
    const struct {
        LONG value;
        UCHAR reg;
    } table[] = {{0x00, 0x00}, {0x0F, 0x0F}, {0x10, 0x10}, {0x1A, 0x1A}, {0x20, 0x30},
                 {0x2F, 0x3F}, {0x30, 0x70}, {0x35, 0x75}, {0x40, 0xF0}, {0x4F, 0xFF}};
    RecordingCamera cam;
    for (const auto& c : table) {
        cam.clearLog();
        ASSERT_EQ(cam.run(Gain79SetScript, {c.value}), STATUS_SUCCESS);
        EXPECT_EQ(cam.sensor[0x00], c.reg) << c.value;
        // The log is cleared just before the set, so a single entry means one write with no read
        // first.
        EXPECT_EQ(cam.requests().size(), 1u);
        ASSERT_EQ(cam.run(Gain79GetScript), STATUS_SUCCESS);
        EXPECT_EQ(cam.pop(), c.value);
    }
    for (LONG v = 0; v < 80; ++v) {  // every value comes back
        ASSERT_EQ(cam.run(Gain79SetScript, {v}), STATUS_SUCCESS);
        ASSERT_EQ(cam.run(Gain79GetScript), STATUS_SUCCESS);
        EXPECT_EQ(cam.pop(), v);
    }
}

// 0x50 has no high-nibble mapping, so the set fails before any request. 0x25 carries nibble 2,
// which no set produces, so the get fails too.
TEST(PropertyScripts, Gain79StopsOnAnUnknownNibble) {
    RecordingCamera cam;
    cam.clearLog();
    EXPECT_EQ(cam.run(Gain79SetScript, {0x50}), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(cam.trace(), "");  // nothing written
    cam.sensor[0x00] = 0x25;     // 0x20 is not a register nibble
    EXPECT_EQ(cam.run(Gain79GetScript), STATUS_UNSUCCESSFUL);
}

// Each script reads sensor 0x13, sets its own bit for argument 1 and clears it for 0, keeping the
// other bits. 0xF0 becomes 0xF1 or 0xF4, and 0xFF loses only that bit.
TEST(PropertyScripts, AutomaticModeScriptsSetTheirSensor13Bit) {
    struct {
        const DeviceScript* script;
        UCHAR bit;
    } const cases[] = {{&ExposureAutoScript, 0x01}, {&GainAutoScript, 0x04}};
    for (const auto& c : cases) {
        RecordingCamera cam;
        cam.sensor[0x13] = 0xF0;
        ASSERT_EQ(cam.run(*c.script, {1}), STATUS_SUCCESS);
        EXPECT_EQ(cam.trace(), "S?13 S13=" + std::string(c.bit == 1 ? "F1" : "F4"));
        ASSERT_EQ(cam.run(*c.script, {0}), STATUS_SUCCESS);
        EXPECT_EQ(cam.sensor[0x13], 0xF0);
        cam.sensor[0x13] = 0xFF;
        ASSERT_EQ(cam.run(*c.script, {0}), STATUS_SUCCESS);
        EXPECT_EQ(cam.sensor[0x13], 0xFF & ~c.bit);
    }
}

// Turning white balance on writes bridge 0xEF, sets bit 0x02 of sensor 0x13 (0x05 becomes 0x07),
// then writes sensors 0x01 and 0x02. Turning it off clears the bit and leaves 0x01 and 0x02 alone.
TEST(PropertyScripts, WhiteBalanceAutomaticModeOnAndOff) {
    RecordingCamera cam;
    cam.sensor[0x13] = 0x05;
    ASSERT_EQ(cam.run(WhiteBalanceAutoScript, {1}), STATUS_SUCCESS);
    EXPECT_EQ(cam.trace(), "BEF=01 S?13 S13=07 S01=90 S02=86");
    cam.clearLog();
    ASSERT_EQ(cam.run(WhiteBalanceAutoScript, {0}), STATUS_SUCCESS);
    EXPECT_EQ(cam.trace(), "BEF=00 S?13 S13=05");
}

TEST(PropertyScripts, RegisterGetAndSetScripts) {
    struct {
        const DeviceScript* get;
        const DeviceScript* set;
        UCHAR reg;
    } const cases[] = {
        {&ExposureGetScript, &ExposureSetScript, 0x10}, {&RedGainGetScript, &RedGainSetScript, 0x02},
        {&BlueGainGetScript, &BlueGainSetScript, 0x01}, {nullptr, &AewSetScript, 0x24},
        {nullptr, &AebSetScript, 0x25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << (int)c.reg);
        RecordingCamera cam;
        // Each set sends one sensor write to its own register. Every script except exposure keeps
        // only the low byte of 0x1A7, so the value is 0xA7.
        ASSERT_EQ(cam.run(*c.set, {0x1A7}), STATUS_SUCCESS);
        ASSERT_EQ(cam.requests().size(), 1u);
        EXPECT_EQ(cam.requests()[0].Index, c.reg);
        EXPECT_EQ(cam.requests()[0].Request, SensorWriteRequest);
        EXPECT_EQ(cam.requests()[0].Value, c.reg == 0x10 ? 0x1A7 : 0xA7);  // exposure writes v unmasked
        if (c.get == nullptr) continue;
        // A stale high byte in the reused entry is masked off.
        ASSERT_EQ(cam.run(*c.set, {0x7F00}), STATUS_SUCCESS);
        cam.sensor[c.reg] = 0x86;
        ASSERT_EQ(cam.run(*c.get), STATUS_SUCCESS);
        EXPECT_EQ(cam.pop(), 0x86);
    }
}

// A script holding only the end word leaves its argument on the stack and sends nothing.
TEST(PropertyScripts, EndOnlyScriptDoesNothing) {
    RecordingCamera cam;
    ASSERT_EQ(cam.run(EndOnlyScript, {3}), STATUS_SUCCESS);
    EXPECT_EQ(cam.stack(), std::vector<LONG>{3});
    EXPECT_EQ(cam.trace(), "");
}

}  // namespace
