// ConvertRgbToGray, ApplyColorMatrix, ApplyGammaForward and ApplyGammaInverse:
// the stated cases, the argument checks, and every build against references
// written from the per-pixel definitions.
#include <imaging/imaging.h>

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "imaging_harness.h"

namespace imaging_test {
namespace {

// ------------------------------------------------------------ references

// Leading blocks of 4 pixels of a row floor each product to 1/256; the last
// width mod 4 pixels keep the whole sum.
PlainImage ReferenceGray(const PlainImage& rgb) {
    PlainImage out(rgb.width, rgb.height, 1);
    // Width rounded down to a multiple of 4: a 13-pixel row takes the block form for x < 12 and
    // the single-pixel form for x = 12.
    const int32_t blockEnd = rgb.width - rgb.width % 4;
    for (int32_t y = 0; y < rgb.height; ++y) {
        for (int32_t x = 0; x < rgb.width; ++x) {
            const uint8_t* p = rgb.at(x, y);
            int value;
            if (x < blockEnd) {
                // The weights sum to 32769, about 2^15; dividing each product by 256 leaves a
                // scale of 2^7, so +64 then >> 7 rounds. For (0, 5, 5): 375 + 72 + 64 = 511, and
                // 511 >> 7 = 3.
                const int sum = std::min(p[0] * 9798 / 256 + p[1] * 19235 / 256 + p[2] * 3736 / 256 + 64, 65535);
                value = std::min(sum >> 7, 255);
            } else {
                // Full-precision sum plus half of 2^15 for rounding: (0, 5, 5) gives (96175 +
                // 18680 + 16384) >> 15 = 4.
                value = (p[0] * 9798 + p[1] * 19235 + p[2] * 3736 + 16384) >> 15;
            }
            *out.at(x, y) = static_cast<uint8_t>(value);
        }
    }
    return out;
}

// Single precision in the stated grouping, NaN to 255, clamped, rounded to
// nearest with ties to even.
uint8_t MatrixChannel(const float* row, float c0, float c1, float c2) {
    // The two partial sums are formed in this order and added last because float addition is not
    // associative; another grouping can round differently near a half.
    const float first = row[3] + row[0] * c0;
    const float second = row[2] * c2 + row[1] * c1;
    const float v = first + second;
    // Tested before the clamp, since std::clamp passes NaN through and converting NaN to uint8_t
    // is undefined.
    if (std::isnan(v)) return 255;
    // nearbyint follows the current rounding mode, ties to even under the default one: 2.5 -> 2,
    // 3.5 -> 4.
    return static_cast<uint8_t>(std::nearbyint(std::clamp(v, 0.0f, 255.0f)));
}

// Each row of m holds three weights then an offset, four floats per output channel.
PlainImage ReferenceMatrix(PlainImage image, const float* m) {
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            uint8_t* p = image.at(x, y);
            // Inputs are copied first because the loop overwrites p[0] before channels 1 and 2
            // read it.
            const float c0 = p[0], c1 = p[1], c2 = p[2];
            for (int i = 0; i < 3; ++i) p[i] = MatrixChannel(m + 4 * i, c0, c1, c2);
        }
    }
    return image;
}

// 255 x f(v / 255) rounded to nearest, ties to even. The linear piece is
// computed as 4.5 v (or v / 4.5) so that its exact halves stay exact.
std::array<uint8_t, 256> GammaTableFromDefinition(bool inverse) {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        const double x = v / 255.0;
        double y;
        if (!inverse) {
            y = x < 0.018 ? 4.5 * v : 255.0 * (1.099 * std::pow(x, 0.45) - 0.099);
        } else {
            // The inverse line v / 4.5 applies below 0.081: v = 16 gives 3.56, rounded to 4.
            y = x < 0.081 ? v / 4.5 : 255.0 * std::pow((x + 0.099) / 1.099, 1.0 / 0.45);
        }
        table[v] = static_cast<uint8_t>(std::nearbyint(y));
    }
    return table;
}

