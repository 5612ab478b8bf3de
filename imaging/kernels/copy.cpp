// Image copy of one processor build: the row loops, the decision between
// ordinary and non-temporal (cache-bypassing) stores, and, in build A, the two
// row routines of the copy-and-set unit. Compiled once per build; the build is
// told apart by the instruction set the compiler was given.
#include "src/internal/build.h"

#include "kernels/copy.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace IMAGING_BUILD {
namespace {

using u8 = std::uint8_t;

inline bool Aligned(const void* p, std::uintptr_t a) { return (reinterpret_cast<std::uintptr_t>(p) & (a - 1)) == 0; }
inline std::size_t ToBoundary(const void* p, std::uintptr_t a) {
    return (a - (reinterpret_cast<std::uintptr_t>(p) & (a - 1))) & (a - 1);
}
inline __m128i Load16(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(u8* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Stream16(u8* p, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); }

// Short runs and tails: 8, 4, 2 and 1-byte pieces.
inline void CopyPieces(const u8* s, u8* d, std::size_t n) {
    for (; n >= 8; n -= 8, s += 8, d += 8) {
        std::uint64_t v;
        std::memcpy(&v, s, 8);
        std::memcpy(d, &v, 8);
    }
    if (n & 4) {
        std::uint32_t v;
        std::memcpy(&v, s, 4);
        std::memcpy(d, &v, 4);
        s += 4;
        d += 4;
    }
    if (n & 2) {
        std::uint16_t v;
        std::memcpy(&v, s, 2);
        std::memcpy(d, &v, 2);
        s += 2;
        d += 2;
    }
    if (n & 1) *d = *s;
}

// Rows lying back to back in both images are copied as one long row.
struct CopyShape {
    std::size_t row;
    int rows;
};
inline CopyShape Fuse(int srcStep, int dstStep, std::size_t rowBytes, int height) {
    if (srcStep > 0 && static_cast<std::size_t>(srcStep) == rowBytes && dstStep == srcStep)
        return {rowBytes * static_cast<std::size_t>(height), 1};
    return {rowBytes, height};
}


}  // namespace

#if !defined(__SSSE3__)
// ---------------------------------------------------------------------------
// Build A.

void CopyRow(const u8* src, u8* dst, std::uint32_t count, std::int32_t nonTemporal) {
    std::size_t n = count;
    if (n >= 64) {
        // Start the blocks on the destination's 16-byte boundary; the first
        // unaligned 16 bytes cover the skipped head (and are partly re-copied).
        const std::size_t head = ToBoundary(dst, 16);
        if (head != 0) {
            Store16(dst, Load16(src));
            src += head;
            dst += head;
            n -= head;
        }
        for (; n >= 64; n -= 64, src += 64, dst += 64) {
            const __m128i a = Load16(src), b = Load16(src + 16), c = Load16(src + 32), e = Load16(src + 48);
            if (nonTemporal) {
                Stream16(dst, a);
                Stream16(dst + 16, b);
                Stream16(dst + 32, c);
                Stream16(dst + 48, e);
            } else {
                _mm_store_si128(reinterpret_cast<__m128i*>(dst), a);
                _mm_store_si128(reinterpret_cast<__m128i*>(dst + 16), b);
                _mm_store_si128(reinterpret_cast<__m128i*>(dst + 32), c);
                _mm_store_si128(reinterpret_cast<__m128i*>(dst + 48), e);
            }
        }
    }
    CopyPieces(src, dst, n);
    if (nonTemporal) _mm_sfence();
}

void FillRowPattern(const u8* pattern32, u8* dst, std::uint32_t count, std::int32_t nonTemporal) {
    // Byte i of the run receives pattern[i mod 16]; pattern32 holds the pattern
    // twice, so a 16-byte read at offset k (0..15) is the pattern at phase k.
    std::size_t n = count;
    const u8* pat = pattern32;
    if (n >= 64) {
        Store16(dst, Load16(pattern32));
        const std::size_t head = ToBoundary(dst, 16);
        dst += head;
        n -= head;
        pat = pattern32 + head;
        const __m128i p = Load16(pat);
        for (; n >= 64; n -= 64, dst += 64) {
            if (nonTemporal) {
                Stream16(dst, p);
                Stream16(dst + 16, p);
                Stream16(dst + 32, p);
                Stream16(dst + 48, p);
            } else {
                _mm_store_si128(reinterpret_cast<__m128i*>(dst), p);
                _mm_store_si128(reinterpret_cast<__m128i*>(dst + 16), p);
                _mm_store_si128(reinterpret_cast<__m128i*>(dst + 32), p);
                _mm_store_si128(reinterpret_cast<__m128i*>(dst + 48), p);
            }
        }
    }
    for (; n >= 16; n -= 16, dst += 16) Store16(dst, Load16(pat));
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) std::memcpy(dst + i, pat + i, 2);
    if (i < n) dst[i] = pat[i];
    if (nonTemporal) _mm_sfence();
}

