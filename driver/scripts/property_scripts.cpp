// The property scripts as the DeviceScripts device_scripts.h declares; their
// words: property_script_words.h.
#include "scripts/device_scripts.h"
#include "scripts/property_script_words.h"

using namespace property_script_words;

// constinit makes the build fail if any of these would need a run-time initialiser.
constinit const DeviceScript WhiteBalanceAutoScript = asDeviceScript(WhiteBalanceAutoWords);
constinit const DeviceScript GainGetScript = asDeviceScript(GainGetWords);
// A set value with bit 5 on also gets bit 4 (40 = 0x28 is written as 0x38), and the get script
// clears it again.
constinit const DeviceScript GainSetScript = asDeviceScript(GainSetWords);
constinit const DeviceScript GainAutoScript = asDeviceScript(GainAutoWords);
constinit const DeviceScript Gain79GetScript = asDeviceScript(Gain79GetWords);
// Maps the value's high nibble: 0x25 keeps its low nibble 5, 0x20 maps to 0x30, and 0x35 is
// written.
constinit const DeviceScript Gain79SetScript = asDeviceScript(Gain79SetWords);
constinit const DeviceScript ExposureGetScript = asDeviceScript(ExposureGetWords);
constinit const DeviceScript ExposureSetScript = asDeviceScript(ExposureSetWords);
constinit const DeviceScript ExposureAutoScript = asDeviceScript(ExposureAutoWords);
// Red gain is sensor 0x02 and blue gain 0x01; each set keeps only the value's low 8 bits.
constinit const DeviceScript RedGainGetScript = asDeviceScript(RedGainGetWords);
constinit const DeviceScript RedGainSetScript = asDeviceScript(RedGainSetWords);
constinit const DeviceScript BlueGainGetScript = asDeviceScript(BlueGainGetWords);
constinit const DeviceScript BlueGainSetScript = asDeviceScript(BlueGainSetWords);
constinit const DeviceScript AewSetScript = asDeviceScript(AewSetWords);
constinit const DeviceScript AebSetScript = asDeviceScript(AebSetWords);
