// In-place mirrors: every build against a reference written from the
// per-pixel definition, and the argument checks.
#include <imaging/imaging.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging_harness.h"

namespace imaging_test {
namespace {

using MirrorFn = LibStatus (*)(uint8_t*, int32_t, ImageSize, MirrorAxis);

// pixelBytes is 1 for Gray8 and 3 for Rgb8.
struct MirrorOp {
    const char* name;
    MirrorFn fn;
    int32_t pixelBytes;
};
const MirrorOp kOps[] = {{"MirrorGray8", &MirrorGray8, 1}, {"MirrorRgb8", &MirrorRgb8, 3}};

// Pixel (x, y) of the result is pixel (x', y') of the input, where axis 0
// flips y, axis 1 flips x and axis 2 flips both.
PlainImage ReferenceMirror(const PlainImage& in, int32_t axis) {
    PlainImage out(in.width, in.height, in.pixelBytes);
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
            const int32_t sx = axis == 0 ? x : in.width - 1 - x;
            const int32_t sy = axis == 1 ? y : in.height - 1 - y;
            // A whole pixel of pixelBytes is copied, so an Rgb8 triple moves as a unit. With axis
            // 2 on a 3 x 3 image, (0, 0) takes (2, 2).
            std::memcpy(out.at(x, y), in.at(sx, sy), in.pixelBytes);
        }
    return out;
}

bool AxisAccepts(ImageSize size, int32_t axis) {
    // Flipping y needs at least two rows and flipping x at least two columns. Axis 0 needs height
    // 2 or more, axis 1 needs width 2 or more, and axis 2 needs both, so a 5 x 1 image accepts
    // only axis 1.
    return (axis == 1 || size.height >= 2) && (axis == 0 || size.width >= 2);
}

class MirrorTest : public ImagingTest {};

TEST_F(MirrorTest, EveryBuildMatchesDefinitionOnEveryAxisAndLayout) {
    ForEachBuild([&](int32_t) {
        for (const MirrorOp& op : kOps) {
            SCOPED_TRACE(op.name);
            for (ImageSize size : EdgeSizes(1, 1, 133, 9))
                for (const Layout& layout : StandardLayouts(/*allowBottomUp=*/true))
                    for (int32_t axis = 0; axis <= 2; ++axis) {
                        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " axis " << axis << " "
                                                        << Describe(layout));
                        TestImage image(size.width, size.height, op.pixelBytes, layout);
                        image.FillRandom(rng());
                        // Copied before the call, since the mirror works in place.
                        const PlainImage before = image.Pixels();
                        // A size the axis cannot flip must be refused with BadSize and leave the
                        // image untouched.
                        if (!AxisAccepts(size, axis)) {
                            ASSERT_EQ(op.fn(image.data(), image.step(), size, axis), StatusBadSize);
                            ASSERT_TRUE(image.IntactSinceFill());
                            continue;
                        }
                        ASSERT_EQ(op.fn(image.data(), image.step(), size, axis), StatusOk);
                        ASSERT_TRUE(ImagesEqual(image, ReferenceMirror(before, axis)));
                    }
        }
    });
}

TEST_F(MirrorTest, RandomLargeImagesMatchDefinition) {
    ForEachBuild([&](int32_t) {
        for (int round = 0; round < 12; ++round) {
            const MirrorOp& op = kOps[round % 2];
            const ImageSize size = RandomSize(rng(), 2, 2, 700, 7);
            const int32_t axis = rng().Uniform(0, 2);
            TestImage image(size.width, size.height, op.pixelBytes, RandomLayout(rng(), true));
            image.FillRandom(rng());
            const PlainImage before = image.Pixels();
            ASSERT_EQ(op.fn(image.data(), image.step(), size, axis), StatusOk);
            ASSERT_TRUE(ImagesEqual(image, ReferenceMirror(before, axis)))
                << op.name << " " << size.width << "x" << size.height << " axis " << axis;
        }
    });
}

