// Channel-layout and bit-depth conversions of one processor build. Each row
// loop converts whole vectors and hands the rest to one per-pixel tail.
#include "src/internal/build.h"

#include "kernels/layout.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace IMAGING_BUILD {
namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

inline __m128i Load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store16(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Two 16-byte results stored as 32 bytes: one store in build D.
inline void Store32(void* p, __m128i lo, __m128i hi) {
#if defined(__AVX__)
    _mm256_storeu_si256(static_cast<__m256i*>(p), _mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1));
#else
    Store16(p, lo);
    Store16(static_cast<std::uint8_t*>(p) + 16, hi);
#endif
}

// Pixels to convert one by one before the destination reaches a 16-byte
// boundary (0 when it never does at this pixel size), at most n.
inline std::size_t HeadPixels(const void* dst, std::size_t bpp, std::size_t n) {
    const std::size_t mis = reinterpret_cast<std::uintptr_t>(dst) & 15;
    std::size_t k = 0;
    if (mis != 0) {
        for (k = 1; k < 16 && ((mis + k * bpp) & 15) != 0; ++k) {
        }
        if (k == 16) k = 0;
    }
    return k < n ? k : n;
}

// Asks for the next source row while this one is converted: the processor
// fetches ahead along a row but not from one row to the one before it, which
// is the order of a flipped image (a negative step).
inline void PrefetchRow(const u8* row, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; i += 64) _mm_prefetch(reinterpret_cast<const char*>(row + i), _MM_HINT_T0);
}

template <typename F>
inline void ForRows(int rows, F&& f) {
    for (int y = 0; y < rows; ++y) f(static_cast<std::ptrdiff_t>(y));
}

// --- grey to 3-byte pixels -------------------------------------------------

void GrayToRgbRow(const u8* s, u8* d, std::size_t n) {
    std::size_t x = 0;
#if defined(__SSSE3__)
    for (std::size_t h = HeadPixels(d, 3, n); x < h; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
    const __m128i m0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i m1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i m2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    for (; x + 16 <= n; x += 16) {
        const __m128i g = Load16(s + x);
        Store32(d + 3 * x, _mm_shuffle_epi8(g, m0), _mm_shuffle_epi8(g, m1));
        Store16(d + 3 * x + 32, _mm_shuffle_epi8(g, m2));
    }
#else
    // Without pshufb: eight pixels as 24 bytes built in three 64-bit words.
    for (; x + 8 <= n; x += 8) {
        std::uint64_t g;
        std::memcpy(&g, s + x, 8);
        const std::uint64_t t0 = (g & 0xFF) * 0x010101u, t1 = (g >> 8 & 0xFF) * 0x010101u;
        const std::uint64_t t2 = (g >> 16 & 0xFF) * 0x010101u, t3 = (g >> 24 & 0xFF) * 0x010101u;
        const std::uint64_t t4 = (g >> 32 & 0xFF) * 0x010101u, t5 = (g >> 40 & 0xFF) * 0x010101u;
        const std::uint64_t t6 = (g >> 48 & 0xFF) * 0x010101u, t7 = (g >> 56) * 0x010101u;
        const std::uint64_t w0 = t0 | t1 << 24 | t2 << 48;
        const std::uint64_t w1 = t2 >> 16 | t3 << 8 | t4 << 32 | t5 << 56;
        const std::uint64_t w2 = t5 >> 8 | t6 << 16 | t7 << 40;
        std::memcpy(d + 3 * x, &w0, 8);
        std::memcpy(d + 3 * x + 8, &w1, 8);
        std::memcpy(d + 3 * x + 16, &w2, 8);
    }
#endif
    for (; x < n; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
}

// --- grey to 4-byte pixels (all four bytes the grey value) -----------------

void GrayToRgbxRow(const u8* s, u8* d, std::size_t n) {
    std::size_t x = 0;
    for (std::size_t h = HeadPixels(d, 4, n); x < h; ++x) std::memset(d + 4 * x, s[x], 4);
    for (; x + 16 <= n; x += 16) {
        const __m128i g = Load16(s + x);
        const __m128i lo = _mm_unpacklo_epi8(g, g);
        const __m128i hi = _mm_unpackhi_epi8(g, g);
        Store32(d + 4 * x, _mm_unpacklo_epi16(lo, lo), _mm_unpackhi_epi16(lo, lo));
        Store32(d + 4 * x + 32, _mm_unpacklo_epi16(hi, hi), _mm_unpackhi_epi16(hi, hi));
    }
    for (; x < n; ++x) std::memset(d + 4 * x, s[x], 4);
}

// --- 3-byte to 4-byte pixels, the destination's fourth byte kept ----------

#if defined(__SSSE3__)
// 32 destination bytes receive lo and hi (whose every fourth byte is 0)
// except for every fourth byte, which keeps what it held.
inline void MergeKeepingByte3(u8* q, __m128i lo, __m128i hi) {
#if defined(__AVX__)
    const __m256 keep = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    const __m256 fresh = _mm256_castsi256_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1));
    const __m256 old = _mm256_loadu_ps(reinterpret_cast<const float*>(q));
    _mm256_storeu_ps(reinterpret_cast<float*>(q), _mm256_or_ps(_mm256_and_ps(old, keep), fresh));
#else
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    Store16(q, _mm_or_si128(_mm_and_si128(Load16(q), keep), lo));
    Store16(q + 16, _mm_or_si128(_mm_and_si128(Load16(q + 16), keep), hi));
#endif
}
#endif

