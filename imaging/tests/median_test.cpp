// Median filters: every path and build against a median taken by sorting
// each window, the entry's checks and their order, exact reads and writes.
#include <imaging/imaging.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging_harness.h"
#include "kernels/median.h"

namespace imaging_test {
namespace {

using MedianFn = LibStatus (*)(const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize, ImageSize, ImagePoint);

// Pairs an entry point with its pixel size, 1 byte for Gray8 and 3 for Rgb8, which sets the image
// layouts and the channel count the reference works through.
struct MedianOp {
    const char* name;
    MedianFn fn;
    int32_t pixelBytes;
};
const MedianOp kOps[] = {{"MedianGray8", &MedianGray8, 1}, {"MedianRgb8", &MedianRgb8, 3}};

// Fixed shapes first, then masks of the general path (1 wide: selection;
// wider: histogram).
const ImageSize kFixedMasks[] = {{3, 1}, {5, 1}, {1, 3}, {1, 5}, {3, 3}, {5, 5}};
// Every mask dimension is odd. An even width or height is refused with BadMaskSize, and an odd
// count makes window[n / 2] the single middle sample.
const ImageSize kAllMasks[] = {{1, 1}, {3, 1}, {5, 1}, {1, 3}, {1, 5}, {3, 3}, {5, 5}, {3, 5},
                               {5, 3}, {7, 1}, {1, 7}, {7, 3}, {7, 7}, {1, 9}, {9, 5}};

// bordered holds the whole source region: output (x, y) takes its pixels
// (x .. x + mw - 1, y .. y + mh - 1), channel by channel.
PlainImage SortReference(const PlainImage& bordered, ImageSize size, ImageSize mask) {
    // The anchor plays no part here. The caller passes the source pointer at the anchor pixel, so
    // for any anchor, output (x, y) reads bordered pixels (x .. x + mw - 1, y .. y + mh - 1).
    const int32_t bpp = bordered.pixelBytes;
    PlainImage out(size.width, size.height, bpp);
    // Sized once for mw x mh samples; n restarts at zero for every output channel, so each sort
    // sees exactly one window.
    std::vector<uint8_t> window(size_t(mask.width) * mask.height);
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x)
            for (int32_t c = 0; c < bpp; ++c) {
                size_t n = 0;
                for (int32_t j = 0; j < mask.height; ++j)
                    for (int32_t i = 0; i < mask.width; ++i) window[n++] = bordered.at(x + i, y + j)[c];
                std::sort(window.begin(), window.end());
                // For a 3 x 3 mask, n = 9 and index 4 is the fifth smallest of nine.
                out.at(x, y)[c] = window[n / 2];
            }
    return out;
}

// Samples 0 .. levels - 1 (two or three values crowd the windows with ties),
// or anything for 256.
PlainImage RandomPixels(Rng& rng, int32_t w, int32_t h, int32_t bpp, int32_t levels) {
    PlainImage image(w, h, bpp);
    rng.Fill(image.bytes.data(), image.bytes.size());
    if (levels < 256)
        for (uint8_t& b : image.bytes) b = static_cast<uint8_t>(b % levels);
    return image;
}

class MedianTest : public ImagingTest {
protected:
    // One call on a bordered source in the given layout, compared with the
    // reference; the source and the destination's guards must be untouched.
    void Check(const MedianOp& op, ImageSize size, ImageSize mask, ImagePoint anchor, const Layout& srcLayout,
               int32_t levels) {
        SCOPED_TRACE(testing::Message() << op.name << " " << size.width << "x" << size.height << " mask "
                                        << mask.width << "x" << mask.height << " anchor (" << anchor.x << ", "
                                        << anchor.y << ") " << Describe(srcLayout) << " levels " << levels);
        // The source is mask - 1 larger than the output in each direction, so every window lies
        // inside it.
        const PlainImage pixels = RandomPixels(rng(), size.width + mask.width - 1, size.height + mask.height - 1,
                                               op.pixelBytes, levels);
        TestImage src(pixels.width, pixels.height, op.pixelBytes, srcLayout);
        src.Load(pixels);
        // Poison fills the destination before the call, so a match with the reference comes from
        // what the call writes.
        TestImage dst(size.width, size.height, op.pixelBytes, RandomLayout(rng()));
        dst.Poison();
        // With the pointer at src.at(anchor), the window of output (0, 0) starts anchor pixels up
        // and left of it, at the bordered image's origin, so every window stays within the loaded
        // pixels.
        ASSERT_EQ(op.fn(src.at(anchor.x, anchor.y), src.step(), dst.data(), dst.step(), size, mask, anchor),
                  StatusOk);
        ASSERT_TRUE(ImagesEqual(dst, SortReference(pixels, size, mask)));
        // The median only reads its source; its bytes must be as loaded.
        ASSERT_TRUE(src.IntactSinceFill());
    }
};

TEST_F(MedianTest, EveryPathAndBuildGivesTheSortedMiddle) {
    ForEachBuild([&](int32_t) {
        for (const MedianOp& op : kOps)
            for (ImageSize mask : kAllMasks)
                for (const Layout& layout : StandardLayouts())
                    for (int32_t levels : {256, 2, 3}) {
                        const ImageSize size = RandomSize(rng(), 1, 1, op.pixelBytes == 1 ? 90 : 40, 5);
                        // The anchor is drawn inside the mask, because anchors outside it are
                        // refused with BadAnchor.
                        const ImagePoint anchor{rng().Uniform(0, mask.width - 1), rng().Uniform(0, mask.height - 1)};
                        Check(op, size, mask, anchor, layout, levels);
                        // An ASSERT inside Check only leaves Check, so the loop tests for a fatal
                        // failure itself and leaves the build.
                        if (HasFatalFailure()) return;
                    }
    });
}

TEST_F(MedianTest, AnchorsPlaceTheWindowAndOddShapesTakeTheGeneralPath) {
    struct Case {
        ImageSize size, mask;
        ImagePoint anchor;
    };
    // A 2 x 2 output under a 5 x 5 mask and the 1 x 1 masks are edge cases; a 1 x 1 window is the
    // pixel itself, so the output is a copy.
    const Case cases[] = {
        {{21, 4}, {3, 3}, {0, 0}},  // window (x .. x + 2, y .. y + 2)
        {{21, 4}, {3, 3}, {2, 2}},  // window (x - 2 .. x, y - 2 .. y)
        {{1, 6}, {7, 3}, {3, 1}},   // one median per row, no sliding
        {{37, 3}, {3, 5}, {1, 2}},
        {{37, 3}, {5, 3}, {4, 0}},
        {{1, 1}, {1, 1}, {0, 0}},
        {{50, 3}, {1, 1}, {0, 0}},
        {{2, 2}, {5, 5}, {0, 4}},
    };
    ForEachBuild([&](int32_t) {
        for (const MedianOp& op : kOps)
            for (const Case& c : cases)
                for (int32_t levels : {256, 2}) {
                    // A tight source with no row padding that ends at a page boundary, so a read
                    // past its last needed byte would fault.
                    Check(op, c.size, c.mask, c.anchor, {.extraStep = 0, .misalign = 0, .pageEnd = true}, levels);
                    if (HasFatalFailure()) return;
                }
    });
}

// Byte counts 1 to 40 (Rgb8: 1 to 14 pixels) at every destination offset
// modulo 16, from a source that ends at the last byte needed before an
// unreadable page; the bytes around each destination row stay as they were.
TEST_F(MedianTest, FixedShapesAtEveryLengthAndDestinationOffset) {
    constexpr int32_t kRows = 2;
    constexpr uint8_t kFill = 0x5C;
    ForEachBuild([&](int32_t) {
        for (const MedianOp& op : kOps)
            for (ImageSize mask : kFixedMasks)
                for (int32_t width = 1; width * op.pixelBytes <= 42; ++width) {
                    const ImageSize size{width, kRows};
                    const PlainImage pixels =
                        RandomPixels(rng(), width + mask.width - 1, kRows + mask.height - 1, op.pixelBytes, 256);
                    TestImage src(pixels.width, pixels.height, op.pixelBytes, {.pageEnd = true});
                    src.Load(pixels);
                    const PlainImage expected = SortReference(pixels, size, mask);
                    const int32_t rowBytes = width * op.pixelBytes;
                    // Forty spare bytes after each destination row catch writes past the row end.
                    const int32_t dstStep = rowBytes + 40;
                    for (int32_t offset = 0; offset < 16; ++offset) {
                        SCOPED_TRACE(testing::Message() << op.name << " mask " << mask.width << "x" << mask.height
                                                        << " width " << width << " offset " << offset);
                        // The 16 bytes ahead of the destination catch writes before it. Each row
                        // takes at most 82 of the 88 bytes allowed per row, and 32 more bytes
                        // follow. alignas(16) lets offset sweep every alignment of dst modulo 16.
                        alignas(16) uint8_t buffer[16 + kRows * 88 + 32];
                        std::memset(buffer, kFill, sizeof buffer);
                        uint8_t* dst = buffer + 16 + offset;
                        const ImagePoint anchor{mask.width / 2, mask.height / 2};
                        ASSERT_EQ(op.fn(src.at(anchor.x, anchor.y), src.step(), dst, dstStep, size, mask, anchor),
                                  StatusOk);
                        // Each buffer byte is placed relative to dst. Bytes before dst get y = -1,
                        // and those and the bytes in the gap or past the second row must still
                        // hold kFill. For Gray8 width 2 (rowBytes 2, dstStep 42), rel 43 is row 1
                        // byte 1 and is compared with the reference, while rel 10 lies in the gap.
                        for (int32_t i = 0; i < int32_t(sizeof buffer); ++i) {
                            const ptrdiff_t rel = buffer + i - dst;
                            const ptrdiff_t y = rel >= 0 ? rel / dstStep : -1;
                            const ptrdiff_t x = rel >= 0 ? rel % dstStep : -1;
                            const bool written = y >= 0 && y < kRows && x < rowBytes;
                            // expected.at(0, y) points at the start of row y, so indexing by x
                            // walks that row's bytes.
                            const uint8_t want = written ? expected.at(0, int32_t(y))[x] : kFill;
                            ASSERT_EQ(buffer[i], want) << "byte " << rel << " from dst";
                        }
                    }
                }
    });
}

TEST_F(MedianTest, ThreeChannelsAreFilteredApart) {
    ForEachBuild([&](int32_t) {
        for (ImageSize mask : kAllMasks) {
            const ImageSize size{45, 4};
            PlainImage pixels = RandomPixels(rng(), size.width + mask.width - 1, size.height + mask.height - 1, 3, 256);
            // Channels 0 and 1 are made constant, so any sample drawn from another channel would
            // show as a value other than 10 or 200. Channel 2 stays random and is checked against
            // the reference.
            for (int32_t y = 0; y < pixels.height; ++y)
                for (int32_t x = 0; x < pixels.width; ++x) {
                    pixels.at(x, y)[0] = 10;
                    pixels.at(x, y)[1] = 200;
                }
            TestImage src(pixels.width, pixels.height, 3);
            src.Load(pixels);
            TestImage dst(size.width, size.height, 3);
            dst.Poison();
            const ImagePoint anchor{mask.width / 2, mask.height / 2};
            ASSERT_EQ(MedianRgb8(src.at(anchor.x, anchor.y), src.step(), dst.data(), dst.step(), size, mask, anchor),
                      StatusOk);
            const PlainImage out = dst.Pixels();
            for (int32_t y = 0; y < size.height; ++y)
                for (int32_t x = 0; x < size.width; ++x) {
                    ASSERT_EQ(out.at(x, y)[0], 10) << mask.width << "x" << mask.height;
                    ASSERT_EQ(out.at(x, y)[1], 200) << mask.width << "x" << mask.height;
                }
            EXPECT_TRUE(ImagesEqual(out, SortReference(pixels, size, mask)));
        }
    });
}

TEST_F(MedianTest, ChecksRunInOrderAndWriteNothing) {
    struct Case {
        bool nullSrc, nullDst;
        ImageSize size;
        int32_t srcStep, dstStep;
        ImageSize mask;
        ImagePoint anchor;
        LibStatus want;
    };
    // Each case holds several bad arguments, so the status fixes the order: a null source before
    // size, step or mask; size {0, 4} before a zero step; a zero step before mask {2, 3}; mask {2,
    // 3} before anchor {7, 7}. Masks need odd positive dimensions, and the anchor must lie inside
    // the mask: (0, 1) fails for 1 x 1 and (3, 0) for width 3.
    const Case cases[] = {
        {true, false, {0, 0}, 0, 0, {2, 3}, {9, 9}, StatusNullPointer},  // pointers before anything else
        {false, true, {4, 4}, 64, 64, {3, 3}, {1, 1}, StatusNullPointer},
        {false, false, {0, 4}, 0, 64, {2, 3}, {1, 1}, StatusBadSize},
        {false, false, {4, -1}, 64, 64, {3, 3}, {1, 1}, StatusBadSize},
        {false, false, {4, 4}, 0, 64, {2, 3}, {1, 1}, StatusBadStep},
        {false, false, {4, 4}, 64, -64, {3, 3}, {1, 1}, StatusBadStep},
        {false, false, {4, 4}, 64, 64, {2, 3}, {7, 7}, StatusBadMaskSize},
        {false, false, {4, 4}, 64, 64, {3, 2}, {1, 1}, StatusBadMaskSize},
        {false, false, {4, 4}, 64, 64, {0, 3}, {0, 1}, StatusBadMaskSize},
        {false, false, {4, 4}, 64, 64, {-3, 3}, {0, 1}, StatusBadMaskSize},
        {false, false, {4, 4}, 64, 64, {1, 1}, {0, 1}, StatusBadAnchor},
        {false, false, {4, 4}, 64, 64, {1, 1}, {-1, 0}, StatusBadAnchor},
        {false, false, {4, 4}, 64, 64, {3, 3}, {3, 0}, StatusBadAnchor},
        {false, false, {4, 4}, 64, 64, {3, 5}, {0, 5}, StatusBadAnchor},
    };
    ForEachBuild([&](int32_t) {
        for (const MedianOp& op : kOps)
            for (const Case& c : cases) {
                // The source pointer sits four rows into a 12-row buffer, leaving rows on both
                // sides inside the vector; the destination must keep its 0xA5 fill.
                std::vector<uint8_t> src(64 * 12, 7), dst(64 * 4, 0xA5);
                const LibStatus status = op.fn(c.nullSrc ? nullptr : src.data() + 64 * 4, c.srcStep,
                                               c.nullDst ? nullptr : dst.data(), c.dstStep, c.size, c.mask, c.anchor);
                EXPECT_EQ(status, c.want) << op.name << " mask " << c.mask.width << "x" << c.mask.height;
                EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == 0xA5; }));
            }
    });
}

