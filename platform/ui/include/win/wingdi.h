// The drawing part of the Windows API that control colouring touches: device
// contexts handed to WM_CTLCOLOR... handlers, brushes and bitmaps. Nothing is
// drawn on a screen; <platform/ui/draw.h> turns a window into a picture.
#pragma once

#ifndef RC_INVOKED
#include <windef.h>
#endif

#define TRANSPARENT 1
#define OPAQUE 2
#define CLR_INVALID 0xFFFFFFFF

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH

#ifndef RC_INVOKED

// What GetObjectW tells about a bitmap.
typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

// Device-context state that a colour handler may change; each call returns
// the previous value (0 or CLR_INVALID for an unknown context).
int WINAPI SetBkMode(HDC hdc, int mode);
int WINAPI GetBkMode(HDC hdc);
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
COLORREF WINAPI GetTextColor(HDC hdc);
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
COLORREF WINAPI GetBkColor(HDC hdc);

HBRUSH WINAPI CreateSolidBrush(COLORREF color);
HGDIOBJ WINAPI GetStockObject(int i);
// Frees a brush or bitmap that the program created or loaded. System and
// stock objects are left alone (TRUE); unknown handles give FALSE.
BOOL WINAPI DeleteObject(HGDIOBJ ho);
// Fills a BITMAP for a bitmap handle; returns the bytes written, 0 on failure.
int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv);
#define GetObject GetObjectW

#endif  // RC_INVOKED
