// Grey, colour-matrix and gamma row loops, compiled once per processor build.
#include "src/internal/build.h"

#include <cstddef>
#include <cstring>

#include "kernels/color_convert.h"
#include "kernels/rgb_planes.h"
#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace IMAGING_BUILD {
namespace {

#include "gamma_tables.inc"

// Luma weights in units of 1/32768.
constexpr int kWeight0 = 9798;
constexpr int kWeight1 = 19235;
constexpr int kWeight2 = 3736;

// Blocks of 8 and 4 pixels: each product is floored to 1/256 before the sum,
// as the 16-bit high-half multiplies do.
inline uint8_t GrayBlockPixel(const uint8_t* p) {
    unsigned sum = ((p[0] * kWeight0) >> 8) + ((p[1] * kWeight1) >> 8) + ((p[2] * kWeight2) >> 8) + 64;
    sum = sum > 65535 ? 65535 : sum;
    const unsigned y = sum >> 7;
    return static_cast<uint8_t>(y > 255 ? 255 : y);
}

// The last width mod 4 pixels of a row keep the full products.
inline uint8_t GraySinglePixel(const uint8_t* p) {
    return static_cast<uint8_t>((p[0] * kWeight0 + p[1] * kWeight1 + p[2] * kWeight2 + 16384) >> 15);
}

#if defined(__SSSE3__)
inline void LoadPlanes16(const uint8_t* src, __m128i planes[3]) {
    const __m128i in[3] = {LoadU(src), LoadU(src + 16), LoadU(src + 32)};
    for (int c = 0; c < 3; ++c) {
        planes[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in[0], Mask(kUnpack[c][0])),
                                              _mm_shuffle_epi8(in[1], Mask(kUnpack[c][1]))),
                                 _mm_shuffle_epi8(in[2], Mask(kUnpack[c][2])));
    }
}

// Eight pixels: each channel sits in the high byte of a 16-bit lane, so the
// high half of its product with the weight is floor(c x w / 256).
inline __m128i Gray8(__m128i c0, __m128i c1, __m128i c2) {
    __m128i sum = _mm_mulhi_epu16(c0, _mm_set1_epi16(kWeight0));
    sum = _mm_adds_epu16(sum, _mm_mulhi_epu16(c1, _mm_set1_epi16(kWeight1)));
    sum = _mm_adds_epu16(sum, _mm_mulhi_epu16(c2, _mm_set1_epi16(kWeight2)));
    sum = _mm_adds_epu16(sum, _mm_set1_epi16(64));
    return _mm_srli_epi16(sum, 7);
}

inline void Gray16(const uint8_t* src, uint8_t* dst) {
    __m128i c[3];
    LoadPlanes16(src, c);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = Gray8(_mm_unpacklo_epi8(zero, c[0]), _mm_unpacklo_epi8(zero, c[1]), _mm_unpacklo_epi8(zero, c[2]));
    const __m128i hi = Gray8(_mm_unpackhi_epi8(zero, c[0]), _mm_unpackhi_epi8(zero, c[1]), _mm_unpackhi_epi8(zero, c[2]));
    StoreU(dst, _mm_packus_epi16(lo, hi));
}
#endif

void GrayRow(const uint8_t* src, uint8_t* dst, int32_t width) {
    const int32_t blockEnd = width & ~3;
    int32_t x = 0;
#if defined(__SSSE3__)
    if (blockEnd >= 16) {
        for (; x + 16 <= blockEnd; x += 16) {
            Gray16(src + 3 * x, dst + x);
        }
        if (x < blockEnd) {
            // Overlap the last step; the source is not written.
            x = blockEnd - 16;
            Gray16(src + 3 * x, dst + x);
            x = blockEnd;
        }
    }
#endif
    for (; x < blockEnd; ++x) {
        dst[x] = GrayBlockPixel(src + 3 * x);
    }
    for (; x < width; ++x) {
        dst[x] = GraySinglePixel(src + 3 * x);
    }
}

// One pixel with the matrix in four column registers; lanes 0..2 are the
// three output channels, lane 3 is unused.
struct MatrixColumns {
    __m128 col[4];
};

inline __m128 Clamp(__m128 v) {
    // Operand order matters: max returns its second operand and min its
    // second when either is NaN, so a NaN passes the first and ends as 255.
    return _mm_min_ps(_mm_max_ps(_mm_setzero_ps(), v), _mm_set1_ps(255.0f));
}

inline void MatrixPixel(uint8_t* p, const MatrixColumns& m) {
    const __m128 c0 = _mm_set1_ps(static_cast<float>(p[0]));
    const __m128 c1 = _mm_set1_ps(static_cast<float>(p[1]));
    const __m128 c2 = _mm_set1_ps(static_cast<float>(p[2]));
    const __m128 v = _mm_add_ps(_mm_add_ps(m.col[3], _mm_mul_ps(m.col[0], c0)),
                                _mm_add_ps(_mm_mul_ps(m.col[2], c2), _mm_mul_ps(m.col[1], c1)));
    const __m128i r = _mm_cvtps_epi32(Clamp(v));
    p[0] = static_cast<uint8_t>(_mm_cvtsi128_si32(r));
    p[1] = static_cast<uint8_t>(_mm_extract_epi16(r, 2));
    p[2] = static_cast<uint8_t>(_mm_extract_epi16(r, 4));
}

#if defined(__SSSE3__)
// Sixteen pixels as planes: every output channel i is
// (m[4i+3] + m[4i] c0) + (m[4i+2] c2 + m[4i+1] c1), the same single-precision
// operations in the same order as one pixel at a time.
#if defined(__AVX__)
inline __m256 ToFloat8(__m128i bytes) {
    const __m128i lo = _mm_cvtepu8_epi32(bytes);
    const __m128i hi = _mm_cvtepu8_epi32(_mm_srli_si128(bytes, 4));
    return _mm256_cvtepi32_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1));
}

