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
#if defined(__AVX__)
#include <immintrin.h>
#endif

#include "kernels/filter_kernel.h"

namespace IMAGING_BUILD {
namespace {

inline __m128i Load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m128i Load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline __m128i Load4(const uint8_t* p) {
    int32_t v;
    __builtin_memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline __m128i Coef(const int16_t* packedRow, int32_t m) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(packedRow) + m);
}

// Coefficient i of a reversed packed row.
inline int32_t Tap(const int16_t* packedRow, int32_t i) { return packedRow[(i >> 1) * 8 + (i & 1)]; }

// Sums of 16 (or 8) consecutive output samples, four to a register.
struct Acc16 {
    __m128i v0 = _mm_setzero_si128(), v1 = _mm_setzero_si128(), v2 = _mm_setzero_si128(),
            v3 = _mm_setzero_si128();
};
struct Acc8 {
    __m128i v0 = _mm_setzero_si128(), v1 = _mm_setzero_si128();
};

// Sixteen samples: the four sums of tap pair c added into acc.
template <int Stride>
inline void MacPair16(const uint8_t* p, __m128i c, Acc16& acc) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = Load16(p), b = Load16(p + Stride);
    const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
    acc.v0 = _mm_add_epi32(acc.v0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), c));
    acc.v1 = _mm_add_epi32(acc.v1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), c));
    acc.v2 = _mm_add_epi32(acc.v2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), c));
    acc.v3 = _mm_add_epi32(acc.v3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), c));
}

// Sixteen samples under a lone tap: (x, 0) pairs.
inline void MacSingle16(const uint8_t* p, __m128i c, Acc16& acc) {
    const __m128i zero = _mm_setzero_si128();
#if defined(__SSE4_1__)
    // Each load widens four samples straight into (x, 0) pairs.
    acc.v0 = _mm_add_epi32(acc.v0, _mm_madd_epi16(_mm_cvtepu8_epi32(Load4(p)), c));
    acc.v1 = _mm_add_epi32(acc.v1, _mm_madd_epi16(_mm_cvtepu8_epi32(Load4(p + 4)), c));
    acc.v2 = _mm_add_epi32(acc.v2, _mm_madd_epi16(_mm_cvtepu8_epi32(Load4(p + 8)), c));
    acc.v3 = _mm_add_epi32(acc.v3, _mm_madd_epi16(_mm_cvtepu8_epi32(Load4(p + 12)), c));
    (void)zero;
#else
    const __m128i a = Load16(p);
    const __m128i lo = _mm_unpacklo_epi8(a, zero), hi = _mm_unpackhi_epi8(a, zero);
    acc.v0 = _mm_add_epi32(acc.v0, _mm_madd_epi16(_mm_unpacklo_epi16(lo, zero), c));
    acc.v1 = _mm_add_epi32(acc.v1, _mm_madd_epi16(_mm_unpackhi_epi16(lo, zero), c));
    acc.v2 = _mm_add_epi32(acc.v2, _mm_madd_epi16(_mm_unpacklo_epi16(hi, zero), c));
    acc.v3 = _mm_add_epi32(acc.v3, _mm_madd_epi16(_mm_unpackhi_epi16(hi, zero), c));
#endif
}

template <int Stride>
inline void MacPair8(const uint8_t* p, __m128i c, Acc8& acc) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i pairs = _mm_unpacklo_epi8(Load8(p), Load8(p + Stride));
    acc.v0 = _mm_add_epi32(acc.v0, _mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero), c));
    acc.v1 = _mm_add_epi32(acc.v1, _mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero), c));
}

inline void MacSingle8(const uint8_t* p, __m128i c, Acc8& acc) {
    const __m128i zero = _mm_setzero_si128();
#if defined(__SSE4_1__)
    const __m128i a = _mm_cvtepu8_epi16(Load8(p));
#else
    const __m128i a = _mm_unpacklo_epi8(Load8(p), zero);
#endif
    acc.v0 = _mm_add_epi32(acc.v0, _mm_madd_epi16(_mm_unpacklo_epi16(a, zero), c));
    acc.v1 = _mm_add_epi32(acc.v1, _mm_madd_epi16(_mm_unpackhi_epi16(a, zero), c));
}

