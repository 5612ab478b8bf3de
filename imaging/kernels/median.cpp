// Median filters: the choice by mask shape, the shape fronts and the general
// median (column selection for masks one pixel wide, a sliding 256-bin
// histogram otherwise).
#include "src/internal/build.h"

#include "kernels/median.h"

#include <stddef.h>

#include "kernels/copy.h"
#include "kernels/memory.h"

namespace IMAGING_BUILD {
namespace {

// Returns true and sets *status on the first failed test, in the order null pointer, size, step.
// On false, *status is left unset.
bool FrontArgumentsBad(const void* centre, const void* dst, ImageSize size, int32_t srcStep, int32_t dstStep,
                       LibStatus* status) {
    if (centre == nullptr || dst == nullptr) {
        *status = StatusNullPointer;
    } else if (size.width <= 0 || size.height <= 0) {
        *status = StatusBadSize;
    } else if (srcStep <= 0 || dstStep <= 0) {
        *status = StatusBadStep;
    } else {
        return false;
    }
    return true;
}

// Bubble passes from the bottom until the upper half is in order: element
// mh >> 1 is then the median, and no more than (mh + 1) / 2 passes run.
void SelectColumns(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size, int32_t mh,
                   int32_t channels, int32_t* buffer) {
    // Each pass moves the largest of buffer[0..k] into slot k, so after the passes from mh - 1
    // down to half, buffer[half] holds its final sorted value. For mh = 5 the passes are k = 4, 3,
    // 2, three in all. For an even mh = 4 the result is the third smallest value.
    const int32_t half = mh >> 1;
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t y = 0; y < size.height; ++y) {
            // Adding c selects one channel of interleaved pixels. Neighbouring pixels of that
            // channel lie channels bytes apart.
            const uint8_t* in = src + ptrdiff_t{y} * srcStep + c;
            uint8_t* out = dst + ptrdiff_t{y} * dstStep + c;
            for (int32_t x = 0; x < size.width; ++x) {
                const uint8_t* column = in + ptrdiff_t{x} * channels;
                // The mh samples of one column sit srcStep apart. buffer must hold at least mh
                // ints.
                for (int32_t j = 0; j < mh; ++j) buffer[j] = column[ptrdiff_t{j} * srcStep];
                for (int32_t k = mh - 1; k >= half; --k) {
                    for (int32_t l = 0; l < k; ++l) {
                        if (buffer[l] > buffer[l + 1]) {
                            const int32_t t = buffer[l];
                            buffer[l] = buffer[l + 1];
                            buffer[l + 1] = t;
                        }
                    }
                }
                out[ptrdiff_t{x} * channels] = static_cast<uint8_t>(buffer[half]);
            }
        }
    }
}

// One row of one channel: the window slides right one pixel at a time and
// the median m moves from its last place; s counts the samples <= m.
void HistogramRow(const uint8_t* in, int32_t srcStep, uint8_t* out, int32_t width, int32_t mw, int32_t mh,
                  int32_t channels, int32_t* histogram) {
    // u is the rank of the median. For a 5x5 mask, 25 >> 1 = 12 and u = 13, the middle sample. For
    // 4x3 (12 samples), u = 7.
    const int32_t u = ((mw * mh) >> 1) + 1;
    for (int32_t j = 0; j < mh; ++j) {
        const uint8_t* row = in + ptrdiff_t{j} * srcStep;
        for (int32_t i = 0; i < mw; ++i) ++histogram[row[ptrdiff_t{i} * channels]];
    }
    int32_t m = 0;
    // The first window's median is the smallest value m whose running count of samples at or below
    // m reaches u.
    int32_t s = histogram[0];
    while (s < u) s += histogram[++m];
    // Each step writes the median of the window at x and then slides it right by one column. The
    // last pixel is written after the loop, so no column past x + mw - 1 = width + mw - 2 is read.
    for (int32_t x = 0; x + 1 < width; ++x) {
        out[ptrdiff_t{x} * channels] = static_cast<uint8_t>(m);
        for (int32_t j = 0; j < mh; ++j) {
            const uint8_t* row = in + ptrdiff_t{j} * srcStep;
            const int32_t a = row[ptrdiff_t{x} * channels];
            const int32_t b = row[ptrdiff_t{x + mw} * channels];
            --histogram[a];
            ++histogram[b];
            // Removing a lowers the count when a <= m, and adding b raises it when b <= m. The net
            // change is (a > m) - (b > m).
            s += (a > m) - (b > m);
        }
        // If the count is short, m rises until it reaches u. Otherwise m falls while dropping bin
        // m still leaves at least u, which keeps m the smallest value that qualifies.
        if (s < u) {
            while (s < u) s += histogram[++m];
        } else {
            while (s - histogram[m] >= u) s -= histogram[m--];
        }
    }
    out[ptrdiff_t{width - 1} * channels] = static_cast<uint8_t>(m);
    // Only the last window's counters are still set.
    for (int32_t j = 0; j < mh; ++j) {
        const uint8_t* row = in + ptrdiff_t{j} * srcStep;
        for (int32_t i = width - 1; i < width - 1 + mw; ++i) histogram[row[ptrdiff_t{i} * channels]] = 0;
    }
}

