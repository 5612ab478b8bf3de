// Showing a window: draws a window with its children, as the user would see
// it, into a picture or a PNG file. Drawing paints the windows first, so each
// control asks its parent for its colours as it would on screen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct SvPicture {
    int Width = 0;
    int Height = 0;
    std::vector<COLORREF> Pixels;  // row after row, top-down; RGB() values

    COLORREF At(int x, int y) const { return Pixels[(size_t)y * (size_t)Width + (size_t)x]; }
};

// The window (frame included) and its visible children at their pixel
// layout. False for an unknown or zero-sized window.
bool SvUiDrawWindow(HWND Window, SvPicture* Picture);

// The same, written as an 8-bit RGB PNG. False when the window cannot be
// drawn or the file cannot be written.
bool SvUiDrawWindowToPng(HWND Window, const std::string& Path);
