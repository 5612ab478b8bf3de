// Row unit of the integer-kernel filter's fast path, compiled once per
// processor build: one kernel row multiplied into a row of 32-bit sums, and
// a row of sums divided and saturated into bytes.
//
// A step takes 16 output samples and two taps at a time: the samples under
// tap 2m and tap 2m + 1 are interleaved into 16-bit pairs, and one
// multiply-add with the pair {P[2m], P[2m+1]} gives four exact 32-bit sums of
// two products. An odd last tap is paired with a zero.
//
//     srcRow  x0 x1 x2 x3 ...        (ch apart for 3-byte pixels)
//     pairs  (x0,x1) (x1,x2) (x2,x3) (x3,x4)  . {P0,P1}  -> v0 v1 v2 v3
#include "src/internal/build.h"

#include <emmintrin.h>
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include "kernels/filter_kernel.h"

namespace IMAGING_BUILD {
namespace {

inline __m128i Load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m128i Load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline __m128i Coef(const int16_t* packedRow, int32_t m) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(packedRow) + m);
}

// Coefficient i of a reversed packed row.
inline int32_t Tap(const int16_t* packedRow, int32_t i) { return packedRow[(i >> 1) * 8 + (i & 1)]; }

// Sixteen samples: the four sums of pair m added into acc.
template <int Stride>
inline void MacPair16(const uint8_t* p, __m128i c, __m128i acc[4]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = Load16(p), b = Load16(p + Stride);
    const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
    acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), c));
    acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), c));
    acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), c));
    acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), c));
}

// Sixteen samples under a lone tap: (x, 0) pairs.
inline void MacSingle16(const uint8_t* p, __m128i c, __m128i acc[4]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = Load16(p);
    const __m128i lo = _mm_unpacklo_epi8(a, zero), hi = _mm_unpackhi_epi8(a, zero);
    acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi16(lo, zero), c));
    acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi16(lo, zero), c));
    acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi16(hi, zero), c));
    acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi16(hi, zero), c));
}

template <int Stride>
inline void MacPair8(const uint8_t* p, __m128i c, __m128i acc[2]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i pairs = _mm_unpacklo_epi8(Load8(p), Load8(p + Stride));
    acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero), c));
    acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero), c));
}

inline void MacSingle8(const uint8_t* p, __m128i c, __m128i acc[2]) {
    const __m128i zero = _mm_setzero_si128();
#if defined(__SSE4_1__)
    const __m128i a = _mm_cvtepu8_epi16(Load8(p));
#else
    const __m128i a = _mm_unpacklo_epi8(Load8(p), zero);
#endif
    acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi16(a, zero), c));
    acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi16(a, zero), c));
}

template <int N>
inline void Finish(__m128i* sums, const __m128i (&acc)[N], bool add) {
    for (int k = 0; k < N; ++k) {
        _mm_store_si128(sums + k, add ? _mm_add_epi32(_mm_load_si128(sums + k), acc[k]) : acc[k]);
    }
}

