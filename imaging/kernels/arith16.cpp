// 16-bit arithmetic (logical right shift, saturating scaled addition and
// multiplication by a constant), the whole-image 16-bit set and copy, and the
// 8-bit absolute difference, of one processor build. The vector bodies use
// SSE2 only, so every build gives the same bytes.
//
// Samples are reached through byte pointers and memcpy: 16-bit images may
// start at any byte, and their steps may be odd.
#include "src/internal/build.h"

#include "kernels/arith16.h"
#include "kernels/copy.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace IMAGING_BUILD {
namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

inline std::size_t ToBoundary16(const void* p) { return (16 - (reinterpret_cast<std::uintptr_t>(p) & 15)) & 15; }
inline bool Odd(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 1) != 0; }
inline __m128i Load16(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(u8* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline u16 Get(const u8* p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Put(u8* p, u16 v) { std::memcpy(p, &v, 2); }

// r / 2^n rounded to nearest, ties to even (n >= 1), saturated to 65535:
// adding 2^(n-1) - 1 plus the truncated quotient's lowest bit carries
// exactly the halves that must go up.
inline u16 RoundScaled(u64 r, int n) {
    const u64 t = (r + ((u64{1} << (n - 1)) - 1) + ((r >> n) & 1)) >> n;
    return t > 65535 ? u16{65535} : static_cast<u16>(t);
}

// The exact non-negative result r scaled by 2^-n, for any n the kernels see.
inline u16 ScaleSample(u64 r, int n) {
    if (n == 0) return r > 65535 ? u16{65535} : static_cast<u16>(r);
    if (n > 0) return RoundScaled(r, n);
    if (n <= -16) return r != 0 ? u16{65535} : u16{0};
    const u64 shifted = r << -n;
    return shifted >= 65535 ? u16{65535} : static_cast<u16>(shifted);
}

// ---- vector helpers (8 samples)

// Rounds eight 32-bit values (two registers) as RoundScaled does, n >= 1,
// each value below 2^32 - 2^(n-1), and packs them with saturation at 65535.
struct RoundTerms {
    __m128i count, halfMinusOne, one, bias32, bias16;
    explicit RoundTerms(int n)
        : count(_mm_cvtsi32_si128(n)),
          halfMinusOne(_mm_set1_epi32(static_cast<int>((u32{1} << (n - 1)) - 1))),
          one(_mm_set1_epi32(1)),
          bias32(_mm_set1_epi32(32768)),
          bias16(_mm_set1_epi16(static_cast<short>(0x8000))) {}
    __m128i Round(__m128i r) const {
        const __m128i b = _mm_and_si128(_mm_srl_epi32(r, count), one);
        return _mm_srl_epi32(_mm_add_epi32(_mm_add_epi32(r, halfMinusOne), b), count);
    }
    // Values below 2^31: biased by -32768, packed signed, bias removed.
    __m128i Pack(__m128i lo, __m128i hi) const {
        return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(lo, bias32), _mm_sub_epi32(hi, bias32)), bias16);
    }
};

inline __m128i NonZeroMask16(__m128i x) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_xor_si128(_mm_cmpeq_epi16(x, zero), _mm_cmpeq_epi16(zero, zero));
}

// min(x << k, 65535) for 16-bit x, thresholdShifted = 65535 >> k: x above it
// saturates, the others shift without loss.
inline __m128i ShiftLeftSaturate(__m128i x, __m128i k, __m128i threshold) {
    return _mm_or_si128(_mm_sll_epi16(x, k), NonZeroMask16(_mm_subs_epu16(x, threshold)));
}

// ---- the row walk shared by the in-place arithmetic: single samples up to
// the srcDst row's 16-byte boundary (when the row is 2-byte aligned), then 8
// samples a step, then single samples. Short rows go sample by sample.
template <typename Op>
void InPlaceRow(const Op& op, const u8* src, u8* sd, std::size_t n, std::size_t shortRow) {
    if (n >= shortRow && !Odd(sd)) {
        std::size_t head = ToBoundary16(sd) / 2;
        for (; head > 0; --head, --n, src += 2, sd += 2) Put(sd, op.Scalar(Get(src), Get(sd)));
    }
    if (n >= shortRow) {
        for (; n >= 16; n -= 16, src += 32, sd += 32) {
            const __m128i r0 = op.Vec(Load16(src), Load16(sd));
            const __m128i r1 = op.Vec(Load16(src + 16), Load16(sd + 16));
            Store16(sd, r0);
            Store16(sd + 16, r1);
        }
        for (; n >= 8; n -= 8, src += 16, sd += 16) Store16(sd, op.Vec(Load16(src), Load16(sd)));
    }
    for (; n > 0; --n, src += 2, sd += 2) Put(sd, op.Scalar(Get(src), Get(sd)));
}

