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
// Eight pixels: each channel sits in the high byte of a 16-bit lane, so the
// high half of its product with the weight is floor(c x w / 256).
inline __m128i Gray8(__m128i c0, __m128i c1, __m128i c2) {
    __m128i sum = _mm_mulhi_epu16(c0, _mm_set1_epi16(kWeight0));
    sum = _mm_adds_epu16(sum, _mm_mulhi_epu16(c1, _mm_set1_epi16(kWeight1)));
    sum = _mm_adds_epu16(sum, _mm_mulhi_epu16(c2, _mm_set1_epi16(kWeight2)));
    sum = _mm_adds_epu16(sum, _mm_set1_epi16(64));
    return _mm_srli_epi16(sum, 7);
}

// Masks that take channel c of pixels 8h..8h+7 straight from the three
// input vectors into the high bytes of 16-bit lanes: [h][c][input vector].
constexpr ShuffleMask GrayLaneMask(int half, int channel, int vec) {
    ShuffleMask m{};
    for (int k = 0; k < 8; ++k) {
        const int i = 3 * (8 * half + k) + channel;
        m.b[2 * k] = -1;
        m.b[2 * k + 1] = static_cast<int8_t>(i / 16 == vec ? i % 16 : -1);
    }
    return m;
}
inline constexpr ShuffleMask kGrayLane[2][3][2] = {
    {{GrayLaneMask(0, 0, 0), GrayLaneMask(0, 0, 1)},
     {GrayLaneMask(0, 1, 0), GrayLaneMask(0, 1, 1)},
     {GrayLaneMask(0, 2, 0), GrayLaneMask(0, 2, 1)}},
    {{GrayLaneMask(1, 0, 1), GrayLaneMask(1, 0, 2)},
     {GrayLaneMask(1, 1, 1), GrayLaneMask(1, 1, 2)},
     {GrayLaneMask(1, 2, 1), GrayLaneMask(1, 2, 2)}},
};

inline __m128i GrayChannel(__m128i a, __m128i b, const ShuffleMask (&masks)[2]) {
    return _mm_or_si128(_mm_shuffle_epi8(a, Mask(masks[0])), _mm_shuffle_epi8(b, Mask(masks[1])));
}

inline void Gray16(const uint8_t* src, uint8_t* dst) {
    const __m128i in0 = LoadU(src), in1 = LoadU(src + 16), in2 = LoadU(src + 32);
    const __m128i lo = Gray8(GrayChannel(in0, in1, kGrayLane[0][0]), GrayChannel(in0, in1, kGrayLane[0][1]),
                             GrayChannel(in0, in1, kGrayLane[0][2]));
    const __m128i hi = Gray8(GrayChannel(in1, in2, kGrayLane[1][0]), GrayChannel(in1, in2, kGrayLane[1][1]),
                             GrayChannel(in1, in2, kGrayLane[1][2]));
    StoreU(dst, _mm_packus_epi16(lo, hi));
}
#endif

