// The camera's two register files: the bridge chip's and the sensor's.
//
// Reads return the last value written. The sensor's chip id (0x0A, 0x0B) is
// read-only, and writing the reset bit (bit 7) to sensor 0x12 brings every
// sensor register back to its power-on value; the chip id stays.
// Not thread-safe: the camera guards it with its own lock.
#pragma once

#include <platform/base.h>

#include <array>

namespace sim {

// Bridge registers the camera gives a meaning to.
inline constexpr UCHAR kBridgeControl = 0x0F;     // bit 1: streaming on
inline constexpr UCHAR kBridgeStreamingBit = 0x02;
inline constexpr UCHAR kBridgeAutoWhiteBalance = 0xEF;

// Sensor registers the camera gives a meaning to.
inline constexpr UCHAR kSensorGain = 0x00;
inline constexpr UCHAR kSensorBlueGain = 0x01;
inline constexpr UCHAR kSensorRedGain = 0x02;
inline constexpr UCHAR kSensorChipIdHigh = 0x0A;
inline constexpr UCHAR kSensorChipIdLow = 0x0B;
inline constexpr UCHAR kSensorExposure = 0x10;
inline constexpr UCHAR kSensorClock = 0x11;
inline constexpr UCHAR kSensorMode = 0x12;         // bit 7: reset
inline constexpr UCHAR kSensorResetBit = 0x80;
inline constexpr UCHAR kSensorAutoModes = 0x13;    // bit 0 exposure, 1 white balance, 2 gain
inline constexpr UCHAR kSensorTimingHigh = 0x2A;
inline constexpr UCHAR kSensorTimingLow = 0x2B;

inline constexpr UCHAR kAutoExposureBit = 0x01;
inline constexpr UCHAR kAutoWhiteBalanceBit = 0x02;
inline constexpr UCHAR kAutoGainBit = 0x04;

class RegisterFile {
public:
    explicit RegisterFile(USHORT chipId);

    UCHAR Bridge(UCHAR reg) const { return bridge_[reg]; }
    UCHAR Sensor(UCHAR reg) const { return sensor_[reg]; }

    void WriteBridge(UCHAR reg, UCHAR value) { bridge_[reg] = value; }
    void WriteSensor(UCHAR reg, UCHAR value);

    // The camera's own changes (automatic modes): no reset, no read-only check.
    void AdjustSensor(UCHAR reg, UCHAR value);

    void PowerOn();  // both files to their power-on values
    bool Streaming() const { return (bridge_[kBridgeControl] & kBridgeStreamingBit) != 0; }
    USHORT ChipId() const { return chipId_; }

    // The sensor's power-on value of a register.
    UCHAR SensorPowerOnValue(UCHAR reg) const;

private:
    void ResetSensor();

    USHORT chipId_;
    std::array<UCHAR, 256> bridge_{};
    std::array<UCHAR, 256> sensor_{};
};

}  // namespace sim
