// Device contexts, brushes, bitmaps and the system colours. Handles are
// numbered from a table; an unknown handle is refused, never dereferenced.
#include "internal.h"

#include <map>
#include <mutex>
#include <variant>

namespace svui {
namespace {

// A brush is only a colour.
struct Brush {
    COLORREF Color;
    bool System;  // system and stock brushes outlive DeleteObject
};
using Object = std::variant<DeviceContext, Brush, std::shared_ptr<const BitmapPixels>>;

// Guards the object map and g_next.
std::mutex g_lock;
// A function-local static, so the map is built on first use, whatever the order of static
// initialisation.
std::map<uintptr_t, Object>& Objects() {
    static std::map<uintptr_t, Object> objects;
    return objects;
}
// Handles start high and even so that they never look like small integers
// or resource ids.
uintptr_t g_next = 0x7E0000;

// Takes g_lock itself; since std::mutex is not recursive, no caller may hold the lock here. The
// first handle is 0x7E0004, and all handles are multiples of 4.
uintptr_t Add(Object O) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_next += 4;
    Objects().emplace(g_next, std::move(O));
    return g_next;
}

// Does not lock, so callers must hold g_lock. Returns null for an unknown handle and for a handle
// of another type.
template <typename T>
T* Get(const void* Handle) {
    auto it = Objects().find((uintptr_t)Handle);
    return it == Objects().end() ? nullptr : std::get_if<T>(&it->second);
}

// The classic light scheme.
constexpr COLORREF kSysColors[] = {
    RGB(200, 200, 200),  // COLOR_SCROLLBAR
    RGB(0, 0, 0),        // COLOR_BACKGROUND
    RGB(153, 180, 209),  // COLOR_ACTIVECAPTION
    RGB(191, 205, 219),  // COLOR_INACTIVECAPTION
    RGB(240, 240, 240),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(100, 100, 100),  // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(0, 0, 0),        // COLOR_CAPTIONTEXT
    RGB(180, 180, 180),  // COLOR_ACTIVEBORDER
    RGB(244, 247, 252),  // COLOR_INACTIVEBORDER
    RGB(171, 171, 171),  // COLOR_APPWORKSPACE
    RGB(0, 120, 215),    // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(240, 240, 240),  // COLOR_BTNFACE
    RGB(160, 160, 160),  // COLOR_BTNSHADOW
    RGB(109, 109, 109),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(0, 0, 0),        // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(105, 105, 105),  // COLOR_3DDKSHADOW
    RGB(227, 227, 227),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
};
constexpr int kSysColorCount = (int)(sizeof(kSysColors) / sizeof(kSysColors[0]));
// Ties the table to the COLOR_ constants, so each index equals its constant.
static_assert(kSysColorCount == COLOR_INFOBK + 1);

// In the order WHITE_BRUSH to BLACK_BRUSH, which GetStockObject indexes directly.
constexpr COLORREF kStockColors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                                     RGB(0, 0, 0)};

// No bounds checks; callers check the size first.
WORD Word(const BYTE* p) { return (WORD)(p[0] | (p[1] << 8)); }
DWORD Dword(const BYTE* p) { return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24); }

}  // namespace

HDC CreateContext(HWND Window) {
    DeviceContext dc;
    dc.Window = Window;
    return (HDC)Add(dc);
}

// Only a device context is erased; any other handle is left alone.
void DeleteContext(HDC Dc) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (Get<DeviceContext>(Dc)) Objects().erase((uintptr_t)Dc);
}

// Copies the state out under the lock, so the caller holds no pointer into the map.
bool ContextState(HDC Dc, DeviceContext* State) {
    std::lock_guard<std::mutex> guard(g_lock);
    DeviceContext* dc = Get<DeviceContext>(Dc);
    if (!dc) return false;
    *State = *dc;
    return true;
}