void GrayRow(const uint8_t* src, uint8_t* dst, int32_t width) {
    const int32_t blockEnd = width & ~3;
    int32_t x = 0;
#if defined(__SSSE3__)
    if (blockEnd >= 16) {
        for (; x + 16 <= blockEnd; x += 16) {
            Gray16(src + ptrdiff_t{3} * x, dst + x);
        }
        if (x < blockEnd) {
            // Overlap the last step; the source is not written.
            x = blockEnd - 16;
            Gray16(src + ptrdiff_t{3} * x, dst + x);
            x = blockEnd;
        }
    }
#endif
    for (; x < blockEnd; ++x) {
        dst[x] = GrayBlockPixel(src + ptrdiff_t{3} * x);
    }
    for (; x < width; ++x) {
        dst[x] = GraySinglePixel(src + ptrdiff_t{3} * x);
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
// Sixteen pixels at a time, each channel of four pixels gathered straight
// from the three input vectors into 32-bit lanes and made float; every output
// channel i is (m[4i+3] + m[4i] c0) + (m[4i+2] c2 + m[4i+1] c1), the same
// single-precision operations in the same order as one pixel at a time.
// A single min against 255 suffices: it turns NaN into 255 (min returns its
// second operand then), and whatever is below 0, -inf included, converts to
// a negative integer that the saturating packs turn into 0.

// [quarter][channel][input vector]: channel c of pixels 4q..4q+3.
constexpr ShuffleMask QuadMask(int quarter, int channel, int vec) {
    ShuffleMask m{};
    for (int k = 0; k < 4; ++k) {
        const int i = 3 * (4 * quarter + k) + channel;
        m.b[4 * k] = static_cast<int8_t>(i / 16 == vec ? i % 16 : -1);
        m.b[4 * k + 1] = m.b[4 * k + 2] = m.b[4 * k + 3] = -1;
    }
    return m;
}
#define IMAGING_QUAD_MASKS(q) \
    {{QuadMask(q, 0, 0), QuadMask(q, 0, 1), QuadMask(q, 0, 2)}, \
     {QuadMask(q, 1, 0), QuadMask(q, 1, 1), QuadMask(q, 1, 2)}, \
     {QuadMask(q, 2, 0), QuadMask(q, 2, 1), QuadMask(q, 2, 2)}}
inline constexpr ShuffleMask kQuad[4][3][3] = {IMAGING_QUAD_MASKS(0), IMAGING_QUAD_MASKS(1),
                                               IMAGING_QUAD_MASKS(2), IMAGING_QUAD_MASKS(3)};
#undef IMAGING_QUAD_MASKS

// Quarters 0 and 3 lie in one input vector, 1 and 2 straddle two.
inline __m128i Quad0(const __m128i* in, int c) { return _mm_shuffle_epi8(in[0], Mask(kQuad[0][c][0])); }
inline __m128i Quad1(const __m128i* in, int c) {
    return _mm_or_si128(_mm_shuffle_epi8(in[0], Mask(kQuad[1][c][0])), _mm_shuffle_epi8(in[1], Mask(kQuad[1][c][1])));
}
inline __m128i Quad2(const __m128i* in, int c) {
    return _mm_or_si128(_mm_shuffle_epi8(in[1], Mask(kQuad[2][c][1])), _mm_shuffle_epi8(in[2], Mask(kQuad[2][c][2])));
}
inline __m128i Quad3(const __m128i* in, int c) { return _mm_shuffle_epi8(in[2], Mask(kQuad[3][c][2])); }

#if defined(__AVX__)
struct MatrixWeights {
    __m256 w[12];  // m[k] in every lane
};
inline MatrixWeights Broadcast(const float* m) {
    MatrixWeights r;
    for (int k = 0; k < 12; ++k) r.w[k] = _mm256_set1_ps(m[k]);
    return r;
}

inline __m256 Float8(__m128i lo, __m128i hi) {
    return _mm256_cvtepi32_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1));
}

// Eight pixels of output channel i as eight signed 16-bit values.
inline __m128i Channel8(const MatrixWeights& m, int i, __m256 c0, __m256 c1, __m256 c2) {
    const __m256* w = m.w + 4 * i;
    const __m256 v = _mm256_add_ps(_mm256_add_ps(w[3], _mm256_mul_ps(w[0], c0)),
                                   _mm256_add_ps(_mm256_mul_ps(w[2], c2), _mm256_mul_ps(w[1], c1)));
    const __m256i r = _mm256_cvtps_epi32(_mm256_min_ps(v, _mm256_set1_ps(255.0f)));
    return _mm_packs_epi32(_mm256_castsi256_si128(r), _mm256_extractf128_si256(r, 1));
}

inline void Matrix16(uint8_t* p, const MatrixWeights& m) {
    const __m128i in[3] = {LoadU(p), LoadU(p + 16), LoadU(p + 32)};
    const __m256 a0 = Float8(Quad0(in, 0), Quad1(in, 0)), a1 = Float8(Quad0(in, 1), Quad1(in, 1)),
                 a2 = Float8(Quad0(in, 2), Quad1(in, 2));
    const __m256 b0 = Float8(Quad2(in, 0), Quad3(in, 0)), b1 = Float8(Quad2(in, 1), Quad3(in, 1)),
                 b2 = Float8(Quad2(in, 2), Quad3(in, 2));
    StoreRgb16(p, _mm_packus_epi16(Channel8(m, 0, a0, a1, a2), Channel8(m, 0, b0, b1, b2)),
               _mm_packus_epi16(Channel8(m, 1, a0, a1, a2), Channel8(m, 1, b0, b1, b2)),
               _mm_packus_epi16(Channel8(m, 2, a0, a1, a2), Channel8(m, 2, b0, b1, b2)));
}
#else
struct MatrixWeights {
    __m128 w[12];  // m[k] in every lane
};
inline MatrixWeights Broadcast(const float* m) {
    MatrixWeights r;
    for (int k = 0; k < 12; ++k) r.w[k] = _mm_set1_ps(m[k]);
    return r;
}

