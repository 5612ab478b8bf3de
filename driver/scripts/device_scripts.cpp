// Bootstrap scripts, the device scripts every model shares and the per-model
// sets of eight device scripts. What differs between models (sensor lists,
// windows, frame timing): model_definitions.h; property scripts:
// property_script_words.h.
#include "scripts/device_scripts.h"

#include "scripts/assembler.h"
#include "scripts/model_definitions.h"
#include "scripts/property_script_words.h"

namespace {

using namespace camera_protocol;

// Each row's key is idProduct << 16 | sensor chip id, and its value is the base ModelCode. The
// first row, for example, matches idProduct 0xEF10 with chip id 0x96B1. The identify script embeds
// these rows as its lookup table, and ModelIdentificationTable below copies them.
constexpr ModelIdentification IdentificationRows[ModelIdentificationCount] = {
    {0xEF1096B1, 0x13200000},
    {0xEF1196B1, 0x13201000},  // monochrome
    {0xEF1096C1, 0x13300000},
    {0xEF1096C2, 0x13300100},
    {0xEF109641, 0x20100000},
    {0xEF102615, 0x20150100},
    {0xEF103620, 0x30200100},
};

// Bridge and sensor reset: the first half of the reset script, shared with
// the identification script.
constexpr void emitBridgeAndSensorReset(ScriptAssembler& a, bool bridgeMode) {
    a.bridgeWrite(0x0F, 0x01);
    a.opSigned(OpDelay, 0);  // a delay of nothing: no wait
    a.bridgeWrite(0x00, 0x60);
    // The reset script passes true and the identify script false, so only reset makes this bridge
    // 0x02 write here, the same write the bridge-mode script makes.
    if (bridgeMode) a.bridgeWrite(0x02, 0x01);
    a.sensorWrite(0x12, 0x80);  // sensor reset
}

// Argument x = idProduct << 16 | bcdDevice; result the ModelCode.
constexpr void emitBootstrapIdentify(ScriptAssembler& a) {
    // Trace with idProduct 0xEF10, bcdDevice 0x8500 and chip id 0x96B1: x = 0xEF108500, the key
    // becomes 0xEF1096B1 and the lookup gives 0x13200000. OR with 0x85 then yields ModelCode
    // 0x13200085, whose table code is 0x13200080. The copy of x kept here feeds that last step.
    a.op(OpDup);                         // x, x
    a.opLong(OpAndL, 0xFFFF0000);        // x, idProduct << 16
    emitBridgeAndSensorReset(a, false);
    a.sensorRead(0x0A);                  // chip id, high byte
    // Each read is masked to its low byte before it is placed: 0x96 shifted left by 8 gives
    // 0x9600, and OR with 0xB1 then gives 0x96B1.
    a.op(OpAndU, 0xFF);
    a.opSigned(OpShiftI, 8);
    a.sensorRead(0x0B);                  // chip id, low byte
    a.op(OpAndU, 0xFF);
    a.op(OpOr);                          // x, idProduct << 16, chip id
    a.op(OpOr);                          // x, key
    // Rows are copied into assembler pairs in table order, and the lookup takes the first row
    // whose key equals the top entry.
    ScriptAssembler::Pair rows[ModelIdentificationCount] = {};
    for (ULONG k = 0; k < ModelIdentificationCount; ++k)
        rows[k] = {IdentificationRows[k].Key, IdentificationRows[k].BaseModelCode};
    // On a hit the key is replaced by the base code. On a miss the key stays and the pushed status
    // is STATUS_UNSUCCESSFUL, which the next word returns as the script's result.
    a.lookup(rows, ModelIdentificationCount);  // x, base code, status
    a.op(OpCheckStatus);                 // no row: the run stops with the status
    a.op(OpSwap);                        // base code, x
    // The shift is arithmetic, so a negative x such as 0xEF108500 fills the high bits with ones.
    // The 0xFF mask that follows keeps only the former high byte of bcdDevice.
    a.opSigned(OpShiftI, -8);
    a.op(OpAndU, 0xFF);                  // base code, high byte of bcdDevice
    a.op(OpOr);                          // ModelCode
    a.end();
}

// Arguments family = ModelCode >> 16, then bcdDevice.
constexpr void emitBootstrapCheck(ScriptAssembler& a) {
    const ScriptLabel pass = a.label();
    // bcdDevice is on top with the family under it. Only the high byte is compared, so 0x8501 and
    // 0x85FF both give a zero flag.
    a.op(OpAndU, 0xFF00);
    a.op(OpCompareU, 0x8500);
    // The pop leaves the comparison's flag in place, so the jump below still tests it.
    a.op(OpPop);                         // family
    a.jumpIf(IfNonZero, pass);           // not a 0x85xx revision
    // Example: ModelCode 0x13300085 gives family 0x1330 and passes, while family 0x1320 with
    // bcdDevice 0x8500 falls through to the failing status.
    a.op(OpCompareU, 0x1330);
    a.jumpIf(IfZero, pass);
    // STATUS_UNSUCCESSFUL is negative, so the status check returns it and the run stops with the
    // family still on the stack.
    a.opLong(OpPushL, (ULONG)STATUS_UNSUCCESSFUL);
    a.op(OpCheckStatus);
    a.bind(pass);
    // Both passing paths arrive with only the family left, and this pop empties the stack.
    a.op(OpPop);
    a.end();
}

constexpr void emitReset(ScriptAssembler& a) {
    emitBridgeAndSensorReset(a, true);
    a.end();
}

// Argument 0 clears bit 0 of bridge 0x0F, anything else sets it.
constexpr void emitBridgeEnableBit(ScriptAssembler& a) {
    const ScriptLabel set = a.label(), write = a.label();
    // The argument is copied into the flag and then dropped, so the jump below tests the argument
    // rather than the register value read next.
    a.op(OpFlagFromTop);
    a.op(OpPop);
    a.bridgeRead(0x0F);
    a.jumpIf(IfNonZero, set);
    // AndU takes a 16-bit unsigned immediate, so besides bit 0 it also clears bits 16-31 of the
    // value read. The same holds for the mask in the stop script.
    a.op(OpAndU, 0xFFFE);
    a.jump(write);
    a.bind(set);
    a.op(OpOrU, 0x0001);
    a.bind(write);
    a.bridgeWriteTop(0x0F);
    a.end();
}

constexpr void emitBridgeMode(ScriptAssembler& a) {
    a.bridgeWrite(0x02, 0x01);
    a.end();
}

constexpr void emitStart(ScriptAssembler& a) {
    a.bridgeRead(0x0F);
    // Read-modify-write: only bit 1 changes, so bit 0 keeps whatever the enable-bit script left.
    a.op(OpOrU, 0x0002);  // streaming on
    a.bridgeWriteTop(0x0F);
    a.end();
}

constexpr void emitStop(ScriptAssembler& a) {
    a.bridgeRead(0x0F);
    a.op(OpAndU, 0xFFFD);  // streaming off
    a.bridgeWriteTop(0x0F);
    a.end();
}

// Instantiated once per sensor list, giving one script of that list's writes followed by the end
// word.
template <const auto& List>
constexpr void emitSensorInit(ScriptAssembler& a) {
    a.sensorWrites(List);
    a.end();
}

// Each script is assembled at compile time into a constant word array, and the DeviceScript
// objects below point at these arrays.
constexpr auto BootstrapIdentifyWords = assembleScript<emitBootstrapIdentify>();
constexpr auto BootstrapCheckWords = assembleScript<emitBootstrapCheck>();
constexpr auto ResetWords = assembleScript<emitReset>();
constexpr auto BridgeEnableBitWords = assembleScript<emitBridgeEnableBit>();
constexpr auto BridgeModeWords = assembleScript<emitBridgeMode>();
constexpr auto StartWords = assembleScript<emitStart>();
constexpr auto StopWords = assembleScript<emitStop>();

constexpr auto Init13200000Words = assembleScript<emitSensorInit<Init13200000>>();
constexpr auto Init13200080Words = assembleScript<emitSensorInit<Init13200080>>();
constexpr auto Init13201000Words = assembleScript<emitSensorInit<Init13201000>>();
constexpr auto Init13300000Words = assembleScript<emitSensorInit<Init13300000>>();
constexpr auto Init13300100Words = assembleScript<emitSensorInit<Init13300100>>();
constexpr auto Init20100000Words = assembleScript<emitSensorInit<Init20100000>>();
constexpr auto Init20150100Words = assembleScript<emitSensorInit<Init20150100>>();
constexpr auto Init20150180Words = assembleScript<emitSensorInit<Init20150180>>();
constexpr auto Init30200100Words = assembleScript<emitSensorInit<Init30200100>>();

}  // namespace

