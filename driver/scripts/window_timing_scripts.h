// Window and frame-timing scripts of the three sensor families: their
// definitions and how they are assembled. The driver reaches the assembled
// scripts through device_scripts.h; model_definitions.h ties each model to
// its family.
#pragma once

#include <initializer_list>

#include "scripts/assembler.h"

namespace camera_protocol {

constexpr ULONG sizeKey(ULONG width, ULONG height) { return (width << 16) | height; }

// ----- window (device script 4) ----------------------------------------------
// Argument width << 16 | height; a switch selects the size's sensor writes, a
// size that is not listed writes nothing.

struct WindowCase {
    ULONG Size;
    RegisterWrite Writes[8];
    ULONG Count;
};

constexpr WindowCase window(ULONG width, ULONG height, std::initializer_list<RegisterWrite> writes) {
    WindowCase c{sizeKey(width, height), {}, 0};
    for (const RegisterWrite& w : writes) c.Writes[c.Count++] = w;
    return c;
}

inline constexpr WindowCase Windows13[] = {  // every 0x13... model
    window(1280, 1024, {{0x12, 0x20}, {0x17, 0x1D}, {0x18, 0xBD}, {0x19, 0x01}, {0x1A, 0x81}, {0x32, 0x0A}}),
    window(1280, 960, {{0x12, 0x20}, {0x17, 0x1D}, {0x18, 0xBD}, {0x19, 0x02}, {0x1A, 0x7A}, {0x32, 0x0A}}),
    window(1024, 768, {{0x12, 0x20}, {0x17, 0x2D}, {0x18, 0xAD}, {0x19, 0x0E}, {0x1A, 0x6E}, {0x32, 0x0A}}),
    window(800, 600, {{0x12, 0x20}, {0x17, 0x3B}, {0x18, 0x9F}, {0x19, 0x18}, {0x1A, 0x63}, {0x32, 0x3A}}),
    window(640, 480, {{0x12, 0x60}, {0x17, 0x13}, {0x18, 0x63}, {0x19, 0x02}, {0x1A, 0x7A}, {0x32, 0x0F}}),
};

inline constexpr WindowCase Windows20[] = {  // every 0x20... model
    window(1600, 1200, {{0x12, 0x20}, {0x17, 0x2A}, {0x18, 0xF2}, {0x19, 0x01}, {0x1A, 0x97}}),
    window(1280, 1024, {{0x12, 0x20}, {0x17, 0x3E}, {0x18, 0xDE}, {0x19, 0x0C}, {0x1A, 0x8C}}),
    window(1280, 960, {{0x12, 0x20}, {0x17, 0x3E}, {0x18, 0xDE}, {0x19, 0x10}, {0x1A, 0x88}}),
    window(1024, 768, {{0x12, 0x20}, {0x17, 0x4E}, {0x18, 0xCE}, {0x19, 0x1C}, {0x1A, 0x7C}}),
    window(800, 600, {{0x12, 0x60}, {0x17, 0x15}, {0x18, 0x79}, {0x19, 0x01}, {0x1A, 0x97}}),
    window(640, 480, {{0x12, 0x60}, {0x17, 0x1F}, {0x18, 0x6F}, {0x19, 0x10}, {0x1A, 0x88}}),
};

inline constexpr WindowCase Windows30[] = {  // both 0x30... models
    window(2048, 1536, {{0x12, 0x00}, {0x17, 0x10}, {0x18, 0x90}, {0x19, 0x01}, {0x1A, 0xC1}, {0x32, 0x36}, {0x03, 0x40}}),
    window(1920, 1200, {{0x12, 0x00}, {0x17, 0x14}, {0x18, 0x8C}, {0x19, 0x16}, {0x1A, 0xAC}, {0x32, 0x36}, {0x03, 0x40}}),
    window(1600, 1200, {{0x12, 0x00}, {0x17, 0x1E}, {0x18, 0x82}, {0x19, 0x16}, {0x1A, 0xAC}, {0x32, 0x36}, {0x03, 0x40}}),
    window(1280, 1024, {{0x12, 0x00}, {0x17, 0x28}, {0x18, 0x78}, {0x19, 0x21}, {0x1A, 0xA1}, {0x32, 0x36}, {0x03, 0x40}}),
    window(1280, 960, {{0x12, 0x00}, {0x17, 0x28}, {0x18, 0x78}, {0x19, 0x25}, {0x1A, 0x9D}, {0x32, 0x36}, {0x03, 0x40}}),
    window(1024, 768, {{0x12, 0x40}, {0x17, 0x1F}, {0x18, 0x5F}, {0x19, 0x00}, {0x1A, 0x60}, {0x32, 0x12}, {0x03, 0x4A}}),
    window(1024, 510, {{0x12, 0x20}, {0x17, 0x1F}, {0x18, 0x5F}, {0x19, 0x00}, {0x1A, 0x40}, {0x32, 0x12}, {0x03, 0x4A}}),
    window(1024, 190, {{0x12, 0x10}, {0x17, 0x1F}, {0x18, 0x5F}, {0x19, 0x00}, {0x1A, 0x18}, {0x32, 0x12}, {0x03, 0x41}}),
    window(800, 600, {{0x12, 0x40}, {0x17, 0x26}, {0x18, 0x58}, {0x19, 0x0A}, {0x1A, 0x55}, {0x32, 0x12}, {0x03, 0x4A}}),
    window(640, 480, {{0x12, 0x40}, {0x17, 0x36}, {0x18, 0x5E}, {0x19, 0x20}, {0x1A, 0x5C}, {0x32, 0x12}, {0x03, 0x45}}),
};

template <const auto& Cases>
constexpr void emitWindow(ScriptAssembler& a) {
    constexpr size_t n = countOf(Cases);
    const ScriptLabel done = a.label();
    ScriptLabel labels[n] = {};
    ScriptAssembler::Case cases[n] = {};
    for (size_t k = 0; k < n; ++k) {
        labels[k] = a.label();
        cases[k] = {Cases[k].Size, labels[k]};
    }
    a.switchJump(cases, n);
    a.jump(done);  // a size that is not listed
    for (size_t k = 0; k < n; ++k) {
        a.bind(labels[k]);
        for (ULONG w = 0; w < Cases[k].Count; ++w)
            a.sensorWrite(Cases[k].Writes[w].Register, Cases[k].Writes[w].Value);
        a.jump(done);
    }
    a.bind(done);
    a.end();
}

// ----- frame timing (device script 5) ----------------------------------------
// Arguments iv (frame interval, 100 ns) and width << 16 | height. The size
// picks a class, iv the first band whose upper bound is at least iv; the band
// writes its clock setting to sensor 0x11 and the timing count e to sensor
// 0x2B (low 8 bits) and 0x2A (upper bits), or only clears bit 7 of 0x2A.

enum TimingCount : UCHAR {
    CountOff,     // clear bit 7 of sensor 0x2A, leave 0x2B alone
    CountFixed,   // e = Constant
    CountScaled,  // e = (iv - Offset) x Multiplier / Divisor, truncated
};

struct TimingBand {
    LONG UpperBound;  // not used by the last band (above the fourth bound)
    UCHAR Clock;      // sensor 0x11
    TimingCount Count;
    ULONG Constant;
    ULONG Offset;
    ULONG Multiplier;
    ULONG Divisor;
};

constexpr TimingBand countOff(LONG bound) { return {bound, 0x80, CountOff, 0, 0, 0, 0}; }
constexpr TimingBand fixed(LONG bound, UCHAR clock, ULONG e) { return {bound, clock, CountFixed, e, 0, 0, 0}; }
constexpr TimingBand scaled(LONG bound, UCHAR clock, ULONG offset, ULONG multiplier, ULONG divisor) {
    return {bound, clock, CountScaled, 0, offset, multiplier, divisor};
}
constexpr TimingBand above(UCHAR clock, ULONG e) { return fixed(0, clock, e); }

struct TimingClass {
    ULONG Sizes[5];
    ULONG SizeCount;  // 0: every size that no other class lists
    TimingBand Bands[5];
};

// How e reaches sensor 0x2A next to its low byte in 0x2B.
enum TimingCountLayout : UCHAR {
    CountBits5to6,  // 0x2A := (0x2A AND 0x9F) OR 0x80 OR ((e >> 8) AND 3) << 5
    CountBits4to7,  // 0x2A := (0x2A AND 0xFF0F) OR ((e >> 8) AND 0x0F) << 4
};

struct TimingFamily {
    TimingCountLayout Layout;
    TimingClass Classes[4];
    ULONG ClassCount;
};

inline constexpr TimingFamily Timing13 = {
    CountBits5to6,
    {
        {{sizeKey(640, 480)}, 1,
         {countOff(166666),
          scaled(333333, 0x80, 166667, 800, 333333),
          scaled(666666, 0x81, 333333, 800, 666667),
          scaled(1333333, 0x83, 666667, 800, 1333333),
          above(0x83, 332)}},
        {{}, 0,
         {countOff(666666),
          scaled(1333333, 0x80, 666667, 1520, 1333333),
          scaled(2666666, 0x81, 1333333, 1520, 2666667),
          scaled(5333333, 0x83, 2666667, 1520, 5333333),
          above(0x83, 665)}},
    },
    2,
};

inline constexpr TimingFamily Timing20 = {
    CountBits5to6,
    {
        {{sizeKey(800, 600), sizeKey(640, 480)}, 2,
         {countOff(250000),
          scaled(500000, 0x80, 250000, 974, 500000),
          scaled(1000000, 0x81, 500000, 974, 1000000),
          scaled(2000000, 0x83, 1000000, 974, 2000000),
          above(0x83, 487)}},
        {{}, 0,
         {countOff(1000000),
          scaled(2000000, 0x80, 1000000, 1948, 2000000),
          scaled(4000000, 0x81, 2000000, 1948, 4000000),
          scaled(8000000, 0x83, 4000000, 1948, 8000000),
          above(0x83, 974)}},
    },
    2,
};

// The 0x30... family lists every size it times; any other size writes nothing.
inline constexpr TimingFamily Timing30 = {
    CountBits4to7,
    {
        {{sizeKey(2048, 1536), sizeKey(1920, 1200), sizeKey(1600, 1200), sizeKey(1280, 1024),
          sizeKey(1280, 960)}, 5,
         {fixed(1498334, 0x80, 0),
          scaled(2996667, 0x80, 1498334, 2320, 1498334),
          scaled(5993334, 0x81, 2996667, 2320, 2996667),
          scaled(11986667, 0x83, 5993334, 2320, 5993334),
          above(0x83, 2320)}},
        {{sizeKey(1024, 768), sizeKey(800, 600), sizeKey(640, 480)}, 3,
         {fixed(499200, 0x80, 0),
          scaled(998400, 0x80, 499200, 1536, 499200),
          scaled(1996800, 0x81, 998400, 1536, 998400),
          scaled(3993600, 0x83, 1996800, 1536, 1996800),
          above(0x83, 1536)}},
        {{sizeKey(1024, 510)}, 1,
         {fixed(332800, 0x80, 0),
          scaled(665600, 0x80, 332800, 1536, 332800),
          scaled(1331200, 0x81, 665600, 1536, 665600),
          scaled(2662400, 0x83, 1331200, 1536, 1331200),
          above(0x83, 1536)}},
        {{sizeKey(1024, 190)}, 1,
         {fixed(128000, 0x80, 0),
          scaled(256000, 0x80, 128000, 1536, 128000),
          scaled(512000, 0x81, 256000, 1536, 256000),
          scaled(1024000, 0x83, 512000, 1536, 512000),
          above(0x83, 1536)}},
    },
    4,
};

// One band, with iv on top of the stack.
constexpr void emitBand(ScriptAssembler& a, const TimingBand& band, ScriptLabel writeCount,
                        ScriptLabel done) {
    a.sensorWrite(0x11, band.Clock);
    switch (band.Count) {
    case CountOff:
        a.sensorRead(0x2A);
        a.op(OpAndU, 0xFF7F);
        a.sensorWriteTop(0x2A);
        a.jump(done);
        return;
    case CountFixed:
        a.op(OpPop);
        a.op(OpPushU, band.Constant);
        break;
    case CountScaled:
        a.scale(band.Multiplier, band.Divisor, band.Offset, 0);
        break;
    }
    a.jump(writeCount);
}

// e on top of the stack.
constexpr void emitCountWrite(ScriptAssembler& a, TimingCountLayout layout) {
    a.op(OpDup);
    a.op(OpAndU, 0xFF);
    a.sensorWriteTop(0x2B);
    a.op(OpPop);                   // e
    a.opSigned(OpShiftI, -8);
    if (layout == CountBits5to6) {
        a.op(OpAndU, 0x03);
        a.opSigned(OpShiftI, 5);   // count bits, in place
        a.sensorRead(0x2A);
        a.op(OpAndU, 0x9F);
        a.op(OpOrU, 0x80);         // count on
    } else {
        a.op(OpAndU, 0x0F);
        a.opSigned(OpShiftI, 4);
        a.sensorRead(0x2A);
        a.op(OpAndU, 0xFF0F);
    }
    a.op(OpOr);
    a.sensorWriteTop(0x2A);
}

template <const TimingFamily& Family>
constexpr void emitFrameTiming(ScriptAssembler& a) {
    const ScriptLabel done = a.label(), writeCount = a.label();
    ScriptLabel classLabels[4] = {};
    ScriptAssembler::Case sizeCases[16] = {};
    size_t caseCount = 0;
    ULONG otherSizes = Family.ClassCount;  // the class of every unlisted size, if any
    for (ULONG c = 0; c < Family.ClassCount; ++c) {
        classLabels[c] = a.label();
        if (Family.Classes[c].SizeCount == 0) otherSizes = c;
        for (ULONG s = 0; s < Family.Classes[c].SizeCount; ++s)
            sizeCases[caseCount++] = {Family.Classes[c].Sizes[s], classLabels[c]};
    }
    a.switchJump(sizeCases, caseCount);
    a.jump(otherSizes < Family.ClassCount ? classLabels[otherSizes] : done);

    for (ULONG c = 0; c < Family.ClassCount; ++c) {
        const TimingClass& cls = Family.Classes[c];
        a.bind(classLabels[c]);
        a.op(OpPop);  // the size; iv is on top
        ScriptLabel bandLabels[4] = {};
        ScriptAssembler::Case bands[4] = {};
        for (ULONG b = 0; b < 4; ++b) {
            bandLabels[b] = a.label();
            bands[b] = {(ULONG)cls.Bands[b].UpperBound, bandLabels[b]};
        }
        a.rangeJump(bands, 4);
        emitBand(a, cls.Bands[4], writeCount, done);  // above the fourth bound
        for (ULONG b = 0; b < 4; ++b) {
            a.bind(bandLabels[b]);
            emitBand(a, cls.Bands[b], writeCount, done);
        }
    }
    a.bind(writeCount);
    emitCountWrite(a, Family.Layout);
    a.bind(done);
    a.end();
}

}  // namespace camera_protocol

inline constexpr auto Window13Words = assembleScript<camera_protocol::emitWindow<camera_protocol::Windows13>>();
inline constexpr auto Window20Words = assembleScript<camera_protocol::emitWindow<camera_protocol::Windows20>>();
inline constexpr auto Window30Words = assembleScript<camera_protocol::emitWindow<camera_protocol::Windows30>>();
inline constexpr auto FrameTiming13Words =
    assembleScript<camera_protocol::emitFrameTiming<camera_protocol::Timing13>>();
inline constexpr auto FrameTiming20Words =
    assembleScript<camera_protocol::emitFrameTiming<camera_protocol::Timing20>>();
inline constexpr auto FrameTiming30Words =
    assembleScript<camera_protocol::emitFrameTiming<camera_protocol::Timing30>>();
