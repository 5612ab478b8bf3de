// Video media types as filters and tests build them.
#pragma once

#include <streams.h>

// Makes *pmt a video type (FORMAT_VideoInfo) of width x height: a negative
// height is a top-down picture. The format block is zeroed, then biSize,
// biWidth, biHeight, biPlanes 1, biBitCount and biCompression are set;
// biSizeImage and the sample size are sizeImage, or when sizeImage is 0 the
// size GetBitmapSize gives (BI_RGB and BI_BITFIELDS: rows padded to whole
// 32-bit words), or for other compressions width x |height| x bitCount / 8.
// Returns the format block, for a caller that sets more of it.
VIDEOINFOHEADER* MakeVideoType(CMediaType* pmt, const GUID& subtype, LONG width, LONG height, WORD bitCount,
                               DWORD compression = BI_RGB, DWORD sizeImage = 0);
