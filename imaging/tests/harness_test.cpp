// The test harness catches what it promises to catch.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "imaging_harness.h"

namespace {

using namespace imaging_test;

// For every standard layout, bottom-up ones included, writing exactly 15 bytes a row (5 pixels of
// 3 bytes) must leave every guard intact. Flipping one bit before the first row in memory, after
// the last pixel of the last row, or in a row's padding must be reported.
TEST(TestImageGuards, WritesOutsideThePixelsAreCaught) {
    for (const Layout& layout : StandardLayouts(/*allowBottomUp=*/true)) {
        SCOPED_TRACE(Describe(layout));
        {
            TestImage image(5, 3, 3, layout);
            for (int32_t y = 0; y < 3; ++y) std::memset(image.row(y), 0x11, 15);
            EXPECT_TRUE(image.GuardsIntact());
        }
        {
            TestImage image(5, 3, 3, layout);
            const int32_t lowest = layout.bottomUp ? 2 : 0;  // the row first in memory
            // In a bottom-up layout the last row sits lowest in memory, so index -1 of its first
            // pixel is the byte just before all the pixels.
            image.at(0, lowest)[-1] ^= 1;                     // just before it
            EXPECT_FALSE(image.GuardsIntact());
        }
        if (!layout.pageEnd) {  // at a page end that byte is not mapped: see the over-read test
            TestImage image(5, 3, 3, layout);
            const int32_t highest = layout.bottomUp ? 0 : 2;  // the row last in memory
            // Pixel 4 holds bytes 0 to 2, so index 3 is the first byte after the row's 15 pixel
            // bytes.
            image.at(4, highest)[3] ^= 1;                      // just past its last pixel
            EXPECT_FALSE(image.GuardsIntact());
        }
        // Only layouts with extra step have bytes between rows that can be corrupted.
        if (layout.extraStep > 0) {
            TestImage image(5, 3, 3, layout);
            image.at(4, 1)[3] ^= 1;  // into row 1's padding
            EXPECT_FALSE(image.GuardsIntact());
        }
    }
}

// The fixed seed makes the fill repeatable. Flipping the top bit of byte 1 of the last pixel (8,
// 3) must break the comparison with what FillRandom wrote.
TEST(TestImageGuards, InputChangesAreCaught) {
    Rng rng(7);
    TestImage image(9, 4, 2, {.extraStep = 6, .misalign = 5});
    image.FillRandom(rng);
    EXPECT_TRUE(image.IntactSinceFill());
    image.at(8, 3)[1] ^= 0x80;
    EXPECT_FALSE(image.IntactSinceFill());
}

// Seven 1-byte pixels plus 3 bytes of extra step give a stride of 10, and bottomUp makes it
// negative, so row 1 lies 10 bytes below row 0. Row 3, lowest in memory, carries the misalignment
// of 9 modulo 64. With no padding, the pageEnd image's last pixel ends exactly on a 4096-byte
// boundary.
TEST(TestImageLayout, StepsAndRowsFollowTheLayout) {
    TestImage up(7, 4, 1, {.extraStep = 3, .misalign = 9, .bottomUp = true});
    EXPECT_EQ(up.step(), -10);
    EXPECT_EQ(up.row(1), up.row(0) - 10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(up.row(3)) % 64, 9u);

    TestImage end(7, 4, 1, {.pageEnd = true});
    EXPECT_EQ(end.step(), 7);
    EXPECT_EQ((reinterpret_cast<uintptr_t>(end.at(6, 3)) + 1) % 4096, 0u);

    Rng rng(3);
    PlainImage pixels(7, 4, 1);
    rng.Fill(pixels.bytes.data(), pixels.bytes.size());
    up.Load(pixels);
    EXPECT_TRUE(ImagesEqual(up, pixels));
    EXPECT_EQ(*up.at(2, 3), *pixels.at(2, 3));
}

using TestImageDeathTest = ::testing::Test;

TEST(TestImageDeathTest, ReadingPastAPageEndImageFaults) {
    // The threadsafe style runs the child as a fresh execution of this test instead of a plain
    // fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestImage image(13, 3, 1, {.pageEnd = true});
    // The read of the byte after pixel (12, 2) goes through a volatile pointer so it cannot be
    // dropped, and the empty pattern accepts any death output.
    EXPECT_DEATH(
        {
            volatile const uint8_t* last = image.at(12, 2);
            (void)last[1];
        },
        "");
}

// A poisoned image whose bytes are all written to 1 matches. Putting kPoison back into one byte
// must fail, and the message must give that byte's position and say it was not written.
TEST(ImagesEqual, ReportsMismatchesAndUnwrittenPixels) {
    TestImage out(4, 2, 1);
    out.Poison();
    PlainImage expected(4, 2, 1);
    for (auto& b : expected.bytes) b = 1;
    for (int32_t y = 0; y < 2; ++y) std::memset(out.row(y), 1, 4);
    EXPECT_TRUE(ImagesEqual(out, expected));
    *out.at(2, 1) = kPoison;
    const auto result = ImagesEqual(out, expected);
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("(x 2, y 1, byte 0)"), std::string::npos) << result.message();
    EXPECT_NE(std::string(result.message()).find("not written"), std::string::npos);
}

// Every size EdgeSizes returns for these bounds must have a width from 3 to 40 and a height from 2
// to 5.
TEST(Sizes, EdgeSizesStayInBounds) {
    const auto sizes = EdgeSizes(3, 2, 40, 5);
    ASSERT_FALSE(sizes.empty());
    for (ImageSize s : sizes) {
        EXPECT_GE(s.width, 3);
        EXPECT_LE(s.width, 40);
        EXPECT_GE(s.height, 2);
        EXPECT_LE(s.height, 5);
    }
}

using BuildFixture = ImagingTest;

// Starting from code 0, the callback must see the build already selected. The visited set must
// hold as many codes as RunnableBuildCodes lists, code 0 must be among them, and code 0 must be
// selected again afterwards.
TEST_F(BuildFixture, ForEachBuildVisitsEveryRunnableBuildAndRestores) {
    ASSERT_EQ(SelectProcessorCode(0), StatusOk);
    std::set<int32_t> seen;
    ForEachBuild([&](int32_t code) {
        EXPECT_EQ(CurrentProcessorCode(), code);
        seen.insert(code);
    });
    EXPECT_EQ(CurrentProcessorCode(), 0);
    EXPECT_TRUE(seen.count(0));
    EXPECT_EQ(seen.size(), RunnableBuildCodes().size());
    // Codes 2, 4 and 5 are visited exactly when the processor can run them.
    for (int32_t code : {2, 4, 5}) {
        EXPECT_EQ(seen.count(code) != 0, ProcessorCodeRunnable(code) != 0) << code;
    }
}

}  // namespace
