// DemosaicBayer: worked examples, the argument checks and the region, and
// every build against a reference written from the per-pixel definition.
#include <imaging/imaging.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "imaging_harness.h"

namespace imaging_test {
namespace {

// ------------------------------------------------------------ reference

enum Colour { R, G, B };

// Colour at (x, y) for each pattern: [pattern][y & 1][x & 1].
constexpr Colour kCell[4][2][2] = {
    {{B, G}, {G, R}},
    {{R, G}, {G, B}},
    {{G, B}, {R, G}},
    {{G, R}, {B, G}},
};

// The whole image demosaiced pixel by pixel: border pixels (two rows or
// columns from an edge) reflect outside neighbours and average green from
// all four sides; interior red and blue sites follow the smaller gradient.
PlainImage ReferenceDemosaic(const PlainImage& mosaic, int32_t pattern) {
    const int32_t w = mosaic.width, h = mosaic.height;
    auto s = [&](int32_t x, int32_t y) -> int {
        x = x < 0 ? 1 : (x >= w ? w - 2 : x);
        y = y < 0 ? 1 : (y >= h ? h - 2 : y);
        return *mosaic.at(x, y);
    };
    auto avg2 = [](int a, int b) { return (a + b + 1) >> 1; };
    auto avg4 = [](int a, int b, int c, int d) { return (a + b + c + d + 2) >> 2; };
    PlainImage out(w, h, 3);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const bool border = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
            const Colour site = kCell[pattern][y & 1][x & 1];
            const int up = s(x, y - 1), down = s(x, y + 1), left = s(x - 1, y), right = s(x + 1, y);
            const int diagonal = avg4(s(x - 1, y - 1), s(x + 1, y - 1), s(x - 1, y + 1), s(x + 1, y + 1));
            int c[3];
            if (site == G) {
                const bool redRow = kCell[pattern][y & 1][(x + 1) & 1] == R;
                c[0] = redRow ? avg2(left, right) : avg2(up, down);
                c[1] = s(x, y);
                c[2] = redRow ? avg2(up, down) : avg2(left, right);
            } else {
                int green = avg4(up, down, left, right);
                if (!border) {
                    const int dv = std::abs(s(x, y - 2) - s(x, y + 2));
                    const int dh = std::abs(s(x - 2, y) - s(x + 2, y));
                    if (dv < dh) green = avg2(up, down);
                    if (dh < dv) green = avg2(left, right);
                }
                c[0] = site == R ? s(x, y) : diagonal;
                c[1] = green;
                c[2] = site == B ? s(x, y) : diagonal;
            }
            for (int k = 0; k < 3; ++k) out.at(x, y)[k] = static_cast<uint8_t>(c[k]);
        }
    }
    return out;
}

PlainImage Crop(const PlainImage& image, ImageRegion r) {
    PlainImage out(r.width, r.height, image.pixelBytes);
    for (int32_t y = 0; y < r.height; ++y) {
        std::copy_n(image.at(r.x, r.y + y), size_t(r.width) * image.pixelBytes, out.at(0, y));
    }
    return out;
}

PlainImage Mosaic(int32_t w, int32_t h, std::vector<uint8_t> samples) {
    PlainImage image(w, h, 1);
    image.bytes = std::move(samples);
    return image;
}

using Pixel = std::array<int, 3>;
Pixel At(const PlainImage& image, int32_t x, int32_t y) {
    const uint8_t* p = image.at(x, y);
    return {p[0], p[1], p[2]};
}

// Runs DemosaicBayer over roi of a packed mosaic into a packed output of the
// clipped region's size.
PlainImage RunDemosaic(const PlainImage& mosaic, ImageRegion roi, int32_t pattern) {
    const int32_t w = std::min(roi.width, mosaic.width - roi.x);
    const int32_t h = std::min(roi.height, mosaic.height - roi.y);
    PlainImage out(w, h, 3);
    EXPECT_EQ(DemosaicBayer(mosaic.bytes.data(), roi, {mosaic.width, mosaic.height}, mosaic.width,
                            out.bytes.data(), 3 * w, pattern, 0),
              StatusOk);
    return out;
}

const PlainImage kSixBySix = Mosaic(6, 6, {10, 20, 30, 40, 50, 60,        //
                                           70, 80, 90, 100, 110, 120,     //
                                           5, 15, 25, 35, 45, 55,         //
                                           200, 190, 180, 170, 160, 150,  //
                                           1, 2, 3, 4, 5, 6,              //
                                           9, 8, 7, 6, 5, 4});

// ------------------------------------------------------------ worked cases

TEST_F(ImagingTest, DemosaicTwoByTwoReflectsEveryNeighbour) {
    const PlainImage mosaic = Mosaic(2, 2, {10, 20, 30, 40});
    ForEachBuild([&](int32_t) {
        const PlainImage out = RunDemosaic(mosaic, {0, 0, 2, 2}, BayerBGGR);
        EXPECT_EQ(At(out, 0, 0), (Pixel{40, 25, 10}));
        EXPECT_EQ(At(out, 1, 0), (Pixel{40, 20, 10}));
        EXPECT_EQ(At(out, 0, 1), (Pixel{40, 30, 10}));
        EXPECT_EQ(At(out, 1, 1), (Pixel{40, 25, 10}));
    });
}

