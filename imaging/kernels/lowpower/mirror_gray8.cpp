// MirrorGray8 for the low-power core (processor code 3): its unaligned 16-byte
// loads and pshufb are slow, while MOVBE reverses eight bytes on the way to
// memory, so rows are reversed in byte-swapped 8-byte moves.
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

inline std::uint64_t Load8(const u8* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void Store8(u8* p, std::uint64_t v) { std::memcpy(p, &v, 8); }
inline void SwapByte(u8* a, u8* b) {
    const u8 t = *a;
    *a = *b;
    *b = t;
}

void Reverse(u8* row, std::size_t n) {
    u8* l = row;
    u8* r = row + n;
    for (; r - l >= 16; l += 8, r -= 8) {
        const std::uint64_t a = Load8(l), b = Load8(r - 8);
        Store8(l, __builtin_bswap64(b));
        Store8(r - 8, __builtin_bswap64(a));
    }
    for (; r - l > 1; ++l, --r) SwapByte(l, r - 1);
}

// Row a receives row b reversed and row b row a reversed; distinct rows.
void CrossReverse(u8* a, u8* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t x = Load8(a + i), y = Load8(b + n - 8 - i);
        Store8(a + i, __builtin_bswap64(y));
        Store8(b + n - 8 - i, __builtin_bswap64(x));
    }
    for (; i < n; ++i) SwapByte(a + i, b + n - 1 - i);
}

void SwapRows(u8* a, u8* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), y);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), x);
    }
    for (; i < n; ++i) SwapByte(a + i, b + i);
}

}  // namespace

LibStatus MirrorGray8(uint8_t* srcDst, int32_t step, ImageSize size, MirrorAxis axis) {
    const std::size_t w = static_cast<std::size_t>(size.width);
    WalkMirrorRows(
        srcDst, step, size.height, axis, [w](u8* row) { Reverse(row, w); }, [w](u8* a, u8* b) { SwapRows(a, b, w); },
        [w](u8* a, u8* b) { CrossReverse(a, b, w); });
    return StatusOk;
}

}  // namespace IMAGING_BUILD
