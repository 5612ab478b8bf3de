// In-place mirror of 1-byte and 3-byte pixel images, one processor build.
// The arguments have been checked by the entry; the kernels only move bytes.
#include "src/internal/build.h"

#include "kernels/mirror.h"
#include "kernels/mirror_walk.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace IMAGING_BUILD {
namespace {

using u8 = std::uint8_t;

// Rows start at any byte offset, so every 16-byte access here is unaligned.
inline __m128i Load16(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(u8* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Byte order of 16 bytes reversed.
inline __m128i Reverse16(__m128i v) {
#if defined(__SSSE3__)
    return _mm_shuffle_epi8(v, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
#else
    // Without SSSE3 the reversal takes three steps: reverse the four 32-bit words, swap the two
    // 16-bit halves inside each word, then swap the two bytes inside each 16-bit lane.
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
#endif
}

inline void SwapByte(u8* a, u8* b) {
    const u8 t = *a;
    *a = *b;
    *b = t;
}

// Goes through a temporary, so it needs only that the two 3-byte pixels do not partly overlap.
inline void Swap3(u8* a, u8* b) {
    u8 t[3];
    std::memcpy(t, a, 3);
    std::memcpy(a, b, 3);
    std::memcpy(b, t, 3);
}

#if defined(__SSSE3__)
// Sixteen 3-byte pixels (48 bytes in three registers) in reverse pixel order.
// Output byte j takes input byte 3 x (15 - j / 3) + j % 3; output register k
// gathers from input register s through the pshufb mask kRev48.m[k][s]
// (output 0 draws on inputs 2 and 1, output 1 on all three, output 2 on 1
// and 0).
struct Rev48Masks {
    // Each of the nine masks is 16 bytes and the array is 16-byte aligned, so every m[k][s] can be
    // loaded with an aligned load.
    alignas(16) std::int8_t m[3][3][16];
};
constexpr Rev48Masks MakeRev48Masks() {
    Rev48Masks r{};
    for (int k = 0; k < 3; ++k)
        for (int s = 0; s < 3; ++s)
            for (int b = 0; b < 16; ++b) {
                const int j = 16 * k + b;
                // Example: output byte 0 (k = 0, b = 0) takes input byte 3 x 15 + 0 = 45, which is
                // lane 13 of register 2; output byte 15 takes byte 3 x 10 + 0 = 30, lane 14 of
                // register 1.
                const int from = 3 * (15 - j / 3) + j % 3;
                // A lane the source register s does not supply gets -128. Its high bit makes
                // pshufb write zero there, so the gathers from different registers can simply be
                // ORed.
                r.m[k][s][b] = static_cast<std::int8_t>(from / 16 == s ? from % 16 : -128);
            }
    return r;
}
// The masks are built at compile time, so no table setup runs at start-up.
constexpr Rev48Masks kRev48 = MakeRev48Masks();

inline __m128i Gather(const __m128i in[3], int k, int s) {
    return _mm_shuffle_epi8(in[s], _mm_load_si128(reinterpret_cast<const __m128i*>(kRev48.m[k][s])));
}

inline void Reverse48(const __m128i in[3], __m128i out[3]) {
    // Gathers that would draw nothing from a register are left out: output 0 never uses input 0,
    // and output 2 never uses input 2.
    out[0] = _mm_or_si128(Gather(in, 0, 2), Gather(in, 0, 1));
    out[1] = _mm_or_si128(_mm_or_si128(Gather(in, 1, 0), Gather(in, 1, 1)), Gather(in, 1, 2));
    out[2] = _mm_or_si128(Gather(in, 2, 1), Gather(in, 2, 0));
}

inline void Load48(const u8* p, __m128i v[3]) {
    v[0] = Load16(p);
    v[1] = Load16(p + 16);
    v[2] = Load16(p + 32);
}
inline void Store48(u8* p, const __m128i v[3]) {
    Store16(p, v[0]);
    Store16(p + 16, v[1]);
    Store16(p + 32, v[2]);
}
#endif

// Reverse n 1-byte pixels in place: 16-byte pairs from both ends, then bytes.
void ReverseGray(u8* row, std::size_t n) {
    u8* l = row;
    u8* r = row + n;
    // With at least 32 bytes between the ends, the two 16-byte blocks cannot overlap. Both are
    // loaded before either is stored.
    while (r - l >= 32) {
        const __m128i a = Load16(l);
        const __m128i b = Load16(r - 16);
        Store16(l, Reverse16(b));
        Store16(r - 16, Reverse16(a));
        l += 16;
        r -= 16;
    }
    // Fewer than 32 bytes remain here. When the count is odd, the middle byte stays where it is.
    for (; r - l > 1; ++l, --r) SwapByte(l, r - 1);
}

// Reverse w 3-byte pixels in place.
void ReverseRgb(u8* row, std::size_t w) {
    u8* l = row;
    u8* r = row + 3 * w;
#if defined(__SSSE3__)
    // 96 bytes are two separate 48-byte groups of 16 pixels, one at each end.
    while (r - l >= 96) {
        __m128i a[3], b[3], ra[3], rb[3];
        Load48(l, a);
        Load48(r - 48, b);
        Reverse48(a, ra);
        Reverse48(b, rb);
        Store48(l, rb);
        Store48(r - 48, ra);
        l += 48;
        r -= 48;
    }
#endif
    // Pixel swaps go on while at least two pixels remain. With an odd width the middle pixel
    // stays.
    for (; r - l >= 6; l += 3, r -= 3) Swap3(l, r - 3);
}

// Exchange n bytes of two rows.
void SwapRows(u8* a, u8* b, std::size_t n) {
    std::size_t i = 0;
#if defined(__AVX__)
    // The row is taken in 64-byte chunks, then 16-byte, 8-byte and single-byte steps, so any
    // length n is covered. Each chunk is loaded from both rows before anything is stored.
    for (; i + 64 <= n; i += 64) {
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 32));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + i), b0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + i + 32), b1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i), a0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i + 32), a1);
    }
