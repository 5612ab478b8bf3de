// 16-bit right shift, scaled addition and multiplication (rounding half to
// even), the whole-image 16-bit set and copy, and the 8-bit absolute
// difference: every build against references written from the definitions.
#include <imaging/imaging.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging_harness.h"
#include "kernels/arith16.h"

namespace imaging_test {
namespace {

// No members are added; every test uses the harness's random source, layouts and build loop.
class Arith16Test : public ImagingTest {};

// r x 2^-n rounded to nearest, ties to even, then clamped to 0..65535.
uint16_t Scaled(uint64_t r, int n) {
    uint64_t q;
    // A non-positive n means a left shift by -n. A zero sum stays 0 at any scale, and any nonzero
    // sum with -n >= 17 is at least 2^17, so it saturates to 65535.
    if (n <= 0) {
        if (r == 0) return 0;
        if (-n >= 17) return 65535;
        q = r << -n;
    } else if (n >= 64) {
        q = 0;
    } else {
        // Ties go to even. For r = 5 and n = 1: q = 2, rem = 1 equals half, and q is even, so 2
        // stays. For r = 7: q = 3 is odd, so the result rounds up to 4.
        q = r >> n;
        const uint64_t rem = r - (q << n), half = uint64_t{1} << (n - 1);
        if (rem > half || (rem == half && (q & 1) != 0)) ++q;
    }
    return q > 65535 ? 65535 : static_cast<uint16_t>(q);
}

// memcpy reads the two bytes without needing 2-byte alignment, which misaligned layouts do not
// give.
uint16_t Get(const TestImage& img, int32_t x, int32_t y) {
    uint16_t v;
    std::memcpy(&v, img.at(x, y), 2);
    return v;
}

// The reference for an in-place 16-bit operation: f(src sample, srcDst sample).
template <typename F>
PlainImage Expected16(const TestImage* src, const TestImage& sd, F f) {
    // When src is null, f gets 0 as its first argument; the multiplication reference uses this.
    PlainImage out(sd.width(), sd.height(), 2);
    for (int32_t y = 0; y < sd.height(); ++y)
        for (int32_t x = 0; x < sd.width(); ++x) out.Set16(x, y, 0, f(src ? Get(*src, x, y) : 0, Get(sd, x, y)));
    return out;
}

PlainImage Plain16(int32_t w, int32_t h, const std::vector<uint16_t>& samples) {
    PlainImage p(w, h, 2);
    // Samples repeat in row-major order across row ends. With width 40 and four samples, each row
    // repeats the pattern ten times.
    for (int32_t i = 0; i < w * h; ++i) p.Set16(i % w, i / w, 0, samples[i % samples.size()]);
    return p;
}

uint16_t* As16(const TestImage& img) { return reinterpret_cast<uint16_t*>(img.data()); }

// ------------------------------------------------------------ shift

TEST_F(Arith16Test, ShiftRightMatchesTheDefinitionForEveryShift) {
    // round keeps counting across builds, sizes and layouts, so each build meets the shifts in a
    // different order. 0xFFFFFFFF stands for a huge unsigned shift.
    int round = 0;
    ForEachBuild([&](int32_t) {
        for (ImageSize size : EdgeSizes())
            for (const Layout& layout : StandardLayouts()) {
                const uint32_t shifts[] = {0, 1, 4, 7, 15, 16, 17, 0xFFFFFFFFu};
                const uint32_t shift = shifts[round++ % 8];
                SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " " << Describe(layout)
                                                << " shift " << shift);
                TestImage src(size.width, size.height, 2, layout);
                src.FillRandom(rng());
                TestImage dst(size.width, size.height, 2, RandomLayout(rng()));
                dst.Poison();
                ASSERT_EQ(ShiftRightGray16(As16(src), src.step(), shift, As16(dst), dst.step(), size), StatusOk);
                ASSERT_TRUE(ImagesEqual(dst, Expected16(&src, dst, [&](uint16_t s, uint16_t) {
                                            // Any shift above 15 must clear the sample, including
                                            // the huge one.
                                            return uint16_t(shift > 15 ? 0 : s >> shift);
                                        })));
                ASSERT_TRUE(src.IntactSinceFill());
            }
    });
}

TEST_F(Arith16Test, ShiftCasesAndChecks) {
    ForEachBuild([&](int32_t) {
        TestImage src(40, 2, 2), dst(40, 2, 2);
        // Shifted by 4, the four samples become 0x0FFF, 0x0123, 0x0800 and 0, as the next
        // assertion expects.
        src.Load(Plain16(40, 2, {0xFFFF, 0x1234, 0x8000, 1}));
        ASSERT_EQ(ShiftRightGray16(As16(src), src.step(), 4, As16(dst), dst.step(), src.size()), StatusOk);
        EXPECT_TRUE(ImagesEqual(dst, Plain16(40, 2, {0x0FFF, 0x0123, 0x0800, 0})));
        // A zero shift with the same buffer as source and destination must leave the image
        // unchanged.
        ASSERT_EQ(ShiftRightGray16(As16(src), src.step(), 0, As16(src), src.step(), src.size()), StatusOk);
        EXPECT_TRUE(src.IntactSinceFill()) << "shift 0 in place";

        dst.Poison();
        // Null is reported before step and size: step 0 and size 0 here still give
        // StatusNullPointer.
        EXPECT_EQ(ShiftRightGray16(nullptr, 0, 3, As16(dst), 0, {0, 0}), StatusNullPointer);
        EXPECT_EQ(ShiftRightGray16(As16(src), src.step(), 3, nullptr, dst.step(), src.size()), StatusNullPointer);
        EXPECT_EQ(ShiftRightGray16(As16(src), 0, 3, As16(dst), dst.step(), src.size()), StatusBadStep);
        // A negative step with a zero size gives StatusBadStep, so steps are checked before size.
        EXPECT_EQ(ShiftRightGray16(As16(src), src.step(), 20, As16(dst), -dst.step(), {0, 0}), StatusBadStep);
        // Valid pointers and steps with height 0 give StatusBadSize.
        EXPECT_EQ(ShiftRightGray16(As16(src), src.step(), 16, As16(dst), dst.step(), {40, 0}), StatusBadSize);
        EXPECT_TRUE(dst.IntactSinceFill());
    });
}

// ------------------------------------------------------------ addition

TEST_F(Arith16Test, AddMatchesTheDefinitionForEveryScaleRange) {
    // Thirteen scales cover saturation at negative scales, the exact power-of-two edges 16 and 17,
    // and 18.
    const int32_t scales[] = {-20, -16, -15, -9, -1, 0, 1, 2, 5, 15, 16, 17, 18};
    int round = 0;
    ForEachBuild([&](int32_t) {
        for (int pass = 0; pass < 3; ++pass)
            for (ImageSize size : EdgeSizes(1, 1, 70, 3))
                for (const Layout& layout : StandardLayouts(/*allowBottomUp=*/true)) {
                    const int32_t scale = scales[round++ % 13];
                    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " " << Describe(layout)
                                                    << " scale " << scale);
                    TestImage src(size.width, size.height, 2, layout);
                    TestImage sd(size.width, size.height, 2, RandomLayout(rng(), true));
                    src.FillRandom(rng());
                    sd.FillRandom(rng());
                    // With scale below -1 most sums would saturate. Only the first byte of each
                    // sample is kept, and every third sample is made zero on both sides, so the
                    // zero case is covered.
                    if (scale < -1) {  // small sums, some zero, so that not everything saturates
                        for (int32_t y = 0; y < size.height; ++y)
                            for (int32_t x = 0; x < size.width; ++x) {
                                src.at(x, y)[1] = 0;
                                sd.at(x, y)[1] = 0;
                                if (x % 3 == 0) src.at(x, y)[0] = sd.at(x, y)[0] = 0;
                            }
                    }
                    const PlainImage expected =
                        Expected16(&src, sd, [&](uint16_t a, uint16_t b) { return Scaled(uint64_t{a} + b, scale); });
                    ASSERT_EQ(AddGray16InPlace(As16(src), src.step(), As16(sd), sd.step(), size, scale), StatusOk);
                    ASSERT_TRUE(ImagesEqual(sd, expected));
                }
    });
}

