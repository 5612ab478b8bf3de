// median.h - per-build kernels of the median filters.
//
// MedianGray8/MedianRgb8 take the public arguments, already checked by the
// entry, and pick the path by mask shape. The shape fronts take the source
// sample under the middle cell of the mask for output pixel (0, 0) and a
// mask code 10 x mw + mh; the row and column fronts repeat the entry's
// pointer, size and step checks and refuse codes they do not handle (-33),
// the square fronts check nothing. The kernels write count x bytes-per-pixel
// bytes in each of rows rows (the column kernels: count bytes) and read no
// byte after the last one the last row needs.
#pragma once

#include <imaging/imaging.h>

#include <stdint.h>

#include "src/internal/kernel_decl.h"

enum MedianMaskCode : int32_t {
    MedianMask3x1 = 31,
    MedianMask5x1 = 51,
    MedianMask1x3 = 13,
    MedianMask1x5 = 15,
    MedianMask3x3 = 33,
    MedianMask5x5 = 55,
};

IMAGING_DECLARE_KERNEL(LibStatus MedianGray8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                             ImageSize size, ImageSize maskSize, ImagePoint anchor))
IMAGING_DECLARE_KERNEL(LibStatus MedianRgb8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                            ImageSize size, ImageSize maskSize, ImagePoint anchor))

// srcTopLeft: the top-left sample of the window of output pixel (0, 0).
// 0, or -9 (nothing written) when a mask one pixel wide finds no buffer.
IMAGING_DECLARE_KERNEL(LibStatus MedianGeneral8(const uint8_t* srcTopLeft, int32_t srcStep, uint8_t* dst,
                                                int32_t dstStep, ImageSize size, ImageSize maskSize,
                                                int32_t channels))

#define IMAGING_MEDIAN_FRONT(name)                                                                       \
    IMAGING_DECLARE_KERNEL(LibStatus name(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, \
                                          ImageSize size, int32_t code))
IMAGING_MEDIAN_FRONT(MedianRowGray8)
IMAGING_MEDIAN_FRONT(MedianRowRgb8)
IMAGING_MEDIAN_FRONT(MedianColumnGray8)
IMAGING_MEDIAN_FRONT(MedianColumnRgb8)
IMAGING_MEDIAN_FRONT(MedianSquareGray8)
IMAGING_MEDIAN_FRONT(MedianSquareRgb8)
#undef IMAGING_MEDIAN_FRONT

#define IMAGING_MEDIAN_KERNEL(name)                                                                  \
    IMAGING_DECLARE_KERNEL(void name(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, \
                                     int32_t count, int32_t rows))
IMAGING_MEDIAN_KERNEL(MedianRow3Gray8)
IMAGING_MEDIAN_KERNEL(MedianRow3Rgb8)
IMAGING_MEDIAN_KERNEL(MedianRow5Gray8)
IMAGING_MEDIAN_KERNEL(MedianRow5Rgb8)
IMAGING_MEDIAN_KERNEL(MedianColumn3Bytes)
IMAGING_MEDIAN_KERNEL(MedianColumn5Bytes)
IMAGING_MEDIAN_KERNEL(MedianSquare3Gray8)
IMAGING_MEDIAN_KERNEL(MedianSquare3Rgb8)
IMAGING_MEDIAN_KERNEL(MedianSquare5Gray8)
IMAGING_MEDIAN_KERNEL(MedianSquare5Rgb8)
#undef IMAGING_MEDIAN_KERNEL
