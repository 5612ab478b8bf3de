// The piecewise-linear lookup table: the table of the definition (head,
// rising segments in order, tail), its listed cases, random control points
// in every build, and the check order.
#include <imaging/imaging.h>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging_harness.h"
#include "kernels/lut_linear.h"

namespace imaging_test {
namespace {

using Table = std::array<int, 256>;

// Clamps in 64 bits before narrowing, so a level or value of INT_MAX or INT_MIN lands on lo or hi
// instead of overflowing int.
int ClampInt(long long v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : static_cast<int>(v)); }

// The table as defined: identity head, then each rising segment in order
// (later ones overwrite), then the identity tail from the last level.
Table ReferenceTable(const std::vector<int32_t>& values, const std::vector<int32_t>& levels) {
    Table t;
    t.fill(-1);  // an entry left unwritten shows
    // levels must hold at least one entry, and values must be at least as long, since segment i
    // reads values[i] and values[i + 1].
    const int n = static_cast<int>(levels.size());
    // Head: indices below the first level map to themselves, capped at 256 entries. The counter is
    // long long so the comparison holds for any int32 level, and a first level at or below 0
    // writes nothing.
    for (long long k = 0; k < levels[0] && k < 256; ++k) t[k] = static_cast<int>(k);
    for (int i = 0; i + 1 < n; ++i) {
        // An equal or falling pair writes nothing. With levels {100, 50}, only the head (0..99)
        // and the tail from 50 apply, so the table is the identity.
        if (levels[i] >= levels[i + 1]) continue;
        // lo is an entry index (0..255) and hi an exclusive end (0..256). A segment past 255 still
        // reaches entry 255. One wholly below 0 gets lo = hi = 0 and writes nothing, and one
        // wholly above 255 becomes the single entry 255.
        const int lo = ClampInt(levels[i], 0, 255), hi = ClampInt(levels[i + 1], 0, 256);
        // A one-entry segment takes its first value clamped, without a slope. Levels {10, 11} with
        // values {300, 0} give t[10] = 255, and levels {400, 500} with values {-3, 9} give t[255]
        // = 0.
        if (hi - lo == 1) {
            t[lo] = ClampInt(values[i], 0, 255);
            continue;
        }
        // Differences are formed in long long so that INT_MAX minus INT_MIN does not overflow. For
        // levels {0, 255} and values {-255, 510} the slope is 765 / 255 = 3.
        const double slope = double((long long)values[i + 1] - values[i]) / double((long long)levels[i + 1] - levels[i]);
        // The added 0.5 makes the truncation below round non-negative results to nearest. In the
        // slope 3 example, offset = -254.5, so entry 100 is trunc(45.5) = 45.
        const double offset = double(values[i]) + 0.5 - double(levels[i]) * slope;
        for (int k = lo; k < hi; ++k) {
            const double v = std::trunc(double(k) * slope + offset);
            // trunc goes toward zero and anything outside 0..255 clamps, which is why slope 3 has
            // reached 255 by entry 200.
            t[k] = v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v));
        }
    }
    // Tail: the last level and everything above it map to themselves. It is written after the
    // segments, so it replaces entry levels[n-1]: with levels {0, 255} and values {255, 0}, entry
    // 255 stays 255 instead of 0. A negative last level makes the whole table the identity, and
    // one above 255 leaves no tail.
    if (levels[n - 1] <= 255)
        for (int k = levels[n - 1] < 0 ? 0 : levels[n - 1]; k < 256; ++k) t[k] = k;
    return t;
}

// The table that the library applied, read back through a 0..255 ramp.
Table AppliedTable(const std::vector<int32_t>& values, const std::vector<int32_t>& levels) {
    // A single 256-byte row holding 0..255, so after the in-place call byte k is the table entry
    // for k.
    std::vector<uint8_t> ramp(256);
    for (int k = 0; k < 256; ++k) ramp[k] = static_cast<uint8_t>(k);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function. On a bad
    // status the ramp is still returned and the table comparison runs as well.
    EXPECT_EQ(LutLinearGray8InPlace(ramp.data(), 256, {256, 1}, values.data(), levels.data(),
                                    static_cast<int32_t>(levels.size())),
              StatusOk);
    Table t;
    for (int k = 0; k < 256; ++k) t[k] = ramp[k];
    return t;
}

class LutLinearTest : public ImagingTest {};