TEST_F(Arith16Test, AddCases) {
    struct Case {
        int32_t scale;
        uint16_t a, b, out;
    };
    // Worked rows: 65535 + 1 = 65536 at scale 17 is an exact tie with q = 0, which is even, giving
    // 0; 65537 rounds up to 1; 4095 at scale -3 is 32760; and 1 at scale -20 saturates.
    const Case cases[] = {
        {0, 40000, 40000, 65535}, {1, 1, 2, 2},     {1, 1, 0, 0},         {1, 3, 2, 2},
        {1, 5, 2, 4},             {17, 65535, 1, 0}, {17, 65535, 2, 1},   {18, 65535, 65535, 0},
        {-1, 30000, 10000, 65535}, {-20, 0, 0, 0},  {-20, 0, 1, 65535},   {-3, 4000, 95, 32760},
    };
    ForEachBuild([&](int32_t) {
        for (const Case& c : cases)
            for (int32_t width : {1, 40}) {  // the single-sample and the vector paths
                // The in-place image is 2 bytes off its alignment, so the vector path meets
                // unaligned in-place data.
                TestImage src(width, 2, 2), sd(width, 2, 2, {.misalign = 2});
                src.Load(Plain16(width, 2, {c.a}));
                sd.Load(Plain16(width, 2, {c.b}));
                ASSERT_EQ(AddGray16InPlace(As16(src), src.step(), As16(sd), sd.step(), sd.size(), c.scale), StatusOk);
                EXPECT_TRUE(ImagesEqual(sd, Plain16(width, 2, {c.out})))
                    << c.a << " + " << c.b << " scale " << c.scale << " width " << width;
            }
    });
}