void RgbToRgbxRow(const u8* s, u8* d, std::size_t n) {
    std::size_t x = 0;
#if defined(__SSSE3__)
    for (std::size_t h = HeadPixels(d, 4, n); x < h; ++x) std::memcpy(d + 4 * x, s + 3 * x, 3);
    // Loads at pixels 0, 4, 8 and (shifted by 4 bytes) 10 + 2/3: sixteen
    // pixels exactly, so nothing past them is read.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const __m128i spreadHigh = _mm_setr_epi8(4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15, -128);
    for (; x + 16 <= n; x += 16) {
        const u8* p = s + 3 * x;
        u8* q = d + 4 * x;
        const __m128i p0 = _mm_shuffle_epi8(Load16(p), spread);
        const __m128i p1 = _mm_shuffle_epi8(Load16(p + 12), spread);
        const __m128i p2 = _mm_shuffle_epi8(Load16(p + 24), spread);
        const __m128i p3 = _mm_shuffle_epi8(Load16(p + 32), spreadHigh);
        MergeKeepingByte3(q, p0, p1);
        MergeKeepingByte3(q + 32, p2, p3);
    }
#endif
    for (; x < n; ++x) std::memcpy(d + 4 * x, s + 3 * x, 3);
}

// --- first byte of 3-byte pixels -------------------------------------------

void FirstChannelRow(const u8* s, u8* d, std::size_t n) {
    std::size_t x = 0;
#if defined(__SSSE3__)
    for (std::size_t h = HeadPixels(d, 1, n); x < h; ++x) d[x] = s[3 * x];
    const __m128i m0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128);
    const __m128i m1 = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, 2, 5, 8, 11, 14, -128, -128, -128, -128, -128);
    const __m128i m2 = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 1, 4, 7, 10, 13);
    for (; x + 16 <= n; x += 16) {
        const u8* p = s + 3 * x;
        const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(Load16(p), m0), _mm_shuffle_epi8(Load16(p + 16), m1)),
                                       _mm_shuffle_epi8(Load16(p + 32), m2));
        Store16(d + x, v);
    }
#endif
    for (; x < n; ++x) d[x] = s[3 * x];
}

// --- 16 to 8 bits with saturation ------------------------------------------

