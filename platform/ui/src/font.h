// The built-in bitmap font that pictures of windows are drawn with.
#pragma once

namespace svui {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 9;    // rows 0-6 above the baseline, 7-8 below
constexpr int kGlyphAdvance = 6;   // one column of space between characters

// Whether the glyph of C has ink at (Column, Row).
bool GlyphInk(char16_t C, int Column, int Row);

}  // namespace svui
