// Video formats: VIDEOINFOHEADER and BITMAPINFOHEADER are the very records
// that Kernel Streaming carries (88 and 40 bytes), not copies of them, so a
// format block moves between the capture driver's data ranges and a filter's
// media type unchanged. The bitmap records are also what <wingdi.h> declares;
// whichever header comes first defines them (SV_BITMAP_TYPES_DEFINED).
#pragma once

#include <windef.h>
#include <platform/ks/wire.h>

#ifndef SV_BITMAP_TYPES_DEFINED
#define SV_BITMAP_TYPES_DEFINED
typedef KS_BITMAPINFOHEADER BITMAPINFOHEADER;
typedef KS_BITMAPINFOHEADER* PBITMAPINFOHEADER;
typedef KS_BITMAPINFOHEADER* LPBITMAPINFOHEADER;

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;
static_assert(sizeof(RGBQUAD) == 4);

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3
#endif  // SV_BITMAP_TYPES_DEFINED

typedef KS_VIDEOINFOHEADER VIDEOINFOHEADER;
typedef KS_VIDEOINFOHEADER* PVIDEOINFOHEADER;
static_assert(sizeof(VIDEOINFOHEADER) == 88 && sizeof(BITMAPINFOHEADER) == 40);

#define iPALETTE_COLORS 256
#define iEGA_COLORS 16
#define iMASK_COLORS 3
#define iTRUECOLOR 16
#define iRED 0
#define iGREEN 1
#define iBLUE 2
#define iPALETTE 8
#define iMAXBITS 8

typedef struct tag_TRUECOLORINFO {
    DWORD dwBitMasks[iMASK_COLORS];
    RGBQUAD bmiColors[iPALETTE_COLORS];
} TRUECOLORINFO;

// A VIDEOINFOHEADER followed by room for a full palette or the colour masks.
typedef struct tagVIDEOINFO {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
    union {
        RGBQUAD bmiColors[iPALETTE_COLORS];
        DWORD dwBitMasks[iMASK_COLORS];
        TRUECOLORINFO TrueColorInfo;
    };
} VIDEOINFO;
static_assert(offsetof(VIDEOINFO, bmiHeader) == 48 && offsetof(VIDEOINFO, bmiColors) == 88);

#define SIZE_PREHEADER (FIELD_OFFSET(VIDEOINFOHEADER, bmiHeader))
#define SIZE_VIDEOHEADER (sizeof(BITMAPINFOHEADER) + SIZE_PREHEADER)
#define SIZE_PALETTE (iPALETTE_COLORS * sizeof(RGBQUAD))
#define SIZE_MASKS (iMASK_COLORS * sizeof(DWORD))

#define HEADER(pVideoInfo) (&(((VIDEOINFOHEADER*)(pVideoInfo))->bmiHeader))
#define BITMASKS(pbmi) ((DWORD*)(((BYTE*)(pbmi)) + (pbmi)->biSize))
#define COLORS(pVideoInfo) ((RGBQUAD*)(((BYTE*)HEADER(pVideoInfo)) + HEADER(pVideoInfo)->biSize))
#define PALETTISED(pVideoInfo) (HEADER(pVideoInfo)->biBitCount <= iPALETTE)
#define PALETTE_ENTRIES(pVideoInfo) ((DWORD)1 << HEADER(pVideoInfo)->biBitCount)

// Bytes of a DIB row (rows are padded to 4 bytes) and of the whole image;
// the sign of biHeight only says which row comes first.
#define WIDTHBYTES(bits) ((DWORD)(((bits) + 31) & (~31)) / 8)
#define DIBWIDTHBYTES(bi) (DWORD) WIDTHBYTES((DWORD)(bi).biWidth * (DWORD)(bi).biBitCount)
#define _DIBSIZE(bi) (DIBWIDTHBYTES(bi) * (DWORD)(bi).biHeight)
#define DIBSIZE(bi) ((bi).biHeight < 0 ? (-1) * (_DIBSIZE(bi)) : _DIBSIZE(bi))

#define BIT_MASKS_MATCH(pbmi1, pbmi2)                                           \
    ((pbmi1)->biCompression != BI_BITFIELDS ||                                  \
     (BITMASKS(pbmi1)[iRED] == BITMASKS(pbmi2)[iRED] &&                         \
      BITMASKS(pbmi1)[iGREEN] == BITMASKS(pbmi2)[iGREEN] &&                     \
      BITMASKS(pbmi1)[iBLUE] == BITMASKS(pbmi2)[iBLUE]))
