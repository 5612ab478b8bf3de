// The frames that the decoder check plays through Wine's graph, shared by the
// Linux side that writes them with the expected output and the Windows side
// that plays and compares them. Plain C++, no platform headers.
#pragma once

#include <stdio.h>

namespace decoder_check {

// One connection of the source: frame size and the sign of biHeight that the
// source offers (the output follows it: positive is bottom-up).
struct Pass {
    const char* name;
    int width;
    int height;
    bool topDown;
};

// The first size, then a reconnection with another size whose rows need
// padding in every layout but the 32-bit ones.
const Pass kPasses[] = {
    {"160x120", 160, 120, false},
    {"90x60td", 90, 60, true},
};

// Input subtypes that the decoder converts.
const char* const kInputs[] = {"B1BG", "B1BW"};

// Output subtypes in the decoder's output-index order.
const char* const kOutputs[] = {"ARGB32", "RGB32", "RGB24", "RGB8"};
const int kOutputBits[] = {32, 32, 24, 8};

// Picture controls of one frame, all in manual mode; kUnset leaves an entry
// empty, so the decoder's default stands.
const int kUnset = -1000;
struct ControlCase {
    const char* name;
    int brightness, contrast, hue, saturation, sharpness, gamma, colorEnable;
    unsigned mode;  // 1 mirror, 2 flip
};

// Every frame of a pass carries the next case's block.
const ControlCase kCases[] = {
    {"defaults", kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, 0},
    {"gamma-forward", kUnset, kUnset, kUnset, kUnset, kUnset, 1, kUnset, 0},
    {"gamma-inverse", kUnset, kUnset, kUnset, kUnset, kUnset, 2, kUnset, 0},
    {"brightness", 50, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, 0},
    {"contrast", kUnset, 150, kUnset, kUnset, kUnset, kUnset, kUnset, 0},
    {"hue", kUnset, kUnset, 90, kUnset, kUnset, kUnset, kUnset, 0},
    {"saturation", kUnset, kUnset, kUnset, 0, kUnset, kUnset, kUnset, 0},
    {"sharpen", kUnset, kUnset, kUnset, kUnset, 2, kUnset, kUnset, 0},
    {"blur", kUnset, kUnset, kUnset, kUnset, -1, kUnset, kUnset, 0},
    {"grey", kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, 0, 0},
    {"mirror", kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, 1},
    {"flip", kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, 2},
    {"every-control", 20, 120, 15, 130, 2, 1, 1, 3},
    {"every-control-grey", -10, 90, 45, 50, 1, 2, 0, 1},
};

const int kCaseCount = sizeof(kCases) / sizeof(kCases[0]);

// Bytes of one row of a bitmap: whole 32-bit words.
inline int RowBytes(int width, int bits) { return (width * bits + 31) / 32 * 4; }

// The files of one frame, relative to the check's folder: the raw sample
// (block and image) and the decoded output of each layout.
inline void FrameFileName(char* buffer, int size, const Pass& pass, const char* input, int caseIndex) {
    snprintf(buffer, size, "%s-%s-%02d-%s.raw", pass.name, input, caseIndex, kCases[caseIndex].name);
}
inline void ExpectedFileName(char* buffer, int size, const Pass& pass, const char* input, int caseIndex,
                             int output) {
    snprintf(buffer, size, "%s-%s-%02d-%s.%s", pass.name, input, caseIndex, kCases[caseIndex].name,
             kOutputs[output]);
}

}  // namespace decoder_check
