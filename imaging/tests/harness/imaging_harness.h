// imaging_harness.h - what every imaging test uses:
//
//   * ImagingTest, a fixture whose ForEachBuild runs a body once under every
//     processor build this machine can execute (selected through
//     SelectProcessorCode, restored afterwards);
//   * Rng, a seeded generator (IMAGING_TEST_SEED overrides the seed);
//   * TestImage, an image in its own mapping with guard bytes before and
//     after it and in every row's padding, optionally unaligned, bottom-up
//     (negative step) or ending exactly at a page end followed by an
//     inaccessible page, so that over-reads fault;
//   * PlainImage, a tightly packed image for references written in the test
//     from the per-pixel definition, and ImagesEqual to compare byte for byte.
//
// Typical test:
//
//   TEST_F(ImagingTest, CopyMatchesDefinition) {
//       ForEachBuild([&](int32_t) {
//           for (ImageSize size : EdgeSizes()) for (Layout layout : StandardLayouts()) {
//               TestImage src(size.width, size.height, 1, layout);
//               src.FillRandom(rng());
//               TestImage dst(size.width, size.height, 1, RandomLayout(rng()));
//               dst.Poison();
//               ASSERT_EQ(CopyC1(src.data(), src.step(), dst.data(), dst.step(), size), StatusOk);
//               EXPECT_TRUE(ImagesEqual(dst, ReferenceCopy(src.Pixels())));
//               EXPECT_TRUE(src.IntactSinceFill());
//           }
//       });
//   }
#pragma once

#include <imaging/imaging.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace imaging_test {

// ---------------------------------------------------------------- builds

// One code per distinct build that this processor can run: 0 (A), 2 (B),
// 3 (the fifth build, only when the library has one), 4 (C), 5 (D).
std::vector<int32_t> RunnableBuildCodes();
std::string BuildName(int32_t code);  // "build B (code 2)"

// ---------------------------------------------------------------- random

class Rng {
public:
    explicit Rng(uint32_t seed) : seed_(seed), engine_(seed) {}
    uint32_t seed() const { return seed_; }
    uint32_t Next() { return static_cast<uint32_t>(engine_()); }
    // Uniform in [lo, hi].
    int32_t Uniform(int32_t lo, int32_t hi);
    void Fill(uint8_t* bytes, size_t count);

private:
    uint32_t seed_;
    std::mt19937 engine_;
};

// ---------------------------------------------------------------- images

struct Layout {
    int32_t extraStep = 0;  // bytes of padding after each row
    int32_t misalign = 0;   // start this many bytes past a 64-byte boundary (not with pageEnd)
    bool bottomUp = false;  // rows in reverse memory order, negative step
    bool pageEnd = false;   // the last pixel byte is the last byte of a page
};

std::string Describe(const Layout& layout);

// Tight, padded, unaligned, page-end ones; bottom-up ones when allowed
// (for operations that use any step unchanged).
std::vector<Layout> StandardLayouts(bool allowBottomUp = false);
Layout RandomLayout(Rng& rng, bool allowBottomUp = false);

// Sizes around the vector widths (width +- 1 of 16, 32, 64), odd and tiny
// ones, each at most maxWidth x maxHeight and at least minWidth x minHeight.
std::vector<ImageSize> EdgeSizes(int32_t minWidth = 1, int32_t minHeight = 1, int32_t maxWidth = 133,
                                 int32_t maxHeight = 9);
ImageSize RandomSize(Rng& rng, int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight);

// A packed image: rows of width x pixelBytes bytes, no padding.
struct PlainImage {
    PlainImage() = default;
    PlainImage(int32_t w, int32_t h, int32_t bytesPerPixel)
        : width(w), height(h), pixelBytes(bytesPerPixel), bytes(size_t(w) * h * bytesPerPixel) {}

    uint8_t* at(int32_t x, int32_t y) { return &bytes[(size_t(y) * width + x) * pixelBytes]; }
    const uint8_t* at(int32_t x, int32_t y) const { return &bytes[(size_t(y) * width + x) * pixelBytes]; }
    // 16-bit little-endian samples (pixelBytes 2 per channel).
    uint16_t Get16(int32_t x, int32_t y, int32_t channel = 0) const;
    void Set16(int32_t x, int32_t y, int32_t channel, uint16_t value);

    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelBytes = 0;
    std::vector<uint8_t> bytes;
};

inline constexpr uint8_t kPoison = 0xA5;

class TestImage {
public:
    TestImage(int32_t width, int32_t height, int32_t pixelBytes, Layout layout = {});
    ~TestImage();
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;
    TestImage(TestImage&& other) noexcept;
    TestImage& operator=(TestImage&& other) noexcept;

    // What an operation is given: row 0 and the signed step between rows.
    uint8_t* data() const { return origin_; }
    int32_t step() const { return step_; }
    ImageSize size() const { return {width_, height_}; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t pixelBytes() const { return pixelBytes_; }
    const Layout& layout() const { return layout_; }
    uint8_t* row(int32_t y) const { return origin_ + ptrdiff_t(y) * step_; }
    uint8_t* at(int32_t x, int32_t y) const { return row(y) + ptrdiff_t(x) * pixelBytes_; }

    void FillRandom(Rng& rng);          // then remembers the contents
    void Fill(uint8_t value);           // then remembers the contents
    void Load(const PlainImage& image); // then remembers the contents
    void Poison() { Fill(kPoison); }
    PlainImage Pixels() const;

    // Guard bytes (before, after, and each row's padding) hold their pattern.
    ::testing::AssertionResult GuardsIntact() const;
    // Pixels and guards are as the last Fill/FillRandom/Load left them:
    // for inputs, which no operation may change.
    ::testing::AssertionResult IntactSinceFill() const;

private:
    void Release();
    void Remember();
    bool IsPixel(size_t offset) const;  // offset within the usable span

    int32_t width_ = 0, height_ = 0, pixelBytes_ = 0, step_ = 0;
    Layout layout_;
    uint8_t* mapping_ = nullptr;  // includes an inaccessible page at each end
    size_t mappingBytes_ = 0;
    uint8_t* span_ = nullptr;     // the accessible pages
    size_t spanBytes_ = 0;
    size_t firstRowOffset_ = 0;   // offset of the lowest row in memory within span_
    uint8_t* origin_ = nullptr;
    std::vector<uint8_t> remembered_;
};

// Byte-for-byte comparison of the pixels (every mismatch counted, the first
// few reported with their coordinates), plus the guard check.
::testing::AssertionResult ImagesEqual(const TestImage& actual, const PlainImage& expected);
::testing::AssertionResult ImagesEqual(const PlainImage& actual, const PlainImage& expected);

// ---------------------------------------------------------------- fixture

class ImagingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs body(code) once per build this processor can run. Stops at the
    // first fatal failure; every failure names the build.
    template <typename Body>
    void ForEachBuild(Body&& body) {
        for (int32_t code : RunnableBuildCodes()) {
            SCOPED_TRACE(BuildName(code));
            ASSERT_EQ(SelectProcessorCode(code), StatusOk);
            body(code);
            if (HasFatalFailure()) break;
        }
        RestoreCode();
    }

    Rng& rng() { return rng_; }

private:
    void RestoreCode();
    int32_t savedCode_ = 0;
    Rng rng_{0};
};

}  // namespace imaging_test
