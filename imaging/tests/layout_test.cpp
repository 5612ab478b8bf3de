// Channel-layout and bit-depth conversions: every build against references
// written from the per-pixel definitions, the argument checks, and the
// streaming choice of the 8-to-16-bit conversion.
#include <imaging/imaging.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fake_cpu.h"
#include "imaging_harness.h"
#include "kernels/layout.h"

namespace imaging_test {
namespace {

using ConvertFn = LibStatus (*)(const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize);

// These adapters cast the pointers so the 16-bit conversions fit ConvertFn and can sit in kOps.
// Steps stay in bytes.
LibStatus Gray16To8(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, ImageSize size) {
    return ConvertGray16To8(reinterpret_cast<const uint16_t*>(s), ss, d, ds, size);
}
LibStatus Gray8To16(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, ImageSize size) {
    return ConvertGray8To16(s, ss, reinterpret_cast<uint16_t*>(d), ds, size);
}

// Per-pixel definitions; `prior` is the destination before the call.
void RefGrayToRgb(const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = s[0]; }
// All four bytes take the grey value, unlike RefRgbToRgbx, which leaves the fourth byte as it was.
void RefGrayToRgbx(const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = d[3] = s[0]; }
void RefRgbToRgbx(const uint8_t* s, uint8_t* d) { std::memcpy(d, s, 3); }  // byte 3 stays
void RefFirstChannel(const uint8_t* s, uint8_t* d) { d[0] = s[0]; }
// The two bytes are read low byte first. For example 300 saturates to 255, while 254 passes
// through unchanged.
void RefGray16To8(const uint8_t* s, uint8_t* d) {
    const unsigned v = s[0] | unsigned(s[1]) << 8;
    d[0] = static_cast<uint8_t>(v > 255 ? 255 : v);
}
// Writes a little-endian 16-bit sample equal to the source byte: low byte the value, high byte
// zero.
void RefGray8To16(const uint8_t* s, uint8_t* d) {
    d[0] = s[0];
    d[1] = 0;
}

// srcBytes and dstBytes size the test images, ref is applied pixel by pixel, and anyStep decides
// whether StandardLayouts and RandomLayout may offer layouts with negative steps.
struct ConvertOp {
    const char* name;
    ConvertFn fn;
    int32_t srcBytes, dstBytes;
    void (*ref)(const uint8_t*, uint8_t*);
    bool anyStep;  // false: steps must be positive
};
// RandomLargeImagesMatchDefinition indexes this table modulo 6, so it relies on exactly six
// entries.
const ConvertOp kOps[] = {
    {"ConvertGrayToRgb8", &ConvertGrayToRgb8, 1, 3, &RefGrayToRgb, true},
    {"ConvertGrayToRgbx8", &ConvertGrayToRgbx8, 1, 4, &RefGrayToRgbx, true},
    {"ConvertRgbToRgbx8", &ConvertRgbToRgbx8, 3, 4, &RefRgbToRgbx, true},
    {"ExtractFirstChannelRgb8", &ExtractFirstChannelRgb8, 3, 1, &RefFirstChannel, true},
    {"ConvertGray16To8", &Gray16To8, 2, 1, &RefGray16To8, false},
    {"ConvertGray8To16", &Gray8To16, 1, 2, &RefGray8To16, false},
};

// Starting from the destination's prior pixels means bytes the reference leaves alone must also be
// left alone by the conversion.
PlainImage Reference(const ConvertOp& op, const PlainImage& src, const PlainImage& prior) {
    PlainImage out = prior;
    for (int32_t y = 0; y < src.height; ++y)
        for (int32_t x = 0; x < src.width; ++x) op.ref(src.at(x, y), out.at(x, y));
    return out;
}

// Random bytes, with the 16-bit boundary values mixed in for ConvertGray16To8.
void FillSource(TestImage& src, Rng& rng) {
    src.FillRandom(rng);
    // Only the 2-byte source of ConvertGray16To8 gets the boundary values.
    if (src.pixelBytes() != 2) return;
    PlainImage p = src.Pixels();
    const uint16_t special[] = {0, 1, 254, 255, 256, 257, 511, 32767, 32768, 65280, 65535};
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
            if (rng.Uniform(0, 2) == 0) p.Set16(x, y, 0, special[rng.Uniform(0, 10)]);
    src.Load(p);
}

class LayoutTest : public ImagingTest {};

// For every build, operation, edge size and layout, the destination must equal the reference, and
// the source bytes must be unchanged.
TEST_F(LayoutTest, EveryBuildMatchesDefinitionOnEveryLayout) {
    int round = 0;
    ForEachBuild([&](int32_t) {
        for (const ConvertOp& op : kOps)
            for (ImageSize size : EdgeSizes())
                for (const Layout& layout : StandardLayouts(op.anyStep)) {
                    // Every other time the same layout on both sides, so that
                    // tight images fuse their rows.
                    const Layout dstLayout = (++round & 1) ? layout : RandomLayout(rng(), op.anyStep);
                    SCOPED_TRACE(testing::Message() << op.name << " " << size.width << "x" << size.height << " "
                                                    << Describe(layout) << " to " << Describe(dstLayout));
                    TestImage src(size.width, size.height, op.srcBytes, layout);
                    FillSource(src, rng());
                    TestImage dst(size.width, size.height, op.dstBytes, dstLayout);
                    // A random destination, not a poisoned one, checks that bytes the conversion
                    // must keep, such as RGBX byte 3, keep arbitrary earlier values.
                    dst.FillRandom(rng());
                    const PlainImage expected = Reference(op, src.Pixels(), dst.Pixels());
                    ASSERT_EQ(op.fn(src.data(), src.step(), dst.data(), dst.step(), size), StatusOk);
                    ASSERT_TRUE(ImagesEqual(dst, expected));
                    ASSERT_TRUE(src.IntactSinceFill());
                }
    });
}

// Eighteen rounds per build run each operation three times. Tight rounds use the default Layout on
// both sides, and the others use random layouts.
TEST_F(LayoutTest, RandomLargeImagesMatchDefinition) {
    ForEachBuild([&](int32_t) {
        for (int round = 0; round < 18; ++round) {
            const ConvertOp& op = kOps[round % 6];
            const ImageSize size = RandomSize(rng(), 1, 1, 900, 5);
            const bool tight = rng().Uniform(0, 1) == 0;
            const Layout srcLayout = tight ? Layout{} : RandomLayout(rng(), op.anyStep);
            const Layout dstLayout = tight ? Layout{} : RandomLayout(rng(), op.anyStep);
            TestImage src(size.width, size.height, op.srcBytes, srcLayout);
            TestImage dst(size.width, size.height, op.dstBytes, dstLayout);
            FillSource(src, rng());
            dst.FillRandom(rng());
            const PlainImage expected = Reference(op, src.Pixels(), dst.Pixels());
            ASSERT_EQ(op.fn(src.data(), src.step(), dst.data(), dst.step(), size), StatusOk);
            ASSERT_TRUE(ImagesEqual(dst, expected)) << op.name << " " << size.width << "x" << size.height;
        }
    });
}

// A null source is reported even with a zero size, and a null destination before the size. A zero
// width or height is BadSize even with zero steps. Only operations without anyStep refuse a zero
// or negated step. The poisoned destination must stay untouched throughout.
TEST_F(LayoutTest, ChecksPointersThenSizeThenSteps) {
    ForEachBuild([&](int32_t) {
        for (const ConvertOp& op : kOps) {
            SCOPED_TRACE(op.name);
            TestImage src(4, 2, op.srcBytes), dst(4, 2, op.dstBytes);
            src.FillRandom(rng());
            dst.Poison();
            EXPECT_EQ(op.fn(nullptr, 0, dst.data(), 0, {0, 0}), StatusNullPointer);
            EXPECT_EQ(op.fn(src.data(), 0, nullptr, 0, {4, 2}), StatusNullPointer);
            EXPECT_EQ(op.fn(src.data(), 0, dst.data(), 0, {0, 2}), StatusBadSize);
            EXPECT_EQ(op.fn(src.data(), src.step(), dst.data(), dst.step(), {4, 0}), StatusBadSize);
            const LibStatus zeroStep = op.anyStep ? StatusOk : StatusBadStep;
            if (!op.anyStep) {
                EXPECT_EQ(op.fn(src.data(), 0, dst.data(), dst.step(), {4, 2}), zeroStep);
                EXPECT_EQ(op.fn(src.data(), src.step(), dst.data(), -dst.step(), {4, 2}), zeroStep);
            }
            EXPECT_TRUE(dst.IntactSinceFill());
        }
    });
}

TEST_F(LayoutTest, ListedValues) {
    ForEachBuild([&](int32_t) {
        // Byte 3 of every destination pixel keeps its 0xAA.
        std::vector<uint8_t> rgb(3 * 40), rgbx(4 * 40, 0xAA);
        rng().Fill(rgb.data(), rgb.size());
        // Steps of 120 and 160 are exactly 40 pixels of 3 and 4 bytes, so the single row has no
        // padding.
        ASSERT_EQ(ConvertRgbToRgbx8(rgb.data(), 120, rgbx.data(), 160, {40, 1}), StatusOk);
        for (int x = 0; x < 40; ++x) {
            EXPECT_EQ(std::memcmp(&rgbx[4 * x], &rgb[3 * x], 3), 0);
            EXPECT_EQ(rgbx[4 * x + 3], 0xAA);
        }
        const uint8_t seven = 7;
        uint8_t quad[4] = {};
        ASSERT_EQ(ConvertGrayToRgbx8(&seven, 1, quad, 4, {1, 1}), StatusOk);
        // The bytes are assembled little-endian, so 0x07070707 means all four bytes, the fourth
        // channel included, are 7.
        EXPECT_EQ(quad[0] | quad[1] << 8 | quad[2] << 16 | uint32_t(quad[3]) << 24, 0x07070707u);

        const uint16_t wide[] = {255, 256, 32768, 65535, 0, 1, 300, 254};
        uint8_t narrow[8] = {};
        // A source step of 16 bytes is the eight 16-bit samples. Every value above 255, such as
        // 256, 300 and 65535, must come out as 255.
        ASSERT_EQ(ConvertGray16To8(wide, 16, narrow, 8, {8, 1}), StatusOk);
        const uint8_t saturated[8] = {255, 255, 255, 255, 0, 1, 255, 254};
        EXPECT_EQ(std::memcmp(narrow, saturated, 8), 0);
    });
}

// Conversion traffic of 3 bytes a pixel streams when above 512 KiB and at
// least the largest cache; the bytes never change.
TEST(Gray8To16Streaming, FollowsTheCacheAndKeepsTheBytes) {
    // The codes, decision functions and conversions are matched by index, and builds the processor
    // cannot run are skipped.
    const int32_t codes[] = {ProcessorGeneric, ProcessorSsse3, ProcessorSse41, ProcessorAvx};
    bool (*const decide[])(int32_t, int32_t) = {&build_a::Gray8To16Streams, &build_b::Gray8To16Streams,
                                                &build_c::Gray8To16Streams, &build_d::Gray8To16Streams};
    using Fn = LibStatus (*)(const uint8_t*, int32_t, uint16_t*, int32_t, ImageSize);
    const Fn convert[] = {&build_a::ConvertGray8To16, &build_b::ConvertGray8To16, &build_c::ConvertGray8To16,
                          &build_d::ConvertGray8To16};
    const ImageSize size{2048, 1536};
    std::vector<uint8_t> src(size_t(size.width) * size.height);
    // The fixed seed makes the source repeatable.
    Rng(5).Fill(src.data(), src.size());
    for (int b = 0; b < 4; ++b) {
        if (ProcessorCodeRunnable(codes[b]) == 0) continue;
        SCOPED_TRACE(BuildName(codes[b]));
        // Traffic counts 3 bytes a pixel. 640 by 480 gives 921,600 bytes, more than 524,288 but
        // under the 4 MiB cache reported by the fake CPU, so it does not stream.
        FakeCpu cpu("GenuineIntel", 2);
        cpu.Set(2, 0, CpuidRecord{0x00000001, 0x00000049, 0x80000000, 0x80000000});  // 4 MiB
        EXPECT_TRUE(decide[b](2048, 1536));   // 9 MiB of traffic
        EXPECT_FALSE(decide[b](640, 480));    // above 512 KiB, below the cache
        EXPECT_FALSE(decide[b](400, 400));    // 480,000 bytes
        // One guard sample sits before the data and one after it, all filled with 0xBEEF, so a
        // write outside the image shows up.
        std::vector<uint16_t> dst(src.size() + 3, 0xBEEF);
        // One sample in: an unaligned destination row start.
        ASSERT_EQ(convert[b](src.data(), size.width, dst.data() + 1, 2 * size.width, size), StatusOk);
        // Both guards must still hold 0xBEEF, and each 16-bit sample must equal its source byte.
        bool same = dst[0] == 0xBEEF && dst[src.size() + 1] == 0xBEEF;
        for (size_t i = 0; i < src.size() && same; ++i) same = dst[i + 1] == src[i];
        EXPECT_TRUE(same);
    }
}

}  // namespace
}  // namespace imaging_test