#else
    for (; i + 64 <= n; i += 64) {
        const __m128i a0 = Load16(a + i), a1 = Load16(a + i + 16), a2 = Load16(a + i + 32), a3 = Load16(a + i + 48);
        const __m128i b0 = Load16(b + i), b1 = Load16(b + i + 16), b2 = Load16(b + i + 32), b3 = Load16(b + i + 48);
        Store16(a + i, b0);
        Store16(a + i + 16, b1);
        Store16(a + i + 32, b2);
        Store16(a + i + 48, b3);
        Store16(b + i, a0);
        Store16(b + i + 16, a1);
        Store16(b + i + 32, a2);
        Store16(b + i + 48, a3);
    }
#endif
    for (; i + 16 <= n; i += 16) {
        const __m128i x = Load16(a + i), y = Load16(b + i);
        Store16(a + i, y);
        Store16(b + i, x);
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        std::memcpy(a + i, &y, 8);
        std::memcpy(b + i, &x, 8);
    }
    for (; i < n; ++i) SwapByte(a + i, b + i);
}

// Row a receives row b reversed and row b receives row a reversed (n bytes,
// 1-byte pixels). The two rows are distinct here.
void CrossReverseGray(u8* a, u8* b, std::size_t n) {
    std::size_t i = 0;
    // Block i of a pairs with the mirrored block of b. For example, with n = 20, a[0..15] gets
    // b[4..19] reversed and the reverse is also done. The loop at 745 then swaps a[16..19] with
    // b[3..0].
    for (; i + 16 <= n; i += 16) {
        const __m128i x = Load16(a + i);
        const __m128i y = Load16(b + n - 16 - i);
        Store16(a + i, Reverse16(y));
        Store16(b + n - 16 - i, Reverse16(x));
    }
    for (; i < n; ++i) SwapByte(a + i, b + n - 1 - i);
}

void CrossReverseRgb(u8* a, u8* b, std::size_t w) {
    const std::size_t n = 3 * w;
    std::size_t i = 0;
#if defined(__SSSE3__)
    // Each step handles 16 pixels from the front of a and 16 from the back of b. The leftover
    // pixels are then swapped one at a time, 3 bytes per step.
    for (; i + 48 <= n; i += 48) {
        __m128i x[3], y[3], rx[3], ry[3];
        Load48(a + i, x);
        Load48(b + n - 48 - i, y);
        Reverse48(x, rx);
        Reverse48(y, ry);
        Store48(a + i, ry);
        Store48(b + n - 48 - i, rx);
    }
#endif
    for (; i < n; i += 3) Swap3(a + i, b + n - 3 - i);
}

template <int Bpp>
void MirrorImage(u8* image, int step, int width, int height, int axis) {
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t rowBytes = w * Bpp;
    // The three lambdas are the row operations WalkMirrorRows receives: reverse one row in place,
    // swap two rows, and reverse while swapping two rows. Row lengths are fixed here from width
    // and Bpp.
    auto reverse = [&](u8* row) {
        if constexpr (Bpp == 1)
            ReverseGray(row, w);
        else
            ReverseRgb(row, w);
    };
    auto crossReverse = [&](u8* a, u8* b) {
        if constexpr (Bpp == 1)
            CrossReverseGray(a, b, rowBytes);
        else
            CrossReverseRgb(a, b, w);
    };
    WalkMirrorRows(image, step, height, axis, reverse, [&](u8* a, u8* b) { SwapRows(a, b, rowBytes); }, crossReverse);
}

}  // namespace

// The kernel has no failure path, so it always returns StatusOk.
LibStatus MirrorGray8(uint8_t* srcDst, int32_t step, ImageSize size, MirrorAxis axis) {
    MirrorImage<1>(srcDst, step, size.width, size.height, axis);
    return StatusOk;
}

LibStatus MirrorRgb8(uint8_t* srcDst, int32_t step, ImageSize size, MirrorAxis axis) {
    MirrorImage<3>(srcDst, step, size.width, size.height, axis);
    return StatusOk;
}

}  // namespace IMAGING_BUILD
