// Logic (OR, AND, NOT) and compare-with-a-constant operations on 8-bit grey
// images: every build against references written from the per-pixel
// definitions, the order of the checks, and the compare kernels' streaming.
#include <imaging/imaging.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging_harness.h"
#include "kernels/logic_compare.h"

namespace imaging_test {
namespace {

class LogicCompareTest : public ImagingTest {};

// Relations 0 to 4 are less, less-or-equal, equal, greater-or-equal and greater, giving 255 for
// true and 0 for false. Any other value falls to greater here, but CompareConstGray8 writes
// nothing for unknown relations, so this helper is only fed 0 to 4.
uint8_t Compare(uint8_t s, uint8_t v, CompareRelation r) {
    switch (r) {
        case 0: return s < v ? 255 : 0;
        case 1: return s <= v ? 255 : 0;
        case 2: return s == v ? 255 : 0;
        case 3: return s >= v ? 255 : 0;
        default: return s > v ? 255 : 0;
    }
}

// Works on a copy and passes each byte's index in the packed bytes, so lambdas can read the same
// position of another image of the same size.
template <typename F>
PlainImage Map(const PlainImage& a, F f) {
    PlainImage out = a;
    for (uint8_t& b : out.bytes) b = f(b, static_cast<size_t>(&b - out.bytes.data()));
    return out;
}

// The in-place operations write into sd and also read it, while src is the other operand and must
// stay unchanged. Each operation gets a fresh random-layout sd, and the expected result is built
// from sd's pixels before the call.
TEST_F(LogicCompareTest, OrAndNotMatchTheDefinitionInEveryBuild) {
    ForEachBuild([&](int32_t) {
        for (ImageSize size : EdgeSizes())
            for (const Layout& layout : StandardLayouts()) {
                SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " " << Describe(layout));
                TestImage src(size.width, size.height, 1, layout);
                src.FillRandom(rng());
                const PlainImage a = src.Pixels();
                for (int op = 0; op < 3; ++op) {
                    TestImage sd(size.width, size.height, 1, RandomLayout(rng()));
                    sd.FillRandom(rng());
                    const PlainImage b = sd.Pixels();
                    PlainImage expected;
                    if (op == 0) {
                        ASSERT_EQ(OrGray8InPlace(src.data(), src.step(), sd.data(), sd.step(), size), StatusOk);
                        expected = Map(b, [&](uint8_t v, size_t i) { return uint8_t(v | a.bytes[i]); });
                    } else if (op == 1) {
                        ASSERT_EQ(AndGray8InPlace(src.data(), src.step(), sd.data(), sd.step(), size), StatusOk);
                        expected = Map(b, [&](uint8_t v, size_t i) { return uint8_t(v & a.bytes[i]); });
                    } else {
                        ASSERT_EQ(NotGray8InPlace(sd.data(), sd.step(), size), StatusOk);
                        expected = Map(b, [](uint8_t v, size_t) { return uint8_t(~v); });
                    }
                    ASSERT_TRUE(ImagesEqual(sd, expected)) << "operation " << op;
                }
                ASSERT_TRUE(src.IntactSinceFill());
            }
    });
}

// Two builds are called directly, with a poisoned, misaligned destination, so every pixel must be
// written. A null operand is reported even with a zero size, and a zero step gives BadStep with a
// zero size, so steps are checked before size.
TEST_F(LogicCompareTest, ThreeOperandRoutinesWriteASeparateDestination) {
    const ImageSize size{70, 3};
    TestImage a(size.width, size.height, 1), b(size.width, size.height, 1, {.extraStep = 5, .misalign = 3});
    a.FillRandom(rng());
    b.FillRandom(rng());
    for (auto fn : {&build_a::OrGray8, &build_d::AndGray8}) {
        TestImage dst(size.width, size.height, 1, {.misalign = 7});
        dst.Poison();
        ASSERT_EQ(fn(a.data(), a.step(), b.data(), b.step(), dst.data(), dst.step(), size), StatusOk);
        // The function pointer itself picks whether the reference is OR or AND.
        const bool isOr = fn == &build_a::OrGray8;
        const PlainImage pa = a.Pixels(), pb = b.Pixels();
        EXPECT_TRUE(ImagesEqual(dst, Map(pa, [&](uint8_t v, size_t i) {
                                    return uint8_t(isOr ? (v | pb.bytes[i]) : (v & pb.bytes[i]));
                                })));
        EXPECT_EQ(fn(a.data(), a.step(), nullptr, b.step(), dst.data(), dst.step(), {0, 0}), StatusNullPointer);
        EXPECT_EQ(fn(a.data(), a.step(), b.data(), 0, dst.data(), dst.step(), {0, 0}), StatusBadStep);
    }
    TestImage dst(size.width, size.height, 1);
    // XorConstGray8 is checked in one build against XOR with 0x5A.
    ASSERT_EQ(build_c::XorConstGray8(a.data(), a.step(), 0x5A, dst.data(), dst.step(), size), StatusOk);
    EXPECT_TRUE(ImagesEqual(dst, Map(a.Pixels(), [](uint8_t v, size_t) { return uint8_t(v ^ 0x5A); })));
    EXPECT_TRUE(a.IntactSinceFill());
    EXPECT_TRUE(b.IntactSinceFill());
}

TEST_F(LogicCompareTest, CompareMatchesTheDefinitionInPlaceAndApart) {
    int round = 0;
    ForEachBuild([&](int32_t) {
        for (ImageSize size : EdgeSizes())
            for (const Layout& layout : StandardLayouts())
                for (int pass = 0; pass < 2; ++pass) {
                    // Every relation in turn; the extreme constants now and
                    // then, a random one otherwise (7 and 5 coprime).
                    const CompareRelation relation = round % 5;
                    const int pick = round++ % 7;
                    const uint8_t value = pick == 0 ? 0 : pick == 1 ? 255 : static_cast<uint8_t>(rng().Uniform(0, 255));
                    {
                        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " " << Describe(layout)
                                                        << " relation " << relation << " value " << int(value));
                        TestImage src(size.width, size.height, 1, layout);
                        src.FillRandom(rng());
                        const PlainImage expected =
                            Map(src.Pixels(), [&](uint8_t s, size_t) { return Compare(s, value, relation); });
                        TestImage dst(size.width, size.height, 1, RandomLayout(rng()));
                        dst.Poison();
                        ASSERT_EQ(CompareConstGray8(src.data(), src.step(), value, dst.data(), dst.step(), size,
                                                    relation),
                                  StatusOk);
                        ASSERT_TRUE(ImagesEqual(dst, expected));
                        ASSERT_TRUE(src.IntactSinceFill());
                        // The same call with source and destination aliased must give the same
                        // bytes as the separate destination.
                        ASSERT_EQ(CompareConstGray8(src.data(), src.step(), value, src.data(), src.step(), size,
                                                    relation),
                                  StatusOk);
                        ASSERT_TRUE(ImagesEqual(src, expected)) << "in place";
                    }
                }
    });
}