PlainImage ReferenceLookup(PlainImage image, const std::array<uint8_t, 256>& table) {
    for (uint8_t& b : image.bytes) b = table[b];
    return image;
}

// Applies a gamma operation to the 256 values laid out as one row.
std::array<uint8_t, 256> TableThrough(LibStatus (*op)(uint8_t*, int32_t, ImageSize)) {
    // 256 bytes do not fill whole 3-byte pixels, so the row is 86 pixels, 258 bytes; bytes 256 and
    // 257 stay zero and are dropped.
    std::array<uint8_t, 258> bytes{};  // 86 pixels; the last two bytes are spare
    for (int v = 0; v < 256; ++v) bytes[v] = static_cast<uint8_t>(v);
    // One row of step 258 holds each value 0 to 255 once, so the output byte at v is the
    // operation's table entry for v.
    EXPECT_EQ(op(bytes.data(), 258, {86, 1}), StatusOk);
    std::array<uint8_t, 256> table;
    std::copy_n(bytes.begin(), 256, table.begin());
    return table;
}

// ------------------------------------------------------------ grey

TEST_F(ImagingTest, GrayFormDependsOnColumnAndWidth) {
    // The build code passed to the lambda is not needed here.
    ForEachBuild([&](int32_t) {
        // (0, 5, 5): 3 by the block form, 4 by the single-pixel form; white
        // is 255 by either. In a 13-pixel row the first 12 are blocks.
        for (int32_t width : {1, 3, 4, 8, 13, 35}) {
            SCOPED_TRACE(width);
            std::vector<uint8_t> teal(3 * width), white(3 * width, 255);
            // teal starts zeroed, so each pixel is (0, 5, 5), an input where the two forms give
            // different results.
            for (int32_t x = 0; x < width; ++x) teal[3 * x + 1] = teal[3 * x + 2] = 5;
            std::vector<uint8_t> grey(width), greyWhite(width);
            ASSERT_EQ(ConvertRgbToGray(teal.data(), 3 * width, grey.data(), width, {width, 1}), StatusOk);
            ASSERT_EQ(ConvertRgbToGray(white.data(), 3 * width, greyWhite.data(), width, {width, 1}), StatusOk);
            for (int32_t x = 0; x < width; ++x) {
                // Widths 1 and 3 have no blocks, so every pixel is 4; widths 4 and 8 are all 3;
                // width 35 gives 3 for x < 32 and 4 for the last three.
                EXPECT_EQ(grey[x], x < width - width % 4 ? 3 : 4) << x;
                EXPECT_EQ(greyWhite[x], 255) << x;
            }
        }
    });
}

TEST_F(ImagingTest, GrayMatchesDefinitionOverSizesAndSteps) {
    Rng& r = rng();
    ForEachBuild([&](int32_t) {
        for (ImageSize size : EdgeSizes(1, 1, 70, 5)) {
            const Layout srcLayout = RandomLayout(r, true), dstLayout = RandomLayout(r, true);
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " src " << Describe(srcLayout)
                                            << " dst " << Describe(dstLayout));
            TestImage src(size.width, size.height, 3, srcLayout);
            src.FillRandom(r);
            TestImage dst(size.width, size.height, 1, dstLayout);
            // Poisoned destination bytes expose any pixel left unwritten.
            dst.Poison();
            ASSERT_EQ(ConvertRgbToGray(src.data(), src.step(), dst.data(), dst.step(), size), StatusOk);
            ASSERT_TRUE(ImagesEqual(dst, ReferenceGray(src.Pixels())));
            // The conversion must not write into its source.
            ASSERT_TRUE(src.IntactSinceFill());
        }
    });
}