// offset moves from the anchored pixel to the mask centre. With a 5x5 mask, anchor (1, 1) and bpp
// 3, that is 3 × (2 - 1) = 3 bytes right and one row down.
LibStatus Median8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                  ImageSize mask, ImagePoint anchor, int32_t bpp) {
    // In 64 bits: a huge mask with a far anchor must not wrap the offset.
    const ptrdiff_t offset =
        ptrdiff_t{bpp} * ((mask.width >> 1) - anchor.x) + ptrdiff_t{(mask.height >> 1) - anchor.y} * srcStep;
    const uint8_t* centre = src + offset;
    const bool gray = bpp == 1;
    const int32_t mw = mask.width, mh = mask.height;
    // The copy reads from src, not from centre, so the anchor does not shift a 1x1 mask.
    if (mw == 1 && mh == 1)
        return gray ? IMAGING_BUILD::CopyGray8(src, srcStep, dst, dstStep, size)
                    : IMAGING_BUILD::CopyRgb8(src, srcStep, dst, dstStep, size);
    if ((mw == 3 || mw == 5) && mh == 1) {
        const int32_t code = mw == 3 ? MedianMask3x1 : MedianMask5x1;
        return gray ? MedianRowGray8(centre, srcStep, dst, dstStep, size, code)
                    : MedianRowRgb8(centre, srcStep, dst, dstStep, size, code);
    }
    if (mw == 1 && (mh == 3 || mh == 5)) {
        const int32_t code = mh == 3 ? MedianMask1x3 : MedianMask1x5;
        return gray ? MedianColumnGray8(centre, srcStep, dst, dstStep, size, code)
                    : MedianColumnRgb8(centre, srcStep, dst, dstStep, size, code);
    }
    // Only the 3x3 and 5x5 squares have a front. Even sizes and every other shape fall through to
    // the general median.
    if ((mw == 3 || mw == 5) && mh == mw) {
        const int32_t code = mw == 3 ? MedianMask3x3 : MedianMask5x5;
        return gray ? MedianSquareGray8(centre, srcStep, dst, dstStep, size, code)
                    : MedianSquareRgb8(centre, srcStep, dst, dstStep, size, code);
    }
    // topLeft works out to src - bpp × anchor.x - anchor.y × srcStep, the window's first pixel for
    // the first output.
    const uint8_t* topLeft = centre - ptrdiff_t{bpp} * (mask.width >> 1) - ptrdiff_t{mask.height >> 1} * srcStep;
    return MedianGeneral8(topLeft, srcStep, dst, dstStep, size, mask, bpp);
}

}  // namespace

LibStatus MedianGray8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                      ImageSize maskSize, ImagePoint anchor) {
    return Median8(src, srcStep, dst, dstStep, size, maskSize, anchor, 1);
}

LibStatus MedianRgb8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                     ImageSize maskSize, ImagePoint anchor) {
    return Median8(src, srcStep, dst, dstStep, size, maskSize, anchor, 3);
}