// 16-bit samples are read and written through memcpy: a row may start at an
// odd address.
inline u16 Sample16(const u8* s, std::size_t x) {
    u16 v;
    std::memcpy(&v, s + 2 * x, 2);
    return v;
}
inline void PutSample16(u8* d, std::size_t x, u16 v) { std::memcpy(d + 2 * x, &v, 2); }
inline u8 Saturate8(u16 v) { return v > 255 ? 255 : static_cast<u8>(v); }

void Gray16To8Row(const u8* s, u8* d, std::size_t n) {
    std::size_t x = 0;
    // Head up to the source's 16-byte boundary (an odd source never gets there).
    if ((reinterpret_cast<std::uintptr_t>(s) & 1) == 0)
        for (; x < n && (reinterpret_cast<std::uintptr_t>(s + 2 * x) & 15) != 0; ++x) d[x] = Saturate8(Sample16(s, x));
    // Clamping the high byte to 0x7F keeps every sample of 256 and more above
    // 255 as a signed value, so the signed-to-unsigned pack saturates it.
    const __m128i highMax = _mm_set1_epi16(0x7FFF);
    for (; x + 32 <= n; x += 32) {
        const __m128i a = _mm_min_epu8(Load16(s + 2 * x), highMax);
        const __m128i b = _mm_min_epu8(Load16(s + 2 * x + 16), highMax);
        const __m128i c = _mm_min_epu8(Load16(s + 2 * x + 32), highMax);
        const __m128i e = _mm_min_epu8(Load16(s + 2 * x + 48), highMax);
        Store32(d + x, _mm_packus_epi16(a, b), _mm_packus_epi16(c, e));
    }
    for (; x < n; ++x) d[x] = Saturate8(Sample16(s, x));
}

// --- 8 to 16 bits -----------------------------------------------------------

void Gray8To16Row(const u8* s, u8* d, std::size_t n, bool stream) {
    std::size_t x = 0;
    const bool evenDst = (reinterpret_cast<std::uintptr_t>(d) & 1) == 0;
    if (evenDst)
        for (; x < n && (reinterpret_cast<std::uintptr_t>(d + 2 * x) & 15) != 0; ++x) PutSample16(d, x, s[x]);
    const __m128i zero = _mm_setzero_si128();
    if (stream && evenDst) {
        for (; x + 32 <= n; x += 32) {
            const __m128i a = Load16(s + x), b = Load16(s + x + 16);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 2 * x), _mm_unpacklo_epi8(a, zero));
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 2 * x + 16), _mm_unpackhi_epi8(a, zero));
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 2 * x + 32), _mm_unpacklo_epi8(b, zero));
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 2 * x + 48), _mm_unpackhi_epi8(b, zero));
        }
    } else {
        for (; x + 32 <= n; x += 32) {
            const __m128i a = Load16(s + x), b = Load16(s + x + 16);
            Store32(d + 2 * x, _mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero));
            Store32(d + 2 * x + 32, _mm_unpacklo_epi8(b, zero), _mm_unpackhi_epi8(b, zero));
        }
    }
    for (; x < n; ++x) PutSample16(d, x, s[x]);
    if (stream) _mm_sfence();
}

inline const u8* SrcRow(const void* base, int step, std::ptrdiff_t y) {
    return static_cast<const u8*>(base) + y * step;
}
inline u8* DstRow(void* base, int step, std::ptrdiff_t y) { return static_cast<u8*>(base) + y * step; }

// Rows back to back in source and destination are converted as one row.
struct Shape {
    std::size_t n;
    int rows;
};
inline Shape FuseIf(bool fuse, int width, int height) {
    if (fuse) return {static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 1};
    return {static_cast<std::size_t>(width), height};
}

inline std::int64_t Wide(std::int32_t v) { return v; }

#if defined(__SSSE3__)
constexpr bool kFuseLayouts = true;
#else
constexpr bool kFuseLayouts = false;
#endif

}  // namespace