template <bool Add>
inline void Put(int32_t* sums, int k, __m128i v) {
    auto* out = reinterpret_cast<__m128i*>(sums) + k;
    _mm_store_si128(out, Add ? _mm_add_epi32(_mm_load_si128(out), v) : v);
}
template <bool Add>
inline void Finish(int32_t* sums, const Acc16& acc) {
    Put<Add>(sums, 0, acc.v0);
    Put<Add>(sums, 1, acc.v1);
    Put<Add>(sums, 2, acc.v2);
    Put<Add>(sums, 3, acc.v3);
}
template <bool Add>
inline void Finish(int32_t* sums, const Acc8& acc) {
    Put<Add>(sums, 0, acc.v0);
    Put<Add>(sums, 1, acc.v1);
}

// Coefficient pairs held in registers across the row when the width is
// known at compile time.
template <int KW>
struct Coefs {
    static constexpr int kCount = (KW + 1) / 2;
    __m128i c[kCount];
    explicit Coefs(const int16_t* packedRow) {
        for (int m = 0; m < kCount; ++m) c[m] = Coef(packedRow, m);
    }
    __m128i operator[](int32_t m) const { return c[m]; }
};
template <>
struct Coefs<0> {
    const int16_t* packedRow;
    explicit Coefs(const int16_t* p) : packedRow(p) {}
    __m128i operator[](int32_t m) const { return Coef(packedRow, m); }
};

// One kernel row over count samples. KW is the kernel width when fixed at
// compile time (3 and 5, the common ones), 0 for any other.
template <int Stride, int KW, bool Add>
void MacRow(const uint8_t* src, int32_t* sums, int32_t count, const int16_t* packedRow, int32_t kwRuntime) {
    const int32_t kw = KW != 0 ? KW : kwRuntime;
    const int32_t pairs = kw >> 1;
    const bool odd = (kw & 1) != 0;
    const Coefs<KW> coefs(packedRow);
    int32_t n = 0;
    for (; n + 16 <= count; n += 16) {
        Acc16 acc;
        for (int32_t m = 0; m < pairs; ++m) MacPair16<Stride>(src + n + 2 * m * Stride, coefs[m], acc);
        if (odd) MacSingle16(src + n + (kw - 1) * Stride, coefs[pairs], acc);
        Finish<Add>(sums + n, acc);
    }
    if (n + 8 <= count) {
        Acc8 acc;
        for (int32_t m = 0; m < pairs; ++m) MacPair8<Stride>(src + n + 2 * m * Stride, coefs[m], acc);
        if (odd) MacSingle8(src + n + (kw - 1) * Stride, coefs[pairs], acc);
        Finish<Add>(sums + n, acc);
        n += 8;
    }
    for (; n < count; ++n) {
        uint32_t v = 0;
        for (int32_t i = 0; i < kw; ++i) v += static_cast<uint32_t>(Tap(packedRow, i)) * src[n + i * Stride];
        sums[n] = static_cast<int32_t>(Add ? static_cast<uint32_t>(sums[n]) + v : v);
    }
}

template <int Stride, bool Add>
void MacRowAnyWidth(const uint8_t* src, int32_t* sums, int32_t count, const int16_t* packedRow, int32_t kw) {
    switch (kw) {
        case 3: MacRow<Stride, 3, Add>(src, sums, count, packedRow, kw); break;
        case 5: MacRow<Stride, 5, Add>(src, sums, count, packedRow, kw); break;
        default: MacRow<Stride, 0, Add>(src, sums, count, packedRow, kw); break;
    }
}

template <int Stride>
void MacRowAny(const uint8_t* src, int32_t* sums, int32_t count, const int16_t* packedRow, int32_t kw, bool add) {
    if (add) {
        MacRowAnyWidth<Stride, true>(src, sums, count, packedRow, kw);
    } else {
        MacRowAnyWidth<Stride, false>(src, sums, count, packedRow, kw);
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

// Division of four sums: the integer shift form, or a product in single
// precision rounded by the conversion (limited to 255 first when the
// quotient could leave the 32-bit range).
enum class Pack { Shift, Scale, ScaleLimited };

template <Pack Mode>
inline __m128i Convert4(__m128i s, __m128i a, __m128i b, __m128i c) {
    if constexpr (Mode == Pack::Shift) {
        return ShiftRound(s, a, b, c);
    } else {
        __m128 q = _mm_mul_ps(_mm_cvtepi32_ps(s), _mm_castsi128_ps(a));
        // Limited so that a quotient beyond the 32-bit range gives 255
        // rather than the conversion's 0x80000000.
        if constexpr (Mode == Pack::ScaleLimited) q = _mm_min_ps(q, _mm_set1_ps(255.0f));
        return _mm_cvtps_epi32(q);
    }
}

template <Pack Mode>
inline __m128i Convert4At(const int32_t* p, __m128i a, __m128i b, __m128i c) {
    return Convert4<Mode>(_mm_load_si128(reinterpret_cast<const __m128i*>(p)), a, b, c);
}

#if defined(__AVX__)
// Eight sums at once in the 256-bit floating-point unit.
template <Pack Mode>
inline __m128i Convert8Packed(const int32_t* p, __m256 scale) {
    __m256 q = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))), scale);
    if constexpr (Mode == Pack::ScaleLimited) q = _mm256_min_ps(q, _mm256_set1_ps(255.0f));
    const __m256i v = _mm256_cvtps_epi32(q);
    return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extractf128_si256(v, 1));
}
#endif

