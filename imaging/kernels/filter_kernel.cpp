// Integer-kernel filter body, compiled once per processor build: the
// division form chosen once per call, the packed kernel and the fast path
// over rows of 32-bit sums, and the 32-bit path that takes every sum
// straight from the caller's kernel. Both give the same bytes for every sum,
// wrapped ones included.
//
// The window of output pixel (x, y), ch bytes a pixel, starts at
//     s0 + y x srcStep + ch x x,  s0 = src - ch (kw-1-ax) - (kh-1-ay) srcStep
// and its top-left sample is weighted by the last coefficient.
#include "src/internal/build.h"

#include <xmmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

#include <cstddef>

#include "kernels/filter_kernel.h"
#include "kernels/memory.h"

namespace IMAGING_BUILD {
namespace {

enum class Form { None, Shift, Reciprocal };

struct Division {
    Form form = Form::None;
    int32_t shift = 0;         // k of d = 2^k
    float reciprocal = 1.0f;   // 1 / d, or 1 for the none form
};

Division ChooseDivision(int32_t d) {
    Division division;
    if (d == 1) return division;
    if (d > 1 && (d & (d - 1)) == 0) {
        division.form = Form::Shift;
        while ((1 << division.shift) != d) ++division.shift;
        return division;
    }
    division.form = Form::Reciprocal;
    division.reciprocal = 1.0f / static_cast<float>(d);
    return division;
}

// One sum to its byte, as the 32-bit path stores it.
inline uint8_t Divide(int32_t s, const Division& division) {
    switch (division.form) {
        case Form::None:
            return static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
        case Form::Shift: {
            if (s <= 0) return 0;
            const int32_t k = division.shift;
            const int32_t q0 = s >> k;
            const int32_t rem = s & ((1 << k) - 1);
            const int32_t q = q0 + ((rem + (1 << (k - 1)) - 1 + (q0 & 1)) >> k);
            return static_cast<uint8_t>(q > 255 ? 255 : q);
        }
        case Form::Reciprocal:
            break;
    }
    const float q = static_cast<float>(s) * division.reciprocal;
    if (q >= 255.0f) return 255;
    if (q <= 0.5f) return 0;
    // Round to nearest, ties to even: the mode the entry put in force.
    return static_cast<uint8_t>(_mm_cvtss_si32(_mm_set_ss(q)));
}

// Reversed rows of {P[2m], P[2m+1]} x 4, read from the last coefficient
// backwards; false at the first coefficient that 16 bits do not hold with a
// margin of one at each end.
bool PackKernel(const int32_t* kernel, int32_t kw, int32_t kh, int16_t* packed) {
    const int32_t rowLength = (kw + 1) / 2 * 8;
    const int32_t total = kw * kh;
    for (int32_t q = 0; q < total; ++q) {
        const int32_t c = kernel[total - 1 - q];
        if (c < -32767 || c > 32766) return false;
        const int32_t r = q / kw, i = q % kw;
        int16_t* group = packed + r * rowLength + (i >> 1) * 8;
        for (int k = 0; k < 4; ++k) {
            group[2 * k + (i & 1)] = static_cast<int16_t>(c);
            if (i == kw - 1 && (i & 1) == 0) group[2 * k + 1] = 0;
        }
    }
    return true;
}

struct Frame {
    const uint8_t* s0;   // window of output pixel (0, 0)
    ptrdiff_t srcStep;
    uint8_t* dst;
    ptrdiff_t dstStep;
    int32_t width, height;
    const int32_t* kernel;
    int32_t kw, kh;
};

// Every sum straight from the caller's kernel, wrapping in 32 bits.
template <int Ch>
void Filter32(const Frame& f, const Division& division) {
    const ptrdiff_t last = ptrdiff_t{f.kw} * f.kh - 1;  // no buffer may mean a kernel beyond 2^31 taps
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t* window = f.s0 + y * f.srcStep;
        uint8_t* out = f.dst + y * f.dstStep;
        int32_t x = 0;
        // Four pixels at a time: more independent sums in flight.
        for (; x + 4 <= f.width; x += 4) {
            uint32_t s[4 * Ch] = {};
            const int32_t* k = f.kernel + last;
            for (int32_t j = 0; j < f.kh; ++j) {
                const uint8_t* row = window + j * f.srcStep + Ch * x;
                for (int32_t i = 0; i < f.kw; ++i, --k) {
                    const uint32_t c = static_cast<uint32_t>(*k);
                    for (int n = 0; n < 4 * Ch; ++n) s[n] += c * row[Ch * i + n];
                }
            }
            for (int n = 0; n < 4 * Ch; ++n) out[Ch * x + n] = Divide(static_cast<int32_t>(s[n]), division);
        }
        for (; x < f.width; ++x) {
            uint32_t s[Ch] = {};
            const int32_t* k = f.kernel + last;
            for (int32_t j = 0; j < f.kh; ++j) {
                const uint8_t* row = window + j * f.srcStep + Ch * x;
                for (int32_t i = 0; i < f.kw; ++i, --k) {
                    const uint32_t c = static_cast<uint32_t>(*k);
                    for (int n = 0; n < Ch; ++n) s[n] += c * row[Ch * i + n];
                }
            }
            for (int n = 0; n < Ch; ++n) out[Ch * x + n] = Divide(static_cast<int32_t>(s[n]), division);
        }
    }
}

// One row of sums per output row, kernel row by kernel row. A wide row is
// taken in strips of about 1024 samples, so that the sums and the kh source
// rows under them stay in the first-level cache from one kernel row to the
// next; each sample's sum is the same whatever the strip.
template <int Ch>
void FilterFast(const Frame& f, const Division& division, const int16_t* packed, int32_t* sums) {
    constexpr int32_t kStrip = 1024 / Ch / 16 * 16;  // pixels
    const int32_t rowLength = (f.kw + 1) / 2 * 8;
    const int32_t shift = division.form == Form::Shift ? division.shift : 0;
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t* window = f.s0 + y * f.srcStep;
        uint8_t* out = f.dst + y * f.dstStep;
        for (int32_t x = 0; x < f.width; x += kStrip) {
            const int32_t left = f.width - x;
            // No strip narrower than the fast path's minimum: the last one
            // takes the remainder.
            const int32_t width = left < 2 * kStrip ? left : kStrip;
            for (int32_t r = 0; r < f.kh; ++r) {
                const uint8_t* srcRow = window + r * f.srcStep + Ch * x;
                if constexpr (Ch == 3) {
                    KernelRowMacRgb8(srcRow, sums, width, packed + r * rowLength, f.kw, r);
                } else {
                    KernelRowMacGray8(srcRow, sums, width, packed + r * rowLength, f.kw, r);
                }
            }
            PackRowSums8(sums, Ch * width, out + Ch * x, &division.reciprocal, shift);
            if (width != kStrip) break;
        }
    }
}