TEST_F(LutLinearTest, ListedControlPointsGiveTheirTables) {
    struct Case {
        const char* what;
        std::vector<int32_t> levels, values;
        std::vector<std::pair<int, int>> entries;  // (index, expected)
    };
    // Each case is checked against the reference and against hand-worked entries, so a mistake
    // shared by both would still show. For levels {-20, 300} with values {0, 255}: slope = 255 /
    // 320 = 0.796875 and offset = 0.5 + 20 x 0.796875 = 16.4375, so entry 0 is 16 and entry 255 is
    // trunc(219.64) = 219.
    const std::vector<Case> cases = {
        {"identity", {0, 255}, {0, 255}, {{0, 0}, {1, 1}, {128, 128}, {254, 254}, {255, 255}}},
        {"inverted, last level kept", {0, 255}, {255, 0}, {{0, 255}, {1, 254}, {254, 1}, {255, 255}}},
        {"slope 3 clamped", {0, 255}, {-255, 510}, {{0, 0}, {100, 45}, {200, 255}, {255, 255}}},
        {"flat segment", {50, 100}, {0, 0}, {{0, 0}, {49, 49}, {50, 0}, {99, 0}, {100, 100}, {255, 255}}},
        {"falling levels skipped", {100, 50}, {0, 0}, {{0, 0}, {50, 50}, {99, 99}, {100, 100}, {255, 255}}},
        {"one-entry segment", {10, 11}, {300, 0}, {{9, 9}, {10, 255}, {11, 11}}},
        {"levels beyond both ends", {-20, 300}, {0, 255}, {{0, 16}, {255, 219}}},
        {"levels above the table", {400, 500}, {-3, 9}, {{0, 0}, {254, 254}, {255, 0}}},
        {"levels below the table", {-500, -400}, {77, 9}, {{0, 0}, {255, 255}}},
    };
    ForEachBuild([&](int32_t) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const Table applied = AppliedTable(c.values, c.levels);
            EXPECT_EQ(applied, ReferenceTable(c.values, c.levels));
            for (auto [index, expected] : c.entries) EXPECT_EQ(applied[index], expected) << "entry " << index;
        }
    });
}

TEST_F(LutLinearTest, TwoPointsGiveTheDecodersBrightnessContrastCurve) {
    // table[k] = clamp(trunc(k x (b - a) / 255 + a + 0.5)) for k < 255, table[255] = 255.
    ForEachBuild([&](int32_t) {
        for (auto [a, b] : {std::pair{0, 255}, {40, 200}, {-100, 400}, {255, 0}, {128, 128}, {-300, -10}}) {
            const Table t = AppliedTable({a, b}, {0, 255});
            for (int k = 0; k < 255; ++k) {
                // The closed form of the reference for levels 0 and 255, with slope (b - a) / 255
                // and offset a + 0.5. The tolerance of one covers a value on a truncation boundary
                // that the two orders of arithmetic round to different sides.
                const double v = std::trunc(k * double(b - a) / 255.0 + a + 0.5);
                EXPECT_NEAR(t[k], v < 0 ? 0 : (v > 255 ? 255 : v), 1.0) << a << " " << b << " entry " << k;
            }
            // Entry 255 comes from the identity tail at the last level 255, whatever b is.
            EXPECT_EQ(t[255], 255);
        }
    });
}

TEST_F(LutLinearTest, RandomControlPointsMatchDefinitionInEveryBuild) {
    ForEachBuild([&](int32_t) {
        for (int round = 0; round < 300; ++round) {
            const int n = rng().Uniform(2, 7);
            std::vector<int32_t> levels(n), values(n);
            // The first level may be negative, so the head is sometimes empty and the first
            // segment sometimes starts below the table.
            int32_t level = rng().Uniform(-40, 200);
            for (int i = 0; i < n; ++i) {
                // Mostly rising, sometimes falling or repeated, sometimes far out.
                levels[i] = level;
                // Steps of zero make repeated levels and negative steps make falling ones; both
                // become skipped segments.
                level += rng().Uniform(0, 4) == 0 ? rng().Uniform(-60, 0) : rng().Uniform(1, 160);
                values[i] = rng().Uniform(-400, 700);
                // Rare extreme values and levels drive the 64-bit slope arithmetic and the clamps.
                // An extreme level does not change the running level, so later levels continue the
                // sequence.
                if (rng().Uniform(0, 40) == 0) values[i] = rng().Uniform(0, 1) ? INT_MAX : INT_MIN;
                if (rng().Uniform(0, 40) == 0) levels[i] = rng().Uniform(0, 1) ? INT_MAX : INT_MIN;
            }
            // ASSERT returns from the lambda, so each build stops at its first mismatching round.
            ASSERT_EQ(AppliedTable(values, levels), ReferenceTable(values, levels)) << "round " << round;
        }
    });
}

