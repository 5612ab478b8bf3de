/*
 * Tests the sensor model against register writes spelled out in this file. Each window script must
 * decode to its frame size whatever window was set before, and foreign or altered register values
 * must decode to no window. A frame-timing script built from per-size bands must make
 * FrameInterval come out no slower than the interval asked for and within one count step of it.
 * The automatic-modes test checks that ApplyAutomaticModes moves only the registers whose mode
 * bits are enabled.
 */
#include <sim/sensor_model.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace sim {
namespace {

// The window scripts' sensor writes, written out independently of the camera.
struct WindowScript {
    // The family, the size the script must decode to, and a string of register=value pairs in hex.
    SensorFamily family;
    ULONG width, height;
    const char* writes;
};

// Entries 0 to 4 are Mp13, 5 to 10 are Mp20 and 11 to 20 are Mp30; the window test picks entries 0
// and 20 by index.
const WindowScript kWindowScripts[] = {
    {SensorFamily::Mp13, 1280, 1024, "12=20 17=1D 18=BD 19=01 1A=81 32=0A"},
    {SensorFamily::Mp13, 1280, 960, "12=20 17=1D 18=BD 19=02 1A=7A 32=0A"},
    {SensorFamily::Mp13, 1024, 768, "12=20 17=2D 18=AD 19=0E 1A=6E 32=0A"},
    {SensorFamily::Mp13, 800, 600, "12=20 17=3B 18=9F 19=18 1A=63 32=3A"},
    {SensorFamily::Mp13, 640, 480, "12=60 17=13 18=63 19=02 1A=7A 32=0F"},
    {SensorFamily::Mp20, 1600, 1200, "12=20 17=2A 18=F2 19=01 1A=97"},
    {SensorFamily::Mp20, 1280, 1024, "12=20 17=3E 18=DE 19=0C 1A=8C"},
    {SensorFamily::Mp20, 1280, 960, "12=20 17=3E 18=DE 19=10 1A=88"},
    {SensorFamily::Mp20, 1024, 768, "12=20 17=4E 18=CE 19=1C 1A=7C"},
    {SensorFamily::Mp20, 800, 600, "12=60 17=15 18=79 19=01 1A=97"},
    {SensorFamily::Mp20, 640, 480, "12=60 17=1F 18=6F 19=10 1A=88"},
    {SensorFamily::Mp30, 2048, 1536, "12=00 17=10 18=90 19=01 1A=C1 32=36 03=40"},
    {SensorFamily::Mp30, 1920, 1200, "12=00 17=14 18=8C 19=16 1A=AC 32=36 03=40"},
    {SensorFamily::Mp30, 1600, 1200, "12=00 17=1E 18=82 19=16 1A=AC 32=36 03=40"},
    {SensorFamily::Mp30, 1280, 1024, "12=00 17=28 18=78 19=21 1A=A1 32=36 03=40"},
    {SensorFamily::Mp30, 1280, 960, "12=00 17=28 18=78 19=25 1A=9D 32=36 03=40"},
    {SensorFamily::Mp30, 1024, 768, "12=40 17=1F 18=5F 19=00 1A=60 32=12 03=4A"},
    {SensorFamily::Mp30, 1024, 510, "12=20 17=1F 18=5F 19=00 1A=40 32=12 03=4A"},
    {SensorFamily::Mp30, 1024, 190, "12=10 17=1F 18=5F 19=00 1A=18 32=12 03=41"},
    {SensorFamily::Mp30, 800, 600, "12=40 17=26 18=58 19=0A 1A=55 32=12 03=4A"},
    {SensorFamily::Mp30, 640, 480, "12=40 17=36 18=5E 19=20 1A=5C 32=12 03=45"},
};

// Each space-separated item has two hex digits of register, one separator and two hex digits of
// value; "1A=81" writes 0x81 to register 0x1A.
void Apply(RegisterFile& regs, const char* writes) {
    std::istringstream in(writes);
    std::string item;
    while (in >> item) {
        const auto reg = static_cast<UCHAR>(std::stoul(item.substr(0, 2), nullptr, 16));
        const auto value = static_cast<UCHAR>(std::stoul(item.substr(3, 2), nullptr, 16));
        regs.WriteSensor(reg, value);
    }
}

// Any family other than Mp13 and Mp20 gets the Mp30 chip id.
USHORT ChipOf(SensorFamily f) {
    return f == SensorFamily::Mp13 ? 0x96B1 : f == SensorFamily::Mp20 ? 0x9641 : 0x3620;
}

TEST(Window, EveryScriptOfEveryFamilyDecodesToItsSize) {
    for (const WindowScript& s : kWindowScripts) {
        RegisterFile regs(ChipOf(s.family));
        // A fresh RegisterFile must decode to no window.
        EXPECT_FALSE(DecodeWindow(s.family, regs)) << "no window at power-on";
        // Another window first: the script must fully replace it.
        Apply(regs, kWindowScripts[s.family == SensorFamily::Mp30 ? 20 : 0].writes);
        Apply(regs, s.writes);
        const auto size = DecodeWindow(s.family, regs);
        ASSERT_TRUE(size) << s.writes;
        EXPECT_EQ(*size, (FrameSize{s.width, s.height})) << s.writes;
    }
}

TEST(Window, ForeignOrDisturbedRegistersSelectNoWindow) {
    RegisterFile regs(0x96B1);
    Apply(regs, "12=20 17=2A 18=F2 19=01 1A=97");  // a 2 MP window on a 1.3 MP sensor
    EXPECT_FALSE(DecodeWindow(SensorFamily::Mp13, regs));
    Apply(regs, kWindowScripts[0].writes);
    ASSERT_TRUE(DecodeWindow(SensorFamily::Mp13, regs));
    // The script wrote 0x0A to this register, so one differing value is enough to lose the window.
    regs.WriteSensor(0x32, 0x0B);
    EXPECT_FALSE(DecodeWindow(SensorFamily::Mp13, regs));
    Apply(regs, kWindowScripts[0].writes);
    regs.WriteSensor(kSensorMode, 0x80);  // a sensor reset forgets the window
    EXPECT_FALSE(DecodeWindow(SensorFamily::Mp13, regs));
}

// The frame-timing script, written out from its bands: band 1 up to upper[0]
// (count off, or count 0 on the 3 MP sensor), then three counting bands with
// e = (iv - a) x m / d at clocks 0x80, 0x81, 0x83, then a constant count.
struct Bands {
    SensorFamily family;
    FrameSize size;
    // These are the upper interval limits of bands 0 to 3; an interval above upper[3] falls in
    // band 4.
    LONGLONG upper[4];
    // For each counting band, a is the interval at which the count starts and d is its divisor.
    LONGLONG a[3];
    LONGLONG d[3];
    LONGLONG m;
    // The count used in band 4.
    LONGLONG above;
};

const Bands kBands[] = {
    {SensorFamily::Mp13, {640, 480}, {166666, 333333, 666666, 1333333},
     {166667, 333333, 666667}, {333333, 666667, 1333333}, 800, 332},
    {SensorFamily::Mp13, {1280, 1024}, {666666, 1333333, 2666666, 5333333},
     {666667, 1333333, 2666667}, {1333333, 2666667, 5333333}, 1520, 665},
    {SensorFamily::Mp20, {800, 600}, {250000, 500000, 1000000, 2000000},
     {250000, 500000, 1000000}, {500000, 1000000, 2000000}, 974, 487},
    {SensorFamily::Mp20, {1600, 1200}, {1000000, 2000000, 4000000, 8000000},
     {1000000, 2000000, 4000000}, {2000000, 4000000, 8000000}, 1948, 974},
    {SensorFamily::Mp30, {2048, 1536}, {1498334, 2996667, 5993334, 11986667},
     {1498334, 2996667, 5993334}, {1498334, 2996667, 5993334}, 2320, 2320},
    {SensorFamily::Mp30, {1024, 768}, {499200, 998400, 1996800, 3993600},
     {499200, 998400, 1996800}, {499200, 998400, 1996800}, 1536, 1536},
    {SensorFamily::Mp30, {1024, 510}, {332800, 665600, 1331200, 2662400},
     {332800, 665600, 1331200}, {332800, 665600, 1331200}, 1536, 1536},
    {SensorFamily::Mp30, {1024, 190}, {128000, 256000, 512000, 1024000},
     {128000, 256000, 512000}, {128000, 256000, 512000}, 1536, 1536},
};

void RunTimingScript(const Bands& b, LONGLONG iv, RegisterFile& regs) {
    const bool mp30 = b.family == SensorFamily::Mp30;
    // The clocks are indexed by band: bands 0 and 1 share the first clock, and bands 3 and 4 share
    // the last.
    const UCHAR clocks[5] = {0x80, 0x80, 0x81, 0x83, 0x83};
    int band = 0;
    while (band < 4 && iv > b.upper[band]) ++band;
    regs.WriteSensor(kSensorClock, clocks[band]);
    LONGLONG e = 0;
    if (band == 4) e = b.above;
    else if (band > 0) e = (iv - b.a[band - 1]) * b.m / b.d[band - 1];
    const UCHAR high = regs.Sensor(kSensorTimingHigh);
    // Below the first band on a non-Mp30 sensor, only bit 7 of the high register is cleared, which
    // is the count-off case; the low register keeps its old value.
    if (band == 0 && !mp30) {
        regs.WriteSensor(kSensorTimingHigh, static_cast<UCHAR>(high & 0x7F));
    } else if (mp30) {
        regs.WriteSensor(kSensorTimingLow, static_cast<UCHAR>(e & 0xFF));
        regs.WriteSensor(kSensorTimingHigh, static_cast<UCHAR>((high & 0x0F) | (((e >> 8) & 0x0F) << 4)));
    } else {
        // Other families keep bits 0 to 4 of the high register, set bit 7 and put count bits 8 and
        // 9 into bits 5 and 6; 0x17B gives a low byte of 0x7B and 0xA0 in the top three bits.
        regs.WriteSensor(kSensorTimingLow, static_cast<UCHAR>(e & 0xFF));
        regs.WriteSensor(kSensorTimingHigh,
                         static_cast<UCHAR>(((high & 0x9F) | 0x80) | (((e >> 8) & 0x03) << 5)));
    }
}

TEST(FrameTiming, CountForOneSecondOnA13ModelIsTheWorkedExample) {
    RegisterFile regs(0x96B1);
    RunTimingScript(kBands[1], 1000000, regs);
    EXPECT_EQ(regs.Sensor(kSensorClock), 0x80);
    EXPECT_EQ(regs.Sensor(kSensorTimingLow), 0x7B);
    EXPECT_EQ(regs.Sensor(kSensorTimingHigh) & 0xE0, 0xA0);
    const LONGLONG iv = FrameInterval(SensorFamily::Mp13, {1280, 1024}, regs);
    // The tolerance is one count step, 1333333 / 1520 or about 877, plus one.
    EXPECT_NEAR(static_cast<double>(iv), 1000000.0, 1333333.0 / 1520 + 1);
}

TEST(FrameTiming, SensorRunsAtTheIntervalTheScriptAskedFor) {
    for (const Bands& b : kBands) {
        for (int band = 1; band < 4; ++band) {
            const LONGLONG lo = b.upper[band - 1], hi = b.upper[band];
            // Each counting band is tried just above its lower limit, at its middle and at its
            // upper limit.
            for (LONGLONG iv : {lo + 1, (lo + hi) / 2, hi}) {
                RegisterFile regs(ChipOf(b.family));
                RunTimingScript(b, iv, regs);
                const LONGLONG got = FrameInterval(b.family, b.size, regs);
                // One count step is the resolution; the sensor never runs slower.
                const double step = static_cast<double>(b.d[band - 1]) / static_cast<double>(b.m) + 2;
                EXPECT_LE(got, iv) << b.size.width << "x" << b.size.height << " iv " << iv;
                EXPECT_GE(static_cast<double>(got), static_cast<double>(iv) - step)
                    << b.size.width << "x" << b.size.height << " iv " << iv;
            }
        }
        // At or below the first band: the fastest rate of the size.
        RegisterFile fast(ChipOf(b.family));
        // Half the first limit lands in band 0, which must give the first limit to within one
        // unit.
        RunTimingScript(b, b.upper[0] / 2, fast);
        EXPECT_NEAR(static_cast<double>(FrameInterval(b.family, b.size, fast)),
                    static_cast<double>(b.upper[0]), 1.0);
        // Above the last band: the slowest setting, a constant count at clock 0x83.
        RegisterFile slow(ChipOf(b.family));
        // Three times the last limit lands in band 4, which writes the constant count.
        RunTimingScript(b, b.upper[3] * 3, slow);
        EXPECT_EQ(slow.Sensor(kSensorClock), 0x83);
        // The slowest setting must run slower than the upper limit of band 2.
        EXPECT_GT(FrameInterval(b.family, b.size, slow), b.upper[2]);
    }
}

TEST(AutomaticModes, MoveOnlyTheRegistersOfTheEnabledModes) {
    RegisterFile regs(0x96B1);
    // With every automatic bit clear, ApplyAutomaticModes must leave exposure and gain as they
    // were.
    regs.WriteSensor(kSensorAutoModes, 0x00);
    const UCHAR e0 = regs.Sensor(kSensorExposure), g0 = regs.Sensor(kSensorGain);
    ApplyAutomaticModes(regs, 5);
    EXPECT_EQ(regs.Sensor(kSensorExposure), e0);
    EXPECT_EQ(regs.Sensor(kSensorGain), g0);

    regs.WriteSensor(kSensorGain, 0x30);
    regs.WriteSensor(kSensorAutoModes, kAutoExposureBit | kAutoGainBit);
    // Argument 5 turns a gain of 0x30 into 0x35; argument 6 must then move the exposure away from
    // the value it had after 5.
    ApplyAutomaticModes(regs, 5);
    const UCHAR e5 = regs.Sensor(kSensorExposure);
    EXPECT_EQ(regs.Sensor(kSensorGain), 0x35);  // stages kept, fine gain moves
    ApplyAutomaticModes(regs, 6);
    EXPECT_NE(regs.Sensor(kSensorExposure), e5);
    // 0x86 is the red gain's power-on value, which the registers test also checks.
    EXPECT_EQ(regs.Sensor(kSensorRedGain), 0x86);  // white balance is not automatic

    regs.WriteSensor(kSensorAutoModes, kAutoWhiteBalanceBit);
    ApplyAutomaticModes(regs, 3);
    // With only the white-balance bit set, the red gain must move.
    EXPECT_NE(regs.Sensor(kSensorRedGain), 0x86);
}

}  // namespace
}  // namespace sim