template <Pack Mode>
void PackRow(const int32_t* sums, int32_t count, uint8_t* dst, __m128i a, __m128i b, __m128i c) {
    int32_t n = 0;
#if defined(__AVX__)
    if constexpr (Mode != Pack::Shift) {
        const __m256 scale = _mm256_set1_ps(_mm_cvtss_f32(_mm_castsi128_ps(a)));
        for (; n + 16 <= count; n += 16) {
            const __m128i lo = Convert8Packed<Mode>(sums + n, scale), hi = Convert8Packed<Mode>(sums + n + 8, scale);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n), _mm_packus_epi16(lo, hi));
        }
    }
#endif
    for (; n + 16 <= count; n += 16) {
        const __m128i lo = _mm_packs_epi32(Convert4At<Mode>(sums + n, a, b, c), Convert4At<Mode>(sums + n + 4, a, b, c));
        const __m128i hi =
            _mm_packs_epi32(Convert4At<Mode>(sums + n + 8, a, b, c), Convert4At<Mode>(sums + n + 12, a, b, c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n), _mm_packus_epi16(lo, hi));
    }
    if (n + 8 <= count) {
        const __m128i v = _mm_packs_epi32(Convert4At<Mode>(sums + n, a, b, c), Convert4At<Mode>(sums + n + 4, a, b, c));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + n), _mm_packus_epi16(v, v));
        n += 8;
    }
    if (n + 4 <= count) {
        const __m128i v = Convert4At<Mode>(sums + n, a, b, c);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
        const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
        for (int k = 0; k < 4; ++k) dst[n + k] = static_cast<uint8_t>(word >> (8 * k));
        n += 4;
    }
    for (; n < count; ++n) {
        // One sum through the same sequence.
        const __m128i v = Convert4<Mode>(_mm_cvtsi32_si128(sums[n]), a, b, c);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
        dst[n] = static_cast<uint8_t>(_mm_cvtsi128_si32(bytes));
    }
}

}  // namespace

void KernelRowMacRgb8(const uint8_t* srcRow, int32_t* sums, int32_t width, const int16_t* packedRow, int32_t kw,
                      int32_t kernelRow) {
    MacRowAny<3>(srcRow, sums, 3 * width, packedRow, kw, kernelRow != 0);
}

void KernelRowMacGray8(const uint8_t* srcRow, int32_t* sums, int32_t width, const int16_t* packedRow, int32_t kw,
                       int32_t kernelRow) {
    MacRowAny<1>(srcRow, sums, width, packedRow, kw, kernelRow != 0);
}

void PackRowSums8(const int32_t* sums, int32_t count, uint8_t* dstRow, const float* reciprocal, int32_t shift) {
    if (shift > 16) {
        const int32_t d = 1 << shift;
        PackRow<Pack::Shift>(sums, count, dstRow, _mm_cvtsi32_si128(shift), _mm_set1_epi32(d - 1),
                             _mm_set1_epi32(d / 2 - 1));
        return;
    }
    if (shift > 0) {
        // Up to 2^16 the shift form is a product with the exact 2^-shift: a
        // sum below 2^24 converts exactly, and one at or above it gives at
        // least 256 either way, so the conversion's ties to even give the
        // integer form's bytes.
        const __m128i r = _mm_castps_si128(_mm_set1_ps(1.0f / static_cast<float>(1 << shift)));
        PackRow<Pack::Scale>(sums, count, dstRow, r, r, r);
        return;
    }
    const __m128i r = _mm_castps_si128(_mm_set1_ps(*reciprocal));
    PackRow<Pack::ScaleLimited>(sums, count, dstRow, r, r, r);
}

}  // namespace IMAGING_BUILD