template <typename Op>
void InPlaceImage(const Op& op, const u8* src, int32_t srcStep, u8* sd, int32_t sdStep, ImageSize size,
                  std::size_t shortRow) {
    for (int32_t y = 0; y < size.height; ++y) {
        InPlaceRow(op, src + std::ptrdiff_t(y) * srcStep, sd + std::ptrdiff_t(y) * sdStep,
                   static_cast<std::size_t>(size.width), shortRow);
    }
}

// ---- addition, r = a + b

struct AddUnscaled {
    u16 Scalar(u16 a, u16 b) const { return ScaleSample(u64{a} + b, 0); }
    __m128i Vec(__m128i a, __m128i b) const { return _mm_adds_epu16(a, b); }
};
struct AddHalve {  // n = 1, in 16 bits
    u16 Scalar(u16 a, u16 b) const { return ScaleSample(u64{a} + b, 1); }
    // avg rounds a tie up; an odd result of a tie goes back down to even.
    __m128i Vec(__m128i a, __m128i b) const {
        const __m128i up = _mm_avg_epu16(a, b);
        const __m128i tieOdd = _mm_and_si128(_mm_and_si128(_mm_xor_si128(a, b), up), _mm_set1_epi16(1));
        return _mm_sub_epi16(up, tieOdd);
    }
};
struct AddDivide {  // 2 <= n <= 17
    int n;
    RoundTerms t;
    explicit AddDivide(int scale) : n(scale), t(scale) {}
    u16 Scalar(u16 a, u16 b) const { return ScaleSample(u64{a} + b, n); }
    __m128i Vec(__m128i a, __m128i b) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = _mm_add_epi32(_mm_unpacklo_epi16(a, zero), _mm_unpacklo_epi16(b, zero));
        const __m128i hi = _mm_add_epi32(_mm_unpackhi_epi16(a, zero), _mm_unpackhi_epi16(b, zero));
        return t.Pack(t.Round(lo), t.Round(hi));
    }
};
struct AddMultiply {  // -15 <= n <= -1
    int n;
    __m128i k, threshold;
    explicit AddMultiply(int scale)
        : n(scale), k(_mm_cvtsi32_si128(-scale)), threshold(_mm_set1_epi16(static_cast<short>(65535 >> -scale))) {}
    u16 Scalar(u16 a, u16 b) const { return ScaleSample(u64{a} + b, n); }
    // A saturated sum exceeds every threshold (at most 32767), so it still
    // saturates after the shift.
    __m128i Vec(__m128i a, __m128i b) const { return ShiftLeftSaturate(_mm_adds_epu16(a, b), k, threshold); }
};
struct AddAnyToMax {  // n <= -16
    u16 Scalar(u16 a, u16 b) const { return (a | b) != 0 ? u16{65535} : u16{0}; }
    __m128i Vec(__m128i a, __m128i b) const { return NonZeroMask16(_mm_or_si128(a, b)); }
};

// ---- multiplication by a constant, r = value x sample (below 2^32)

struct MulUnscaled {
    __m128i v;
    u16 value;
    explicit MulUnscaled(u16 c) : v(_mm_set1_epi16(static_cast<short>(c))), value(c) {}
    u16 Scalar(u16, u16 x) const { return ScaleSample(u64{value} * x, 0); }
    __m128i Vec(__m128i, __m128i x) const {
        const __m128i hi = _mm_mulhi_epu16(x, v);
        return _mm_or_si128(_mm_mullo_epi16(x, v), NonZeroMask16(hi));
    }
};
struct MulDivide {  // 1 <= n <= 16
    __m128i v;
    u16 value;
    int n;
    RoundTerms t;
    MulDivide(u16 c, int scale) : v(_mm_set1_epi16(static_cast<short>(c))), value(c), n(scale), t(scale) {}
    u16 Scalar(u16, u16 x) const { return ScaleSample(u64{value} * x, n); }
    __m128i Vec(__m128i, __m128i x) const {
        const __m128i lo16 = _mm_mullo_epi16(x, v), hi16 = _mm_mulhi_epu16(x, v);
        return t.Pack(t.Round(_mm_unpacklo_epi16(lo16, hi16)), t.Round(_mm_unpackhi_epi16(lo16, hi16)));
    }
};
struct MulMultiply {  // -15 <= n <= -1
    __m128i v, k, threshold;
    u16 value;
    int n;
    MulMultiply(u16 c, int scale)
        : v(_mm_set1_epi16(static_cast<short>(c))),
          k(_mm_cvtsi32_si128(-scale)),
          threshold(_mm_set1_epi16(static_cast<short>(65535 >> -scale))),
          value(c),
          n(scale) {}
    u16 Scalar(u16, u16 x) const { return ScaleSample(u64{value} * x, n); }
    __m128i Vec(__m128i, __m128i x) const {
        const __m128i hi = _mm_mulhi_epu16(x, v);
        return _mm_or_si128(ShiftLeftSaturate(_mm_mullo_epi16(x, v), k, threshold), NonZeroMask16(hi));
    }
};
struct MulAnyToMax {  // n <= -16, value not 0
    u16 Scalar(u16, u16 x) const { return x != 0 ? u16{65535} : u16{0}; }
    __m128i Vec(__m128i, __m128i x) const { return NonZeroMask16(x); }
};