TEST_F(LutLinearTest, EveryPixelOfEveryLayoutIsRemapped) {
    // Segment 0..30 rises and 30..31 is one entry (t[30] = 200). Segment 31..90 rises from 5, and
    // 90..250 falls toward -20 so its end clamps at 0. The identity tail then starts at 250.
    const std::vector<int32_t> levels = {0, 30, 31, 90, 250}, values = {10, 200, 5, 240, -20};
    // Built once, since the table depends on neither the build nor the layout.
    const Table table = ReferenceTable(values, levels);
    ForEachBuild([&](int32_t) {
        for (ImageSize size : EdgeSizes())
            for (const Layout& layout : StandardLayouts()) {
                TestImage image(size.width, size.height, 1, layout);
                image.FillRandom(rng());
                PlainImage expected = image.Pixels();
                for (uint8_t& p : expected.bytes) p = static_cast<uint8_t>(table[p]);
                ASSERT_EQ(LutLinearGray8InPlace(image.data(), image.step(), size, values.data(), levels.data(), 5),
                          StatusOk);
                ASSERT_TRUE(ImagesEqual(image, expected)) << size.width << "x" << size.height << " " << Describe(layout);
            }
    });
}

TEST_F(LutLinearTest, ChecksPointersSizeStepThenLevels) {
    const int32_t levels[] = {0, 255}, values[] = {255, 0};
    struct Case {
        bool nullImage, nullValues, nullLevels;
        ImageSize size;
        int32_t step, count;
        LibStatus expected;
    };
    // Several cases carry more than one bad argument, so the status shows which check runs first.
    // A null levels pointer with count 1 gives NullPointer, size {0, 4} with step 0 gives BadSize,
    // and step -4 with count 1 gives BadStep. Any count below two is refused.
    const Case cases[] = {
        {true, false, false, {4, 4}, 4, 2, StatusNullPointer},
        {false, true, false, {4, 4}, 4, 2, StatusNullPointer},
        {false, false, true, {4, 4}, 4, 1, StatusNullPointer},  // before the level count
        {false, false, false, {0, 4}, 0, 2, StatusBadSize},     // size before step
        {false, false, false, {4, -1}, 4, 2, StatusBadSize},
        {false, false, false, {4, 4}, 0, 2, StatusBadStep},
        {false, false, false, {4, 4}, -4, 1, StatusBadStep},
        {false, false, false, {4, 4}, 4, 1, StatusTooFewLevels},
        {false, false, false, {4, 4}, 4, 0, StatusTooFewLevels},
        {false, false, false, {4, 4}, 4, -3, StatusTooFewLevels},
    };
    ForEachBuild([&](int32_t) {
        for (const Case& c : cases) {
            TestImage image(4, 4, 1);
            image.FillRandom(rng());
            EXPECT_EQ(LutLinearGray8InPlace(c.nullImage ? nullptr : image.data(), c.step, c.size,
                                            c.nullValues ? nullptr : values, c.nullLevels ? nullptr : levels, c.count),
                      c.expected);
            // A refused call must leave the image as it was filled.
            EXPECT_TRUE(image.IntactSinceFill());
        }
    });
}

// The general builder behind the in-place entry checks both images.
TEST(LutLinearBuilder, ChecksBothImagesAndWritesTheDestination) {
    using Builder = LibStatus (*)(const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize, const int32_t*,
                                  const int32_t*, int32_t);
    const struct {
        int32_t code;
        Builder fn;
    } builds[] = {{ProcessorGeneric, &build_a::LutLinearGray8},
                  {ProcessorSsse3, &build_b::LutLinearGray8},
                  {ProcessorSse41, &build_c::LutLinearGray8},
                  {ProcessorAvx, &build_d::LutLinearGray8}};
    const int32_t levels[] = {0, 255}, values[] = {255, 0};
    for (const auto& b : builds) {
        // Builds that this processor cannot run are skipped.
        if (ProcessorCodeRunnable(b.code) == 0) continue;
        SCOPED_TRACE(BuildName(b.code));
        uint8_t src[6] = {0, 1, 2, 3, 254, 255}, dst[6] = {};
        EXPECT_EQ(b.fn(src, 6, nullptr, 6, {6, 1}, values, levels, 2), StatusNullPointer);
        // A zero step is refused on either side, destination or source.
        EXPECT_EQ(b.fn(src, 6, dst, 0, {6, 1}, values, levels, 2), StatusBadStep);
        EXPECT_EQ(b.fn(src, 0, dst, 6, {6, 1}, values, levels, 2), StatusBadStep);
        ASSERT_EQ(b.fn(src, 6, dst, 6, {6, 1}, values, levels, 2), StatusOk);
        // Levels {0, 255} with values {255, 0} invert: k becomes 255 - k for k up to 254, while
        // 255 stays 255 through the tail.
        const uint8_t expected[6] = {255, 254, 253, 252, 1, 255};
        EXPECT_EQ(std::memcmp(dst, expected, 6), 0);
        // Source and destination are separate buffers, and the source keeps its bytes.
        EXPECT_EQ(src[1], 1);
    }
}

}  // namespace
}  // namespace imaging_test
