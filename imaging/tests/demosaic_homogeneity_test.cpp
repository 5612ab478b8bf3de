// DemosaicBayerHomogeneity: the argument checks, the region and its split,
// the worked values of the per-pixel rules, the border pass, and every
// build against the reference of homogeneity_reference.h, with guard bytes
// around the destination and the 30-row work buffer.
#include <imaging/imaging.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "homogeneity_reference.h"
#include "imaging_harness.h"
#include "kernels/demosaic_homogeneity.h"

namespace imaging_test {
namespace {

constexpr int32_t kWorkRows = 30;

// A work buffer of exactly 30 rows of the clipped width + 6 bytes, with
// guard bytes after every row (extraStep) and around the whole buffer.
TestImage MakeWork(int32_t clippedWidth, Rng& rng) {
    Layout layout = RandomLayout(rng);
    layout.extraStep = std::max(layout.extraStep, 1);
    TestImage work(std::max(clippedWidth, 1) + 6, kWorkRows, 1, layout);
    work.FillRandom(rng);  // its content before the call means nothing
    return work;
}

struct CallResult {
    LibStatus status;
    PlainImage pixels;
};

PlainImage Crop(const PlainImage& image, int32_t w, int32_t h, int32_t x0 = 0, int32_t y0 = 0) {
    PlainImage out(w, h, image.pixelBytes);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) std::copy_n(image.at(x0 + x, y0 + y), image.pixelBytes, out.at(x, y));
    return out;
}

// One call on src whose destination is a whole-image buffer (guarded,
// poisoned) addressed at the clipped region's corner: checks that no pixel
// outside the clipped region, no guard of the destination or the work
// buffer and no source byte changed, and returns the clipped region's pixels.
CallResult RunOperation(const TestImage& src, ImageRegion roi, int32_t pattern, Rng& rng) {
    const PassRect c = SplitReference(roi, src.size(), pattern).clipped;
    TestImage dst(src.width(), src.height(), 3, RandomLayout(rng, true));
    dst.Poison();
    TestImage work = MakeWork(c.w, rng);
    const bool empty = c.w <= 0 || c.h <= 0;
    const LibStatus status = DemosaicBayerHomogeneity(src.data(), roi, src.size(), src.step(),
                                                      empty ? dst.data() : dst.at(c.x, c.y), dst.step(), pattern,
                                                      work.data(), work.step());
    EXPECT_TRUE(work.GuardsIntact()) << "work buffer written beyond 30 rows of width + 6";
    EXPECT_TRUE(dst.GuardsIntact());
    EXPECT_TRUE(src.IntactSinceFill());
    const PlainImage whole = dst.Pixels();
    int32_t outside = 0;
    for (int32_t y = 0; y < whole.height; ++y)
        for (int32_t x = 0; x < whole.width; ++x)
            if (x < c.x || x >= c.x + c.w || y < c.y || y >= c.y + c.h)
                outside += std::count_if(whole.at(x, y), whole.at(x, y) + 3, [](uint8_t b) { return b != kPoison; });
    EXPECT_EQ(outside, 0) << "bytes written outside the clipped region";
    return {status, empty ? PlainImage() : Crop(whole, c.w, c.h, c.x, c.y)};
}

using HomogeneityDemosaic = ImagingTest;

// ------------------------------------------------------------ checks

TEST_F(HomogeneityDemosaic, ChecksPointersThenSizesThenPatternAndWritesNothingOnFailure) {
    struct Case {
        bool nullSrc, nullDst;
        ImageSize size;
        int32_t pattern;
        LibStatus expected;
    };
    const Case cases[] = {
        {true, false, {20, 20}, 1, StatusNullPointer},   {false, true, {20, 20}, 1, StatusNullPointer},
        {true, true, {4, 4}, 9, StatusNullPointer},      {false, false, {4, 20}, 1, StatusBadSize},
        {false, false, {20, 4}, 1, StatusBadSize},       {false, false, {-20, 20}, 9, StatusBadSize},
        {false, false, {20, INT32_MIN}, 1, StatusBadSize}, {false, false, {20, 20}, 4, StatusBadArgument},
        {false, false, {20, 20}, -1, StatusBadArgument}, {false, false, {5, 5}, 3, StatusOk},
    };
    ForEachBuild([&](int32_t) {
        TestImage src(20, 20, 1);
        src.FillRandom(rng());
        for (const Case& c : cases) {
            TestImage dst(20, 20, 3);
            dst.Poison();
            std::vector<uint8_t> work(30 * 26);
            const LibStatus status =
                DemosaicBayerHomogeneity(c.nullSrc ? nullptr : src.data(), {0, 0, 20, 20}, c.size, src.step(),
                                         c.nullDst ? nullptr : dst.data(), dst.step(), c.pattern, work.data(), 26);
            EXPECT_EQ(status, c.expected) << c.size.width << " x " << c.size.height << " pattern " << c.pattern;
            if (c.expected != StatusOk) {
                EXPECT_TRUE(dst.IntactSinceFill());
            }
        }
    });
}

TEST_F(HomogeneityDemosaic, EmptyClippedRegionsWriteNothingAndNeedNoWorkRows) {
    const ImageRegion regions[] = {{20, 0, 5, 5}, {0, 20, 5, 5}, {0, 0, 0, 5},    {0, 0, 5, -1},
                                   {5, 5, -3, 4}, {40, 40, 1, 1}, {INT32_MAX, 0, 1, 1}, {0, 0, 5, INT32_MIN}};
    ForEachBuild([&](int32_t) {
        TestImage src(20, 20, 1);
        src.FillRandom(rng());
        TestImage dst(20, 20, 3);
        dst.Poison();
        uint8_t work = 0;
        for (const ImageRegion& roi : regions) {
            EXPECT_EQ(DemosaicBayerHomogeneity(src.data(), roi, src.size(), src.step(), dst.data(), dst.step(), 1,
                                               &work, 0),
                      StatusOk)
                << roi.x << ", " << roi.y << ", " << roi.width << ", " << roi.height;
        }
        EXPECT_TRUE(dst.IntactSinceFill());
    });
}

// The work buffer is checked like every other argument: a missing one before
// anything else, a step too short for the clipped width + 6 after the
// region; a refused call writes nothing.
TEST_F(HomogeneityDemosaic, RefusesAMissingWorkBufferAndAWorkStepShortOfTheClippedWidth) {
    struct Case {
        bool nullWork;
        ImageSize size;
        int32_t pattern;
        ImageRegion roi;
        int32_t workStep;
        LibStatus expected;
    };
    const Case cases[] = {
        {true, {20, 20}, 1, {0, 0, 20, 20}, 26, StatusNullPointer},
        {true, {4, 4}, 9, {0, 0, 20, 20}, 26, StatusNullPointer},   // before the size and the pattern
        {true, {20, 20}, 1, {40, 0, 5, 5}, 26, StatusNullPointer},  // even for an empty region
        {false, {4, 20}, 1, {0, 0, 20, 20}, 0, StatusBadSize},     // steps come after the size
        {false, {20, 20}, 4, {0, 0, 20, 20}, 0, StatusBadArgument},
        {false, {20, 20}, 1, {0, 0, 20, 20}, 25, StatusBadStep},
        {false, {20, 20}, 1, {0, 0, 20, 20}, -26, StatusBadStep},
        {false, {20, 20}, 1, {0, 0, 20, 20}, INT32_MIN, StatusBadStep},
        {false, {20, 20}, 1, {-5, 0, 40, 20}, 25, StatusBadStep},   // clipped to 20 wide
        {false, {20, 20}, 1, {12, 3, 50, 9}, 13, StatusBadStep},    // clipped to 8 wide
        {false, {20, 20}, 1, {12, 3, 50, 9}, 14, StatusOk},
        {false, {20, 20}, 1, {0, 0, INT32_MAX, 20}, 26, StatusOk},
        {false, {20, 20}, 1, {0, 0, 20, 20}, 26, StatusOk},
    };
    ForEachBuild([&](int32_t) {
        TestImage src(20, 20, 1);
        src.FillRandom(rng());
        for (const Case& c : cases) {
            TestImage dst(20, 20, 3);
            dst.Poison();
            std::vector<uint8_t> work(30 * 26);
            const LibStatus status = DemosaicBayerHomogeneity(src.data(), c.roi, c.size, src.step(), dst.data(),
                                                              dst.step(), c.pattern, c.nullWork ? nullptr : work.data(),
                                                              c.workStep);
            EXPECT_EQ(status, c.expected) << "region " << c.roi.x << ", " << c.roi.y << ", " << c.roi.width
                                          << " x " << c.roi.height << ", work step " << c.workStep;
            if (c.expected != StatusOk) {
                EXPECT_TRUE(dst.IntactSinceFill());
            }
        }
    });
}

// ------------------------------------------------------------ region

TEST_F(HomogeneityDemosaic, NegativeOriginMovesToZeroWithoutShorteningTheRegion) {
    ForEachBuild([&](int32_t) {
        TestImage src(20, 20, 1);
        src.FillRandom(rng());
        const CallResult shifted = RunOperation(src, {-3, 0, 10, 10}, 1, rng());
        const CallResult plain = RunOperation(src, {0, 0, 10, 10}, 1, rng());
        ASSERT_EQ(shifted.status, StatusOk);
        EXPECT_EQ(shifted.pixels.width, 10);
        EXPECT_TRUE(ImagesEqual(shifted.pixels, plain.pixels));
    });
}

TEST_F(HomogeneityDemosaic, RegionWritesExactlyItsOwnPixels) {
    // (10, 18, 4, 2) on 20 x 20: 8 pixels, through a destination of the
    // whole image whose other pixels must keep their poison.
    ForEachBuild([&](int32_t) {
        TestImage src(20, 20, 1);
        src.FillRandom(rng());
        const PlainImage mosaic = src.Pixels();
        TestImage dst(20, 20, 3, {.extraStep = 7});
        dst.Poison();
        std::vector<uint8_t> work(30 * 10, 0);
        ASSERT_EQ(DemosaicBayerHomogeneity(src.data(), {10, 18, 4, 2}, src.size(), src.step(), dst.at(10, 18),
                                           dst.step(), 1, work.data(), 10),
                  StatusOk);
        const HomogeneityReference ref(mosaic, 1);
        const PlainImage expected = ref.Demosaic(SplitReference({10, 18, 4, 2}, {20, 20}, 1));
        PlainImage whole(20, 20, 3);
        std::fill(whole.bytes.begin(), whole.bytes.end(), kPoison);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 4; ++x) std::copy_n(expected.at(x, y), 3, whole.at(10 + x, 18 + y));
        EXPECT_TRUE(ImagesEqual(dst, whole));
    });
}