TEST_F(ImagingTest, GrayChecksPointersThenSizeAndTakesAnyStep) {
    uint8_t rgb[3 * 8] = {}, grey[8];
    // Both a null source and a zero width: the pointer check comes first.
    EXPECT_EQ(ConvertRgbToGray(nullptr, 24, grey, 8, {0, 1}), StatusNullPointer);
    EXPECT_EQ(ConvertRgbToGray(rgb, 24, nullptr, 8, {8, 1}), StatusNullPointer);
    EXPECT_EQ(ConvertRgbToGray(rgb, 24, grey, 8, {0, 1}), StatusBadSize);
    EXPECT_EQ(ConvertRgbToGray(rgb, 24, grey, 8, {8, -1}), StatusBadSize);
    // Step 0 reads and writes the same row three times.
    std::fill(std::begin(rgb), std::end(rgb), uint8_t{255});
    std::fill(std::begin(grey), std::end(grey), kPoison);
    // With step 0 every row of both images is the same memory; the call accepts it, whereas
    // ApplyColorMatrix answers step 0 with StatusBadStep.
    EXPECT_EQ(ConvertRgbToGray(rgb, 0, grey, 0, {8, 3}), StatusOk);
    EXPECT_TRUE(std::all_of(std::begin(grey), std::end(grey), [](uint8_t g) { return g == 255; }));
}

// ------------------------------------------------------------ colour matrix

constexpr float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

TEST_F(ImagingTest, ColorMatrixStatedCases) {
    Rng& r = rng();
    PlainImage image(37, 3, 3);
    r.Fill(image.bytes.data(), image.bytes.size());
    // A channel below 20 makes the minus20 case reach its floor of 0.
    image.bytes[0] = 5;  // a channel below 20
    const float offset300[12] = {1, 0, 0, 300, 0, 1, 0, 300, 0, 0, 1, 300};
    const float minus20[12] = {1, 0, 0, -20, 0, 1, 0, -20, 0, 0, 1, -20};
    // Halves of 5, 7 and 9: 2.5 -> 2, 3.5 -> 4, 4.5 -> 4 (ties to even).
    const float half[12] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0};
    ForEachBuild([&](int32_t) {
        for (const float* m : {kIdentity, offset300, minus20}) {
            TestImage img(image.width, image.height, 3, RandomLayout(r));
            img.Load(image);
            ASSERT_EQ(ApplyColorMatrix(img.data(), img.step(), img.size(), m), StatusOk);
            PlainImage expected = image;
            for (uint8_t& b : expected.bytes) {
                // Identity keeps every byte, +300 saturates to 255, -20 subtracts and stops at 0.
                b = m == kIdentity ? b : m == offset300 ? 255 : static_cast<uint8_t>(std::max(b - 20, 0));
            }
            EXPECT_TRUE(ImagesEqual(img, expected));
        }
        std::vector<uint8_t> ties(3 * 20);
        for (size_t i = 0; i < ties.size(); ++i) ties[i] = std::array<uint8_t, 3>{5, 7, 9}[i % 3];
        // Pixel (5, 7, 9) halved gives 2.5, 3.5 and 4.5, exact ties that tell ties-to-even apart
        // from ties away from zero.
        ASSERT_EQ(ApplyColorMatrix(ties.data(), 60, {20, 1}, half), StatusOk);
        for (size_t i = 0; i < ties.size(); ++i) EXPECT_EQ(ties[i], (std::array<uint8_t, 3>{2, 4, 4}[i % 3])) << i;
    });
}

TEST_F(ImagingTest, ColorMatrixSendsNanTo255AndInfinitiesToTheLimits) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Channel 0: NaN weight; channel 1: inf x 0 for a zero input, else inf;
    // channel 2: -inf offset.
    const float m[12] = {nan, 0, 0, 0, 0, inf, 0, 0, 0, 0, 1, -inf};
    ForEachBuild([&](int32_t) {
        std::vector<uint8_t> pixels(3 * 19);
        // Every fourth byte is 0; since the channel is i mod 3, the zeros fall in each channel
        // across the 19 pixels, so channel 1 meets both inf x 0 and inf x c.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 4 == 1 ? 0 : 9 + i);
        std::vector<uint8_t> expected(pixels.size());
        for (size_t p = 0; p < 19; ++p) {
            expected[3 * p] = 255;
            expected[3 * p + 1] = 255;  // NaN from inf x 0 or inf itself
            // The -inf offset makes the first partial sum -inf while the second stays finite, so
            // the sum clamps to 0.
            expected[3 * p + 2] = 0;
        }
        ASSERT_EQ(ApplyColorMatrix(pixels.data(), 57, {19, 1}, m), StatusOk);
        EXPECT_EQ(pixels, expected);
    });
}

