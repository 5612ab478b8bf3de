/*
 * Fills *pmt as a FORMAT_VideoInfo video type over a zeroed VIDEOINFOHEADER, working out the image
 * and sample size when the caller passes none.
 */
#include "svtest/video_type.h"

#include <string.h>

VIDEOINFOHEADER* MakeVideoType(CMediaType* pmt, const GUID& subtype, LONG width, LONG height, WORD bitCount,
                               DWORD compression, DWORD sizeImage) {
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&subtype);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER* pvi = (VIDEOINFOHEADER*)pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
    memset(pvi, 0, sizeof(*pvi));
    BITMAPINFOHEADER& header = pvi->bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biCompression = compression;
    if (sizeImage == 0) sizeImage = GetBitmapSize(&header);
    // Used only when GetBitmapSize answers 0. For example, 640 x -480 at 16 bits gives 640 x 480 x
    // 16 / 8 = 614400 bytes, with the top-down sign dropped.
    if (sizeImage == 0) sizeImage = (DWORD)width * (DWORD)(height < 0 ? -height : height) * bitCount / 8;
    header.biSizeImage = sizeImage;
    pmt->SetSampleSize(sizeImage);
    return pvi;
}