bool CopyStreams(std::size_t rowBytes, int height, int srcStep, int dstStep) {
    const CopyShape shape = Fuse(srcStep, dstStep, rowBytes, height);
    return static_cast<std::uint64_t>(shape.row) * static_cast<std::uint64_t>(shape.rows) > 1048576u;
}

void CopyImageBytes(const u8* src, int srcStep, u8* dst, int dstStep, std::size_t rowBytes, int height) {
    const CopyShape shape = Fuse(srcStep, dstStep, rowBytes, height);
    const std::int32_t nonTemporal = CopyStreams(rowBytes, height, srcStep, dstStep) ? 1 : 0;
    for (int y = 0; y < shape.rows; ++y) {
        const u8* s = src + static_cast<std::ptrdiff_t>(y) * srcStep;
        u8* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
        // CopyRow counts in 32 bits; a longer fused run goes in 1 GiB pieces,
        // which keeps the destination's alignment from piece to piece.
        std::size_t n = shape.row;
        constexpr std::size_t kPiece = std::size_t{1} << 30;
        for (; n > kPiece; n -= kPiece, s += kPiece, d += kPiece) CopyRow(s, d, static_cast<std::uint32_t>(kPiece), nonTemporal);
        CopyRow(s, d, static_cast<std::uint32_t>(n), nonTemporal);
    }
}

#elif !defined(__AVX__)
// ---------------------------------------------------------------------------
// Builds B and C.

namespace {

// Ordinary copy with 16-byte stores: an unaligned first block, aligned blocks
// from the destination's next boundary, and an unaligned last block ending at
// the row's end (the overlaps re-copy the same bytes).
void CopyRowForward(const u8* s, u8* d, std::size_t n) {
    if (n < 16) {
        CopyPieces(s, d, n);
        return;
    }
    const __m128i first = Load16(s);
    const __m128i last = Load16(s + n - 16);
    std::size_t i = ToBoundary(d, 16);
    Store16(d, first);
    for (; i + 64 <= n; i += 64) {
        const __m128i a = Load16(s + i), b = Load16(s + i + 16), c = Load16(s + i + 32), e = Load16(s + i + 48);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + i), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
    }
    for (; i + 16 <= n; i += 16) _mm_store_si128(reinterpret_cast<__m128i*>(d + i), Load16(s + i));
    Store16(d + n - 16, last);
}

#if defined(__SSE4_1__)
// Build C: a destination 1..160 bytes above the source within a 4 KiB page
// (or the wrapped equivalent) makes forward loads collide with the stores just
// made; going backward avoids the false dependency.
bool AliasesForward(const u8* s, const u8* d) {
    if (!Aligned(s, 16) || !Aligned(d, 16)) return false;
    const int diff = static_cast<int>(reinterpret_cast<std::uintptr_t>(s) & 4095) -
                     static_cast<int>(reinterpret_cast<std::uintptr_t>(d) & 4095);
    return (diff >= -160 && diff <= -1) || diff >= 3936;
}

void CopyRowBackward(const u8* s, u8* d, std::size_t n) {
    const std::size_t body = n & ~std::size_t{15};
    CopyPieces(s + body, d + body, n - body);
    std::size_t i = body;
    for (; i >= 64; i -= 64) {
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(s + i - 16));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(s + i - 32));
        const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(s + i - 48));
        const __m128i e = _mm_load_si128(reinterpret_cast<const __m128i*>(s + i - 64));
        _mm_store_si128(reinterpret_cast<__m128i*>(d + i - 16), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + i - 32), b);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + i - 48), c);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + i - 64), e);
    }
    for (; i >= 16; i -= 16)
        _mm_store_si128(reinterpret_cast<__m128i*>(d + i - 16), _mm_load_si128(reinterpret_cast<const __m128i*>(s + i - 16)));
}

