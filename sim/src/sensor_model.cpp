/*
 * Models the sensor families' windowing and timing from their register files. Windows lists per
 * family the frame sizes with the register values that select each, and DecodeWindow reads the
 * current size back from those values. FrameInterval derives the frame period from the size's
 * timing class, the clock divider and the timing count registers. ApplyAutomaticModes moves
 * exposure, gain and colour gains frame by frame when the matching auto bits are set.
 */
#include <sim/sensor_model.h>

#include <array>

namespace sim {

namespace {

using RV = RegisterValue;

// The register sets the window scripts write, per sensor family.
constexpr RV k13_1280x1024[] = {{0x12, 0x20}, {0x17, 0x1D}, {0x18, 0xBD}, {0x19, 0x01}, {0x1A, 0x81}, {0x32, 0x0A}};
constexpr RV k13_1280x960[] = {{0x12, 0x20}, {0x17, 0x1D}, {0x18, 0xBD}, {0x19, 0x02}, {0x1A, 0x7A}, {0x32, 0x0A}};
constexpr RV k13_1024x768[] = {{0x12, 0x20}, {0x17, 0x2D}, {0x18, 0xAD}, {0x19, 0x0E}, {0x1A, 0x6E}, {0x32, 0x0A}};
constexpr RV k13_800x600[] = {{0x12, 0x20}, {0x17, 0x3B}, {0x18, 0x9F}, {0x19, 0x18}, {0x1A, 0x63}, {0x32, 0x3A}};
constexpr RV k13_640x480[] = {{0x12, 0x60}, {0x17, 0x13}, {0x18, 0x63}, {0x19, 0x02}, {0x1A, 0x7A}, {0x32, 0x0F}};

constexpr RV k20_1600x1200[] = {{0x12, 0x20}, {0x17, 0x2A}, {0x18, 0xF2}, {0x19, 0x01}, {0x1A, 0x97}};
constexpr RV k20_1280x1024[] = {{0x12, 0x20}, {0x17, 0x3E}, {0x18, 0xDE}, {0x19, 0x0C}, {0x1A, 0x8C}};
constexpr RV k20_1280x960[] = {{0x12, 0x20}, {0x17, 0x3E}, {0x18, 0xDE}, {0x19, 0x10}, {0x1A, 0x88}};
constexpr RV k20_1024x768[] = {{0x12, 0x20}, {0x17, 0x4E}, {0x18, 0xCE}, {0x19, 0x1C}, {0x1A, 0x7C}};
constexpr RV k20_800x600[] = {{0x12, 0x60}, {0x17, 0x15}, {0x18, 0x79}, {0x19, 0x01}, {0x1A, 0x97}};
constexpr RV k20_640x480[] = {{0x12, 0x60}, {0x17, 0x1F}, {0x18, 0x6F}, {0x19, 0x10}, {0x1A, 0x88}};

constexpr RV k30_2048x1536[] = {{0x12, 0x00}, {0x17, 0x10}, {0x18, 0x90}, {0x19, 0x01}, {0x1A, 0xC1}, {0x32, 0x36}, {0x03, 0x40}};
constexpr RV k30_1920x1200[] = {{0x12, 0x00}, {0x17, 0x14}, {0x18, 0x8C}, {0x19, 0x16}, {0x1A, 0xAC}, {0x32, 0x36}, {0x03, 0x40}};
constexpr RV k30_1600x1200[] = {{0x12, 0x00}, {0x17, 0x1E}, {0x18, 0x82}, {0x19, 0x16}, {0x1A, 0xAC}, {0x32, 0x36}, {0x03, 0x40}};
constexpr RV k30_1280x1024[] = {{0x12, 0x00}, {0x17, 0x28}, {0x18, 0x78}, {0x19, 0x21}, {0x1A, 0xA1}, {0x32, 0x36}, {0x03, 0x40}};
constexpr RV k30_1280x960[] = {{0x12, 0x00}, {0x17, 0x28}, {0x18, 0x78}, {0x19, 0x25}, {0x1A, 0x9D}, {0x32, 0x36}, {0x03, 0x40}};
constexpr RV k30_1024x768[] = {{0x12, 0x40}, {0x17, 0x1F}, {0x18, 0x5F}, {0x19, 0x00}, {0x1A, 0x60}, {0x32, 0x12}, {0x03, 0x4A}};
constexpr RV k30_1024x510[] = {{0x12, 0x20}, {0x17, 0x1F}, {0x18, 0x5F}, {0x19, 0x00}, {0x1A, 0x40}, {0x32, 0x12}, {0x03, 0x4A}};
constexpr RV k30_1024x190[] = {{0x12, 0x10}, {0x17, 0x1F}, {0x18, 0x5F}, {0x19, 0x00}, {0x1A, 0x18}, {0x32, 0x12}, {0x03, 0x41}};
constexpr RV k30_800x600[] = {{0x12, 0x40}, {0x17, 0x26}, {0x18, 0x58}, {0x19, 0x0A}, {0x1A, 0x55}, {0x32, 0x12}, {0x03, 0x4A}};
constexpr RV k30_640x480[] = {{0x12, 0x40}, {0x17, 0x36}, {0x18, 0x5E}, {0x19, 0x20}, {0x1A, 0x5C}, {0x32, 0x12}, {0x03, 0x45}};

// Listed largest first; DecodeWindow returns the first entry that matches.
constexpr std::array kWindows13 = {
    WindowSetting{{1280, 1024}, k13_1280x1024}, WindowSetting{{1280, 960}, k13_1280x960},
    WindowSetting{{1024, 768}, k13_1024x768},   WindowSetting{{800, 600}, k13_800x600},
    WindowSetting{{640, 480}, k13_640x480},
};
constexpr std::array kWindows20 = {
    WindowSetting{{1600, 1200}, k20_1600x1200}, WindowSetting{{1280, 1024}, k20_1280x1024},
    WindowSetting{{1280, 960}, k20_1280x960},   WindowSetting{{1024, 768}, k20_1024x768},
    WindowSetting{{800, 600}, k20_800x600},     WindowSetting{{640, 480}, k20_640x480},
};
constexpr std::array kWindows30 = {
    WindowSetting{{2048, 1536}, k30_2048x1536}, WindowSetting{{1920, 1200}, k30_1920x1200},
    WindowSetting{{1600, 1200}, k30_1600x1200}, WindowSetting{{1280, 1024}, k30_1280x1024},
    WindowSetting{{1280, 960}, k30_1280x960},   WindowSetting{{1024, 768}, k30_1024x768},
    WindowSetting{{1024, 510}, k30_1024x510},   WindowSetting{{1024, 190}, k30_1024x190},
    WindowSetting{{800, 600}, k30_800x600},     WindowSetting{{640, 480}, k30_640x480},
};

// How a size class of a family turns clock and count into a frame interval:
// the frame-timing script computes count = (iv - a) x m / d for clock index c
// (0x80, 0x81, 0x83), so the sensor runs at iv = a + count x d / m. With the
// count off (1.3 and 2 MP only) it runs at the fastest rate of the class.
struct TimingClass {
    // Per clock index, a is the base and d the slope; m is the shared divisor.
    LONGLONG fastest;         // upper bound of the first band
    LONGLONG a[3];
    LONGLONG d[3];
    LONGLONG m;
};

constexpr TimingClass k13Vga{166666, {166667, 333333, 666667}, {333333, 666667, 1333333}, 800};
constexpr TimingClass k13Other{666666, {666667, 1333333, 2666667}, {1333333, 2666667, 5333333}, 1520};
constexpr TimingClass k20Small{250000, {250000, 500000, 1000000}, {500000, 1000000, 2000000}, 974};
constexpr TimingClass k20Other{1000000, {1000000, 2000000, 4000000}, {2000000, 4000000, 8000000}, 1948};
constexpr TimingClass k30Large{1498334, {1498334, 2996667, 5993334}, {1498334, 2996667, 5993334}, 2320};
constexpr TimingClass k30Medium{499200, {499200, 998400, 1996800}, {499200, 998400, 1996800}, 1536};
constexpr TimingClass k30Wide{332800, {332800, 665600, 1331200}, {332800, 665600, 1331200}, 1536};
constexpr TimingClass k30Strip{128000, {128000, 256000, 512000}, {128000, 256000, 512000}, 1536};

const TimingClass& ClassOf(SensorFamily family, FrameSize size) {
    switch (family) {
    case SensorFamily::Mp13:
        return size == FrameSize{640, 480} ? k13Vga : k13Other;
    case SensorFamily::Mp20:
        return (size == FrameSize{800, 600} || size == FrameSize{640, 480}) ? k20Small : k20Other;
    case SensorFamily::Mp30:
        // The two short sizes are tested before the width check, which would otherwise put them in
        // the medium class.
        if (size == FrameSize{1024, 510}) return k30Wide;
        if (size == FrameSize{1024, 190}) return k30Strip;
        if (size.width <= 1024) return k30Medium;
        return k30Large;
    }
    // Reached only for a family value outside the three cases.
    return k13Other;
}

// Clock settings 0x80, 0x81 and 0x83 divide the sensor clock by 1, 2 and 4.
int ClockIndex(UCHAR clock) {
    // The low two bits choose the divider; both 0x82 and 0x83 give index 2.
    switch (clock & 0x03) {
    case 0: return 0;
    case 1: return 1;
    default: return 2;
    }
}

}  // namespace

std::span<const WindowSetting> Windows(SensorFamily family) {
    switch (family) {
    case SensorFamily::Mp13: return kWindows13;
    case SensorFamily::Mp20: return kWindows20;
    case SensorFamily::Mp30: return kWindows30;
    }
    return {};
}

// Needs every listed register to hold its value; when no table matches, as with all window
// registers at zero, it returns nullopt.
std::optional<FrameSize> DecodeWindow(SensorFamily family, const RegisterFile& regs) {
    for (const WindowSetting& w : Windows(family)) {
        bool all = true;
        for (const RegisterValue& rv : w.registers)
            all = all && regs.Sensor(rv.reg) == rv.value;
        if (all) return w.size;
    }
    return std::nullopt;
}

LONGLONG FrameInterval(SensorFamily family, FrameSize size, const RegisterFile& regs) {
    const TimingClass& tc = ClassOf(family, size);
    const int c = ClockIndex(regs.Sensor(kSensorClock));
    const UCHAR high = regs.Sensor(kSensorTimingHigh);
    const UCHAR low = regs.Sensor(kSensorTimingLow);
    LONGLONG count;
    if (family == SensorFamily::Mp30) {
        // The 3 MP count is 12 bits from the high nibble and the low byte and is always on.
        count = (static_cast<LONGLONG>((high >> 4) & 0x0F) << 8) | low;
    } else {
        // For 640x480 on the 2 MP family with clock 0x81 the count is off, giving 250000 << 1 =
        // 500000.
        if ((high & 0x80) == 0) return tc.fastest << c;  // count off
        count = (static_cast<LONGLONG>((high >> 5) & 0x03) << 8) | low;
    }
    // With the count on, high 0xA0 and low 0x10 give count 272, so that case becomes 500000 +
    // 272·1000000/974 = 779260, with integer division.
    return tc.a[c] + count * tc.d[c] / tc.m;
}

// AdjustSensor stores directly, without WriteSensor's read-only and reset handling. Step cycles 0
// to 15; at frame 20 it is 4, giving exposure 0x3C, red gain 0x84 and blue gain 0x93, red and blue
// moving in opposite directions.
void ApplyAutomaticModes(RegisterFile& regs, ULONGLONG frameIndex) {
    const UCHAR modes = regs.Sensor(kSensorAutoModes);
    const auto step = static_cast<UCHAR>(frameIndex % 16);
    if (modes & kAutoExposureBit)
        regs.AdjustSensor(kSensorExposure, static_cast<UCHAR>(0x38 + step));
    if (modes & kAutoGainBit) {
        // Only the fine gain moves; the doubling stages stay as set.
        const UCHAR gain = regs.Sensor(kSensorGain);
        regs.AdjustSensor(kSensorGain, static_cast<UCHAR>((gain & 0xF0) | step));
    }
    if (modes & kAutoWhiteBalanceBit) {
        regs.AdjustSensor(kSensorRedGain, static_cast<UCHAR>(0x80 + step));
        regs.AdjustSensor(kSensorBlueGain, static_cast<UCHAR>(0x88 + (15 - step)));
    }
}

}  // namespace sim