// ---- right shift, 1..15

void ShiftRow(const u8* s, u8* d, std::size_t n, __m128i count, int shift) {
    if (!Odd(d)) {
        std::size_t head = ToBoundary16(d) / 2;
        if (head > n) head = n;
        for (; head > 0; --head, --n, s += 2, d += 2) Put(d, static_cast<u16>(Get(s) >> shift));
        for (; n >= 32; n -= 32, s += 64, d += 64) {
            const __m128i x0 = Load16(s), x1 = Load16(s + 16), x2 = Load16(s + 32), x3 = Load16(s + 48);
            _mm_store_si128(reinterpret_cast<__m128i*>(d), _mm_srl_epi16(x0, count));
            _mm_store_si128(reinterpret_cast<__m128i*>(d + 16), _mm_srl_epi16(x1, count));
            _mm_store_si128(reinterpret_cast<__m128i*>(d + 32), _mm_srl_epi16(x2, count));
            _mm_store_si128(reinterpret_cast<__m128i*>(d + 48), _mm_srl_epi16(x3, count));
        }
    }
    for (; n >= 8; n -= 8, s += 16, d += 16) Store16(d, _mm_srl_epi16(Load16(s), count));
    for (; n > 0; --n, s += 2, d += 2) Put(d, static_cast<u16>(Get(s) >> shift));
}

LibStatus CheckImage(const void* p, ImageSize size) {
    if (p == nullptr) return StatusNullPointer;
    if (size.width <= 0 || size.height <= 0) return StatusBadSize;
    return StatusOk;
}

}  // namespace

LibStatus SetGray16(uint16_t value, uint16_t* dst, int32_t dstStep, ImageSize size) {
    const LibStatus status = CheckImage(dst, size);
    if (status != StatusOk) return status;
    alignas(16) u8 pattern[32];
    for (int i = 0; i < 32; i += 2) Put(pattern + i, value);
    u8* d = reinterpret_cast<u8*>(dst);
    const std::size_t rowBytes = 2 * static_cast<std::size_t>(size.width);
    // The copy-and-set unit's fill counts in 32 bits: a fused run goes in
    // 1 GiB pieces (even, so the samples stay whole).
    auto fill = [&pattern](u8* p, std::size_t n) {
        constexpr std::size_t kPiece = std::size_t{1} << 30;
        for (; n > kPiece; n -= kPiece, p += kPiece) build_a::FillRowPattern(pattern, p, static_cast<u32>(kPiece), 0);
        build_a::FillRowPattern(pattern, p, static_cast<u32>(n), 0);
    };
    if (static_cast<std::int64_t>(dstStep) == static_cast<std::int64_t>(rowBytes)) {
        fill(d, rowBytes * static_cast<std::size_t>(size.height));
    } else {
        for (int32_t y = 0; y < size.height; ++y) fill(d + std::ptrdiff_t(y) * dstStep, rowBytes);
    }
    return StatusOk;
}

LibStatus CopyGray16(const uint16_t* src, int32_t srcStep, uint16_t* dst, int32_t dstStep, ImageSize size) {
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (size.width <= 0 || size.height <= 0) return StatusBadSize;
    CopyImageBytes(reinterpret_cast<const u8*>(src), srcStep, reinterpret_cast<u8*>(dst), dstStep,
                   2 * static_cast<std::size_t>(size.width), size.height);
    return StatusOk;
}