#if defined(__SSSE3__)
// The short path: when every partial sum of every sample fits in 16 bits
// (the coefficients' magnitudes add up to at most 32767 / 255) and the
// division is a shift (or none), sixteen output samples are summed in two
// registers of 16-bit lanes, two taps at a time with one unsigned-by-signed
// byte multiply-add, and divided there: no row of 32-bit sums. The sums are
// the same integers as on the other paths, so are the bytes.
constexpr int32_t kShortMaxPairs = 32;

struct ShortKernel {
    int32_t pairs = 0;
    ptrdiff_t offset[2 * kShortMaxPairs];  // bytes from the window's start
    __m128i coef[kShortMaxPairs];          // {c_a, c_b} in every byte pair
};

bool MakeShortKernel(const Frame& f, int32_t ch, ShortKernel& k) {
    const int32_t taps = f.kw * f.kh;
    if (taps > 2 * kShortMaxPairs) return false;
    int32_t magnitude = 0;
    for (int32_t q = 0; q < taps; ++q) {
        const int32_t c = f.kernel[q];
        if (c < -128 || c > 127) return false;
        magnitude += c < 0 ? -c : c;
    }
    if (magnitude * 255 > 32767) return false;
    // Tap q = j x kw + i weights the window sample kh-1-j rows down and
    // kw-1-i pixels right of the window's start. An odd last tap is paired
    // with itself under a zero coefficient.
    int8_t c[2 * kShortMaxPairs];
    for (int32_t q = 0; q < taps; ++q) {
        const int32_t j = q / f.kw, i = q % f.kw;
        k.offset[q] = (f.kh - 1 - j) * f.srcStep + ch * (f.kw - 1 - i);
        c[q] = static_cast<int8_t>(f.kernel[q]);
    }
    if (taps & 1) {
        k.offset[taps] = k.offset[taps - 1];
        c[taps] = 0;
    }
    k.pairs = (taps + 1) / 2;
    for (int32_t m = 0; m < k.pairs; ++m) {
        const int16_t pair = static_cast<int16_t>(static_cast<uint8_t>(c[2 * m]) | (static_cast<uint8_t>(c[2 * m + 1]) << 8));
        k.coef[m] = _mm_set1_epi16(pair);
    }
    return true;
}

// Sixteen output samples from window + n.
inline __m128i ShortStep(const uint8_t* window, const ShortKernel& k, __m128i shift, __m128i mask, __m128i half,
                         __m128i one) {
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
    for (int32_t m = 0; m < k.pairs; ++m) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + k.offset[2 * m]));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + k.offset[2 * m + 1]));
        lo = _mm_add_epi16(lo, _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), k.coef[m]));
        hi = _mm_add_epi16(hi, _mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), k.coef[m]));
    }
    // q0 + ((rem + d/2 - 1 + (q0 & 1)) >> k); a sum of 0 or less gives 0 or
    // less, which the saturating pack makes 0, as it makes 255 of more.
    const __m128i q0lo = _mm_sra_epi16(lo, shift), q0hi = _mm_sra_epi16(hi, shift);
    const __m128i rlo = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(lo, mask), half), _mm_and_si128(q0lo, one));
    const __m128i rhi = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(hi, mask), half), _mm_and_si128(q0hi, one));
    return _mm_packus_epi16(_mm_add_epi16(q0lo, _mm_sra_epi16(rlo, shift)), _mm_add_epi16(q0hi, _mm_sra_epi16(rhi, shift)));
}