// Masks one pixel wide use a heap buffer of mh ints, and a failed allocation returns
// StatusNoMemory. All wider masks share one stack histogram.
LibStatus MedianGeneral8(const uint8_t* srcTopLeft, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                         ImageSize maskSize, int32_t channels) {
    if (maskSize.width == 1) {
        int32_t* buffer = AllocIntBuffer(maskSize.height);
        if (buffer == nullptr) return StatusNoMemory;
        SelectColumns(srcTopLeft, srcStep, dst, dstStep, size, maskSize.height, channels, buffer);
        FreeIntBuffer(buffer);
        return StatusOk;
    }
    // The histogram is zeroed once here. Each HistogramRow call leaves it all zero, so it can be
    // reused across rows and channels.
    int32_t histogram[256] = {};
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t y = 0; y < size.height; ++y) {
            HistogramRow(srcTopLeft + ptrdiff_t{y} * srcStep + c, srcStep, dst + ptrdiff_t{y} * dstStep + c,
                         size.width, maskSize.width, maskSize.height, channels, histogram);
        }
    }
    return StatusOk;
}

LibStatus MedianRowGray8(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                         int32_t code) {
    LibStatus status;
    if (FrontArgumentsBad(centre, dst, size, srcStep, dstStep, &status)) return status;
    // The mask code is tested only after FrontArgumentsBad passes, so bad arguments take
    // precedence over a bad code.
    if (code != MedianMask3x1 && code != MedianMask5x1) return StatusBadMaskSize;
    (code == MedianMask3x1 ? MedianRow3Gray8 : MedianRow5Gray8)(centre, srcStep, dst, dstStep, size.width,
                                                                 size.height);
    return StatusOk;
}

LibStatus MedianRowRgb8(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                        int32_t code) {
    LibStatus status;
    if (FrontArgumentsBad(centre, dst, size, srcStep, dstStep, &status)) return status;
    if (code != MedianMask3x1 && code != MedianMask5x1) return StatusBadMaskSize;
    (code == MedianMask3x1 ? MedianRow3Rgb8 : MedianRow5Rgb8)(centre, srcStep, dst, dstStep, size.width,
                                                               size.height);
    return StatusOk;
}

namespace {
// A vertical median does not care how bytes group into pixels.
LibStatus Column(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                 int32_t code, int32_t bpp) {
    LibStatus status;
    if (FrontArgumentsBad(centre, dst, size, srcStep, dstStep, &status)) return status;
    if (code != MedianMask1x3 && code != MedianMask1x5) return StatusBadMaskSize;
    // The column kernels take the row width in bytes as an int32_t, so width × bpp must fit that
    // type.
    if (int64_t{size.width} * bpp > INT32_MAX) return StatusBadSize;
    (code == MedianMask1x3 ? MedianColumn3Bytes : MedianColumn5Bytes)(centre, srcStep, dst, dstStep,
                                                                       size.width * bpp, size.height);
    return StatusOk;
}
}  // namespace

LibStatus MedianColumnGray8(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                            int32_t code) {
    return Column(centre, srcStep, dst, dstStep, size, code, 1);
}

LibStatus MedianColumnRgb8(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                           int32_t code) {
    return Column(centre, srcStep, dst, dstStep, size, code, 3);
}

// This front makes no checks. Any code other than MedianMask3x3 runs the 5x5 kernel.
LibStatus MedianSquareGray8(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                            int32_t code) {
    (code == MedianMask3x3 ? MedianSquare3Gray8 : MedianSquare5Gray8)(centre, srcStep, dst, dstStep, size.width,
                                                                       size.height);
    return StatusOk;
}

// Like the gray front, any code other than MedianMask3x3 selects the 5x5 kernel.
LibStatus MedianSquareRgb8(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                           int32_t code) {
    (code == MedianMask3x3 ? MedianSquare3Rgb8 : MedianSquare5Rgb8)(centre, srcStep, dst, dstStep, size.width,
                                                                     size.height);
    return StatusOk;
}

}  // namespace IMAGING_BUILD