LibStatus ShiftRightGray16(const uint16_t* src, int32_t srcStep, uint32_t shift, uint16_t* dst, int32_t dstStep,
                           ImageSize size) {
    if (shift > 15) return SetGray16(0, dst, dstStep, size);
    if (shift == 0) return CopyGray16(src, srcStep, dst, dstStep, size);
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    const u8* s = reinterpret_cast<const u8*>(src);
    u8* d = reinterpret_cast<u8*>(dst);
    for (int32_t y = 0; y < size.height; ++y) {
        ShiftRow(s + std::ptrdiff_t(y) * srcStep, d + std::ptrdiff_t(y) * dstStep,
                 static_cast<std::size_t>(size.width), count, static_cast<int>(shift));
    }
    return StatusOk;
}

LibStatus AddGray16InPlace(const uint16_t* src, int32_t srcStep, uint16_t* srcDst, int32_t srcDstStep, ImageSize size,
                           int32_t scaleFactor) {
    const u8* s = reinterpret_cast<const u8*>(src);
    u8* sd = reinterpret_cast<u8*>(srcDst);
    const int n = scaleFactor;
    if (n == 0) InPlaceImage(AddUnscaled{}, s, srcStep, sd, srcDstStep, size, 23);
    else if (n == 1) InPlaceImage(AddHalve{}, s, srcStep, sd, srcDstStep, size, 15);
    else if (n >= 2) InPlaceImage(AddDivide(n), s, srcStep, sd, srcDstStep, size, 15);
    else if (n >= -15) InPlaceImage(AddMultiply(n), s, srcStep, sd, srcDstStep, size, 15);
    else InPlaceImage(AddAnyToMax{}, s, srcStep, sd, srcDstStep, size, 23);
    return StatusOk;
}

LibStatus MulConstGray16InPlace(uint16_t value, uint16_t* srcDst, int32_t step, ImageSize size, int32_t scaleFactor) {
    u8* sd = reinterpret_cast<u8*>(srcDst);
    const int n = scaleFactor;
    if (n >= 17) {
        // Results are 0 or small here: a plain loop, the sum in 64 bits.
        for (int32_t y = 0; y < size.height; ++y) {
            u8* row = sd + std::ptrdiff_t(y) * step;
            for (int32_t x = 0; x < size.width; ++x) Put(row + 2 * x, RoundScaled(u64{value} * Get(row + 2 * x), n));
        }
        return StatusOk;
    }
    // The walk reads its second operand from srcDst itself.
    if (n == 0) InPlaceImage(MulUnscaled(value), sd, step, sd, step, size, 23);
    else if (n >= 1) InPlaceImage(MulDivide(value, n), sd, step, sd, step, size, 15);
    else if (n >= -15) InPlaceImage(MulMultiply(value, n), sd, step, sd, step, size, 15);
    else InPlaceImage(MulAnyToMax{}, sd, step, sd, step, size, 23);
    return StatusOk;
}

LibStatus AbsDiffGray8(const uint8_t* src1, int32_t src1Step, const uint8_t* src2, int32_t src2Step, uint8_t* dst,
                       int32_t dstStep, ImageSize size) {
    const std::size_t width = static_cast<std::size_t>(size.width);
    for (int32_t y = 0; y < size.height; ++y) {
        const u8* a = src1 + std::ptrdiff_t(y) * src1Step;
        const u8* b = src2 + std::ptrdiff_t(y) * src2Step;
        u8* d = dst + std::ptrdiff_t(y) * dstStep;
        std::size_t n = width;
        // One of the two saturating differences is 0, so their OR is the
        // absolute difference.
        for (; n >= 32; n -= 32, a += 32, b += 32, d += 32) {
            const __m128i a0 = Load16(a), b0 = Load16(b), a1 = Load16(a + 16), b1 = Load16(b + 16);
            Store16(d, _mm_or_si128(_mm_subs_epu8(a0, b0), _mm_subs_epu8(b0, a0)));
            Store16(d + 16, _mm_or_si128(_mm_subs_epu8(a1, b1), _mm_subs_epu8(b1, a1)));
        }
        for (; n >= 16; n -= 16, a += 16, b += 16, d += 16) {
            const __m128i a0 = Load16(a), b0 = Load16(b);
            Store16(d, _mm_or_si128(_mm_subs_epu8(a0, b0), _mm_subs_epu8(b0, a0)));
        }
        for (; n > 0; --n, ++a, ++b, ++d) *d = static_cast<u8>(*a > *b ? *a - *b : *b - *a);
    }
    return StatusOk;
}

}  // namespace IMAGING_BUILD