void CopyRowOrdinary(const u8* s, u8* d, std::size_t n) {
    if (n >= 16 && AliasesForward(s, d))
        CopyRowBackward(s, d, n);
    else
        CopyRowForward(s, d, n);
}

// Build C streaming: align the destination to 16, then stream 256 KiB chunks
// whose source lines are first touched so the loads hit the cache.
void StreamRow(const u8* s, u8* d, std::size_t n) {
    std::size_t head = ToBoundary(d, 16);
    if (head > n) head = n;
    CopyPieces(s, d, head);
    s += head;
    d += head;
    n -= head;
    constexpr std::size_t kChunk = 262144;
    for (; n >= kChunk; n -= kChunk, s += kChunk, d += kChunk) {
        for (std::size_t i = 0; i < kChunk; i += 64) (void)*static_cast<const volatile u8*>(s + i);
        for (std::size_t i = 0; i < kChunk; i += 16) Stream16(d + i, Load16(s + i));
    }
    const std::size_t body = n & ~std::size_t{15};
    for (std::size_t i = body; i >= 64; i -= 64) (void)*static_cast<const volatile u8*>(s + i - 64);
    for (std::size_t i = 0; i < body; i += 16) Stream16(d + i, Load16(s + i));
    CopyPieces(s + body, d + body, n - body);
}

// Builds B and C stream only where the processor names its large cache in
// leaf-2 descriptors (GenuineIntel); elsewhere they keep ordinary stores.
bool StreamDecision(std::size_t row, std::uint64_t total) {
    if (row < 64 || total < 1048576u) return false;
    const std::int64_t cache = imaging::IntelLargeCacheBytes();
    return cache >= 0 && total >= static_cast<std::uint64_t>(cache) / 2;
}

#else
// Build B streaming: single bytes up to the destination's 64-byte boundary,
// then whole lines of non-temporal 16-byte stores.
void CopyRowOrdinary(const u8* s, u8* d, std::size_t n) { CopyRowForward(s, d, n); }

void StreamRow(const u8* s, u8* d, std::size_t n) {
    std::size_t head = ToBoundary(d, 64);
    if (head > n) head = n;
    CopyPieces(s, d, head);
    s += head;
    d += head;
    n -= head;
    for (; n >= 64; n -= 64, s += 64, d += 64) {
        const __m128i a = Load16(s), b = Load16(s + 16), c = Load16(s + 32), e = Load16(s + 48);
        Stream16(d, a);
        Stream16(d + 16, b);
        Stream16(d + 32, c);
        Stream16(d + 48, e);
    }
    CopyPieces(s, d, n);
}

// The cache size as for build C above.
bool StreamDecision(std::size_t row, std::uint64_t total) {
    if (row < 64 || total <= 131072u) return false;
    const std::int64_t cache = imaging::IntelLargeCacheBytes();
    return cache >= 0 && total > static_cast<std::uint64_t>(cache) / 2;
}
#endif

}  // namespace

bool CopyStreams(std::size_t rowBytes, int height, int srcStep, int dstStep) {
    const CopyShape shape = Fuse(srcStep, dstStep, rowBytes, height);
    return StreamDecision(shape.row, static_cast<std::uint64_t>(shape.row) * static_cast<std::uint64_t>(shape.rows));
}

void CopyImageBytes(const u8* src, int srcStep, u8* dst, int dstStep, std::size_t rowBytes, int height) {
    const CopyShape shape = Fuse(srcStep, dstStep, rowBytes, height);
    const bool stream = CopyStreams(rowBytes, height, srcStep, dstStep);
    for (int y = 0; y < shape.rows; ++y) {
        const u8* s = src + static_cast<std::ptrdiff_t>(y) * srcStep;
        u8* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
        if (stream)
            StreamRow(s, d, shape.row);
        else
            CopyRowOrdinary(s, d, shape.row);
    }
    if (stream) _mm_sfence();
}

#else
// ---------------------------------------------------------------------------
// Build D.