// Four pixels of output channel i as four 32-bit integers.
inline __m128i Channel4(const MatrixWeights& m, int i, __m128 c0, __m128 c1, __m128 c2) {
    const __m128* w = m.w + 4 * i;
    const __m128 v = _mm_add_ps(_mm_add_ps(w[3], _mm_mul_ps(w[0], c0)), _mm_add_ps(_mm_mul_ps(w[2], c2), _mm_mul_ps(w[1], c1)));
    return _mm_cvtps_epi32(_mm_min_ps(v, _mm_set1_ps(255.0f)));
}

// Four pixels (one quarter of a step) of all three output channels.
inline void Quarter(const MatrixWeights& m, __m128i l0, __m128i l1, __m128i l2, __m128i* r) {
    const __m128 c0 = _mm_cvtepi32_ps(l0), c1 = _mm_cvtepi32_ps(l1), c2 = _mm_cvtepi32_ps(l2);
    for (int i = 0; i < 3; ++i) r[i] = Channel4(m, i, c0, c1, c2);
}

inline void Matrix16(uint8_t* p, const MatrixWeights& m) {
    const __m128i in[3] = {LoadU(p), LoadU(p + 16), LoadU(p + 32)};
    __m128i q0[3], q1[3], q2[3], q3[3];
    Quarter(m, Quad0(in, 0), Quad0(in, 1), Quad0(in, 2), q0);
    Quarter(m, Quad1(in, 0), Quad1(in, 1), Quad1(in, 2), q1);
    Quarter(m, Quad2(in, 0), Quad2(in, 1), Quad2(in, 2), q2);
    Quarter(m, Quad3(in, 0), Quad3(in, 1), Quad3(in, 2), q3);
    __m128i out[3];
    for (int i = 0; i < 3; ++i) {
        out[i] = _mm_packus_epi16(_mm_packs_epi32(q0[i], q1[i]), _mm_packs_epi32(q2[i], q3[i]));
    }
    StoreRgb16(p, out[0], out[1], out[2]);
}
#endif
#endif

void MatrixRow(uint8_t* p, int32_t width, const float* m, const MatrixColumns& columns) {
    int32_t x = 0;
#if defined(__SSSE3__)
    if (width >= 16) {
        const MatrixWeights weights = Broadcast(m);
        for (; x + 16 <= width; x += 16) {
            Matrix16(p + ptrdiff_t{3} * x, weights);
        }
    }
#else
    (void)m;
#endif
    // In place, so the tail cannot overlap a step already done.
    for (; x < width; ++x) {
        MatrixPixel(p + ptrdiff_t{3} * x, columns);
    }
}

// Each table also as four tables of 32-bit words holding the entry already
// shifted to byte k, so four looked-up bytes join with three ORs.
struct WordTables {
    uint32_t word[4][256];
};
constexpr WordTables Spread(const uint8_t (&table)[256]) {
    WordTables t{};
    for (int k = 0; k < 4; ++k) {
        for (int v = 0; v < 256; ++v) t.word[k][v] = uint32_t{table[v]} << (8 * k);
    }
    return t;
}
alignas(64) constexpr WordTables kGammaForwardWords = Spread(kGammaForwardTable);
alignas(64) constexpr WordTables kGammaInverseWords = Spread(kGammaInverseTable);

inline uint32_t Lookup4(uint32_t v, const WordTables& t) {
    return t.word[0][v & 0xFF] | t.word[1][(v >> 8) & 0xFF] | t.word[2][(v >> 16) & 0xFF] | t.word[3][v >> 24];
}

// A byte lookup has no vector form short of a gather: two words a step.
void LookupRow(uint8_t* p, ptrdiff_t bytes, const WordTables& words, const uint8_t* table) {
    ptrdiff_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint32_t a, b;
        std::memcpy(&a, p + i, 4);
        std::memcpy(&b, p + i + 4, 4);
        a = Lookup4(a, words);
        b = Lookup4(b, words);
        std::memcpy(p + i, &a, 4);
        std::memcpy(p + i + 4, &b, 4);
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
        LookupRow(srcDst, 3 * static_cast<ptrdiff_t>(size.width), kGammaForwardWords, kGammaForwardTable);
    }
}

void ApplyGammaInverseRows(uint8_t* srcDst, int32_t step, ImageSize size) {
    for (int32_t y = 0; y < size.height; ++y, srcDst += step) {
        LookupRow(srcDst, 3 * static_cast<ptrdiff_t>(size.width), kGammaInverseWords, kGammaInverseTable);
    }
}

}  // namespace IMAGING_BUILD
