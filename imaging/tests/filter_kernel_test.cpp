// Integer-kernel filter: every build, on the fast path and on the 32-bit
// path (the body run without its buffer), against a reference written from
// the per-pixel definition; the worked and edge cases, the division table,
// the order of the checks and the row unit's conversions at extreme sums.
#include <imaging/imaging.h>

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging_harness.h"
#include "kernels/filter_kernel.h"

namespace imaging_test {
namespace {

using FilterFn = LibStatus (*)(const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize, const int32_t*, ImageSize,
                               ImagePoint, int32_t);

struct FilterOp {
    const char* name;
    FilterFn fn;
    int32_t ch;
};
const FilterOp kRgb{"FilterKernelRgb8", &FilterKernelRgb8, 3};
const FilterOp kGray{"FilterKernelGray8", &FilterKernelGray8, 1};
const FilterOp kOps[] = {kRgb, kGray};

// The per-build parts, by processor code, to run the body without a buffer
// and to reach the row unit.
struct BuildParts {
    decltype(&build_a::FilterKernelBody) body;
    decltype(&build_a::FilterKernelBufferCount) count;
    decltype(&build_a::PackRowSums8) pack;
};
BuildParts PartsFor(int32_t code) {
    switch (code) {
        case 0: return {&build_a::FilterKernelBody, &build_a::FilterKernelBufferCount, &build_a::PackRowSums8};
        case 2: return {&build_b::FilterKernelBody, &build_b::FilterKernelBufferCount, &build_b::PackRowSums8};
        case 4: return {&build_c::FilterKernelBody, &build_c::FilterKernelBufferCount, &build_c::PackRowSums8};
        default: return {&build_d::FilterKernelBody, &build_d::FilterKernelBufferCount, &build_d::PackRowSums8};
    }
}

// ---------------------------------------------------------------- reference

// D(s) as the division table defines it.
uint8_t ReferenceDivide(int32_t s, int32_t d) {
    if (d == 1) return static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
    if (d > 1 && (d & (d - 1)) == 0) {
        if (s <= 0) return 0;
        int64_t q = s / d;
        const int64_t twiceRem = 2 * int64_t{s % d};
        if (twiceRem > d || (twiceRem == d && (q & 1) != 0)) ++q;
        return static_cast<uint8_t>(q > 255 ? 255 : q);
    }
    const volatile float r = 1.0f / static_cast<float>(d);
    const volatile float q = static_cast<float>(s) * r;
    if (q >= 255.0f) return 255;
    if (q <= 0.5f) return 0;
    const float whole = std::floor(q);
    const float fraction = q - whole;
    int32_t v = static_cast<int32_t>(whole);
    if (fraction > 0.5f || (fraction == 0.5f && (v & 1) != 0)) ++v;
    return static_cast<uint8_t>(v);
}

struct Case {
    int32_t width, height;
    std::vector<int32_t> kernel;
    int32_t kw, kh;
    ImagePoint anchor;
    int32_t divisor;
};

// window holds the caller's readable source: columns -(kw-1-ax) .. W-1+ax
// and rows -(kh-1-ay) .. H-1+ay relative to src, from its top-left.
PlainImage ReferenceFilter(const PlainImage& window, const Case& c) {
    const int32_t ch = window.pixelBytes;
    auto sample = [&](int64_t u, int64_t v, int32_t channel) {
        const int64_t wx = u + (c.kw - 1 - int64_t{c.anchor.x}), wy = v + (c.kh - 1 - int64_t{c.anchor.y});
        return int64_t{window.at(static_cast<int32_t>(wx), static_cast<int32_t>(wy))[channel]};
    };
    PlainImage out(c.width, c.height, ch);
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x)
            for (int32_t channel = 0; channel < ch; ++channel) {
                uint32_t s = 0;  // 32-bit two's-complement wrap
                for (int32_t j = 0; j < c.kh; ++j)
                    for (int32_t i = 0; i < c.kw; ++i) {
                        const int64_t product =
                            c.kernel[j * c.kw + i] * sample(int64_t{x} + c.anchor.x - i, int64_t{y} + c.anchor.y - j, channel);
                        s += static_cast<uint32_t>(product);
                    }
                out.at(x, y)[channel] = ReferenceDivide(static_cast<int32_t>(s), c.divisor);
            }
    return out;
}

// ---------------------------------------------------------------- runner

struct Images {
    TestImage window;
    TestImage dst;
    const uint8_t* src() const {
        return window.at(0, 0);
    }
};

TestImage MakeWindow(const FilterOp& op, const Case& c, const Layout& layout, Rng& rng) {
    TestImage window(c.width + c.kw - 1, c.height + c.kh - 1, op.ch, layout);
    window.FillRandom(rng);
    return window;
}

const uint8_t* SrcOf(const TestImage& window, const Case& c) {
    return window.at(c.kw - 1 - c.anchor.x, c.kh - 1 - c.anchor.y);
}

// Runs the public operation, then the body of the selected build without a
// buffer (the 32-bit path); both must give the reference's bytes, write
// nothing outside ch x W bytes a row and leave the source as it was.
void ExpectMatchesDefinition(const FilterOp& op, const Case& c, int32_t code, Rng& rng, const Layout& srcLayout,
                             const Layout& dstLayout) {
    SCOPED_TRACE(testing::Message() << op.name << " " << c.width << "x" << c.height << " kernel " << c.kw << "x"
                                    << c.kh << " anchor (" << c.anchor.x << ", " << c.anchor.y << ") d "
                                    << c.divisor << " src " << Describe(srcLayout) << " dst " << Describe(dstLayout));
    TestImage window = MakeWindow(op, c, srcLayout, rng);
    const PlainImage expected = ReferenceFilter(window.Pixels(), c);
    const ImageSize size{c.width, c.height}, kernelSize{c.kw, c.kh};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "public entry" : "body without buffer");
        TestImage dst(c.width, c.height, op.ch, dstLayout);
        dst.Poison();
        if (pass == 0) {
            ASSERT_EQ(op.fn(SrcOf(window, c), window.step(), dst.data(), dst.step(), size, c.kernel.data(),
                            kernelSize, c.anchor, c.divisor),
                      StatusOk);
        } else {
            PartsFor(code).body(op.ch, SrcOf(window, c), window.step(), dst.data(), dst.step(), size,
                                c.kernel.data(), kernelSize, c.anchor, c.divisor, nullptr);
        }
        ASSERT_TRUE(ImagesEqual(dst, expected));
        ASSERT_TRUE(window.IntactSinceFill());
    }
}