LibStatus ConvertGrayToRgb8(const u8* src, int32_t srcStep, u8* dst, int32_t dstStep, ImageSize size) {
    const int width = size.width;
    const Shape sh = FuseIf(kFuseLayouts && Wide(srcStep) == Wide(width) && Wide(dstStep) == 3 * Wide(width), width, size.height);
    ForRows(sh.rows, [&](std::ptrdiff_t y) {
        if (y + 1 < sh.rows) PrefetchRow(SrcRow(src, srcStep, y + 1), sh.n);
        GrayToRgbRow(SrcRow(src, srcStep, y), DstRow(dst, dstStep, y), sh.n);
    });
    return StatusOk;
}

LibStatus ConvertGrayToRgbx8(const u8* src, int32_t srcStep, u8* dst, int32_t dstStep, ImageSize size) {
    ForRows(size.height, [&](std::ptrdiff_t y) {
        if (y + 1 < size.height) PrefetchRow(SrcRow(src, srcStep, y + 1), static_cast<std::size_t>(size.width));
        GrayToRgbxRow(SrcRow(src, srcStep, y), DstRow(dst, dstStep, y), static_cast<std::size_t>(size.width));
    });
    return StatusOk;
}

LibStatus ConvertRgbToRgbx8(const u8* src, int32_t srcStep, u8* dst, int32_t dstStep, ImageSize size) {
    const int width = size.width;
    const Shape sh = FuseIf(kFuseLayouts && Wide(srcStep) == 3 * Wide(width) && Wide(dstStep) == 4 * Wide(width), width, size.height);
    ForRows(sh.rows, [&](std::ptrdiff_t y) { RgbToRgbxRow(SrcRow(src, srcStep, y), DstRow(dst, dstStep, y), sh.n); });
    return StatusOk;
}

LibStatus ExtractFirstChannelRgb8(const u8* src, int32_t srcStep, u8* dst, int32_t dstStep, ImageSize size) {
    const int width = size.width;
    const Shape sh = FuseIf(kFuseLayouts && Wide(srcStep) == 3 * Wide(width) && dstStep == width, width, size.height);
    ForRows(sh.rows, [&](std::ptrdiff_t y) { FirstChannelRow(SrcRow(src, srcStep, y), DstRow(dst, dstStep, y), sh.n); });
    return StatusOk;
}

LibStatus ConvertGray16To8(const std::uint16_t* src, int32_t srcStep, u8* dst, int32_t dstStep, ImageSize size) {
    const int width = size.width;
    const Shape sh = FuseIf(dstStep == width && Wide(srcStep) == 2 * Wide(dstStep), width, size.height);
    ForRows(sh.rows, [&](std::ptrdiff_t y) { Gray16To8Row(SrcRow(src, srcStep, y), DstRow(dst, dstStep, y), sh.n); });
    return StatusOk;
}

bool Gray8To16Streams(int32_t width, int32_t height) {
    // 3 bytes of traffic a pixel: one read, two written.
    const std::uint64_t traffic = 3 * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (traffic <= 524288u) return false;
    std::int32_t largest = 0;
    return QueryLargestCacheSize(&largest) == StatusOk && traffic >= static_cast<std::uint64_t>(largest);
}

LibStatus ConvertGray8To16(const u8* src, int32_t srcStep, std::uint16_t* dst, int32_t dstStep, ImageSize size) {
    const int width = size.width;
    const bool stream = Gray8To16Streams(width, size.height);
    const Shape sh = FuseIf(srcStep == width && Wide(dstStep) == 2 * Wide(srcStep), width, size.height);
    ForRows(sh.rows, [&](std::ptrdiff_t y) {
        Gray8To16Row(SrcRow(src, srcStep, y), DstRow(dst, dstStep, y), sh.n, stream);
    });
    return StatusOk;
}

}  // namespace IMAGING_BUILD