TEST_F(Arith16Test, AddChecksAndTheScale18Fallback) {
    // This test runs outside ForEachBuild, so these calls go through the current selection only.
    TestImage src(8, 2, 2), sd(8, 2, 2);
    src.FillRandom(rng());
    sd.FillRandom(rng());
    EXPECT_EQ(AddGray16InPlace(nullptr, 0, As16(sd), sd.step(), sd.size(), 18), StatusNullPointer);
    EXPECT_EQ(AddGray16InPlace(As16(src), 0, nullptr, 0, sd.size(), 18), StatusNullPointer);
    // At scale 18, non-null pointers with zero steps and zero width give StatusBadSize, not
    // StatusBadStep.
    EXPECT_EQ(AddGray16InPlace(As16(src), 0, As16(sd), 0, {0, 2}, 18), StatusBadSize);
    EXPECT_EQ(AddGray16InPlace(nullptr, 0, As16(sd), 0, {0, 0}, 3), StatusNullPointer);
    EXPECT_EQ(AddGray16InPlace(As16(src), src.step(), nullptr, 0, {0, 0}, 3), StatusNullPointer);
    EXPECT_EQ(AddGray16InPlace(As16(src), src.step(), As16(sd), sd.step(), {8, 0}, 3), StatusBadSize);
    EXPECT_TRUE(sd.IntactSinceFill());
    // No step check: zero steps read and write the first row again and again.
    ASSERT_EQ(AddGray16InPlace(As16(src), 0, As16(sd), 0, {8, 1}, 0), StatusOk);
}

// ------------------------------------------------------------ multiplication

TEST_F(Arith16Test, MulMatchesTheDefinitionForEveryScaleRange) {
    const int32_t scales[] = {-17, -16, -15, -8, -1, 0, 1, 3, 16, 17, 24, 32, 33};
    int round = 0;
    ForEachBuild([&](int32_t) {
        for (int pass = 0; pass < 3; ++pass)
            for (ImageSize size : EdgeSizes(1, 1, 70, 3))
                for (const Layout& layout : StandardLayouts(/*allowBottomUp=*/true)) {
                    // scale is read before round is bumped and value after, so the two lists
                    // advance together. The eighth value is drawn afresh each round.
                    const int32_t scale = scales[round % 13];
                    const uint16_t values[] = {0, 1, 2, 3, 255, 32768, 65535,
                                               static_cast<uint16_t>(rng().Uniform(0, 65535))};
                    const uint16_t value = values[round++ % 8];  // 8 and 13 coprime: every pair comes
                    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " " << Describe(layout)
                                                    << " value " << value << " scale " << scale);
                    TestImage sd(size.width, size.height, 2, layout);
                    sd.FillRandom(rng());
                    // Every fourth sample of row 0 is zeroed, so products of zero meet each scale.
                    for (int32_t x = 0; x < size.width; x += 4) sd.at(x, 0)[0] = sd.at(x, 0)[1] = 0;
                    const PlainImage expected =
                        Expected16(nullptr, sd, [&](uint16_t, uint16_t s) { return Scaled(uint64_t{value} * s, scale); });
                    ASSERT_EQ(MulConstGray16InPlace(value, As16(sd), sd.step(), size, scale), StatusOk);
                    ASSERT_TRUE(ImagesEqual(sd, expected));
                }
    });
}