std::vector<int32_t> RandomKernel(Rng& rng, int32_t taps, int32_t lo, int32_t hi) {
    std::vector<int32_t> k(static_cast<size_t>(taps));
    for (int32_t& v : k) v = rng.Uniform(lo, hi);
    return k;
}

class FilterKernelTest : public ImagingTest {};

// ---------------------------------------------------------------- tests

// The kernel is flipped: {1, 2, 3} over 10 20 30 40 gives 100 and 160,
// where an unflipped application would give 140 and 200.
TEST_F(FilterKernelTest, AsymmetricKernelIsAppliedFlipped) {
    ForEachBuild([&](int32_t code) {
        const uint8_t row[] = {10, 20, 30, 40};
        const int32_t kernel[] = {1, 2, 3};
        for (int pass = 0; pass < 2; ++pass) {
            uint8_t dst[4] = {0xA5, 0xA5, 0xA5, 0xA5};
            if (pass == 0) {
                ASSERT_EQ(FilterKernelGray8(row + 1, 4, dst, 2, {2, 1}, kernel, {3, 1}, {1, 0}, 1), StatusOk);
            } else {
                PartsFor(code).body(1, row + 1, 4, dst, 2, {2, 1}, kernel, {3, 1}, {1, 0}, 1, nullptr);
            }
            EXPECT_EQ(dst[0], 100);
            EXPECT_EQ(dst[1], 160);
            EXPECT_EQ(dst[2], 0xA5);
        }
        // The same flip on the fast path and on 3-byte pixels.
        Rng& r = rng();
        ExpectMatchesDefinition(kGray, {40, 3, {1, 2, 3}, 3, 1, {1, 0}, 1}, code, r, {}, {});
        ExpectMatchesDefinition(kRgb, {9, 3, {1, -2, 3, 4, -5, 6}, 3, 2, {1, 1}, 2}, code, r, {}, {});
    });
}