TEST_F(ImagingTest, DemosaicInteriorSiteFollowsTheSmallerGradient) {
    ForEachBuild([&](int32_t) {
        // The blue site (2, 2): dv = |30 - 3| = 27 < dh = |5 - 45| = 40, so
        // green is the vertical average of 90 and 180.
        const PlainImage whole = RunDemosaic(kSixBySix, {0, 0, 6, 6}, BayerBGGR);
        EXPECT_EQ(At(whole, 2, 2), (Pixel{135, 135, 25}));
        EXPECT_TRUE(ImagesEqual(whole, ReferenceDemosaic(kSixBySix, BayerBGGR)));
        // The same pixel alone: the edge of the region is not an image edge.
        EXPECT_EQ(At(RunDemosaic(kSixBySix, {2, 2, 1, 1}, BayerBGGR), 0, 0), (Pixel{135, 135, 25}));
    });
}

TEST_F(ImagingTest, DemosaicEqualGradientsAverageAllFourGreens) {
    // A red site (pattern RGGB, (2, 2)) whose same-colour neighbours differ
    // by 40 both ways; its greens are 10 above, 20 below, 30 left, 41 right.
    PlainImage mosaic(24, 6, 1);
    std::fill(mosaic.bytes.begin(), mosaic.bytes.end(), uint8_t{100});
    *mosaic.at(2, 0) = 60;
    *mosaic.at(2, 4) = 100;
    *mosaic.at(0, 2) = 140;
    *mosaic.at(4, 2) = 100;
    *mosaic.at(2, 1) = 10;
    *mosaic.at(2, 3) = 20;
    *mosaic.at(1, 2) = 30;
    *mosaic.at(3, 2) = 41;
    // The same neighbourhood again at (18, 2), reached by a vector step.
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 5; ++x) *mosaic.at(16 + x, y) = *mosaic.at(x, y);
    }
    ForEachBuild([&](int32_t) {
        const PlainImage out = RunDemosaic(mosaic, {0, 0, 24, 6}, BayerRGGB);
        EXPECT_EQ(At(out, 2, 2)[1], (10 + 20 + 30 + 41 + 2) >> 2);
        EXPECT_EQ(At(out, 18, 2)[1], (10 + 20 + 30 + 41 + 2) >> 2);
        EXPECT_TRUE(ImagesEqual(out, ReferenceDemosaic(mosaic, BayerRGGB)));
    });
}

TEST_F(ImagingTest, DemosaicInnerRegionUsesOnlyTheInteriorRule) {
    // Two pixels inside every edge nothing is reflected and every red and
    // blue site is edge-sensed, also in the region's own first and last rows
    // and columns.
    Rng& r = rng();
    PlainImage mosaic(40, 12, 1);
    r.Fill(mosaic.bytes.data(), mosaic.bytes.size());
    for (int32_t pattern = 0; pattern < 4; ++pattern) {
        const PlainImage expected = Crop(ReferenceDemosaic(mosaic, pattern), {2, 2, 36, 8});
        ForEachBuild([&](int32_t) {
            SCOPED_TRACE(pattern);
            EXPECT_TRUE(ImagesEqual(RunDemosaic(mosaic, {2, 2, 36, 8}, pattern), expected));
        });
    }
}

TEST_F(ImagingTest, DemosaicClipsARegionReachingPastTheImage) {
    Rng& r = rng();
    PlainImage mosaic(37, 9, 1);
    r.Fill(mosaic.bytes.data(), mosaic.bytes.size());
    const PlainImage expected = Crop(ReferenceDemosaic(mosaic, BayerGBRG), {5, 3, 32, 6});
    ForEachBuild([&](int32_t) {
        // The output buffer is as large as the region asked for; only the
        // clipped part may be written.
        TestImage dst(100, 20, 3);
        dst.Poison();
        ASSERT_EQ(DemosaicBayer(mosaic.bytes.data(), {5, 3, 100, 20}, {37, 9}, 37, dst.data(), dst.step(),
                                BayerGBRG, 0),
                  StatusOk);
        const PlainImage written = dst.Pixels();
        EXPECT_TRUE(ImagesEqual(Crop(written, {0, 0, 32, 6}), expected));
        for (int32_t y = 0; y < 20; ++y) {
            for (int32_t x = 0; x < 100; ++x) {
                if (x < 32 && y < 6) continue;
                ASSERT_EQ(*written.at(x, y), kPoison) << x << "," << y;
            }
        }
    });
}

// ------------------------------------------------------------ checks