TEST_F(LogicCompareTest, CompareCases) {
    struct Case {
        CompareRelation relation;
        uint8_t value;
        std::vector<uint8_t> in, out;
    };
    // Each case is four inputs and outputs. With greater and 150, 200 gives 255 because bytes
    // compare unsigned. With less-or-equal and 255, every byte is true, and with less and 0, none
    // is.
    const Case cases[] = {
        {4, 8, {8, 9, 0, 255}, {0, 255, 0, 255}},
        {1, 255, {0, 128, 254, 255}, {255, 255, 255, 255}},
        {0, 0, {0, 1, 128, 255}, {0, 0, 0, 0}},
        {4, 150, {200, 100, 150, 151}, {255, 0, 0, 255}},  // unsigned order, not signed
        {2, 128, {127, 128, 129, 0}, {0, 255, 0, 0}},
        {3, 128, {127, 128, 129, 0}, {0, 255, 255, 0}},
    };
    ForEachBuild([&](int32_t) {
        for (const Case& c : cases) {
            // 4 bytes a row, and a 40-byte row of the pattern repeated to reach the vector path.
            for (int repeat : {1, 10}) {
                // The row is 4 or 40 bytes, a multiple of 4, so filling by i % 4 repeats the
                // case's pattern along every row.
                const int32_t width = 4 * repeat;
                TestImage src(width, 2, 1), dst(width, 2, 1);
                PlainImage in(width, 2, 1), out(width, 2, 1);
                for (size_t i = 0; i < in.bytes.size(); ++i) {
                    in.bytes[i] = c.in[i % 4];
                    out.bytes[i] = c.out[i % 4];
                }
                src.Load(in);
                ASSERT_EQ(CompareConstGray8(src.data(), src.step(), c.value, dst.data(), dst.step(), {width, 2},
                                            c.relation),
                          StatusOk);
                EXPECT_TRUE(ImagesEqual(dst, out)) << "relation " << c.relation << " value " << int(c.value);
            }
        }
    });
}