// The edge cases of size, kernel shape and anchor, and the inputs that take
// the 32-bit path; each on several layouts, with the tight one giving steps
// of exactly ch x (W + kw - 1) and ch x W.
TEST_F(FilterKernelTest, EdgeCasesMatchDefinition) {
    const std::vector<int32_t> k3x3 = {1, -2, 3, -4, 29, -6, 7, -8, 9};
    std::vector<int32_t> withMax = k3x3, withMin = k3x3;
    withMax[4] = 32767;
    withMin[0] = -32768;
    std::vector<int32_t> k5x5(25);
    for (int32_t i = 0; i < 25; ++i) k5x5[i] = (i * 7) % 11 - 4;
    // Coefficients at the packing limits over a big kernel: the sums wrap on
    // both paths, identically.
    std::vector<int32_t> wrapping(64 * 40);
    for (size_t i = 0; i < wrapping.size(); ++i) wrapping[i] = i % 3 == 0 ? -32767 : 32766;
    const Case cases[] = {
        {13, 3, {1}, 1, 1, {0, 0}, 1},                // 1 x 1 {1}, d 1: a copy
        {20, 2, {-3}, 1, 1, {0, 0}, -1},              // 1 x 1 negative
        {17, 2, {7}, 1, 1, {0, 0}, 3},                // 1 x 1 reciprocal
        {2, 2, k5x5, 5, 5, {2, 2}, 9},                // kernel larger than the image
        {1, 4, {1, 2, 3, 4, 5}, 5, 1, {2, 0}, 15},    // W = 1
        {1, 3, k3x3, 3, 3, {1, 1}, 16},               // W = 1, 3 x 3
        {21, 3, {1, 2, 3, 4, 5, 6, 7, 8}, 4, 2, {0, 0}, 36},  // even kernel
        {18, 2, {1, 2, 3}, 3, 1, {-1, 0}, 6},         // anchor left of the kernel
        {19, 2, {1, 2, 3}, 3, 1, {5, -2}, 6},         // anchor right of and below it
        {24, 3, withMax, 3, 3, {1, 1}, 32},           // 32767: 32-bit path
        {24, 3, withMin, 3, 3, {1, 1}, 32},           // -32768: 32-bit path
        {24, 3, {3, -1, 5, 2}, 2, 2, {1, 0}, 4},      // kw = 2: 32-bit path
        {4, 3, k3x3, 3, 3, {1, 1}, 32},               // 3-channel width 4
        {5, 3, k3x3, 3, 3, {1, 1}, 32},               // 3-channel width 5 (fast)
        {15, 3, k3x3, 3, 3, {1, 1}, 32},              // 1-channel width 15
        {16, 3, k3x3, 3, 3, {1, 1}, 32},              // 1-channel width 16 (fast)
        {37, 2, k5x5, 5, 5, {4, 0}, -7},              // 5 x 5, negative divisor
        {20, 2, wrapping, 64, 40, {3, 9}, 5},         // wrapping sums
        {20, 2, wrapping, 64, 40, {3, 9}, 1 << 30},
    };
    // Tight (steps exactly enough), padded and unaligned, and ending at a
    // page end so that a read past the window faults.
    const Layout kLayouts[] = {{}, {.extraStep = 13, .misalign = 7}, {.extraStep = 0, .pageEnd = true}};
    ForEachBuild([&](int32_t code) {
        for (const FilterOp& op : kOps)
            for (const Case& c : cases)
                for (const Layout& layout : kLayouts) {
                    ExpectMatchesDefinition(op, c, code, rng(), layout, RandomLayout(rng()));
                    if (HasFatalFailure()) return;
                }
    });
}