// One kernel row over count samples. KW is the kernel width when fixed at
// compile time (3 and 5, the common ones), 0 for any other.
template <int Stride, int KW>
void MacRow(const uint8_t* src, int32_t* sums, int32_t count, const int16_t* packedRow, int32_t kwRuntime,
            bool add) {
    const int32_t kw = KW != 0 ? KW : kwRuntime;
    const int32_t pairs = kw >> 1;
    const bool odd = (kw & 1) != 0;
    int32_t n = 0;
    for (; n + 16 <= count; n += 16) {
        __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        for (int32_t m = 0; m < pairs; ++m) MacPair16<Stride>(src + n + 2 * m * Stride, Coef(packedRow, m), acc);
        if (odd) MacSingle16(src + n + (kw - 1) * Stride, Coef(packedRow, pairs), acc);
        Finish(reinterpret_cast<__m128i*>(sums + n), acc, add);
    }
    if (n + 8 <= count) {
        __m128i acc[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
        for (int32_t m = 0; m < pairs; ++m) MacPair8<Stride>(src + n + 2 * m * Stride, Coef(packedRow, m), acc);
        if (odd) MacSingle8(src + n + (kw - 1) * Stride, Coef(packedRow, pairs), acc);
        Finish(reinterpret_cast<__m128i*>(sums + n), acc, add);
        n += 8;
    }
    for (; n < count; ++n) {
        uint32_t v = 0;
        for (int32_t i = 0; i < kw; ++i) v += static_cast<uint32_t>(Tap(packedRow, i)) * src[n + i * Stride];
        sums[n] = static_cast<int32_t>(add ? static_cast<uint32_t>(sums[n]) + v : v);
    }
}

template <int Stride>
void MacRowAnyWidth(const uint8_t* src, int32_t* sums, int32_t count, const int16_t* packedRow, int32_t kw,
                    bool add) {
    switch (kw) {
        case 3: MacRow<Stride, 3>(src, sums, count, packedRow, kw, add); break;
        case 5: MacRow<Stride, 5>(src, sums, count, packedRow, kw, add); break;
        default: MacRow<Stride, 0>(src, sums, count, packedRow, kw, add); break;
    }
}

// Four sums to four 32-bit values ready for the saturating packs.
inline __m128i ShiftRound(__m128i s, __m128i count, __m128i lowMask, __m128i halfMinusOne) {
    // q0 + ((rem + d/2 - 1 + (q0 & 1)) >> k): half to even, and no
    // intermediate leaves 32 bits whatever s is.
    const __m128i q0 = _mm_sra_epi32(s, count);
    const __m128i odd = _mm_and_si128(q0, _mm_set1_epi32(1));
    const __m128i rem = _mm_and_si128(s, lowMask);
    const __m128i up = _mm_srl_epi32(_mm_add_epi32(_mm_add_epi32(rem, halfMinusOne), odd), count);
    return _mm_add_epi32(q0, up);
}

inline __m128i ScaleRound(__m128i s, __m128i reciprocal) {
    // Limited before the conversion so that a quotient beyond the 32-bit
    // range gives 255 rather than the conversion's 0x80000000.
    const __m128 q = _mm_min_ps(_mm_mul_ps(_mm_cvtepi32_ps(s), _mm_castsi128_ps(reciprocal)), _mm_set1_ps(255.0f));
    return _mm_cvtps_epi32(q);
}

template <bool Shift>
void PackRow(const int32_t* sums, int32_t count, uint8_t* dst, __m128i a, __m128i b, __m128i c) {
    auto convert = [&](const int32_t* p) {
        const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
        if constexpr (Shift) {
            return ShiftRound(s, a, b, c);
        } else {
            return ScaleRound(s, a);
        }
    };
    int32_t n = 0;
    for (; n + 16 <= count; n += 16) {
        const __m128i lo = _mm_packs_epi32(convert(sums + n), convert(sums + n + 4));
        const __m128i hi = _mm_packs_epi32(convert(sums + n + 8), convert(sums + n + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n), _mm_packus_epi16(lo, hi));
    }
    if (n + 8 <= count) {
        const __m128i v = _mm_packs_epi32(convert(sums + n), convert(sums + n + 4));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + n), _mm_packus_epi16(v, v));
        n += 8;
    }
    if (n + 4 <= count) {
        const __m128i v = _mm_packs_epi32(convert(sums + n), convert(sums + n));
        const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
        for (int k = 0; k < 4; ++k) dst[n + k] = static_cast<uint8_t>(bytes >> (8 * k));
        n += 4;
    }
    for (; n < count; ++n) {
        // One sum through the same vector sequence.
        const __m128i s = _mm_cvtsi32_si128(sums[n]);
        __m128i v;
        if constexpr (Shift) {
            v = ShiftRound(s, a, b, c);
        } else {
            v = ScaleRound(s, a);
        }
        v = _mm_packs_epi32(v, v);
        dst[n] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    }
}

}  // namespace

void KernelRowMacRgb8(const uint8_t* srcRow, int32_t* sums, int32_t width, const int16_t* packedRow, int32_t kw,
                      int32_t kernelRow) {
    MacRowAnyWidth<3>(srcRow, sums, 3 * width, packedRow, kw, kernelRow != 0);
}

void KernelRowMacGray8(const uint8_t* srcRow, int32_t* sums, int32_t width, const int16_t* packedRow, int32_t kw,
                       int32_t kernelRow) {
    MacRowAnyWidth<1>(srcRow, sums, width, packedRow, kw, kernelRow != 0);
}

void PackRowSums8(const int32_t* sums, int32_t count, uint8_t* dstRow, const float* reciprocal, int32_t shift) {
    if (shift > 0) {
        const int32_t d = 1 << shift;
        PackRow<true>(sums, count, dstRow, _mm_cvtsi32_si128(shift), _mm_set1_epi32(d - 1),
                      _mm_set1_epi32(d / 2 - 1));
    } else {
        const __m128i r = _mm_castps_si128(_mm_set1_ps(*reciprocal));
        PackRow<false>(sums, count, dstRow, r, r, r);
    }
}

}  // namespace IMAGING_BUILD
