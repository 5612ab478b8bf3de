// Logic (OR, AND, XOR with a constant) and compare-with-a-constant kernels of
// one processor build. The work is 16 bytes a step with SSE2 operations,
// which every build has; the builds differ only in the encoding the compiler
// picks, so their bytes are equal.
#include "src/internal/build.h"

#include "kernels/logic_compare.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace IMAGING_BUILD {
namespace {

using u8 = std::uint8_t;

// Bytes from p up to the next 16-byte boundary, or 0 when p is already on one. An address ending
// in 3 gives (16 - 3) & 15 = 13, and an aligned one gives 16 & 15 = 0.
inline std::size_t ToBoundary16(const void* p) {
    return (16 - (reinterpret_cast<std::uintptr_t>(p) & 15)) & 15;
}
// Tests only the low four bits, so it serves both for addresses cast to integers and for row
// steps.
inline bool Multiple16(std::intptr_t v) { return (v & 15) == 0; }
inline __m128i Load16(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(u8* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// _mm_store_si128 needs a 16-byte aligned address, so each caller must bring the pointer to a
// boundary first.
inline void StoreAligned16(u8* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
#if defined(__AVX__)
// Copies the 128-bit value into both halves, so one 16-byte constant covers a 32-byte block.
inline __m256i Twice128(__m128i v) { return _mm256_insertf128_si256(_mm256_castsi128_si256(v), v, 1); }
#endif

// ---- logic

struct OrOp {
    // Each operation has three forms: Vec on 16 bytes, Vec on 32 bytes under AVX, and Word on the
    // 8-byte and 1-byte pieces. LogicPieces and LogicRow pick among them by overload.
    static __m128i Vec(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
#if defined(__AVX__)
    static __m256 Vec(__m256 a, __m256 b) { return _mm256_or_ps(a, b); }
#endif
    static std::uint64_t Word(std::uint64_t a, std::uint64_t b) { return a | b; }
};
struct AndOp {
    static __m128i Vec(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
#if defined(__AVX__)
    static __m256 Vec(__m256 a, __m256 b) { return _mm256_and_ps(a, b); }
#endif
    static std::uint64_t Word(std::uint64_t a, std::uint64_t b) { return a & b; }
};
struct XorOp {
    static __m128i Vec(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
#if defined(__AVX__)
    static __m256 Vec(__m256 a, __m256 b) { return _mm256_xor_ps(a, b); }
#endif
    static std::uint64_t Word(std::uint64_t a, std::uint64_t b) { return a ^ b; }
};

// Pieces of 8, 4, 2 and 1 bytes; b is read at the same offsets as a, so a
// constant operand is a 16-byte buffer and bStride 0.
template <typename Op>
inline void LogicPieces(const u8* a, const u8* b, std::size_t bStride, u8* d, std::size_t n) {
    // memcpy moves each 8-byte word without any alignment need on a, b or d. With bStride 0, b
    // stays at the constant's first bytes, which the caller fills with a single value.
    for (; n >= 8; n -= 8, a += 8, b += bStride * 8, d += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        x = Op::Word(x, y);
        std::memcpy(d, &x, 8);
    }
    // The bytes widen to 64 bits for Word, and the cast keeps the low byte, which is the byte
    // result.
    for (; n > 0; --n, ++a, b += bStride, ++d) *d = static_cast<u8>(Op::Word(*a, *b));
}

// One row: single bytes up to the destination's 16-byte boundary, then
// 64-byte blocks with aligned stores, then 16-byte blocks, then pieces.
// b is the second image's row, or (bStride 0) a 16-byte constant.
template <typename Op>
void LogicRow(const u8* a, const u8* b, std::size_t bStride, u8* d, std::size_t n) {
    // Because only d is aligned here, the loads of a and b below stay unaligned; only the stores
    // can use the aligned form.
    const std::size_t head = ToBoundary16(d);
    // When n is smaller than head, this step is skipped and the whole row is under 16 bytes, so
    // only the pieces at the end run and no aligned store is reached.
    if (n >= head && head != 0) {
        LogicPieces<Op>(a, b, bStride, d, head);
        a += head;
        b += head * bStride;
        d += head;
        n -= head;
    }
#if defined(__AVX__)
    // AVX has 32-byte logic only in its floating-point form; on bits it is
    // the same operation, two blocks of 32 bytes a step.
    if (bStride == 0) {
        // The constant is loaded once per row, and b never advances in this branch.
        const __m256 k = _mm256_castsi256_ps(Twice128(Load16(b)));
        // This loop leaves fewer than 64 bytes, so under AVX the 64-byte SSE loops below never run
        // and only their 16-byte loops and the pieces finish the row.
        for (; n >= 64; n -= 64, a += 64, d += 64) {
            const __m256 x0 = _mm256_loadu_ps(reinterpret_cast<const float*>(a));
            const __m256 x1 = _mm256_loadu_ps(reinterpret_cast<const float*>(a + 32));
            _mm256_storeu_ps(reinterpret_cast<float*>(d), Op::Vec(x0, k));
            _mm256_storeu_ps(reinterpret_cast<float*>(d + 32), Op::Vec(x1, k));
        }
    } else {
        for (; n >= 64; n -= 64, a += 64, b += 64, d += 64) {
            const __m256 x0 = Op::Vec(_mm256_loadu_ps(reinterpret_cast<const float*>(a)),
                                      _mm256_loadu_ps(reinterpret_cast<const float*>(b)));
            const __m256 x1 = Op::Vec(_mm256_loadu_ps(reinterpret_cast<const float*>(a + 32)),
                                      _mm256_loadu_ps(reinterpret_cast<const float*>(b + 32)));
            _mm256_storeu_ps(reinterpret_cast<float*>(d), x0);
            _mm256_storeu_ps(reinterpret_cast<float*>(d + 32), x1);
        }
    }
#endif
    if (bStride == 0) {
        const __m128i k = Load16(b);
        for (; n >= 64; n -= 64, a += 64, d += 64) {
            const __m128i x0 = Load16(a), x1 = Load16(a + 16), x2 = Load16(a + 32), x3 = Load16(a + 48);
            // d is on a 16-byte boundary here, either from the start or after the head step, and
            // each step adds 64, so every aligned store lands on a boundary.
            StoreAligned16(d, Op::Vec(x0, k));
            StoreAligned16(d + 16, Op::Vec(x1, k));
            StoreAligned16(d + 32, Op::Vec(x2, k));
            StoreAligned16(d + 48, Op::Vec(x3, k));
        }
        // This loop handles up to three remaining 16-byte blocks, with unaligned stores.
        for (; n >= 16; n -= 16, a += 16, d += 16) Store16(d, Op::Vec(Load16(a), k));
    } else {
        for (; n >= 64; n -= 64, a += 64, b += 64, d += 64) {
            const __m128i x0 = Op::Vec(Load16(a), Load16(b));
            const __m128i x1 = Op::Vec(Load16(a + 16), Load16(b + 16));
            const __m128i x2 = Op::Vec(Load16(a + 32), Load16(b + 32));
            const __m128i x3 = Op::Vec(Load16(a + 48), Load16(b + 48));
            StoreAligned16(d, x0);
            StoreAligned16(d + 16, x1);
            StoreAligned16(d + 32, x2);
            StoreAligned16(d + 48, x3);
        }
        for (; n >= 16; n -= 16, a += 16, b += 16, d += 16) Store16(d, Op::Vec(Load16(a), Load16(b)));
    }
    // This handles the last 0 to 15 bytes, or the whole row when the head step was skipped.
    LogicPieces<Op>(a, b, bStride, d, n);
}

// Steps are tested before the size, so a bad step and a bad size together give StatusBadStep. A
// caller with only two steps passes 1 as the third so that it always passes.
LibStatus CheckSteps(int32_t a, int32_t b, int32_t c, ImageSize size) {
    if (a <= 0 || b <= 0 || c <= 0) return StatusBadStep;
    if (size.width <= 0 || size.height <= 0) return StatusBadSize;
    return StatusOk;
}

// The order of checks is null pointers, then steps, then size. Rows are addressed by ptrdiff_t
// products, so y × step cannot overflow 32 bits. A bStride of 1 makes the second image's row
// advance with the first.
template <typename Op>
LibStatus LogicImages(const u8* src1, int32_t src1Step, const u8* src2, int32_t src2Step, u8* dst, int32_t dstStep,
                      ImageSize size) {
    if (src1 == nullptr || src2 == nullptr || dst == nullptr) return StatusNullPointer;
    const LibStatus status = CheckSteps(src1Step, src2Step, dstStep, size);
    if (status != StatusOk) return status;
    for (int32_t y = 0; y < size.height; ++y) {
        LogicRow<Op>(src1 + std::ptrdiff_t(y) * src1Step, src2 + std::ptrdiff_t(y) * src2Step, 1,
                     dst + std::ptrdiff_t(y) * dstStep, static_cast<std::size_t>(size.width));
    }
    return StatusOk;
}

// ---- compare

// Signed comparison of bytes biased by 0x80 gives the unsigned order.
template <int R>
inline __m128i CompareVec(__m128i s, __m128i biasedValue, __m128i value, __m128i bias) {
    // Equality is the same in signed and unsigned order, so it needs no bias.
    if constexpr (R == CompareEqual) {
        return _mm_cmpeq_epi8(s, value);
    } else {
        // XOR with 0x80 flips the top bit and maps 0..255 onto -128..127 in the same order. For
        // example, s = 200 becomes 72 and v = 100 becomes -28, and 72 > -28 agrees with 200 > 100.
        const __m128i b = _mm_xor_si128(s, bias);
        // A register compared equal with itself gives all bits set, and XOR with that inverts a
        // mask.
        const __m128i ones = _mm_cmpeq_epi8(b, b);
        if constexpr (R == CompareLess) return _mm_cmplt_epi8(b, biasedValue);
        // SSE2 has only less-than and greater-than on bytes, so less-or-equal is built as
        // not-greater.
        if constexpr (R == CompareLessEqual) return _mm_xor_si128(_mm_cmpgt_epi8(b, biasedValue), ones);
        if constexpr (R == CompareGreaterEqual) return _mm_xor_si128(_mm_cmplt_epi8(b, biasedValue), ones);
        // Any R other than the four tested above gets greater-than.
        return _mm_cmpgt_epi8(b, biasedValue);
    }
}

// The scalar twin of CompareVec for row tails. It writes 255 for true and 0 for false, the same as
// the vector masks.
template <int R>
inline u8 CompareByte(u8 s, u8 v) {
    bool holds;
    if constexpr (R == CompareLess) holds = s < v;
    else if constexpr (R == CompareLessEqual) holds = s <= v;
    else if constexpr (R == CompareEqual) holds = s == v;
    else if constexpr (R == CompareGreaterEqual) holds = s >= v;
    else holds = s > v;
    return holds ? 255 : 0;
}

// Stream and Aligned both need every 16-byte store on a boundary; Unaligned needs none.
enum class StoreKind { Unaligned, Aligned, Stream };

// The three constants are built once per row and shared by every block of it.
template <int R, StoreKind K>
void CompareRow(const u8* s, u8* d, std::size_t n, u8 v) {
    const __m128i value = _mm_set1_epi8(static_cast<char>(v));
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i biasedValue = _mm_xor_si128(value, bias);
    // The store form is fixed at compile time, so the loops carry no branch on it.
    auto put = [](u8* p, __m128i x) {
        if constexpr (K == StoreKind::Stream) _mm_stream_si128(reinterpret_cast<__m128i*>(p), x);
        else if constexpr (K == StoreKind::Aligned) StoreAligned16(p, x);
        else Store16(p, x);
    };
    for (; n >= 64; n -= 64, s += 64, d += 64) {
        // All four loads come before the stores: in place, d is s.
        const __m128i x0 = Load16(s), x1 = Load16(s + 16), x2 = Load16(s + 32), x3 = Load16(s + 48);
        put(d, CompareVec<R>(x0, biasedValue, value, bias));
        put(d + 16, CompareVec<R>(x1, biasedValue, value, bias));
        put(d + 32, CompareVec<R>(x2, biasedValue, value, bias));
        put(d + 48, CompareVec<R>(x3, biasedValue, value, bias));
    }
    // The scalar loop after this one handles the last 0 to 15 bytes one at a time.
    for (; n >= 16; n -= 16, s += 16, d += 16) put(d, CompareVec<R>(Load16(s), biasedValue, value, bias));
    for (; n > 0; --n, ++s, ++d) *d = CompareByte<R>(*s, v);
}

// The flags are the same for every row, and stream takes precedence over aligned.
// CompareConstGray8 sets stream only when aligned also holds.
template <int R>
void CompareImage(const u8* src, int32_t srcStep, u8 value, u8* dst, int32_t dstStep, ImageSize size,
                  bool aligned, bool stream) {
    const std::size_t n = static_cast<std::size_t>(size.width);
    for (int32_t y = 0; y < size.height; ++y) {
        const u8* s = src + std::ptrdiff_t(y) * srcStep;
        u8* d = dst + std::ptrdiff_t(y) * dstStep;
        if (stream) CompareRow<R, StoreKind::Stream>(s, d, n, value);
        else if (aligned) CompareRow<R, StoreKind::Aligned>(s, d, n, value);
        else CompareRow<R, StoreKind::Unaligned>(s, d, n, value);
    }
    // _mm_sfence orders the non-temporal stores ahead of any stores made after the kernel returns.
    if (stream) _mm_sfence();
}

}  // namespace

// All checks happen in LogicImages; the other operand is a full second image.
LibStatus OrGray8(const uint8_t* src1, int32_t src1Step, const uint8_t* src2, int32_t src2Step, uint8_t* dst,
                  int32_t dstStep, ImageSize size) {
    return LogicImages<OrOp>(src1, src1Step, src2, src2Step, dst, dstStep, size);
}

LibStatus AndGray8(const uint8_t* src1, int32_t src1Step, const uint8_t* src2, int32_t src2Step, uint8_t* dst,
                   int32_t dstStep, ImageSize size) {
    return LogicImages<AndOp>(src1, src1Step, src2, src2Step, dst, dstStep, size);
}

// Steps are checked with 1 as the third, and the order of checks matches the two-image routines.
LibStatus XorConstGray8(const uint8_t* src, int32_t srcStep, uint8_t value, uint8_t* dst, int32_t dstStep,
                        ImageSize size) {
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    const LibStatus status = CheckSteps(srcStep, dstStep, 1, size);
    if (status != StatusOk) return status;
    // Sixteen copies of value serve every read of b: the 16-byte and 32-byte loads, and the 8-byte
    // and 1-byte pieces that start at offset 0.
    u8 constant[16];
    std::memset(constant, value, sizeof constant);
    for (int32_t y = 0; y < size.height; ++y) {
        LogicRow<XorOp>(src + std::ptrdiff_t(y) * srcStep, constant, 0, dst + std::ptrdiff_t(y) * dstStep,
                        static_cast<std::size_t>(size.width));
    }
    return StatusOk;
}

// The byte count is taken in 64 bits, since a height of 100000 with steps summing to 40000 already
// exceeds the 32-bit range. 1048576 is 1 MiB, so images at or under that size keep cached stores.
bool CompareStreams(const uint8_t* src, int32_t srcStep, const uint8_t* dst, int32_t dstStep, int32_t height) {
    const bool aligned = Multiple16(reinterpret_cast<std::intptr_t>(src)) && Multiple16(srcStep) &&
                         Multiple16(reinterpret_cast<std::intptr_t>(dst)) && Multiple16(dstStep);
    return aligned && std::int64_t{height} * (std::int64_t{srcStep} + dstStep) > 1048576;
}

// aligned repeats the test inside CompareStreams. A relation outside the five cases writes nothing
// and still returns StatusOk.
LibStatus CompareConstGray8(const uint8_t* src, int32_t srcStep, uint8_t value, uint8_t* dst, int32_t dstStep,
                            ImageSize size, CompareRelation relation) {
    const bool aligned = Multiple16(reinterpret_cast<std::intptr_t>(src)) && Multiple16(srcStep) &&
                         Multiple16(reinterpret_cast<std::intptr_t>(dst)) && Multiple16(dstStep);
    const bool stream = CompareStreams(src, srcStep, dst, dstStep, size.height);
    switch (relation) {
        case CompareLess: CompareImage<CompareLess>(src, srcStep, value, dst, dstStep, size, aligned, stream); break;
        case CompareLessEqual:
            CompareImage<CompareLessEqual>(src, srcStep, value, dst, dstStep, size, aligned, stream);
            break;
        case CompareEqual: CompareImage<CompareEqual>(src, srcStep, value, dst, dstStep, size, aligned, stream); break;
        case CompareGreaterEqual:
            CompareImage<CompareGreaterEqual>(src, srcStep, value, dst, dstStep, size, aligned, stream);
            break;
        case CompareGreater:
            CompareImage<CompareGreater>(src, srcStep, value, dst, dstStep, size, aligned, stream);
            break;
        default: break;
    }
    return StatusOk;
}

}  // namespace IMAGING_BUILD