// Random sizes, kernels, anchors and divisors on both paths of every build.
TEST_F(FilterKernelTest, RandomCasesMatchDefinition) {
    const int32_t divisors[] = {1, 2, 4, 32, 256, 1 << 30, 3, 10, 31, 33, -1, -2, -32, 1000, INT32_MIN, INT32_MAX};
    ForEachBuild([&](int32_t code) {
        for (int round = 0; round < 60; ++round) {
            Rng& r = rng();
            const FilterOp& op = kOps[round % 2];
            Case c;
            c.kw = r.Uniform(1, 7);
            c.kh = r.Uniform(1, 5);
            const ImageSize size = RandomSize(r, 1, 1, round % 3 == 0 ? 140 : 40, 5);
            c.width = size.width;
            c.height = size.height;
            c.anchor = {r.Uniform(-2, c.kw + 1), r.Uniform(-2, c.kh + 1)};
            const int32_t taps = c.kw * c.kh;
            switch (round % 4) {
                case 0: c.kernel = RandomKernel(r, taps, -32767, 32766); break;   // packing limits
                case 1: c.kernel = RandomKernel(r, taps, -64, 64); break;         // sums in range
                case 2: c.kernel = RandomKernel(r, taps, INT32_MIN, INT32_MAX); break;  // 32-bit path, wraps
                default:
                    c.kernel = RandomKernel(r, taps, -300, 300);
                    c.kernel[static_cast<size_t>(r.Uniform(0, taps - 1))] = r.Uniform(0, 1) ? 32767 : -32768;
                    break;
            }
            c.divisor = r.Uniform(0, 3) == 0 ? r.Uniform(INT32_MIN, INT32_MAX) : divisors[r.Uniform(0, 15)];
            if (c.divisor == 0) c.divisor = 7;
            ExpectMatchesDefinition(op, c, code, r, RandomLayout(r), RandomLayout(r));
            if (HasFatalFailure()) return;
        }
    });
}

// Kernels of small coefficients, whose sums every build may keep in 16
// bits (magnitudes adding up to at most 128, so 255 x 128 at most): random
// ones, the decoder's sharpening kernels, and kernels at that limit and one
// past it, with the divisions they may use and widths around whole steps of
// 16 samples.
TEST_F(FilterKernelTest, SmallCoefficientKernelsMatchDefinition) {
    auto limited = [](Rng& r, int32_t taps, int32_t total) {
        std::vector<int32_t> k(static_cast<size_t>(taps), 0);
        for (int32_t left = total; left > 0;) {
            const int32_t v = std::min(left, r.Uniform(1, 40));
            int32_t& c = k[static_cast<size_t>(r.Uniform(0, taps - 1))];
            if (std::abs(c) + v > 127) continue;
            c = c < 0 || (c == 0 && r.Uniform(0, 1)) ? c - v : c + v;
            left -= v;
        }
        return k;
    };
    const int32_t divisors[] = {1, 2, 32, 1 << 14, 1 << 15, 3, -4};
    ForEachBuild([&](int32_t code) {
        for (int round = 0; round < 40; ++round) {
            Rng& r = rng();
            const FilterOp& op = kOps[round % 2];
            Case c;
            c.kw = r.Uniform(3, 5);
            c.kh = r.Uniform(1, 4);
            c.width = r.Uniform(1, 70);
            c.height = r.Uniform(1, 4);
            c.anchor = {r.Uniform(0, c.kw - 1), r.Uniform(0, c.kh - 1)};
            c.kernel = limited(r, c.kw * c.kh, round % 5 == 0 ? 128 : (round % 5 == 1 ? 129 : r.Uniform(1, 128)));
            c.divisor = divisors[r.Uniform(0, 6)];
            ExpectMatchesDefinition(op, c, code, r, RandomLayout(r), RandomLayout(r));
            if (HasFatalFailure()) return;
        }
        for (int32_t v = -1; v <= 7; ++v)
            for (const FilterOp& op : kOps)
                for (int32_t width : {5, 6, 16, 17, 33}) {
                    const Case c{width, 3, {-v, -v, -v, -v, 8 * v + 32, -v, -v, -v, -v}, 3, 3, {1, 1}, 32};
                    ExpectMatchesDefinition(op, c, code, rng(), {.extraStep = 0, .pageEnd = true}, {});
                    if (HasFatalFailure()) return;
                }
        // A single tap of -128 and of 127, the extremes of a byte coefficient.
        for (int32_t tap : {-128, 127})
            for (const FilterOp& op : kOps) {
                const Case c{20, 2, {0, tap, 0}, 3, 1, {1, 0}, 1};
                ExpectMatchesDefinition(op, c, code, rng(), {}, {});
            }
    });
}