// Relations outside 0 to 4 return StatusOk and leave the poisoned destination untouched. A null
// destination is still refused for them as for a known relation, so the pointer check comes before
// the relation.
TEST_F(LogicCompareTest, UnknownRelationWritesNothingButPointersAreStillChecked) {
    TestImage src(20, 3, 1), dst(20, 3, 1);
    src.FillRandom(rng());
    dst.Poison();
    for (CompareRelation relation : {5, -1, 1000}) {
        EXPECT_EQ(CompareConstGray8(src.data(), src.step(), 7, dst.data(), dst.step(), src.size(), relation), StatusOk);
        EXPECT_EQ(CompareConstGray8(src.data(), src.step(), 7, nullptr, dst.step(), src.size(), relation),
                  StatusNullPointer);
    }
    EXPECT_EQ(CompareConstGray8(src.data(), src.step(), 7, nullptr, dst.step(), src.size(), 2), StatusNullPointer);
    EXPECT_TRUE(dst.IntactSinceFill());
}

// The order checked is pointers, then steps, then size: a zero step is refused even with a zero
// size, and a negated step is refused too. Relation 9 in the compare calls shows these checks come
// before the relation is looked at.
TEST_F(LogicCompareTest, ChecksPointersThenStepsThenSize) {
    TestImage a(8, 2, 1), b(8, 2, 1);
    a.FillRandom(rng());
    b.FillRandom(rng());
    const int32_t s = a.step();
    using InPlace = LibStatus (*)(const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize);
    for (InPlace fn : {&OrGray8InPlace, &AndGray8InPlace}) {
        EXPECT_EQ(fn(nullptr, 0, b.data(), s, {0, 0}), StatusNullPointer);
        EXPECT_EQ(fn(a.data(), s, nullptr, 0, {0, 0}), StatusNullPointer);
        EXPECT_EQ(fn(a.data(), 0, b.data(), s, {0, 0}), StatusBadStep);  // steps before size
        EXPECT_EQ(fn(a.data(), s, b.data(), -s, {8, 2}), StatusBadStep);
        EXPECT_EQ(fn(a.data(), s, b.data(), s, {8, 0}), StatusBadSize);
        EXPECT_EQ(fn(a.data(), 1, b.data(), 1, {8, 1}), StatusOk);  // a short step is not refused
    }
    EXPECT_EQ(NotGray8InPlace(nullptr, 0, {0, 0}), StatusNullPointer);
    EXPECT_EQ(NotGray8InPlace(b.data(), 0, {0, 0}), StatusBadStep);
    EXPECT_EQ(NotGray8InPlace(b.data(), s, {-1, 2}), StatusBadSize);
    EXPECT_EQ(CompareConstGray8(nullptr, 0, 1, b.data(), s, {0, 0}, 9), StatusNullPointer);
    EXPECT_EQ(CompareConstGray8(a.data(), s, 1, b.data(), 0, {0, 0}, 9), StatusBadStep);
    EXPECT_EQ(CompareConstGray8(a.data(), s, 1, b.data(), s, {8, 0}, 9), StatusBadSize);
    EXPECT_TRUE(a.IntactSinceFill());
}