inline void Matrix16(uint8_t* p, const float* m) {
    __m128i in[3];
    LoadPlanes16(p, in);
    __m128i out[3];
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
    const __m256 f[2][3] = {
        {ToFloat8(in[0]), ToFloat8(in[1]), ToFloat8(in[2])},
        {ToFloat8(_mm_srli_si128(in[0], 8)), ToFloat8(_mm_srli_si128(in[1], 8)), ToFloat8(_mm_srli_si128(in[2], 8))},
    };
    for (int i = 0; i < 3; ++i) {
        const __m256 w0 = _mm256_broadcast_ss(m + 4 * i), w1 = _mm256_broadcast_ss(m + 4 * i + 1);
        const __m256 w2 = _mm256_broadcast_ss(m + 4 * i + 2), w3 = _mm256_broadcast_ss(m + 4 * i + 3);
        __m128i half[2];
        for (int h = 0; h < 2; ++h) {
            const __m256 v = _mm256_add_ps(_mm256_add_ps(w3, _mm256_mul_ps(w0, f[h][0])),
                                           _mm256_add_ps(_mm256_mul_ps(w2, f[h][2]), _mm256_mul_ps(w1, f[h][1])));
            const __m256i r = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(zero, v), top));
            half[h] = _mm_packs_epi32(_mm256_castsi256_si128(r), _mm256_extractf128_si256(r, 1));
        }
        out[i] = _mm_packus_epi16(half[0], half[1]);
    }
    StoreRgb16(p, out[0], out[1], out[2]);
}
#else
inline __m128 ToFloat4(__m128i bytes) {
#if defined(__SSE4_1__)
    return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(bytes));
#else
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
#endif
}

inline void Matrix16(uint8_t* p, const float* m) {
    __m128i in[3];
    LoadPlanes16(p, in);
    __m128 f[4][3];
    for (int c = 0; c < 3; ++c) {
        f[0][c] = ToFloat4(in[c]);
        f[1][c] = ToFloat4(_mm_srli_si128(in[c], 4));
        f[2][c] = ToFloat4(_mm_srli_si128(in[c], 8));
        f[3][c] = ToFloat4(_mm_srli_si128(in[c], 12));
    }
    __m128i out[3];
    for (int i = 0; i < 3; ++i) {
        const __m128 w0 = _mm_set1_ps(m[4 * i]), w1 = _mm_set1_ps(m[4 * i + 1]);
        const __m128 w2 = _mm_set1_ps(m[4 * i + 2]), w3 = _mm_set1_ps(m[4 * i + 3]);
        __m128i r[4];
        for (int q = 0; q < 4; ++q) {
            const __m128 v = _mm_add_ps(_mm_add_ps(w3, _mm_mul_ps(w0, f[q][0])),
                                        _mm_add_ps(_mm_mul_ps(w2, f[q][2]), _mm_mul_ps(w1, f[q][1])));
            r[q] = _mm_cvtps_epi32(Clamp(v));
        }
        out[i] = _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
    }
    StoreRgb16(p, out[0], out[1], out[2]);
}
#endif
#endif

void MatrixRow(uint8_t* p, int32_t width, const float* m, const MatrixColumns& columns) {
    int32_t x = 0;
#if defined(__SSSE3__)
    for (; x + 16 <= width; x += 16) {
        Matrix16(p + 3 * x, m);
    }
#else
    (void)m;
#endif
    // In place, so the tail cannot overlap a step already done.
    for (; x < width; ++x) {
        MatrixPixel(p + 3 * x, columns);
    }
}

void LookupRow(uint8_t* p, ptrdiff_t bytes, const uint8_t* table) {
    ptrdiff_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        uint64_t r = 0;
        for (int k = 0; k < 8; ++k) {
            r |= static_cast<uint64_t>(table[(v >> (8 * k)) & 0xFF]) << (8 * k);
        }
        std::memcpy(p + i, &r, 8);
    }
    for (; i < bytes; ++i) {
        p[i] = table[p[i]];
    }
}

}  // namespace

void ConvertRgbToGrayRows(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size) {
    for (int32_t y = 0; y < size.height; ++y) {
        GrayRow(src + static_cast<ptrdiff_t>(y) * srcStep, dst + static_cast<ptrdiff_t>(y) * dstStep, size.width);
    }
}

void ApplyColorMatrixRows(uint8_t* srcDst, int32_t step, ImageSize size, const float m[12]) {
    const MatrixColumns columns{{_mm_setr_ps(m[0], m[4], m[8], 0.0f), _mm_setr_ps(m[1], m[5], m[9], 0.0f),
                                 _mm_setr_ps(m[2], m[6], m[10], 0.0f), _mm_setr_ps(m[3], m[7], m[11], 0.0f)}};
    for (int32_t y = 0; y < size.height; ++y, srcDst += step) {
        MatrixRow(srcDst, size.width, m, columns);
    }
}

void ApplyGammaForwardRows(uint8_t* srcDst, int32_t step, ImageSize size) {
    for (int32_t y = 0; y < size.height; ++y, srcDst += step) {
        LookupRow(srcDst, 3 * static_cast<ptrdiff_t>(size.width), kGammaForwardTable);
    }
}

void ApplyGammaInverseRows(uint8_t* srcDst, int32_t step, ImageSize size) {
    for (int32_t y = 0; y < size.height; ++y, srcDst += step) {
        LookupRow(srcDst, 3 * static_cast<ptrdiff_t>(size.width), kGammaInverseTable);
    }
}

}  // namespace IMAGING_BUILD