HBITMAP CreateBitmapFromDib(const BYTE* Dib, DWORD Size) {
    // BITMAPINFOHEADER, then the colour table, then rows padded to 4 bytes.
    if (!Dib || Size < 40) return nullptr;
    DWORD headerSize = Dword(Dib);
    LONG width = (LONG)Dword(Dib + 4);
    LONG height = (LONG)Dword(Dib + 8);
    WORD bits = Word(Dib + 14);
    DWORD compression = Dword(Dib + 16);
    DWORD used = Dword(Dib + 32);
    if (headerSize < 40 || headerSize > Size || compression != 0 /* BI_RGB */) return nullptr;
    // A negative height means rows are stored top-down. Each dimension is limited to 16384.
    if (width <= 0 || height == 0 || width > 16384 || height > 16384 || height < -16384) return nullptr;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
    bool topDown = height < 0;
    LONG rows = topDown ? -height : height;
    // A paletted bitmap uses biClrUsed entries, or 2^bits when that is 0; 4 bits with 0 used gives
    // 16 entries, a 64-byte table. Above 8 bits the table has only biClrUsed entries.
    DWORD colors = bits <= 8 ? (used ? used : (1u << bits)) : used;
    if (colors > 256) return nullptr;
    size_t tableEnd = (size_t)headerSize + (size_t)colors * 4;
    // Rows are padded to whole DWORDs: 10 pixels at 24 bits is 240 bits, which rounds to 32 bytes.
    size_t stride = (((size_t)width * bits + 31) / 32) * 4;
    // tableEnd is checked first so Size - tableEnd cannot wrap. The dimension limits keep stride *
    // rows from overflowing.
    if (tableEnd > Size || stride * (size_t)rows > Size - tableEnd) return nullptr;

    auto pixels = std::make_shared<BitmapPixels>();
    pixels->Width = width;
    pixels->Height = rows;
    pixels->BitsPerPixel = bits;
    pixels->Pixels.resize((size_t)width * (size_t)rows);
    const BYTE* table = Dib + headerSize;
    const BYTE* bitsStart = Dib + tableEnd;
    for (LONG y = 0; y < rows; ++y) {
        // A bottom-up bitmap stores its last row first; the result is always top-down.
        const BYTE* row = bitsStart + stride * (size_t)(topDown ? y : rows - 1 - y);
        for (LONG x = 0; x < width; ++x) {
            COLORREF c = 0;
            if (bits <= 8) {
                unsigned index;
                if (bits == 8)
                    index = row[x];
                else if (bits == 4)
                    index = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
                else
                    index = (row[x / 8] >> (7 - (x & 7))) & 1;
                // Table entries are blue, green, red and a reserved byte; an index past the table
                // leaves the pixel black.
                if (index < colors) c = RGB(table[index * 4 + 2], table[index * 4 + 1], table[index * 4]);
            } else if (bits == 16) {
                WORD v = Word(row + x * 2);
                // Five bits each for red, green and blue, scaled so that 31 maps to 255.
                c = RGB(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
            } else {
                const BYTE* p = row + x * (bits / 8);
                // Bytes are stored blue, green, red; the fourth byte of a 32-bit pixel is ignored.
                c = RGB(p[2], p[1], p[0]);
            }
            pixels->Pixels[(size_t)y * (size_t)width + (size_t)x] = c;
        }
    }
    // Stored as a shared pointer, so a caller holding the result of BitmapOf keeps the pixels
    // after DeleteObject.
    return (HBITMAP)Add(std::shared_ptr<const BitmapPixels>(std::move(pixels)));
}

std::shared_ptr<const BitmapPixels> BitmapOf(HBITMAP Bitmap) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto* b = Get<std::shared_ptr<const BitmapPixels>>(Bitmap);
    return b ? *b : nullptr;
}

}  // namespace svui

using namespace svui;

bool SvUiBrushColor(HBRUSH Brush, COLORREF* Color) {
    std::lock_guard<std::mutex> guard(g_lock);
    svui::Brush* b = Get<svui::Brush>(Brush);
    if (!b) return false;
    *Color = b->Color;
    return true;
}

// An index out of range gives 0, which is black.
DWORD WINAPI GetSysColor(int nIndex) {
    return nIndex >= 0 && nIndex < kSysColorCount ? kSysColors[nIndex] : 0;
}

