// Piecewise-linear 8-bit lookup table of one processor build: the table is
// built from control points in double precision, then applied row by row.
#include "src/internal/build.h"

#include "kernels/lut_linear.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace IMAGING_BUILD {
namespace {

using u8 = std::uint8_t;

// One table entry: k x slope + offset, truncated toward zero and clamped to
// 0..255. Clamping before the truncation gives the same value for every real
// input and keeps far-out values (slopes of millions) from overflowing the
// integer conversion.
inline u8 EntryValue(int k, double slope, double offset) {
    double v = static_cast<double>(k) * slope + offset;
    v = v < 0.0 ? 0.0 : v;
    v = v > 255.0 ? 255.0 : v;
    return static_cast<u8>(static_cast<int>(v));
}

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

#if defined(__AVX__)
// Sixteen entries from k: four packed-double groups of four.
inline void EntryBlock16(u8* out, int k, double slope, double offset) {
    const __m256d vs = _mm256_set1_pd(slope), vo = _mm256_set1_pd(offset);
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
    __m128i q[4];
    for (int g = 0; g < 4; ++g) {
        const __m256d idx = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(k + 4 * g), _mm_setr_epi32(0, 1, 2, 3)));
        __m256d v = _mm256_add_pd(_mm256_mul_pd(idx, vs), vo);
        v = _mm256_min_pd(_mm256_max_pd(v, zero), top);
        q[g] = _mm256_cvttpd_epi32(v);
    }
    const __m128i w = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
    _mm_store_si128(reinterpret_cast<__m128i*>(out), w);
}
#else
// Sixteen entries from k: eight packed-double pairs.
inline void EntryBlock16(u8* out, int k, double slope, double offset) {
    const __m128d vs = _mm_set1_pd(slope), vo = _mm_set1_pd(offset);
    const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(255.0);
    __m128i q[4];
    for (int g = 0; g < 4; ++g) {
        const __m128i idx = _mm_add_epi32(_mm_set1_epi32(k + 4 * g), _mm_setr_epi32(0, 1, 2, 3));
        __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(idx), vs), vo);
        __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(idx, 8)), vs), vo);
        lo = _mm_min_pd(_mm_max_pd(lo, zero), top);
        hi = _mm_min_pd(_mm_max_pd(hi, zero), top);
        q[g] = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
    }
    const __m128i w = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
    _mm_store_si128(reinterpret_cast<__m128i*>(out), w);
}
#endif

// Entries lo .. hi-1 of a 16-byte aligned table.
void FillSegment(u8* table, int lo, int hi, double slope, double offset) {
    int k = lo;
#if !defined(__SSSE3__) || defined(__SSE4_1__)
    // Builds A, C and D: whole 16-entry blocks from the first 16-byte boundary.
    const int boundary = (lo + 15) & ~15;
    if (hi - boundary >= 16) {
        for (; k < boundary; ++k) table[k] = EntryValue(k, slope, offset);
        for (; k + 16 <= hi; k += 16) EntryBlock16(table + k, k, slope, offset);
    }
#endif
    for (; k < hi; ++k) table[k] = EntryValue(k, slope, offset);
}

void BuildLinearTable(u8* table, const std::int32_t* values, const std::int32_t* levels, int count) {
    const int first = levels[0];
    for (int k = 0; k < first && k < 256; ++k) table[k] = static_cast<u8>(k);
    for (int i = 0; i + 1 < count; ++i) {
        if (levels[i] >= levels[i + 1]) continue;
        const int lo = Clamp(levels[i], 0, 255);
        const int hi = Clamp(levels[i + 1], 0, 256);
        if (hi - lo == 1) {
            table[lo] = static_cast<u8>(Clamp(values[i], 0, 255));
        } else if (lo < hi) {
            // Differences in 64 bits: extreme control points must not wrap.
            const double dv = static_cast<double>(static_cast<std::int64_t>(values[i + 1]) - values[i]);
            const double dl = static_cast<double>(static_cast<std::int64_t>(levels[i + 1]) - levels[i]);
            const double slope = dv / dl;
            const double offset = static_cast<double>(values[i]) + 0.5 - static_cast<double>(levels[i]) * slope;
            FillSegment(table, lo, hi, slope, offset);
        }
    }
    const int last = levels[count - 1];
    if (last <= 255)
        for (int k = last < 0 ? 0 : last; k < 256; ++k) table[k] = static_cast<u8>(k);
}

// Eight table reads make one 8-byte store, then four, then single pixels.
void ApplyRow(const u8* table, const u8* s, u8* d, std::size_t n) {
    std::size_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const std::uint64_t v = std::uint64_t{table[s[x]]} | std::uint64_t{table[s[x + 1]]} << 8 |
                                std::uint64_t{table[s[x + 2]]} << 16 | std::uint64_t{table[s[x + 3]]} << 24 |
                                std::uint64_t{table[s[x + 4]]} << 32 | std::uint64_t{table[s[x + 5]]} << 40 |
                                std::uint64_t{table[s[x + 6]]} << 48 | std::uint64_t{table[s[x + 7]]} << 56;
        std::memcpy(d + x, &v, 8);
    }
    if (x + 4 <= n) {
        const std::uint32_t v = std::uint32_t{table[s[x]]} | std::uint32_t{table[s[x + 1]]} << 8 |
                                std::uint32_t{table[s[x + 2]]} << 16 | std::uint32_t{table[s[x + 3]]} << 24;
        std::memcpy(d + x, &v, 4);
        x += 4;
    }
    for (; x < n; ++x) d[x] = table[s[x]];
}

}  // namespace

// The general builder behind the in-place entry: separate source and
// destination, each checked.
LibStatus LutLinearGray8(const u8* src, int32_t srcStep, u8* dst, int32_t dstStep, ImageSize size,
                         const int32_t* values, const int32_t* levels, int32_t levelCount) {
    if (src == nullptr || dst == nullptr || values == nullptr || levels == nullptr) return StatusNullPointer;
    if (size.width < 1 || size.height < 1) return StatusBadSize;
    if (srcStep < 1 || dstStep < 1) return StatusBadStep;
    if (levelCount < 2) return StatusTooFewLevels;
    alignas(16) u8 table[256] = {};
    BuildLinearTable(table, values, levels, levelCount);
    for (int y = 0; y < size.height; ++y)
        ApplyRow(table, src + static_cast<std::ptrdiff_t>(y) * srcStep, dst + static_cast<std::ptrdiff_t>(y) * dstStep,
                 static_cast<std::size_t>(size.width));
    return StatusOk;
}

LibStatus LutLinearGray8InPlace(u8* srcDst, int32_t step, ImageSize size, const int32_t* values, const int32_t* levels,
                                int32_t levelCount) {
    return LutLinearGray8(srcDst, step, srcDst, step, size, values, levels, levelCount);
}

}  // namespace IMAGING_BUILD