// The exported table repeats the rows the identify script was built from, so a change to
// IdentificationRows reaches both.
constinit const ModelIdentification ModelIdentificationTable[ModelIdentificationCount] = {
    IdentificationRows[0], IdentificationRows[1], IdentificationRows[2], IdentificationRows[3],
    IdentificationRows[4], IdentificationRows[5], IdentificationRows[6],
};

constinit const DeviceScript BootstrapIdentifyScript = asDeviceScript(BootstrapIdentifyWords);
constinit const DeviceScript BootstrapCheckScript = asDeviceScript(BootstrapCheckWords);
constinit const DeviceScript EndOnlyScript = asDeviceScript(property_script_words::EndOnlyWords);

constinit const DeviceScript Window13Script = asDeviceScript(Window13Words);
constinit const DeviceScript Window20Script = asDeviceScript(Window20Words);
constinit const DeviceScript Window30Script = asDeviceScript(Window30Words);
constinit const DeviceScript FrameTiming13Script = asDeviceScript(FrameTiming13Words);
constinit const DeviceScript FrameTiming20Script = asDeviceScript(FrameTiming20Words);
constinit const DeviceScript FrameTiming30Script = asDeviceScript(FrameTiming30Words);

// One model's eight scripts, in slot order: the shared ones around its sensor
// list, window and timing.
static_assert(ResetScriptSlot == 0 && BridgeEnableBitScriptSlot == 1 && SensorInitScriptSlot == 2 &&
              BridgeModeScriptSlot == 3 && WindowScriptSlot == 4 && FrameTimingScriptSlot == 5 &&
              StartScriptSlot == 6 && StopScriptSlot == 7 && DeviceScriptCount == 8);