// NOT applied twice must restore the image. AND and OR with the image as both operands, the same
// pointer on both sides, must leave it unchanged.
TEST_F(LogicCompareTest, NotTwiceRestoresAndAndOrWithItselfChangeNothing) {
    ForEachBuild([&](int32_t) {
        TestImage img(77, 5, 1, {.extraStep = 3, .misalign = 5});
        img.FillRandom(rng());
        const PlainImage original = img.Pixels();
        ASSERT_EQ(NotGray8InPlace(img.data(), img.step(), img.size()), StatusOk);
        ASSERT_EQ(NotGray8InPlace(img.data(), img.step(), img.size()), StatusOk);
        EXPECT_TRUE(ImagesEqual(img, original));
        ASSERT_EQ(AndGray8InPlace(img.data(), img.step(), img.data(), img.step(), img.size()), StatusOk);
        EXPECT_TRUE(ImagesEqual(img, original));
        ASSERT_EQ(OrGray8InPlace(img.data(), img.step(), img.data(), img.step(), img.size()), StatusOk);
        EXPECT_TRUE(ImagesEqual(img, original));
    });
}

TEST_F(LogicCompareTest, CompareStreamsOnlyLargeAlignedImagesWithTheSameBytes) {
    alignas(16) static uint8_t probe[32];
    // With steps of 1024 on both sides, 513 rows give 1,050,624 bytes, just over 1 MiB, and
    // stream, while 512 rows give exactly 1,048,576 and do not. A source off 16-byte alignment, or
    // a step of 1032, which is not a multiple of 16, also stops streaming.
    EXPECT_TRUE(build_a::CompareStreams(probe, 1024, probe + 16, 1024, 513));
    EXPECT_FALSE(build_b::CompareStreams(probe, 1024, probe + 16, 1024, 512));  // exactly 1 MiB
    EXPECT_FALSE(build_c::CompareStreams(probe + 1, 1024, probe + 16, 1024, 4096));
    EXPECT_FALSE(build_d::CompareStreams(probe, 1024, probe + 16, 1032, 4096));
    EXPECT_FALSE(build_d::CompareStreams(probe, 1040, probe + 16, 1032, 4096));  // steps add up to 16s, each not

    // Width 1000 plus extraStep 24 gives steps of 1024, so 600 rows give 1,228,800 bytes over both
    // images. The assert checks the step so the image really crosses the 1 MiB limit.
    const ImageSize size{1000, 600};  // steps of 1024 each: 1.2 MiB over the image
    TestImage src(size.width, size.height, 1, {.extraStep = 24});
    src.FillRandom(rng());
    ASSERT_EQ(src.step(), 1024);
    // The expected result is computed once outside the build loop, since the source is never
    // written. Relation 3 is greater-or-equal.
    const PlainImage expected = Map(src.Pixels(), [](uint8_t s, size_t) { return Compare(s, 77, 3); });
    ForEachBuild([&](int32_t) {
        TestImage dst(size.width, size.height, 1, {.extraStep = 24});
        dst.Poison();
        ASSERT_EQ(CompareConstGray8(src.data(), src.step(), 77, dst.data(), dst.step(), size, 3), StatusOk);
        EXPECT_TRUE(ImagesEqual(dst, expected));
    });
}

}  // namespace
}  // namespace imaging_test
