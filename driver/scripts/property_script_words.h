// Get, set and automatic-mode scripts of the camera properties that reach the
// sensor. Set scripts find the new value on the stack, automatic-mode scripts
// 1 (on) or 0 (off); get scripts leave their reading on the stack.
//
// The words are inline constant data, one object shared by every source that
// includes this: property_scripts.cpp names them as DeviceScripts, and the
// model tables take their word counts from them at compile time (a kernel
// image runs no initialisers).
#pragma once

#include "scripts/device_scripts.h"
#include "scripts/assembler.h"

namespace property_script_words {

// ----- VideoProcAmp WhiteBalance ------------------------------------------------

constexpr void emitWhiteBalanceAuto(ScriptAssembler& a) {
    const ScriptLabel off = a.label(), done = a.label();
    a.op(OpFlagFromTop);
    a.op(OpPop);
    a.jumpIf(IfZero, off);
    a.bridgeWrite(0xEF, 1);
    a.sensorRead(0x13);
    a.op(OpOrU, 0x0002);            // sensor automatic white balance on
    a.sensorWriteTop(0x13);
    a.op(OpPop);
    a.sensorWrite(0x01, 0x90);      // blue and red gains back to their defaults
    a.sensorWrite(0x02, 0x86);
    a.jump(done);
    a.bind(off);
    a.bridgeWrite(0xEF, 0);
    a.sensorRead(0x13);
    a.op(OpAndU, 0xFFFD);
    a.sensorWriteTop(0x13);
    a.op(OpPop);
    a.bind(done);
    a.end();
}

// ----- VideoProcAmp Gain, 0-47 ---------------------------------------------------
// Values 32-47 skip the register's bit 4: 0x20-0x2F are written as 0x30-0x3F.

constexpr void emitGainGet(ScriptAssembler& a) {
    const ScriptLabel done = a.label();
    a.sensorRead(0x00);
    a.op(OpAndU, 0xFF);
    a.op(OpTestU, 0x20);
    a.jumpIf(IfZero, done);
    a.op(OpAndU, 0xFFEF);
    a.bind(done);
    a.end();
}

constexpr void emitGainSet(ScriptAssembler& a) {
    const ScriptLabel write = a.label();
    a.op(OpTestU, 0x20);
    a.jumpIf(IfZero, write);
    a.op(OpOrU, 0x10);
    a.bind(write);
    a.sensorWriteTop(0x00);
    a.end();
}

// Sensor 0x13 bit 2 is automatic gain.
constexpr void emitGainAuto(ScriptAssembler& a) {
    a.opSigned(OpShiftI, 2);
    a.sensorRead(0x13);
    a.op(OpAndU, 0xFFFB);
    a.op(OpOr);
    a.sensorWriteTop(0x13);
    a.end();
}

// ----- VideoProcAmp Gain, 0-79 ---------------------------------------------------
// The high nibble of the value and of the register map onto each other; an
// unknown nibble stops the script with STATUS_UNSUCCESSFUL.

constexpr ScriptAssembler::Pair GainRegisterToValue[] = {
    {0x00, 0x00}, {0x10, 0x10}, {0x30, 0x20}, {0x70, 0x30}, {0xF0, 0x40},
};
constexpr ScriptAssembler::Pair GainValueToRegister[] = {
    {0x00, 0x00}, {0x10, 0x10}, {0x20, 0x30}, {0x30, 0x70}, {0x40, 0xF0},
};

// x on top -> map(x AND 0xF0) OR (x AND 0x0F)
template <const auto& Map>
constexpr void emitNibbleMap(ScriptAssembler& a) {
    a.op(OpDup);
    a.op(OpAndU, 0x0F);             // x, low nibble
    a.op(OpSwap);
    a.op(OpAndU, 0xF0);             // low nibble, high nibble
    a.lookup(Map, countOf(Map));  // low nibble, mapped, status
    a.op(OpCheckStatus);
    a.op(OpOr);
}

constexpr void emitGain79Get(ScriptAssembler& a) {
    a.sensorRead(0x00);
    emitNibbleMap<GainRegisterToValue>(a);
    a.end();
}

constexpr void emitGain79Set(ScriptAssembler& a) {
    emitNibbleMap<GainValueToRegister>(a);
    a.sensorWriteTop(0x00);
    a.end();
}

// ----- CameraControl Exposure ----------------------------------------------------

constexpr void emitExposureGet(ScriptAssembler& a) {
    a.sensorRead(0x10);
    a.op(OpAndU, 0xFF);
    a.end();
}

constexpr void emitExposureSet(ScriptAssembler& a) {
    a.sensorWriteTop(0x10);
    a.end();
}

// Sensor 0x13 bit 0 is automatic exposure.
constexpr void emitExposureAuto(ScriptAssembler& a) {
    a.sensorRead(0x13);
    a.op(OpAndU, 0xFFFE);
    a.op(OpOr);
    a.sensorWriteTop(0x13);
    a.end();
}

// ----- camera-control extension: colour gains and exposure window -----------------

template <UCHAR Register>
constexpr void emitRegisterGet(ScriptAssembler& a) {
    a.sensorRead(Register);
    a.op(OpAndU, 0xFF);
    a.end();
}

template <UCHAR Register>
constexpr void emitRegisterSet(ScriptAssembler& a) {
    a.op(OpAndU, 0xFF);
    a.sensorWriteTop(Register);
    a.end();
}

inline constexpr auto WhiteBalanceAutoWords = assembleScript<emitWhiteBalanceAuto>();
inline constexpr auto GainGetWords = assembleScript<emitGainGet>();
inline constexpr auto GainSetWords = assembleScript<emitGainSet>();
inline constexpr auto GainAutoWords = assembleScript<emitGainAuto>();
inline constexpr auto Gain79GetWords = assembleScript<emitGain79Get>();
inline constexpr auto Gain79SetWords = assembleScript<emitGain79Set>();
inline constexpr auto ExposureGetWords = assembleScript<emitExposureGet>();
inline constexpr auto ExposureSetWords = assembleScript<emitExposureSet>();
inline constexpr auto ExposureAutoWords = assembleScript<emitExposureAuto>();
inline constexpr auto RedGainGetWords = assembleScript<emitRegisterGet<0x02>>();
inline constexpr auto RedGainSetWords = assembleScript<emitRegisterSet<0x02>>();
inline constexpr auto BlueGainGetWords = assembleScript<emitRegisterGet<0x01>>();
inline constexpr auto BlueGainSetWords = assembleScript<emitRegisterSet<0x01>>();
inline constexpr auto AewSetWords = assembleScript<emitRegisterSet<0x24>>();
inline constexpr auto AebSetWords = assembleScript<emitRegisterSet<0x25>>();

// The one-word script (the end word alone) of the sets no script serves.
inline constexpr ScriptWords<1> EndOnlyWords = {{0}};

}  // namespace property_script_words