TEST_F(ImagingTest, ColorMatrixRoundsToNearestAndRestoresTheCallersMode) {
    const float m[12] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0.25f, 0, 0, 1, 0.75f};
    const uint32_t original = _mm_getcsr();
    ForEachBuild([&](int32_t) {
        // MXCSR rounding-control values: 0x2000 rounds down, 0x4000 up, 0x6000 toward zero, 0 to
        // nearest.
        for (uint32_t mode : {0x2000u, 0x4000u, 0x6000u, 0u}) {
            SCOPED_TRACE(mode);
            _mm_setcsr((original & ~SseRoundingMask) | mode);
            std::vector<uint8_t> pixels(3 * 17);
            for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::array<uint8_t, 3>{7, 5, 3}[i % 3];
            const LibStatus status = ApplyColorMatrix(pixels.data(), 51, {17, 1}, m);
            const uint32_t after = _mm_getcsr();
            // The original mode comes back before any ASSERT can return early, so a failure does
            // not leave later tests in a changed mode.
            _mm_setcsr(original);
            ASSERT_EQ(status, StatusOk);
            // The call must leave the caller's rounding bits as it found them.
            EXPECT_EQ(after & SseRoundingMask, mode);
            // 3.5 -> 4, 2.75 -> 3, 3.75 -> 4 whatever the caller's mode.
            for (size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(pixels[i], (std::array<uint8_t, 3>{4, 3, 4}[i % 3]));
        }
    });
}

TEST_F(ImagingTest, ColorMatrixMatchesDefinitionOverSizesAndSteps) {
    Rng& r = rng();
    // Values drawn in steps of 0.001 between lo and hi.
    auto weight = [&](int32_t lo, int32_t hi) { return r.Uniform(lo * 1000, hi * 1000) / 1000.0f; };
    ForEachBuild([&](int32_t) {
        for (ImageSize size : EdgeSizes(1, 1, 70, 4)) {
            float m[12];
            // Offsets (entries 3, 7 and 11) span -60 to 300 and weights -2 to 2, so results can
            // fall below 0 and above 255 and reach both clamps.
            for (int i = 0; i < 12; ++i) m[i] = i % 4 == 3 ? weight(-60, 300) : weight(-2, 2);
            const Layout layout = RandomLayout(r);
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " " << Describe(layout));
            TestImage img(size.width, size.height, 3, layout);
            img.FillRandom(r);
            // Taken before the call, which overwrites the image in place.
            const PlainImage expected = ReferenceMatrix(img.Pixels(), m);
            ASSERT_EQ(ApplyColorMatrix(img.data(), img.step(), size, m), StatusOk);
            ASSERT_TRUE(ImagesEqual(img, expected));
        }
    });
}

TEST_F(ImagingTest, ColorMatrixChecksPointersSizeStep) {
    uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ApplyColorMatrix(pixels, 6, {2, 1}, nullptr), StatusNullPointer);
    EXPECT_EQ(ApplyColorMatrix(nullptr, 0, {0, 1}, kIdentity), StatusNullPointer);
    // Zero width with step 0 gives StatusBadSize: the size is checked before the step.
    EXPECT_EQ(ApplyColorMatrix(pixels, 0, {0, 1}, kIdentity), StatusBadSize);
    EXPECT_EQ(ApplyColorMatrix(pixels, 6, {2, 0}, kIdentity), StatusBadSize);
    // With a valid size, step 0 and a negative step are refused, though ConvertRgbToGray accepts
    // step 0.
    EXPECT_EQ(ApplyColorMatrix(pixels, 0, {2, 1}, kIdentity), StatusBadStep);
    EXPECT_EQ(ApplyColorMatrix(pixels, -6, {2, 1}, kIdentity), StatusBadStep);
}