// Each set is checked against the model's definition, which the tests read.
#define SV_MODEL_DEVICE_SCRIPTS(code, init, family)                                       \
    static_assert(definitionOf(0x##code).SensorInit.data() == init &&                      \
                  definitionOf(0x##code).Windows.data() == Windows##family &&             \
                  definitionOf(0x##code).Timing == &Timing##family);                      \
    constinit const DeviceScript DeviceScripts##code[DeviceScriptCount] = {               \
        asDeviceScript(ResetWords),                                                       \
        asDeviceScript(BridgeEnableBitWords),                                             \
        asDeviceScript(init##Words),                                                      \
        asDeviceScript(BridgeModeWords),                                                  \
        asDeviceScript(Window##family##Words),                                            \
        asDeviceScript(FrameTiming##family##Words),                                       \
        asDeviceScript(StartWords),                                                       \
        asDeviceScript(StopWords),                                                        \
    }

// Each line both checks and defines one set: the code is pasted after 0x for definitionOf and into
// the array name. Some codes reuse another code's list (13201080 uses Init13201000), and the
// static_assert keeps that choice in step with the model definition.
SV_MODEL_DEVICE_SCRIPTS(13200000, Init13200000, 13);
SV_MODEL_DEVICE_SCRIPTS(13200080, Init13200080, 13);
SV_MODEL_DEVICE_SCRIPTS(13201000, Init13201000, 13);
SV_MODEL_DEVICE_SCRIPTS(13201080, Init13201000, 13);
SV_MODEL_DEVICE_SCRIPTS(13300000, Init13300000, 13);
SV_MODEL_DEVICE_SCRIPTS(13300080, Init13300000, 13);
SV_MODEL_DEVICE_SCRIPTS(13300100, Init13300100, 13);
SV_MODEL_DEVICE_SCRIPTS(13300180, Init13300000, 13);
SV_MODEL_DEVICE_SCRIPTS(20100000, Init20100000, 20);
SV_MODEL_DEVICE_SCRIPTS(20100080, Init20100000, 20);
SV_MODEL_DEVICE_SCRIPTS(20150100, Init20150100, 20);
SV_MODEL_DEVICE_SCRIPTS(20150180, Init20150180, 20);
SV_MODEL_DEVICE_SCRIPTS(30200100, Init30200100, 30);
SV_MODEL_DEVICE_SCRIPTS(30200180, Init30200100, 30);

#undef SV_MODEL_DEVICE_SCRIPTS

// One entry per DeviceScripts array, keyed by the same code. The search below takes the first
// match, so each TableCode should appear once.
constinit const ModelDeviceScripts ModelDeviceScriptTable[ModelTableCount] = {
    {0x13200000, DeviceScripts13200000}, {0x13200080, DeviceScripts13200080},
    {0x13201000, DeviceScripts13201000}, {0x13201080, DeviceScripts13201080},
    {0x13300000, DeviceScripts13300000}, {0x13300080, DeviceScripts13300080},
    {0x13300100, DeviceScripts13300100}, {0x13300180, DeviceScripts13300180},
    {0x20100000, DeviceScripts20100000}, {0x20100080, DeviceScripts20100080},
    {0x20150100, DeviceScripts20150100}, {0x20150180, DeviceScripts20150180},
    {0x30200100, DeviceScripts30200100}, {0x30200180, DeviceScripts30200180},
};

// The code must already have its low four bits cleared, so ModelCode 0x13200085 is looked up as
// 0x13200080. A code not in the table returns nullptr, which must be checked before indexing by
// DeviceScriptSlot.
const DeviceScript* deviceScriptsForTable(ULONG TableCode) {
    for (const ModelDeviceScripts& m : ModelDeviceScriptTable)
        if (m.TableCode == TableCode) return m.Scripts;
    return nullptr;
}
