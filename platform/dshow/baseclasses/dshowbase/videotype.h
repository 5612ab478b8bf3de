// Helpers over video formats.
#pragma once

#include <windows.h>
#include <amvideo.h>
#include <uuids.h>

// Bytes of the image that the header describes: rows of
// ((biWidth x biBitCount + 31) / 32) x 4 bytes, |biHeight| of them; for a
// compressed format, biSizeImage.
STDAPI_(DWORD) GetBitmapSize(const BITMAPINFOHEADER* pHeader);

// The subtype of an uncompressed bitmap format by its bit count (RGB1, RGB4,
// RGB8, RGB555 or RGB565, RGB24, RGB32), or the FOURCC subtype for other
// compressions; GUID_NULL when nothing fits.
STDAPI_(GUID) GetBitmapSubtype(const BITMAPINFOHEADER* pbmiHeader);

// Whether the format carries a palette (8 bits or fewer a pixel).
STDAPI_(BOOL) ContainsPalette(const VIDEOINFOHEADER* pVideoInfo);