HBRUSH WINAPI GetSysColorBrush(int nIndex) {
    // Built once on the first call; the brushes are marked System, so DeleteObject keeps them.
    static const std::vector<uintptr_t> brushes = [] {
        std::vector<uintptr_t> b;
        for (COLORREF c : kSysColors) b.push_back(Add(svui::Brush{c, true}));
        return b;
    }();
    return nIndex >= 0 && nIndex < kSysColorCount ? (HBRUSH)brushes[(size_t)nIndex] : nullptr;
}

HGDIOBJ WINAPI GetStockObject(int i) {
    static const std::vector<uintptr_t> brushes = [] {
        std::vector<uintptr_t> b;
        for (COLORREF c : kStockColors) b.push_back(Add(svui::Brush{c, true}));
        return b;
    }();
    return i >= WHITE_BRUSH && i <= BLACK_BRUSH ? (HGDIOBJ)brushes[(size_t)i] : nullptr;
}

// The high byte of the colour is masked off.
HBRUSH WINAPI CreateSolidBrush(COLORREF color) { return (HBRUSH)Add(svui::Brush{color & 0xFFFFFF, false}); }

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Objects().find((uintptr_t)ho);
    // An unknown handle or a device context is refused; device contexts go through DeleteContext.
    if (it == Objects().end() || std::holds_alternative<DeviceContext>(it->second)) return FALSE;
    // A system or stock brush reports success but stays in the table.
    if (auto* b = std::get_if<svui::Brush>(&it->second); b && b->System) return TRUE;
    Objects().erase(it);
    return TRUE;
}

int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv) {
    auto pixels = BitmapOf((HBITMAP)h);
    if (!pixels) return 0;
    // Only bitmaps are described: a null buffer asks for the size, and a buffer smaller than
    // BITMAP gets 0.
    if (!pv) return (int)sizeof(BITMAP);
    if (c < (int)sizeof(BITMAP)) return 0;
    BITMAP bm{};
    bm.bmWidth = pixels->Width;
    bm.bmHeight = pixels->Height;
    // bmWidthBytes is rounded to a whole WORD, unlike the DWORD-padded DIB stride: 10 pixels at 24
    // bits gives 30 bytes here, against 32 in the DIB.
    bm.bmWidthBytes = (LONG)((((size_t)pixels->Width * pixels->BitsPerPixel + 15) / 16) * 2);
    bm.bmPlanes = 1;
    bm.bmBitsPixel = pixels->BitsPerPixel;
    *(BITMAP*)pv = bm;
    return (int)sizeof(BITMAP);
}

// Defines a Set and Get pair for one DeviceContext field. Set returns the old value, and both
// return Bad for a handle that is not a device context.
#define SV_DC_FIELD(Name, Field, Type, Bad)                  \
    Type WINAPI Set##Name(HDC hdc, Type value) {             \
        std::lock_guard<std::mutex> guard(g_lock);           \
        DeviceContext* dc = Get<DeviceContext>(hdc);         \
        if (!dc) return Bad;                                 \
        Type old = dc->Field;                                \
        dc->Field = value;                                   \
        return old;                                          \
    }                                                        \
    Type WINAPI Get##Name(HDC hdc) {                         \
        std::lock_guard<std::mutex> guard(g_lock);           \
        DeviceContext* dc = Get<DeviceContext>(hdc);         \
        return dc ? dc->Field : Bad;                         \
    }
SV_DC_FIELD(TextColor, TextColor, COLORREF, CLR_INVALID)
SV_DC_FIELD(BkColor, BkColor, COLORREF, CLR_INVALID)
#undef SV_DC_FIELD

int WINAPI SetBkMode(HDC hdc, int mode) {
    std::lock_guard<std::mutex> guard(g_lock);
    DeviceContext* dc = Get<DeviceContext>(hdc);
    // Only TRANSPARENT and OPAQUE are accepted; on error the function returns 0 and the mode does
    // not change.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int old = dc->BkMode;
    dc->BkMode = mode;
    return old;
}

int WINAPI GetBkMode(HDC hdc) {
    std::lock_guard<std::mutex> guard(g_lock);
    DeviceContext* dc = Get<DeviceContext>(hdc);
    // Returns 0 for a handle that is not a device context.
    return dc ? dc->BkMode : 0;
}
