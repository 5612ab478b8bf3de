// Pictures as files a person opens: a decoded frame (a Windows DIB as the
// decoder lays it out) as a PNG, and the camera's raw mosaic as a PGM.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace capture {

// A DIB turned into what a person sees: rows top-down, three bytes a pixel
// in red, green, blue order. The DIB is bottom-up when biHeight > 0; its
// 24- and 32-bit pixels are blue, green, red (and a fourth byte that is not
// a colour); its 8-bit pixels index the palette. Rows are padded to four
// bytes. Empty when the header is not one of these or Bits is too short.
struct RgbPicture {
    LONG width = 0;
    LONG height = 0;
    std::vector<uint8_t> rgb;
};
RgbPicture PictureFromDib(const BITMAPINFOHEADER& header, const RGBQUAD* palette, const BYTE* bits, size_t bytes);

// Both writers put the file in place whole or not at all: on a failure
// nothing is left at Path or beside it, and a file that was there before
// stays as it was. On a failure *why (when given) says what went wrong, in
// the system's words where a write failed ("No space left on device");
// nothing is printed.

// Asked between rows while a picture is written: true abandons the picture,
// which then leaves nothing behind as a failure does (*why "interrupted").
using WriteCancelled = std::function<bool()>;

// Writes the picture as an 8-bit RGB PNG; false with the reason in *why.
bool WritePng(const std::string& path, const RgbPicture& picture, std::string* why,
              const WriteCancelled& cancelled = {});

// Writes Width x Height 8-bit samples as a binary PGM.
bool WritePgm(const std::string& path, const BYTE* samples, LONG width, LONG height, std::string* why = nullptr,
              const WriteCancelled& cancelled = {});

}  // namespace capture