// The division table on sums made by a coefficient s over samples of 1, on
// the fast path (widths 16 and 5) and the 32-bit path (15 and 4).
TEST_F(FilterKernelTest, DivisionFormsRoundAsTabled) {
    struct Row {
        int32_t d, s;
        uint8_t expected;
    };
    const Row rows[] = {
        {32, 16, 0},  {32, 48, 2},  {32, 80, 2},  {32, 112, 4}, {2, 510, 255}, {2, 511, 255}, {3, 7, 2},
        {3, 8, 3},    {10, 5, 0},   {10, 6, 1},   {10, 15, 2},  {10, 25, 2},   {10, 35, 4},   {-2, -3, 2},
        {-2, -5, 2},  {-2, 4, 0},   {1, -1, 0},   {1, 7, 7},    {1, 300, 255}, {-1, -7, 7},   {-1, 7, 0},
        {4, -2, 0},   {2, 1, 0},    {2, 3, 2},    {1024, 512 * 3, 2},
    };
    ForEachBuild([&](int32_t code) {
        for (const Row& row : rows)
            for (const FilterOp& op : kOps)
                for (int32_t width : {op.ch == 3 ? 4 : 15, op.ch == 3 ? 5 : 16}) {
                    SCOPED_TRACE(testing::Message() << op.name << " W " << width << " d " << row.d << " s " << row.s);
                    const int32_t kernel[] = {0, row.s, 0};
                    const int32_t srcStep = op.ch * (width + 2), dstStep = op.ch * width + 3;
                    std::vector<uint8_t> src(static_cast<size_t>(srcStep), 1);
                    std::vector<uint8_t> dst(static_cast<size_t>(dstStep), 0xA5);
                    ASSERT_EQ(op.fn(src.data() + op.ch, srcStep, dst.data(), dstStep, {width, 1}, kernel, {3, 1},
                                    {1, 0}, row.d),
                              StatusOk);
                    for (int32_t n = 0; n < op.ch * width; ++n) ASSERT_EQ(dst[n], row.expected) << "sample " << n;
                    for (int32_t n = op.ch * width; n < dstStep; ++n) ASSERT_EQ(dst[n], 0xA5);
                    std::vector<uint8_t> slow(static_cast<size_t>(dstStep), 0xA5);
                    PartsFor(code).body(op.ch, src.data() + op.ch, srcStep, slow.data(), dstStep, {width, 1}, kernel,
                                        {3, 1}, {1, 0}, row.d, nullptr);
                    ASSERT_EQ(slow, dst);
                }
    });
}

// The decoder's sharpening kernel (eight -v around 8v + 32, d 32) leaves a
// uniform area as it was, for any v, on either path.
TEST_F(FilterKernelTest, SharpeningKernelKeepsUniformArea) {
    ForEachBuild([&](int32_t) {
        for (int32_t v : {0, 1, 3, 17, 100, 1000, 4091, 4092, 20000})
            for (const FilterOp& op : kOps)
                for (int32_t width : {3, 40})
                    for (int value : {0, 1, 254, 255}) {
                        SCOPED_TRACE(testing::Message() << op.name << " v " << v << " W " << width << " value " << value);
                        const int32_t kernel[] = {-v, -v, -v, -v, 8 * v + 32, -v, -v, -v, -v};
                        TestImage window(width + 2, 5, op.ch, {.extraStep = 3});
                        window.Fill(static_cast<uint8_t>(value));
                        TestImage dst(width, 3, op.ch, {.extraStep = 5});
                        dst.Poison();
                        ASSERT_EQ(op.fn(window.at(1, 1), window.step(), dst.data(), dst.step(), {width, 3}, kernel,
                                        {3, 3}, {1, 1}, 32),
                                  StatusOk);
                        PlainImage expected(width, 3, op.ch);
                        std::memset(expected.bytes.data(), value, expected.bytes.size());
                        ASSERT_TRUE(ImagesEqual(dst, expected));
                    }
    });
}