TEST_F(ImagingTest, DemosaicChecksPointersThenSizeThenPatternThenRegion) {
    uint8_t src[64] = {};
    std::array<uint8_t, 64 * 3> dst;
    struct Case {
        bool srcSet, dstSet;
        ImageSize size;
        int32_t pattern;
        ImageRegion roi;
        LibStatus expected;
    };
    const ImageRegion whole{0, 0, 8, 8};
    const Case cases[] = {
        {false, true, {1, 1}, 9, {-1, 0, 0, 0}, StatusNullPointer},
        {true, false, {8, 8}, 0, whole, StatusNullPointer},
        {true, true, {1, 8}, 4, whole, StatusBadSize},
        {true, true, {8, 1}, 0, whole, StatusBadSize},
        {true, true, {2, 2}, 4, {-1, 0, 0, 0}, StatusBadArgument},
        {true, true, {8, 8}, -1, whole, StatusBadArgument},
        // Regions that would address outside the buffers.
        {true, true, {8, 8}, 0, {-1, 0, 4, 4}, StatusBadSize},
        {true, true, {8, 8}, 0, {0, -2, 4, 4}, StatusBadSize},
        {true, true, {8, 8}, 0, {8, 0, 4, 4}, StatusBadSize},
        {true, true, {8, 8}, 0, {0, 8, 4, 4}, StatusBadSize},
        {true, true, {8, 8}, 0, {0, 0, 0, 4}, StatusBadSize},
        {true, true, {8, 8}, 0, {0, 0, 4, -3}, StatusBadSize},
        // Huge sizes clip instead of overflowing.
        {true, true, {8, 8}, 3, {7, 7, INT32_MAX, INT32_MAX}, StatusOk},
    };
    ForEachBuild([&](int32_t) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height << " pattern " << c.pattern
                                            << " roi " << c.roi.x << "," << c.roi.y << "," << c.roi.width
                                            << "," << c.roi.height);
            dst.fill(kPoison);
            EXPECT_EQ(DemosaicBayer(c.srcSet ? src : nullptr, c.roi, c.size, 8, c.dstSet ? dst.data() : nullptr,
                                    24, c.pattern, 0),
                      c.expected);
            if (c.expected != StatusOk) {
                EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == kPoison; }));
            }
        }
    });
}

// ------------------------------------------------------------ randomised

TEST_F(ImagingTest, DemosaicMatchesDefinitionOverSizesPatternsRegionsAndSteps) {
    Rng& r = rng();
    ForEachBuild([&](int32_t) {
        for (int trial = 0; trial < 120; ++trial) {
            const ImageSize size = trial < 12 ? ImageSize{2 + trial % 4, 2 + trial / 4}
                                              : RandomSize(r, 2, 2, 90, 14);
            const int32_t pattern = trial % 4;
            // Whole image half of the time, else any region inside it,
            // possibly reaching past the right or bottom edge.
            ImageRegion roi{0, 0, size.width, size.height};
            if (trial % 2) {
                roi.x = r.Uniform(0, size.width - 1);
                roi.y = r.Uniform(0, size.height - 1);
                roi.width = r.Uniform(1, size.width + 4);
                roi.height = r.Uniform(1, size.height + 4);
            }
            const int32_t w = std::min(roi.width, size.width - roi.x);
            const int32_t h = std::min(roi.height, size.height - roi.y);
            SCOPED_TRACE(testing::Message() << "seed " << r.seed() << " trial " << trial << " size " << size.width
                                            << "x" << size.height << " pattern " << pattern << " roi " << roi.x
                                            << "," << roi.y << "," << roi.width << "," << roi.height);
            // The source ends at a page end so any read past the image faults.
            Layout srcLayout = RandomLayout(r, true);
            srcLayout.pageEnd = !srcLayout.bottomUp;
            TestImage src(size.width, size.height, 1, srcLayout);
            src.FillRandom(r);
            TestImage dst(w, h, 3, RandomLayout(r, true));
            dst.Poison();
            ASSERT_EQ(DemosaicBayer(src.data(), roi, size, src.step(), dst.data(), dst.step(), pattern, 0),
                      StatusOk);
            const PlainImage expected = Crop(ReferenceDemosaic(src.Pixels(), pattern), {roi.x, roi.y, w, h});
            ASSERT_TRUE(ImagesEqual(dst, expected));
            ASSERT_TRUE(src.IntactSinceFill());
        }
    });
}

// Frame-sized images through every build give the same bytes.
TEST_F(ImagingTest, DemosaicBuildsAgreeOnAFullFrame) {
    Rng& r = rng();
    PlainImage mosaic(1280, 64, 1);
    r.Fill(mosaic.bytes.data(), mosaic.bytes.size());
    for (int32_t pattern = 0; pattern < 4; ++pattern) {
        const PlainImage expected = ReferenceDemosaic(mosaic, pattern);
        ForEachBuild([&](int32_t) { EXPECT_TRUE(ImagesEqual(RunDemosaic(mosaic, {0, 0, 1280, 64}, pattern), expected)); });
    }
}

}  // namespace
}  // namespace imaging_test