TEST(HomogeneitySplit, TwentySquareCutsIntoInteriorAndFourStrips) {
    const ReferenceSplit split = SplitReference({0, 0, 20, 20}, {20, 20}, 1);
    const std::vector<PassRect> expected = {
        {6, 6, 8, 8}, {0, 0, 20, 6}, {0, 14, 20, 6}, {0, 6, 6, 8}, {14, 6, 6, 8},
    };
    EXPECT_EQ(split.passes, expected);
}

TEST_F(HomogeneityDemosaic, SplitIsVisibleThroughTheTieMemory) {
    // The passes matter: the same image done as one pass differs, and the
    // operation matches the split, not the single pass.
    ForEachBuild([&](int32_t) {
        int32_t differing = 0;
        for (int32_t round = 0; round < 6; ++round) {
            TestImage src(20, 20, 1);
            src.FillRandom(rng());
            const PlainImage mosaic = src.Pixels();
            const HomogeneityReference ref(mosaic, 1);
            const PlainImage split = ref.Demosaic(SplitReference({0, 0, 20, 20}, {20, 20}, 1));
            ReferenceSplit single;
            single.clipped = {0, 0, 20, 20};
            single.passes = {{0, 0, 20, 20}};
            differing += split.bytes != ref.Demosaic(single).bytes ? 1 : 0;
            const CallResult run = RunOperation(src, {0, 0, 20, 20}, 1, rng());
            ASSERT_EQ(run.status, StatusOk);
            EXPECT_TRUE(ImagesEqual(run.pixels, split));
        }
        EXPECT_GT(differing, 0);
    });
}