// Pointers, then sizes, then the divisor, then the steps; nothing written
// on a failure, and no parity or anchor test.
TEST_F(FilterKernelTest, ChecksRunInOrderAndWriteNothing) {
    const int32_t k[] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    std::vector<uint8_t> src(4096, 9);
    const uint8_t* s = src.data() + 200;
    for (const FilterOp& op : kOps) {
        SCOPED_TRACE(op.name);
        const int32_t ch = op.ch;
        const int32_t goodSrc = ch * (8 + 2), goodDst = ch * 8;
        struct Row {
            const char* what;
            bool nullSrc, nullDst, nullKernel;
            ImageSize size, kernelSize;
            int32_t srcStep, dstStep, divisor;
            LibStatus expected;
        };
        const Row rows[] = {
            {"null src with d 0", true, false, false, {8, 2}, {3, 3}, goodSrc, goodDst, 0, StatusNullPointer},
            {"null dst", false, true, false, {8, 2}, {3, 3}, goodSrc, goodDst, 1, StatusNullPointer},
            {"null kernel with W 0", false, false, true, {0, 2}, {3, 3}, goodSrc, goodDst, 1, StatusNullPointer},
            {"W 0 with d 0", false, false, false, {0, 2}, {3, 3}, goodSrc, goodDst, 0, StatusBadSize},
            {"H negative", false, false, false, {8, -1}, {3, 3}, goodSrc, goodDst, 1, StatusBadSize},
            {"kw 0", false, false, false, {8, 2}, {0, 3}, goodSrc, goodDst, 1, StatusBadSize},
            {"kh 0 with bad steps", false, false, false, {8, 2}, {3, 0}, 0, 0, 1, StatusBadSize},
            {"d 0 with a small step", false, false, false, {8, 2}, {3, 3}, goodSrc - 1, goodDst, 0,
             StatusDivisorZero},
            {"srcStep one short", false, false, false, {8, 2}, {3, 3}, goodSrc - 1, goodDst, 1, StatusBadStep},
            {"dstStep one short", false, false, false, {8, 2}, {3, 3}, goodSrc, goodDst - 1, 1, StatusBadStep},
            {"negative steps", false, false, false, {8, 2}, {3, 3}, -goodSrc, -goodDst, 1, StatusBadStep},
            {"window wider than any step", false, false, false, {8, 2}, {INT32_MAX, 1}, INT32_MAX, goodDst, 1,
             StatusBadStep},
            {"steps exactly enough", false, false, false, {8, 2}, {3, 3}, goodSrc, goodDst, 1, StatusOk},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            std::vector<uint8_t> dst(512, 0xA5);
            ImagePoint anchor{1, 1};
            const LibStatus status =
                op.fn(row.nullSrc ? nullptr : s, row.srcStep, row.nullDst ? nullptr : dst.data() + 64, row.dstStep,
                      row.size, row.nullKernel ? nullptr : k, row.kernelSize, anchor, row.divisor);
            EXPECT_EQ(status, row.expected);
            if (row.expected != StatusOk) {
                EXPECT_EQ(std::vector<uint8_t>(512, 0xA5), dst);
            }
        }
        // Even sizes and anchors far outside the kernel are accepted.
        std::vector<uint8_t> dst(64);
        EXPECT_EQ(op.fn(s, ch * 12, dst.data(), ch * 8, {8, 1}, k, {4, 2}, {0, 0}, 1), StatusOk);
        EXPECT_EQ(op.fn(s, ch * 10, dst.data(), ch * 8, {8, 1}, k, {3, 1}, {-1, 0}, 1), StatusOk);
    }
}

// The caller's rounding mode changes nothing and is given back.
TEST_F(FilterKernelTest, CallerRoundingModeIsIgnoredAndRestored) {
    const Case c{33, 3, {1, 3, 1, 3, 9, 3, 1, 3, 1}, 3, 3, {1, 1}, 10};
    ForEachBuild([&](int32_t) {
        for (const FilterOp& op : kOps) {
            TestImage window = MakeWindow(op, c, {}, rng());
            const PlainImage expected = ReferenceFilter(window.Pixels(), c);
            for (uint32_t mode : {0x2000u, 0x4000u, 0x6000u}) {
                TestImage dst(c.width, c.height, op.ch);
                const uint32_t saved = _mm_getcsr();
                _mm_setcsr((saved & ~0x6000u) | mode);
                const LibStatus status = op.fn(SrcOf(window, c), window.step(), dst.data(), dst.step(),
                                               {c.width, c.height}, c.kernel.data(), {3, 3}, c.anchor, c.divisor);
                const uint32_t after = _mm_getcsr();
                _mm_setcsr(saved);
                ASSERT_EQ(status, StatusOk);
                EXPECT_EQ(after & 0x6000u, mode);
                EXPECT_TRUE(ImagesEqual(dst, expected)) << op.name << " mode " << mode;
            }
        }
    });
}

