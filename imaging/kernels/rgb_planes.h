// Vector helpers for three-channel pixels, included by the kernel sources of
// every processor build (after src/internal/build.h). Everything here lives in
// the build's namespace with internal linkage, so the copy compiled with one
// build's instructions can never stand in for another's.
#pragma once

#ifndef IMAGING_BUILD
#error "rgb_planes.h is for kernel sources only"
#endif

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include <cstdint>

namespace IMAGING_BUILD {
namespace {

inline __m128i LoadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreU(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Picks a where mask is all ones, else b.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
#if defined(__SSE4_1__)
    return _mm_blendv_epi8(b, a, mask);
#else
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
#endif
}

#if defined(__SSSE3__)
// Shuffle masks that move byte i of 48 interleaved bytes (pixel i / 3,
// channel i % 3) from three planes of 16 into three vectors of 16.
struct alignas(16) ShuffleMask { int8_t b[16]; };

constexpr ShuffleMask PackMask(int vec, int channel) {
    ShuffleMask m{};
    for (int j = 0; j < 16; ++j) {
        const int i = 16 * vec + j;
        m.b[j] = static_cast<int8_t>(i % 3 == channel ? i / 3 : -1);
    }
    return m;
}
inline constexpr ShuffleMask kPack[3][3] = {
    {PackMask(0, 0), PackMask(0, 1), PackMask(0, 2)},
    {PackMask(1, 0), PackMask(1, 1), PackMask(1, 2)},
    {PackMask(2, 0), PackMask(2, 1), PackMask(2, 2)},
};
inline __m128i Mask(const ShuffleMask& m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m.b)); }
#endif

// Stores 16 pixels given as three planes of 16 bytes as 48 interleaved bytes.
inline void StoreRgb16(uint8_t* dst, __m128i c0, __m128i c1, __m128i c2) {
#if defined(__SSSE3__)
    for (int v = 0; v < 3; ++v) {
        const __m128i out = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, Mask(kPack[v][0])),
                                                      _mm_shuffle_epi8(c1, Mask(kPack[v][1]))),
                                         _mm_shuffle_epi8(c2, Mask(kPack[v][2])));
        StoreU(dst + 16 * v, out);
    }
#else
    // Widen to four-byte pixels, squeeze the two pixels of each 64-bit lane
    // into its low six bytes, then the two lanes into twelve bytes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i c01lo = _mm_unpacklo_epi8(c0, c1), c01hi = _mm_unpackhi_epi8(c0, c1);
    const __m128i c2lo = _mm_unpacklo_epi8(c2, zero), c2hi = _mm_unpackhi_epi8(c2, zero);
    __m128i q[4] = {_mm_unpacklo_epi16(c01lo, c2lo), _mm_unpackhi_epi16(c01lo, c2lo),
                    _mm_unpacklo_epi16(c01hi, c2hi), _mm_unpackhi_epi16(c01hi, c2hi)};
    const __m128i firstPixel = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i secondPixel = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u),
                                              0x0000FFFF, static_cast<int>(0xFF000000u));
    const __m128i lowLane = _mm_set_epi32(0, 0, -1, -1);
    for (__m128i& v : q) {
        const __m128i pairs = _mm_or_si128(_mm_and_si128(v, firstPixel),
                                           _mm_and_si128(_mm_srli_epi64(v, 8), secondPixel));
        v = _mm_or_si128(_mm_and_si128(pairs, lowLane), _mm_srli_si128(_mm_andnot_si128(lowLane, pairs), 2));
    }
    StoreU(dst, _mm_or_si128(q[0], _mm_slli_si128(q[1], 12)));
    StoreU(dst + 16, _mm_or_si128(_mm_srli_si128(q[1], 4), _mm_slli_si128(q[2], 8)));
    StoreU(dst + 32, _mm_or_si128(_mm_srli_si128(q[2], 8), _mm_slli_si128(q[3], 4)));
#endif
}

}  // namespace
}  // namespace IMAGING_BUILD