TEST_F(Arith16Test, MulCases) {
    struct Case {
        uint16_t value;
        int32_t scale;
        uint16_t in, out;
    };
    // Worked rows: 65535 x 65535 = 4294836225 at scale 32 is above half (2^31), giving 1; at scale
    // 33 it is below 2^32, giving 0. 3 x 3 = 9 at scale 1 is a tie on even 4, and 255 x 1 at scale
    // -8 is 65280.
    const Case cases[] = {
        {3, 1, 1, 2},         {3, 1, 3, 4},         {65535, 0, 2, 65535}, {65535, 32, 65535, 1},
        {32768, 32, 1, 0},    {65535, 33, 65535, 0}, {7, -16, 0, 0},      {7, -16, 1, 65535},
        {2, 16, 32768, 1},    {3, 17, 65535, 1},     {255, -8, 2, 65535}, {255, -8, 1, 65280},
    };
    ForEachBuild([&](int32_t) {
        for (const Case& c : cases)
            for (int32_t width : {1, 40}) {
                TestImage sd(width, 2, 2, {.misalign = 6});
                sd.Load(Plain16(width, 2, {c.in}));
                ASSERT_EQ(MulConstGray16InPlace(c.value, As16(sd), sd.step(), sd.size(), c.scale), StatusOk);
                EXPECT_TRUE(ImagesEqual(sd, Plain16(width, 2, {c.out})))
                    << c.value << " x " << c.in << " scale " << c.scale << " width " << width;
            }
    });
}

TEST_F(Arith16Test, MulChecksAndItsShortcuts) {
    // Padding of 6 bytes per row lets IntactSinceFill catch writes past the row end.
    TestImage sd(9, 3, 2, {.extraStep = 6});
    sd.FillRandom(rng());
    ASSERT_EQ(MulConstGray16InPlace(1, As16(sd), sd.step(), sd.size(), 0), StatusOk);
    EXPECT_TRUE(sd.IntactSinceFill()) << "value 1, scale 0 touches nothing";
    // Value 0 with a null image still gives StatusNullPointer, so a shortcut value does not skip
    // the pointer check.
    EXPECT_EQ(MulConstGray16InPlace(0, nullptr, sd.step(), sd.size(), 0), StatusNullPointer);
    // Null is reported before size, even at scale 40.
    EXPECT_EQ(MulConstGray16InPlace(5, nullptr, sd.step(), {0, 0}, 40), StatusNullPointer);
    EXPECT_EQ(MulConstGray16InPlace(5, As16(sd), sd.step(), {9, 0}, 40), StatusBadSize);
    // Value 1 with scale 0 leaves samples as they are, but still checks pointer and then size.
    EXPECT_EQ(MulConstGray16InPlace(1, nullptr, sd.step(), {0, 0}, 0), StatusNullPointer);
    EXPECT_EQ(MulConstGray16InPlace(1, As16(sd), sd.step(), {0, 3}, 0), StatusBadSize);
    EXPECT_TRUE(sd.IntactSinceFill());
    // Value 0 clears every sample at any scale.
    ASSERT_EQ(MulConstGray16InPlace(0, As16(sd), sd.step(), sd.size(), 5), StatusOk);
    EXPECT_TRUE(ImagesEqual(sd, Plain16(9, 3, {0})));
}

// ------------------------------------------------------------ set and copy

TEST_F(Arith16Test, SetAndCopyOfEveryBuildFuseRowsAndStreamLargeCopies) {
    using SetFn = LibStatus (*)(uint16_t, uint16_t*, int32_t, ImageSize);
    using CopyFn = LibStatus (*)(const uint16_t*, int32_t, uint16_t*, int32_t, ImageSize);
    // Each build is called directly instead of through dispatch, so all four run whatever the
    // processor supports; build_e is not among them.
    const SetFn sets[] = {&build_a::SetGray16, &build_b::SetGray16, &build_c::SetGray16, &build_d::SetGray16};
    const CopyFn copies[] = {&build_a::CopyGray16, &build_b::CopyGray16, &build_c::CopyGray16, &build_d::CopyGray16};
    // 1024 x 600 samples (1.2 MiB) takes the streaming paths; the others not.
    const ImageSize sizes[] = {{1, 1}, {37, 3}, {1024, 600}};
    for (int b = 0; b < 4; ++b)
        for (ImageSize size : sizes)
            for (const Layout& layout : {Layout{}, Layout{.extraStep = 10, .misalign = 3}}) {
                SCOPED_TRACE(testing::Message() << "build " << b << " " << size.width << "x" << size.height << " "
                                                << Describe(layout));
                TestImage dst(size.width, size.height, 2, layout);
                dst.Poison();
                ASSERT_EQ(sets[b](0xBEEF, As16(dst), dst.step(), size), StatusOk);
                ASSERT_TRUE(ImagesEqual(dst, Plain16(size.width, size.height, {0xBEEF})));
                TestImage src(size.width, size.height, 2, layout);
                src.FillRandom(rng());
                // dst still holds 0xBEEF from the set, so a copy that skips any sample fails the
                // comparison.
                ASSERT_EQ(copies[b](As16(src), src.step(), As16(dst), dst.step(), size), StatusOk);
                ASSERT_TRUE(ImagesEqual(dst, src.Pixels()));
            }
    EXPECT_EQ(build_a::SetGray16(0, nullptr, 2, {0, 0}), StatusNullPointer);
    EXPECT_EQ(build_d::CopyGray16(nullptr, 2, nullptr, 2, {0, 0}), StatusNullPointer);
    uint16_t one = 7;
    // Height 0 gives StatusBadSize, and the single sample stays 7, as the last assertion shows.
    EXPECT_EQ(build_b::SetGray16(0, &one, 2, {1, 0}), StatusBadSize);
    EXPECT_EQ(build_c::CopyGray16(&one, 2, &one, 2, {0, 1}), StatusBadSize);
    EXPECT_EQ(one, 7);
}