template <int Ch>
bool FilterShort(const Frame& f, const Division& division) {
    const int32_t samples = Ch * f.width;
    if (samples < 16) return false;
    if (division.form == Form::Reciprocal || (division.form == Form::Shift && division.shift > 14)) return false;
    ShortKernel k;
    if (!MakeShortKernel(f, Ch, k)) return false;
    // The none form is a shift by 0 whose rounding term is 0.
    const int32_t bits = division.form == Form::Shift ? division.shift : 0;
    const __m128i shift = _mm_cvtsi32_si128(bits);
    const __m128i mask = _mm_set1_epi16(static_cast<int16_t>((1 << bits) - 1));
    const __m128i half = _mm_set1_epi16(static_cast<int16_t>(bits > 0 ? (1 << (bits - 1)) - 1 : 0));
    const __m128i one = _mm_set1_epi16(bits > 0 ? 1 : 0);
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t* window = f.s0 + y * f.srcStep;
        uint8_t* out = f.dst + y * f.dstStep;
        int32_t n = 0;
        for (; n + 16 <= samples; n += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), ShortStep(window + n, k, shift, mask, half, one));
        // The last samples again in one whole step ending at the row's end:
        // the destination is not part of the window, so they come out equal.
        if (n < samples) {
            n = samples - 16;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), ShortStep(window + n, k, shift, mask, half, one));
        }
    }
    return true;
}
#endif

template <int Ch>
void Body(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
          const int32_t* kernel, ImageSize kernelSize, ImagePoint anchor, int32_t divisor, int32_t* buffer) {
    Frame f;
    f.kw = kernelSize.width;
    f.kh = kernelSize.height;
    // 64-bit: an anchor may lie anywhere, far outside the kernel.
    const ptrdiff_t left = ptrdiff_t{f.kw} - 1 - anchor.x;
    const ptrdiff_t up = ptrdiff_t{f.kh} - 1 - anchor.y;
    f.s0 = src - Ch * left - up * ptrdiff_t{srcStep};
    f.srcStep = srcStep;
    f.dst = dst;
    f.dstStep = dstStep;
    f.width = size.width;
    f.height = size.height;
    f.kernel = kernel;
    const Division division = ChooseDivision(divisor);

    const int32_t minWidth = Ch == 3 ? 5 : 16;
    if (buffer != nullptr && f.kw >= 3 && f.width >= minWidth) {
        auto* packed = reinterpret_cast<int16_t*>(buffer);
        if (PackKernel(kernel, f.kw, f.kh, packed)) {
#if defined(__SSSE3__)
            if (FilterShort<Ch>(f, division)) return;
#endif
            FilterFast<Ch>(f, division, packed, buffer + 4 * f.kw * f.kh);
            return;
        }
    }
    Filter32<Ch>(f, division);
}

template <int Ch>
void Run(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size, const int32_t* kernel,
         ImageSize kernelSize, ImagePoint anchor, int32_t divisor) {
    const int32_t n = FilterKernelBufferCount(Ch, size.width, kernelSize);
    int32_t* buffer = n != 0 ? AllocIntBuffer(n) : nullptr;
    FilterKernelBody(Ch, src, srcStep, dst, dstStep, size, kernel, kernelSize, anchor, divisor, buffer);
    if (buffer != nullptr) FreeIntBuffer(buffer);
}

}  // namespace

int32_t FilterKernelBufferCount(int32_t channels, int32_t width, ImageSize kernelSize) {
    // In 64 bits: a large kernel or width must not wrap into a small count
    // that the fast path would then overrun.
    const int64_t taps = int64_t{kernelSize.width} * kernelSize.height;
    if (taps > INT32_MAX) return 0;
    const int64_t n = (4 * taps + int64_t{channels} * width + 3) & ~int64_t{3};
    return n > INT32_MAX ? 0 : static_cast<int32_t>(n);
}

void FilterKernelBody(int32_t channels, const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                      ImageSize size, const int32_t* kernel, ImageSize kernelSize, ImagePoint anchor,
                      int32_t divisor, int32_t* buffer) {
    if (channels == 3) {
        Body<3>(src, srcStep, dst, dstStep, size, kernel, kernelSize, anchor, divisor, buffer);
    } else {
        Body<1>(src, srcStep, dst, dstStep, size, kernel, kernelSize, anchor, divisor, buffer);
    }
}

void FilterKernelRgb8Run(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                         const int32_t* kernel, ImageSize kernelSize, ImagePoint anchor, int32_t divisor) {
    Run<3>(src, srcStep, dst, dstStep, size, kernel, kernelSize, anchor, divisor);
}

void FilterKernelGray8Run(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                          const int32_t* kernel, ImageSize kernelSize, ImagePoint anchor, int32_t divisor) {
    Run<1>(src, srcStep, dst, dstStep, size, kernel, kernelSize, anchor, divisor);
}

}  // namespace IMAGING_BUILD