TEST_F(MirrorTest, ChecksPointerThenSizeThenAxisExtentThenAxis) {
    struct Case {
        ImageSize size;
        int32_t axis;
        bool nullImage;
        LibStatus expected;
    };
    // Cases with several bad arguments fix the order. A null pointer is reported with size {0, 0},
    // and size {0, 4} wins over axis 3. A one-pixel extent in a flipped direction gives BadSize,
    // and only axes 0 to 2 are accepted.
    const Case cases[] = {
        {{1, 1}, 0, false, StatusBadSize}, {{1, 1}, 1, false, StatusBadSize}, {{1, 1}, 2, false, StatusBadSize},
        {{5, 1}, 1, false, StatusOk},      {{5, 1}, 0, false, StatusBadSize}, {{5, 1}, 2, false, StatusBadSize},
        {{1, 5}, 0, false, StatusOk},      {{1, 5}, 1, false, StatusBadSize}, {{1, 5}, 2, false, StatusBadSize},
        {{0, 4}, 3, false, StatusBadSize}, {{4, -1}, 0, false, StatusBadSize}, {{4, 4}, 3, false, StatusBadAxis},
        {{4, 4}, -1, false, StatusBadAxis}, {{4, 4}, 3, true, StatusNullPointer}, {{0, 0}, 0, true, StatusNullPointer},
    };
    ForEachBuild([&](int32_t) {
        for (const MirrorOp& op : kOps)
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << op.name << " " << c.size.width << "x" << c.size.height << " axis "
                                                << c.axis);
                // The 5 x 5 image is at least as large as every case size, so accepted calls stay
                // inside it.
                TestImage image(5, 5, op.pixelBytes);
                image.FillRandom(rng());
                EXPECT_EQ(op.fn(c.nullImage ? nullptr : image.data(), image.step(), c.size, c.axis), c.expected);
                // Accepted calls change the image, so intactness is checked only for refusals.
                if (c.expected != StatusOk) {
                    EXPECT_TRUE(image.IntactSinceFill());
                }
            }
    });
}

TEST_F(MirrorTest, RotationKeepsCentreAndRgbPixelsMoveWhole) {
    ForEachBuild([&](int32_t) {
        uint8_t grey[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        // MirrorBoth on 3 x 3 reverses all 9 bytes, keeping 5 in the centre.
        ASSERT_EQ(MirrorGray8(grey, 3, {3, 3}, MirrorBoth), StatusOk);
        const uint8_t rotated[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
        EXPECT_EQ(std::memcmp(grey, rotated, 9), 0);

        uint8_t rgb[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        // Three Rgb8 pixels in one 9-byte row: the triples swap ends while the bytes inside each
        // keep their order.
        ASSERT_EQ(MirrorRgb8(rgb, 9, {3, 1}, MirrorLeftRight), StatusOk);
        const uint8_t reversed[9] = {7, 8, 9, 4, 5, 6, 1, 2, 3};
        EXPECT_EQ(std::memcmp(rgb, reversed, 9), 0);
    });
}

// A zero step makes every row the same memory: both assignments of a row
// pair then give its reversal, so every build reverses it once per pair and
// once more for an odd middle row.
TEST_F(MirrorTest, ZeroStepGivesTheSameBytesInEveryBuild) {
    ForEachBuild([&](int32_t) {
        for (const MirrorOp& op : kOps)
            for (int32_t height : {2, 3, 4})
                for (int32_t axis = 0; axis <= 2; ++axis) {
                    const int32_t width = 37;
                    std::vector<uint8_t> row(static_cast<size_t>(width) * op.pixelBytes);
                    rng().Fill(row.data(), row.size());
                    PlainImage expected(width, 1, op.pixelBytes);
                    expected.bytes = row;
                    // Axis 0 swaps each row with itself, which changes nothing, and axis 1
                    // reverses the shared row once per row. For height 3, axis 2 gives 1 + 1 = 2
                    // reversals, which restores the row, while axis 1 gives 3 reversals, one net.
                    const int reversals = axis == 0 ? 0 : axis == 1 ? height : height / 2 + height % 2;
                    // ReferenceMirror with axis 1 reverses the pixels of a one-row image.
                    for (int i = 0; i < reversals; ++i) expected = ReferenceMirror(expected, 1);
                    ASSERT_EQ(op.fn(row.data(), 0, {width, height}, axis), StatusOk);
                    EXPECT_EQ(row, expected.bytes) << op.name << " height " << height << " axis " << axis;
                }
    });
}

}  // namespace
}  // namespace imaging_test