// ------------------------------------------------------------ pictures

TEST_F(HomogeneityDemosaic, FlatAndOneDirectionalImagesGiveTheirSamples) {
    // Flat: (v, v, v). Constant along every column or every row: each pixel
    // its own sample in all channels, borders included.
    const ImageSize sizes[] = {{5, 5}, {6, 6}, {7, 9}, {23, 16}};
    ForEachBuild([&](int32_t) {
        for (ImageSize size : sizes) {
            for (int32_t pattern = 0; pattern < 4; ++pattern) {
                for (int32_t kind = 0; kind < 3; ++kind) {
                    PlainImage mosaic(size.width, size.height, 1);
                    std::vector<uint8_t> line(size_t(std::max(size.width, size.height)));
                    rng().Fill(line.data(), line.size());
                    for (int32_t y = 0; y < size.height; ++y)
                        for (int32_t x = 0; x < size.width; ++x)
                            *mosaic.at(x, y) = kind == 0 ? line[0] : (kind == 1 ? line[size_t(x)] : line[size_t(y)]);
                    TestImage src(size.width, size.height, 1, RandomLayout(rng(), true));
                    src.Load(mosaic);
                    const CallResult run = RunOperation(src, {0, 0, size.width, size.height}, pattern, rng());
                    ASSERT_EQ(run.status, StatusOk);
                    PlainImage expected(size.width, size.height, 3);
                    for (int32_t y = 0; y < size.height; ++y)
                        for (int32_t x = 0; x < size.width; ++x) std::fill_n(expected.at(x, y), 3, *mosaic.at(x, y));
                    EXPECT_TRUE(ImagesEqual(run.pixels, expected))
                        << size.width << " x " << size.height << " pattern " << pattern << " kind " << kind;
                }
            }
        }
    });
}