// The fast path's conversion of a row of sums gives the division table's
// bytes for every sum, those near the 32-bit limits included, whatever the
// count's tail.
TEST_F(FilterKernelTest, PackRowSumsMatchesDivisionAtExtremeSums) {
    std::vector<int32_t> interesting = {INT32_MIN, INT32_MIN + 1, -2147483600, -65536, -256, -1, 0, 1, 2, 127,
                                        128, 255, 256, 257, 510, 511, 8159, 8160, 8161, 65535, 1 << 24,
                                        (1 << 24) + 1, 1 << 30, INT32_MAX - 64, INT32_MAX - 1, INT32_MAX};
    for (int32_t k = 1; k <= 30; ++k) {
        const int32_t d = 1 << k;
        for (int64_t delta : {-1, 0, 1})
            for (int64_t s : {d / 2 + delta, 3 * int64_t{d / 2} + delta, 255 * int64_t{d} + d / 2 + delta,
                              int64_t{INT32_MAX} - d / 2 + delta}) {
                if (s <= INT32_MAX) interesting.push_back(static_cast<int32_t>(s));
            }
    }
    ForEachBuild([&](int32_t code) {
        const BuildParts parts = PartsFor(code);
        std::vector<int32_t> sums = interesting;
        for (int i = 0; i < 400; ++i) sums.push_back(static_cast<int32_t>(rng().Next()));
        for (int i = 0; i < 400; ++i) sums.push_back(rng().Uniform(-1000, 300000));
        auto* aligned = static_cast<int32_t*>(AlignedAlloc(static_cast<int32_t>(sums.size() * 4)));
        ASSERT_NE(aligned, nullptr);
        std::memcpy(aligned, sums.data(), sums.size() * 4);
        const int32_t count = static_cast<int32_t>(sums.size()) - 3;  // a tail of every length in turn below
        std::vector<int32_t> divisors = {1, 3, -1, -2, 10, 32 + 1, 1000, INT32_MIN, INT32_MAX, 7919};
        for (int32_t k = 1; k <= 30; ++k) divisors.push_back(1 << k);
        for (int32_t d : divisors) {
            int32_t shift = 0;
            if (d > 1 && (d & (d - 1)) == 0)
                while ((1 << shift) != d) ++shift;
            const float reciprocal = d == 1 ? 1.0f : 1.0f / static_cast<float>(d);
            for (int32_t n : {count, count - 1, count - 2, 19, 7}) {
                std::vector<uint8_t> out(static_cast<size_t>(n) + 1, 0xA5);
                parts.pack(aligned, n, out.data(), &reciprocal, shift);
                for (int32_t i = 0; i < n; ++i)
                    ASSERT_EQ(out[i], ReferenceDivide(sums[i], d)) << "d " << d << " s " << sums[i] << " count " << n;
                ASSERT_EQ(out[n], 0xA5);
            }
        }
        AlignedFree(aligned);
    });
}

// The buffer count in 64 bits: a kernel or width whose count does not fit a
// signed 32-bit integer gets no buffer (the 32-bit path) instead of a small
// wrapped one that the fast path would overrun.
TEST_F(FilterKernelTest, BufferCountNeverWraps) {
    struct Row {
        int32_t ch, width, kw, kh, expected;
    };
    const Row rows[] = {
        {1, 16, 3, 3, 52},
        {3, 5, 3, 3, 52},
        {3, 1, 1, 1, 8},
        {1, 2147483640, 1, 1, 2147483644},
        {1, 2147483641, 1, 1, 0},         // rounds up past the limit
        {1, 1, 65536, 8192, 0},           // 4 x kw x kh = 2^31
        {1, 16, 65536, 16384, 0},         // 4 x kw x kh = 2^32 would wrap to 16
        {3, 715827882, 1, 1, 0},          // 3W + 4 beyond
        {1, 1, INT32_MAX, INT32_MAX, 0},
    };
    ForEachBuild([&](int32_t code) {
        for (const Row& row : rows) {
            EXPECT_EQ(PartsFor(code).count(row.ch, row.width, {row.kw, row.kh}), row.expected)
                << row.ch << " " << row.width << " " << row.kw << "x" << row.kh;
        }
    });
}

}  // namespace
}  // namespace imaging_test