// ------------------------------------------------------------ absolute difference

TEST_F(Arith16Test, AbsDiffMatchesTheDefinition) {
    ForEachBuild([&](int32_t) {
        for (ImageSize size : EdgeSizes())
            for (const Layout& layout : StandardLayouts()) {
                SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " " << Describe(layout));
                TestImage a(size.width, size.height, 1, layout), b(size.width, size.height, 1, RandomLayout(rng()));
                a.FillRandom(rng());
                b.FillRandom(rng());
                TestImage dst(size.width, size.height, 1, RandomLayout(rng()));
                dst.Poison();
                PlainImage expected(size.width, size.height, 1);
                // The difference is taken in int, so a smaller minus a larger sample does not wrap
                // before abs.
                for (int32_t y = 0; y < size.height; ++y)
                    for (int32_t x = 0; x < size.width; ++x)
                        *expected.at(x, y) = static_cast<uint8_t>(std::abs(int(*a.at(x, y)) - int(*b.at(x, y))));
                ASSERT_EQ(AbsDiffGray8(a.data(), a.step(), b.data(), b.step(), dst.data(), dst.step(), size), StatusOk);
                ASSERT_TRUE(ImagesEqual(dst, expected));
                ASSERT_TRUE(a.IntactSinceFill());
                ASSERT_TRUE(b.IntactSinceFill());
            }
    });
}

TEST_F(Arith16Test, AbsDiffCasesAndChecks) {
    ForEachBuild([&](int32_t) {
        for (int32_t width : {2, 40}) {
            TestImage a(width, 1, 1), b(width, 1, 1), dst(width, 1, 1);
            PlainImage pa(width, 1, 1), pb(width, 1, 1), out(width, 1, 1);
            // Samples alternate 250/10 against 10/250, so the sign of a - b flips each sample
            // while the result stays 240.
            for (int32_t x = 0; x < width; ++x) {
                *pa.at(x, 0) = x % 2 ? 250 : 10;
                *pb.at(x, 0) = x % 2 ? 10 : 250;
                *out.at(x, 0) = 240;
            }
            a.Load(pa);
            b.Load(pb);
            ASSERT_EQ(AbsDiffGray8(a.data(), width, b.data(), width, dst.data(), width, {width, 1}), StatusOk);
            EXPECT_TRUE(ImagesEqual(dst, out));
            dst.Poison();
            // A one-channel step one byte short of the width gives StatusBadStep even for a single
            // row.
            EXPECT_EQ(AbsDiffGray8(a.data(), width, b.data(), width, dst.data(), width - 1, {width, 1}), StatusBadStep);
            EXPECT_EQ(AbsDiffGray8(a.data(), width - 1, b.data(), width, dst.data(), width, {width, 1}), StatusBadStep);
            // With one step 0 and width 0, size is reported first, so size is checked before steps
            // here.
            EXPECT_EQ(AbsDiffGray8(a.data(), width, b.data(), 0, dst.data(), width, {0, 1}), StatusBadSize);
            // A null pointer wins over zero steps and an empty size.
            EXPECT_EQ(AbsDiffGray8(a.data(), 0, nullptr, 0, dst.data(), 0, {0, 0}), StatusNullPointer);
            EXPECT_TRUE(dst.IntactSinceFill());
        }
    });
}

}  // namespace
}  // namespace imaging_test