TEST_F(HomogeneityDemosaic, EverySiteKeepsItsOwnSampleInItsChannel) {
    // An R site's channel 0, a B site's channel 2 and a G site's channel 1
    // are the sample in either candidate: corners of every phase included.
    ForEachBuild([&](int32_t) {
        for (int32_t pattern = 0; pattern < 4; ++pattern) {
            const ImageSize size = RandomSize(rng(), 5, 5, 30, 20);
            TestImage src(size.width, size.height, 1);
            src.FillRandom(rng());
            const CallResult run = RunOperation(src, {0, 0, size.width, size.height}, pattern, rng());
            ASSERT_EQ(run.status, StatusOk);
            const HomogeneityReference ref(src.Pixels(), pattern);
            for (int32_t y = 0; y < size.height; ++y) {
                for (int32_t x = 0; x < size.width; ++x) {
                    const int32_t phase = ref.Phase(x, y);
                    const int32_t channel = phase == 0 ? 0 : (phase == 2 ? 2 : 1);
                    ASSERT_EQ(run.pixels.at(x, y)[channel], *src.at(x, y)) << x << ", " << y << " pattern " << pattern;
                }
            }
        }
    });
}

// ------------------------------------------------------------ per-pixel rules

TEST(HomogeneityRules, WorkedValuesOfTheCandidatesAndOfLumaAndChroma) {
    EXPECT_EQ(ReferenceGreen(80, 100, 120, 60, 90), 112);
    EXPECT_EQ(ReferenceGreen(10, 100, 120, 200, 180), 100);  // t = 20, limited to the neighbours
    EXPECT_EQ(ClampInt(50 + ((20 + 30 - 90 - 100) >> 1), 0, 255), 0);
    EXPECT_EQ(100 + ((10 + 20 + 30 + 41 - 4 * 50) >> 2), 75);  // >> rounds toward minus infinity
    const YccValue a = ReferenceYcc({10, 20, 30});
    EXPECT_EQ(a.y, 16);
    EXPECT_EQ(a.cb, 6);
    EXPECT_EQ(a.cr, -5);
    const YccValue white = ReferenceYcc({255, 255, 255});
    EXPECT_EQ(white.y, 219);
    EXPECT_EQ(white.cb, 0);
    EXPECT_EQ(white.cr, 0);
}