// A one-pixel-wide mask whose selection buffer cannot be had: -9 before any
// byte is read or written.
TEST_F(MedianTest, ColumnSelectionWithoutItsBufferGivesNoMemory) {
    // 4 x (2^29 + 1) = 2^31 + 4 bytes, past INT32_MAX.
    constexpr int32_t kHuge = (1 << 29) + 1;  // more 32-bit values than a buffer may hold
    ForEachBuild([&](int32_t) {
        for (const MedianOp& op : kOps) {
            std::vector<uint8_t> src(64, 7), dst(64, 0xA5);
            // A width-1 mask takes the column selection path. Its odd height and the anchor 2^28
            // inside it pass the mask and anchor checks, so the buffer is the first thing refused.
            EXPECT_EQ(op.fn(src.data(), 64, dst.data(), 64, {4, 1}, {1, kHuge}, {0, kHuge / 2}), StatusNoMemory);
            EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == 0xA5; }));
        }
    });
}

// The fronts can be entered on their own: they check pointers, size, steps,
// then their mask code; the square fronts trust their caller.
TEST_F(MedianTest, RowAndColumnFrontsCheckTheirArguments) {
    using Front = LibStatus (*)(const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize, int32_t);
    struct FrontCase {
        Front fn;
        int32_t code, otherCode;
    };
    // Each front has a code it accepts and a different one that it refuses with BadMaskSize.
    const FrontCase fronts[] = {
        {&build_a::MedianRowGray8, 31, 13},    {&build_a::MedianRowRgb8, 51, 55},
        {&build_a::MedianColumnGray8, 13, 31}, {&build_a::MedianColumnRgb8, 15, 33},
        {&build_d::MedianRowGray8, 51, 15},    {&build_d::MedianColumnRgb8, 13, 51},
    };
    for (const FrontCase& f : fronts) {
        std::vector<uint8_t> src(64 * 8, 7), dst(64 * 2, 0xA5);
        // Three rows and eight bytes into the 8-row source, leaving room above, below and to the
        // left for the window.
        const uint8_t* centre = src.data() + 64 * 3 + 8;
        // A null source is reported even with size {0, 0} and code 0.
        EXPECT_EQ(f.fn(nullptr, 64, dst.data(), 64, {0, 0}, 0), StatusNullPointer);
        EXPECT_EQ(f.fn(centre, 64, nullptr, 64, {4, 2}, f.code), StatusNullPointer);
        // Size is checked before the steps, and a zero source step paired with code 0 shows that
        // steps are checked before the code.
        EXPECT_EQ(f.fn(centre, 64, dst.data(), 64, {0, 2}, 0), StatusBadSize);
        EXPECT_EQ(f.fn(centre, 0, dst.data(), 64, {4, 2}, 0), StatusBadStep);
        EXPECT_EQ(f.fn(centre, 64, dst.data(), -1, {4, 2}, f.code), StatusBadStep);
        EXPECT_EQ(f.fn(centre, 64, dst.data(), 64, {4, 2}, f.otherCode), StatusBadMaskSize);
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == 0xA5; }));
        // Every source byte is 7, so any window's median is 7 and dst[0] becomes 7.
        EXPECT_EQ(f.fn(centre, 64, dst.data(), 64, {4, 2}, f.code), StatusOk);
        EXPECT_EQ(dst[0], 7);
    }
}

}  // namespace
}  // namespace imaging_test
