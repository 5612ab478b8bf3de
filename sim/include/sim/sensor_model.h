// What the sensor makes of its registers: the picture window that the
// driver's window script selected, the frame interval that its frame-timing
// script set, and the sensor's own adjustments in its automatic modes.
#pragma once

#include <sim/catalogue.h>
#include <sim/registers.h>

#include <optional>
#include <span>

namespace sim {

struct FrameSize {
    ULONG width;
    ULONG height;
    ULONG Bytes() const { return width * height; }
    bool operator==(const FrameSize&) const = default;
};

struct RegisterValue {
    UCHAR reg;
    UCHAR value;
};

// One window the sensor knows: its size and the register values that select it.
struct WindowSetting {
    FrameSize size;
    std::span<const RegisterValue> registers;
};

// The windows of a sensor family, largest first.
std::span<const WindowSetting> Windows(SensorFamily family);

// The window that the sensor registers select now; none when the registers
// match no window of the family (the camera then streams nothing).
std::optional<FrameSize> DecodeWindow(SensorFamily family, const RegisterFile& regs);

// The frame interval (100-ns units) that the clock setting (0x11) and the
// timing count (0x2A, 0x2B) give for that window.
LONGLONG FrameInterval(SensorFamily family, FrameSize size, const RegisterFile& regs);

// The sensor's own register changes before frame `frameIndex` in the
// automatic modes that sensor 0x13 enables (exposure, white balance, gain).
// Deterministic in the frame index, so tests can predict them.
void ApplyAutomaticModes(RegisterFile& regs, ULONGLONG frameIndex);

}  // namespace sim