namespace {

inline __m256i Load32(const u8* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store32(u8* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Enhanced string moves (leaf 7, ebx bit 9): on such processors a string
// move outruns any loop of 32-byte moves on long cached runs. Asked once.
int g_fastStringMoves = -1;

bool FastStringMoves() {
    int known = __atomic_load_n(&g_fastStringMoves, __ATOMIC_RELAXED);
    if (known < 0) {
        CpuidRecord leaf7{};
        if (CpuidPresent() && MaxCpuidLeaf() >= 7) ReadCpuid(&leaf7, 7, 0);
        known = (leaf7.ebx >> 9) & 1;
        __atomic_store_n(&g_fastStringMoves, known, __ATOMIC_RELAXED);
    }
    return known != 0;
}

inline void StringMove(const u8* s, u8* d, std::size_t n) {
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
}

// Rows this long and more take the string move when it is fast.
constexpr std::size_t kStringMoveMin = 2048;

void CopyRowOrdinary(const u8* s, u8* d, std::size_t n) {
    if (n >= kStringMoveMin && FastStringMoves()) {
        StringMove(s, d, n);
        return;
    }
    if (n >= 128) {
        // Unaligned first and last 64 bytes; aligned 64-byte blocks between.
        const __m256i f0 = Load32(s), f1 = Load32(s + 32);
        const __m256i l0 = Load32(s + n - 64), l1 = Load32(s + n - 32);
        Store32(d, f0);
        Store32(d + 32, f1);
        for (std::size_t i = ToBoundary(d, 32); i + 64 <= n; i += 64) {
            const __m256i a = Load32(s + i), b = Load32(s + i + 32);
            _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), a);
            _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 32), b);
        }
        Store32(d + n - 64, l0);
        Store32(d + n - 32, l1);
        return;
    }
    if (n >= 64) {
        const __m256i a = Load32(s), b = Load32(s + 32);
        Store32(d, a);
        Store32(d + 32, b);
        s += 64;
        d += 64;
        n -= 64;
    }
    if (n >= 32) {
        Store32(d, Load32(s));
        s += 32;
        d += 32;
        n -= 32;
    }
    if (n >= 16) {
        Store16(d, Load16(s));
        s += 16;
        d += 16;
        n -= 16;
    }
    CopyPieces(s, d, n);
}

void StreamRow(const u8* s, u8* d, std::size_t n) {
    const std::size_t head = ToBoundary(d, 64);
    if (head != 0) {
        const __m256i a = Load32(s), b = Load32(s + 32);
        Store32(d, a);
        Store32(d + 32, b);
        s += head;
        d += head;
        n -= head;
    }
    for (; n >= 64; n -= 64, s += 64, d += 64) {
        const __m256i a = Load32(s), b = Load32(s + 32);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 32), b);
    }
    if (n >= 32) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d), Load32(s));
        s += 32;
        d += 32;
        n -= 32;
    }
    if (n >= 16) {
        Stream16(d, Load16(s));
        s += 16;
        d += 16;
        n -= 16;
    }
    CopyPieces(s, d, n);
}

}  // namespace

bool CopyStreams(std::size_t rowBytes, int height, int srcStep, int dstStep) {
    const CopyShape shape = Fuse(srcStep, dstStep, rowBytes, height);
    const std::uint64_t twice = 2 * static_cast<std::uint64_t>(shape.row) * static_cast<std::uint64_t>(shape.rows);
    if (rowBytes < 1024 || twice <= 4194304u) return false;
    std::int32_t largest = 0;
    return QueryLargestCacheSize(&largest) == 0 && static_cast<std::uint64_t>(largest) < twice;
}

void CopyImageBytes(const u8* src, int srcStep, u8* dst, int dstStep, std::size_t rowBytes, int height) {
    const CopyShape shape = Fuse(srcStep, dstStep, rowBytes, height);
    const bool stream = CopyStreams(rowBytes, height, srcStep, dstStep);
    for (int y = 0; y < shape.rows; ++y) {
        const u8* s = src + static_cast<std::ptrdiff_t>(y) * srcStep;
        u8* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
        if (stream)
            StreamRow(s, d, shape.row);
        else
            CopyRowOrdinary(s, d, shape.row);
    }
    if (stream) _mm_sfence();
}

#endif

// ---------------------------------------------------------------------------
// The public copies of every build.

LibStatus CopyGray8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size) {
    CopyImageBytes(src, srcStep, dst, dstStep, static_cast<std::size_t>(size.width), size.height);
    return StatusOk;
}

LibStatus CopyRgb8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size) {
    CopyImageBytes(src, srcStep, dst, dstStep, 3 * static_cast<std::size_t>(size.width), size.height);
    return StatusOk;
}

}  // namespace IMAGING_BUILD