TEST_F(HomogeneityDemosaic, EdgeSitesTakeTheirInnerNeighbourAsGreen) {
    // Column 0: the horizontal green of an R or B site is S(1, y); row 0:
    // the vertical one is S(x, 1). Checked on the reference, which the
    // operation matches pixel for pixel below.
    Rng& r = rng();
    PlainImage mosaic(12, 10, 1);
    r.Fill(mosaic.bytes.data(), mosaic.bytes.size());
    for (int32_t pattern = 0; pattern < 4; ++pattern) {
        const HomogeneityReference ref(mosaic, pattern);
        for (int32_t y = 0; y < 10; ++y)
            if ((ref.Phase(0, y) & 1) == 0) {
                EXPECT_EQ(ref.Green(0, 0, y), *mosaic.at(1, y));
            }
        for (int32_t x = 0; x < 12; ++x)
            if ((ref.Phase(x, 0) & 1) == 0) {
                EXPECT_EQ(ref.Green(1, x, 0), *mosaic.at(x, 1));
            }
    }
}

TEST_F(HomogeneityDemosaic, TieTakesTheLastNonZeroSumOfItsPassRow) {
    // Find a pixel whose sum is 0, whose candidates differ, and whose last
    // non-zero sum to its left (from column 0) is negative: done as part of
    // the whole-row top strip it is vertical, done alone (a 1 x 1 strip,
    // where it is the first pixel of its row) it is horizontal.
    ForEachBuild([&](int32_t) {
        int32_t found = 0;
        for (int32_t round = 0; round < 40 && found < 3; ++round) {
            TestImage src(24, 12, 1);
            src.FillRandom(rng());
            const PlainImage mosaic = src.Pixels();
            const HomogeneityReference ref(mosaic, 1);
            for (int32_t y = 0; y < 5 && found < 3; ++y) {  // rows of the top strip
                int32_t last = 0;
                for (int32_t x = 0; x < 24; ++x) {
                    const int32_t s = ref.Sum(x, y);
                    if (s == 0 && last < 0 && !(ref.Candidate(0, x, y) == ref.Candidate(1, x, y))) {
                        const CallResult whole = RunOperation(src, {0, 0, 24, 12}, 1, rng());
                        const CallResult alone = RunOperation(src, {x, y, 1, 1}, 1, rng());
                        const RgbValue v = ref.Candidate(1, x, y), h = ref.Candidate(0, x, y);
                        const uint8_t* pw = whole.pixels.at(x, y);
                        const uint8_t* pa = alone.pixels.at(0, 0);
                        EXPECT_EQ((RgbValue{pw[0], pw[1], pw[2]}), v) << x << ", " << y;
                        EXPECT_EQ((RgbValue{pa[0], pa[1], pa[2]}), h) << x << ", " << y;
                        ++found;
                        break;
                    }
                    if (s != 0) last = s;
                }
            }
        }
        EXPECT_GT(found, 0);
    });
}

// ------------------------------------------------------------ against the reference

// A random image, a region or strip on it, and the reference's pixels.
struct RandomCase {
    TestImage src;
    int32_t pattern;
    ImageRegion region;
    PlainImage expected;
};

TEST_F(HomogeneityDemosaic, MatchesReferenceOverRandomSizesRegionsAndLayouts) {
    std::vector<RandomCase> cases;
    for (int32_t round = 0; round < 60; ++round) {
        const ImageSize size = round < 8 ? ImageSize{5 + round % 4, 5 + round / 4 * 3}
                                         : RandomSize(rng(), 5, 5, round % 10 == 0 ? 140 : 48, 28);
        const int32_t pattern = round % 4;
        TestImage src(size.width, size.height, 1, RandomLayout(rng(), true));
        src.FillRandom(rng());
        ImageRegion roi{0, 0, size.width, size.height};
        if (round % 3 != 0) {
            roi.x = rng().Uniform(-4, size.width - 1);
            roi.y = rng().Uniform(-4, size.height - 1);
            roi.width = rng().Uniform(1, size.width + 4);
            roi.height = rng().Uniform(1, size.height + 4);
        }
        PlainImage expected = HomogeneityReference(src.Pixels(), pattern).Demosaic(SplitReference(roi, size, pattern));
        cases.push_back({std::move(src), pattern, roi, std::move(expected)});
    }
    ForEachBuild([&](int32_t) {
        for (const RandomCase& c : cases) {
            const CallResult run = RunOperation(c.src, c.region, c.pattern, rng());
            ASSERT_EQ(run.status, StatusOk);
            ASSERT_TRUE(ImagesEqual(run.pixels, c.expected))
                << c.src.width() << " x " << c.src.height() << " pattern " << c.pattern << " region " << c.region.x
                << ", " << c.region.y << ", " << c.region.width << ", " << c.region.height;
        }
    });
}