// ------------------------------------------------------------ gamma

TEST_F(ImagingTest, GammaTablesHoldTheCheckValuesAndTheDefinition) {
    const auto forwardDefinition = GammaTableFromDefinition(false);
    const auto inverseDefinition = GammaTableFromDefinition(true);
    ForEachBuild([&](int32_t) {
        // Each table comes from running the operation itself on the 256 values.
        const auto forward = TableThrough(ApplyGammaForward);
        const auto inverse = TableThrough(ApplyGammaInverse);
        // Spot values; 1 -> 4 and 3 -> 14 come from the linear piece's ties 4.5 and 13.5 rounding
        // to even.
        const std::pair<int, int> forwardChecks[] = {{0, 0},    {1, 4},    {2, 9},    {3, 14},   {4, 18},
                                                     {5, 23},   {16, 55},  {64, 125}, {128, 180}, {192, 221},
                                                     {254, 255}, {255, 255}};
        const std::pair<int, int> inverseChecks[] = {{0, 0},   {1, 0},    {2, 0},     {3, 1},     {4, 1},
                                                     {5, 1},   {16, 4},   {64, 20},   {128, 67},  {192, 145},
                                                     {254, 253}, {255, 255}};
        for (auto [v, expected] : forwardChecks) EXPECT_EQ(forward[v], expected) << "forward " << v;
        for (auto [v, expected] : inverseChecks) EXPECT_EQ(inverse[v], expected) << "inverse " << v;
        // Every entry must agree with the double-precision definition, not only the spot values.
        EXPECT_EQ(forward, forwardDefinition);
        EXPECT_EQ(inverse, inverseDefinition);
        // Both curves are non-decreasing, so the tables must be sorted.
        EXPECT_TRUE(std::is_sorted(forward.begin(), forward.end()));
        EXPECT_TRUE(std::is_sorted(inverse.begin(), inverse.end()));
    });
}

TEST_F(ImagingTest, GammaTouchesOnlyTheRowsPixels) {
    Rng& r = rng();
    const auto forward = GammaTableFromDefinition(false);
    const auto inverse = GammaTableFromDefinition(true);
    ForEachBuild([&](int32_t) {
        for (ImageSize size : EdgeSizes(1, 1, 70, 4)) {
            const Layout layout = RandomLayout(r);
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " " << Describe(layout));
            TestImage img(size.width, size.height, 3, layout);
            img.FillRandom(r);
            // Kept both for the two references and to restore the image before the inverse run.
            const PlainImage original = img.Pixels();
            ASSERT_EQ(ApplyGammaForward(img.data(), img.step(), size), StatusOk);
            ASSERT_TRUE(ImagesEqual(img, ReferenceLookup(original, forward)));
            // Reloaded because the forward pass changed the image in place.
            img.Load(original);
            ASSERT_EQ(ApplyGammaInverse(img.data(), img.step(), size), StatusOk);
            ASSERT_TRUE(ImagesEqual(img, ReferenceLookup(original, inverse)));
        }
    });
}

TEST_F(ImagingTest, GammaChecksPointerSizeStep) {
    uint8_t pixels[6] = {};
    for (auto op : {ApplyGammaForward, ApplyGammaInverse}) {
        // Null pixels with a zero size: the pointer check wins.
        EXPECT_EQ(op(nullptr, 0, {0, 0}), StatusNullPointer);
        EXPECT_EQ(op(pixels, 0, {0, 1}), StatusBadSize);
        EXPECT_EQ(op(pixels, 6, {2, -1}), StatusBadSize);
        // A valid size with step 0 is refused as StatusBadStep.
        EXPECT_EQ(op(pixels, 0, {2, 1}), StatusBadStep);
        EXPECT_EQ(op(pixels, -6, {2, 1}), StatusBadStep);
    }
}

}  // namespace
}  // namespace imaging_test
