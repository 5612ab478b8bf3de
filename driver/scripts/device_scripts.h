// The camera protocol: every script the driver runs, as constant data.
//
// The bridge chip and the sensor are reached only through four vendor
// requests (sensor write 0x02 and read 0x03, bridge write 0x0A and read 0x0B),
// and every sequence of them is one of these scripts. The model tables point
// at them: eight device scripts per model (indexed by DeviceScriptSlot), the
// property scripts, and the two bootstrap scripts that device start runs
// before a model is known.
#pragma once

#include "scripts/interpreter.h"

// The eight device scripts of a model, in table order.
enum DeviceScriptSlot : ULONG {
    ResetScriptSlot = 0,          // bridge and sensor reset
    BridgeEnableBitScriptSlot = 1,// argument 0 clears bridge 0x0F bit 0, else sets it; never run
    SensorInitScriptSlot = 2,     // the model's sensor register list
    BridgeModeScriptSlot = 3,     // bridge 0x02 := 1; never run
    WindowScriptSlot = 4,         // argument width << 16 | height
    FrameTimingScriptSlot = 5,    // arguments frame interval (100 ns), width << 16 | height
    StartScriptSlot = 6,          // streaming bit on
    StopScriptSlot = 7,           // streaming bit off
    DeviceScriptCount = 8,
};

// Bootstrap identification: argument idProduct << 16 | bcdDevice; result the
// ModelCode. A camera without a row in ModelIdentificationTable stops the
// script with STATUS_UNSUCCESSFUL.
extern const DeviceScript BootstrapIdentifyScript;
// Bootstrap revision check: arguments ModelCode >> 16, bcdDevice. A 0x85xx
// revision is valid only for the family 0x1330.
extern const DeviceScript BootstrapCheckScript;

// Key = idProduct << 16 | sensor chip id; the ModelCode is the base code OR
// the high byte of bcdDevice.
struct ModelIdentification {
    ULONG Key;
    ULONG BaseModelCode;
};
constexpr ULONG ModelIdentificationCount = 7;
extern const ModelIdentification ModelIdentificationTable[ModelIdentificationCount];

// Device scripts of each of the fourteen model tables.
extern const DeviceScript DeviceScripts13200000[DeviceScriptCount];
extern const DeviceScript DeviceScripts13200080[DeviceScriptCount];
extern const DeviceScript DeviceScripts13201000[DeviceScriptCount];
extern const DeviceScript DeviceScripts13201080[DeviceScriptCount];
extern const DeviceScript DeviceScripts13300000[DeviceScriptCount];
extern const DeviceScript DeviceScripts13300080[DeviceScriptCount];
extern const DeviceScript DeviceScripts13300100[DeviceScriptCount];
extern const DeviceScript DeviceScripts13300180[DeviceScriptCount];
extern const DeviceScript DeviceScripts20100000[DeviceScriptCount];
extern const DeviceScript DeviceScripts20100080[DeviceScriptCount];
extern const DeviceScript DeviceScripts20150100[DeviceScriptCount];
extern const DeviceScript DeviceScripts20150180[DeviceScriptCount];
extern const DeviceScript DeviceScripts30200100[DeviceScriptCount];
extern const DeviceScript DeviceScripts30200180[DeviceScriptCount];

struct ModelDeviceScripts {
    ULONG TableCode;               // ModelCode with its low four bits cleared
    const DeviceScript* Scripts;   // DeviceScriptCount entries
};
constexpr ULONG ModelTableCount = 14;
extern const ModelDeviceScripts ModelDeviceScriptTable[ModelTableCount];

// The eight device scripts for a table code, or nullptr.
const DeviceScript* deviceScriptsForTable(ULONG TableCode);

// Window and frame-timing scripts of the three sensor families (the 0x13...,
// 0x20... and 0x30... models); the device-script sets above use them.
extern const DeviceScript Window13Script;
extern const DeviceScript Window20Script;
extern const DeviceScript Window30Script;
extern const DeviceScript FrameTiming13Script;
extern const DeviceScript FrameTiming20Script;
extern const DeviceScript FrameTiming30Script;

// Property scripts. Set scripts take the new value; get scripts leave the
// reading; automatic-mode scripts take 1 (on) or 0 (off).
extern const DeviceScript WhiteBalanceAutoScript;   // VideoProcAmp WhiteBalance
extern const DeviceScript GainGetScript;            // VideoProcAmp Gain, range 0-47
extern const DeviceScript GainSetScript;
extern const DeviceScript GainAutoScript;           // both gain forms
extern const DeviceScript Gain79GetScript;          // VideoProcAmp Gain, range 0-79
extern const DeviceScript Gain79SetScript;
extern const DeviceScript ExposureGetScript;        // CameraControl Exposure
extern const DeviceScript ExposureSetScript;
extern const DeviceScript ExposureAutoScript;
extern const DeviceScript RedGainGetScript;         // camera-control extension 0
extern const DeviceScript RedGainSetScript;
extern const DeviceScript BlueGainGetScript;        // camera-control extension 1
extern const DeviceScript BlueGainSetScript;
extern const DeviceScript AewSetScript;             // camera-control extension 3
extern const DeviceScript AebSetScript;             // camera-control extension 4
// The one-word script (the end word) of the camera I/O entries.
extern const DeviceScript EndOnlyScript;
