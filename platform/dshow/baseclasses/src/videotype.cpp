// Bitmap sizes and subtypes of video formats.
#include <streams.h>

// Only uncompressed RGB and bitfield images are sized from their dimensions; any other compression
// trusts biSizeImage as given. For a width of 640 at 24 bits, 15360 bits plus 31 is rounded down
// to a multiple of 32, giving 15360, which is 1920 bytes per row. With a height of -480 the image
// is 921600 bytes. A width of 3 at 24 bits pads 72 bits to 96, giving 12 bytes per row.
STDAPI_(DWORD) GetBitmapSize(const BITMAPINFOHEADER* pHeader) {
    if (pHeader->biCompression != BI_RGB && pHeader->biCompression != BI_BITFIELDS) return pHeader->biSizeImage;
    // Rows are padded to whole 32-bit words.
    DWORD rowBytes = (((DWORD)pHeader->biWidth * pHeader->biBitCount + 31) & ~(DWORD)31) / 8;
    // A negative biHeight marks a top-down image; only its magnitude counts toward the size.
    LONG height = pHeader->biHeight < 0 ? -pHeader->biHeight : pHeader->biHeight;
    return rowBytes * (DWORD)height;
}

// Uncompressed 16-bit images map to the 5-5-5 subtype. A bit count with no case, or bitfields at a
// depth other than 16 or 32, gives GUID_NULL.
STDAPI_(GUID) GetBitmapSubtype(const BITMAPINFOHEADER* pbmiHeader) {
    if (pbmiHeader->biCompression == BI_RGB) {
        switch (pbmiHeader->biBitCount) {
        case 1: return MEDIASUBTYPE_RGB1;
        case 4: return MEDIASUBTYPE_RGB4;
        case 8: return MEDIASUBTYPE_RGB8;
        case 16: return MEDIASUBTYPE_RGB555;
        case 24: return MEDIASUBTYPE_RGB24;
        case 32: return MEDIASUBTYPE_RGB32;
        default: return GUID_NULL;
        }
    }
    if (pbmiHeader->biCompression == BI_BITFIELDS) {
        if (pbmiHeader->biBitCount == 32) return MEDIASUBTYPE_RGB32;
        if (pbmiHeader->biBitCount == 16) {
            // The green mask tells 5-6-5 from 5-5-5.
            const DWORD* pMasks = (const DWORD*)((const BYTE*)pbmiHeader + pbmiHeader->biSize);
            return pMasks[1] == 0x07E0 ? MEDIASUBTYPE_RGB565 : MEDIASUBTYPE_RGB555;
        }
        return GUID_NULL;
    }
    // Other compressions name a FOURCC subtype.
    GUID fourcc = {pbmiHeader->biCompression, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    return fourcc;
}

STDAPI_(BOOL) ContainsPalette(const VIDEOINFOHEADER* pVideoInfo) {
    const BITMAPINFOHEADER* pHeader = &pVideoInfo->bmiHeader;
    // Only the bit count is tested: 8 bits or fewer counts as palettised, whatever biClrUsed says.
    if (pHeader->biBitCount > 8) return FALSE;
    return TRUE;
}
