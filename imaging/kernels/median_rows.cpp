// Median kernels of the one-dimensional masks: 3 and 5 taps along a row
// (same-channel neighbours 1 or 3 bytes apart) or down a column (srcStep
// apart). Each row: single bytes until the destination is 16-byte aligned,
// then aligned stores of 32 (3 taps) or 16 (5 taps) bytes, then the rest as
// one block read with exact-length loads, so nothing beyond the window is
// ever read.
#include "src/internal/build.h"

#include "kernels/median.h"

#include <stddef.h>
#include <stdint.h>

#include "kernels/median_vector.h"

namespace IMAGING_BUILD {
namespace {

using namespace median_vector;

template <int Taps>
inline __attribute__((always_inline)) uint8_t OneByte(const uint8_t* p, ptrdiff_t s) {
    if constexpr (Taps == 3) {
        return Med3B(p[-s], p[0], p[s]);
    } else {
        return Med5B(p[-2 * s], p[-s], p[0], p[s], p[2 * s]);
    }
}

template <int Taps>
inline __attribute__((always_inline)) V Block(const uint8_t* p, ptrdiff_t s) {
    if constexpr (Taps == 3) {
        return Med3(Load(p - s), Load(p), Load(p + s));
    } else {
        return Med5(Load(p - 2 * s), Load(p - s), Load(p), Load(p + s), Load(p + 2 * s));
    }
}

// n < 16 results; each tap loads exactly the n bytes its lanes use.
template <int Taps>
inline __attribute__((always_inline)) V PartialBlock(const uint8_t* p, ptrdiff_t s, ptrdiff_t n) {
    if constexpr (Taps == 3) {
        return Med3(LoadPart(p - s, n), LoadPart(p, n), LoadPart(p + s, n));
    } else {
        return Med5(LoadPart(p - 2 * s, n), LoadPart(p - s, n), LoadPart(p, n), LoadPart(p + s, n),
                    LoadPart(p + 2 * s, n));
    }
}

template <int Taps>
inline __attribute__((always_inline)) void Sweep(const uint8_t* centre, int32_t srcStep, uint8_t* dst,
                                                 int32_t dstStep, ptrdiff_t n, int32_t rows, ptrdiff_t s) {
    constexpr ptrdiff_t kBody = Taps == 3 ? 32 : 16;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = centre + ptrdiff_t{y} * srcStep;
        uint8_t* out = dst + ptrdiff_t{y} * dstStep;
        ptrdiff_t k = 0;
        while (k < n && (reinterpret_cast<uintptr_t>(out + k) & 15) != 0) {
            out[k] = OneByte<Taps>(in + k, s);
            ++k;
        }
        for (; n - k >= kBody; k += kBody) {
            // Two independent vectors per step keep both min/max pipes busy.
            StoreAligned(out + k, Block<Taps>(in + k, s));
            if constexpr (kBody == 32) StoreAligned(out + k + 16, Block<Taps>(in + k + 16, s));
        }
        if (kBody == 32 && n - k >= 16) {
            StoreAligned(out + k, Block<Taps>(in + k, s));
            k += 16;
        }
        if (k < n) StorePart(out + k, PartialBlock<Taps>(in + k, s, n - k), n - k);
    }
}

}  // namespace

void MedianRow3Gray8(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t count,
                     int32_t rows) {
    Sweep<3>(centre, srcStep, dst, dstStep, count, rows, 1);
}

void MedianRow3Rgb8(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t count,
                    int32_t rows) {
    Sweep<3>(centre, srcStep, dst, dstStep, ptrdiff_t{count} * 3, rows, 3);
}

void MedianRow5Gray8(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t count,
                     int32_t rows) {
    Sweep<5>(centre, srcStep, dst, dstStep, count, rows, 1);
}

void MedianRow5Rgb8(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t count,
                    int32_t rows) {
    Sweep<5>(centre, srcStep, dst, dstStep, ptrdiff_t{count} * 3, rows, 3);
}

void MedianColumn3Bytes(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t count,
                        int32_t rows) {
    Sweep<3>(centre, srcStep, dst, dstStep, count, rows, srcStep);
}

void MedianColumn5Bytes(const uint8_t* centre, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t count,
                        int32_t rows) {
    Sweep<5>(centre, srcStep, dst, dstStep, count, rows, srcStep);
}

}  // namespace IMAGING_BUILD
