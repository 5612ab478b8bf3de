#include <sim/registers.h>

namespace sim {

RegisterFile::RegisterFile(USHORT chipId) : chipId_(chipId) { PowerOn(); }

UCHAR RegisterFile::SensorPowerOnValue(UCHAR reg) const {
    switch (reg) {
    case kSensorGain: return 0x10;          // unity analogue gain, first stage on
    case kSensorBlueGain: return 0x90;
    case kSensorRedGain: return 0x86;
    case kSensorChipIdHigh: return static_cast<UCHAR>(chipId_ >> 8);
    case kSensorChipIdLow: return static_cast<UCHAR>(chipId_ & 0xFF);
    case kSensorExposure: return 0x43;
    case kSensorClock: return 0x80;
    case 0x24: return 0x50;                 // AEW
    case 0x25: return 0x30;                 // AEB
    default: return 0x00;                   // the window registers too: no window yet
    }
}

void RegisterFile::ResetSensor() {
    for (int reg = 0; reg < 256; ++reg)
        sensor_[reg] = SensorPowerOnValue(static_cast<UCHAR>(reg));
}

void RegisterFile::PowerOn() {
    bridge_.fill(0);
    ResetSensor();
}

void RegisterFile::WriteSensor(UCHAR reg, UCHAR value) {
    if (reg == kSensorChipIdHigh || reg == kSensorChipIdLow) return;  // read-only
    if (reg == kSensorMode && (value & kSensorResetBit) != 0) {
        // The reset bit clears itself: afterwards 0x12 reads its power-on value.
        ResetSensor();
        return;
    }
    sensor_[reg] = value;
}

void RegisterFile::AdjustSensor(UCHAR reg, UCHAR value) { sensor_[reg] = value; }

}  // namespace sim