TEST_F(HomogeneityDemosaic, SmallImagesAreDoneWhollyByTheBorderPassInsideTheImage) {
    // 5 and 6 wide or high: no interior; a page-end source faults on any
    // read past it. 5 needs the second fold; the reference mirrors as often
    // as needed.
    const ImageSize sizes[] = {{5, 5}, {6, 6}, {5, 12}, {12, 5}, {6, 11}, {16, 6}};
    ForEachBuild([&](int32_t) {
        for (ImageSize size : sizes) {
            for (int32_t pattern = 0; pattern < 4; ++pattern) {
                TestImage src(size.width, size.height, 1, {.extraStep = 0, .pageEnd = true});
                src.FillRandom(rng());
                const CallResult run = RunOperation(src, {0, 0, size.width, size.height}, pattern, rng());
                ASSERT_EQ(run.status, StatusOk);
                const ReferenceSplit split = SplitReference({0, 0, size.width, size.height}, size, pattern);
                for (const PassRect& p : split.passes) {  // no interior: every pass nears an edge
                    EXPECT_TRUE(p.x < 5 || p.y < 5 || p.x + p.w > size.width - 5 || p.y + p.h > size.height - 5);
                }
                const HomogeneityReference ref(src.Pixels(), pattern);
                EXPECT_TRUE(ImagesEqual(run.pixels, ref.Demosaic(split)))
                    << size.width << " x " << size.height << " pattern " << pattern;
            }
        }
    });
}

// ------------------------------------------------------------ the border kernels

using StripFn = void(const uint8_t*, int32_t, const ImageRegion*, uint8_t*, int32_t, uint8_t*, int32_t, MosaicPhase,
                     int32_t, int32_t);

StripFn* StripOfBuild(int32_t code) {
    switch (code) {
    case 0: case 1: return &build_a::DemosaicHomogeneityStrip;
    case 4: return &build_c::DemosaicHomogeneityStrip;
    case 5: return &build_d::DemosaicHomogeneityStrip;
    default: return &build_b::DemosaicHomogeneityStrip;
    }
}

TEST_F(HomogeneityDemosaic, StripKernelsComputeAnyStripOfEveryPhase) {
    // Strips of any size and phase, width 1 included, anywhere in the image
    // (also well inside it), each as one pass.
    std::vector<RandomCase> cases;
    for (int32_t round = 0; round < 40; ++round) {
        const ImageSize size = RandomSize(rng(), 6, 6, 30, 24);
        const int32_t pattern = round % 4;
        TestImage src(size.width, size.height, 1, RandomLayout(rng(), true));
        src.FillRandom(rng());
        PassRect strip{rng().Uniform(0, size.width - 1), rng().Uniform(0, size.height - 1), 1, 1};
        strip.w = round % 5 == 0 ? 1 : rng().Uniform(1, size.width - strip.x);
        strip.h = rng().Uniform(1, size.height - strip.y);
        PlainImage expected(strip.w, strip.h, 3);
        HomogeneityReference(src.Pixels(), pattern).RunPass(strip, strip, expected);
        cases.push_back({std::move(src), pattern, {strip.x, strip.y, strip.w, strip.h}, std::move(expected)});
    }
    ForEachBuild([&](int32_t code) {
        for (const RandomCase& c : cases) {
            const ImageRegion& strip = c.region;
            TestImage dst(strip.width, strip.height, 3, RandomLayout(rng(), true));
            dst.Poison();
            TestImage work = MakeWork(strip.width, rng());
            const int32_t phase = PatternPhase(c.pattern) ^ ((strip.x & 1) ? 3 : 0) ^ ((strip.y & 1) ? 1 : 0);
            StripOfBuild(code)(c.src.data(), c.src.step(), &strip, dst.data(), dst.step(), work.data(), work.step(),
                               phase, c.src.width() - 1, c.src.height() - 1);
            ASSERT_TRUE(ImagesEqual(dst, c.expected))
                << strip.x << ", " << strip.y << ", " << strip.width << ", " << strip.height;
            EXPECT_TRUE(work.GuardsIntact());
            EXPECT_TRUE(c.src.IntactSinceFill());
        }
    });
}

}  // namespace
}  // namespace imaging_test
