// Image copies, the copy-and-set unit's row routines, and each build's choice
// of non-temporal stores (which may change speed, never bytes).
#include <imaging/imaging.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fake_cpu.h"
#include "imaging_harness.h"
#include "kernels/copy.h"

namespace imaging_test {
namespace {

using CopyFn = LibStatus (*)(const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize);

struct CopyOp {
    const char* name;
    CopyFn fn;
    int32_t pixelBytes;
};
const CopyOp kOps[] = {{"CopyGray8", &CopyGray8, 1}, {"CopyRgb8", &CopyRgb8, 3}};

class CopyTest : public ImagingTest {};

TEST_F(CopyTest, EveryBuildCopiesExactlyThePixels) {
    int round = 0;
    ForEachBuild([&](int32_t) {
        for (const CopyOp& op : kOps)
            for (ImageSize size : EdgeSizes())
                for (const Layout& layout : StandardLayouts(/*allowBottomUp=*/true)) {
                    // Every other time the same layout on both sides, so that
                    // tight images fuse their rows.
                    const Layout dstLayout = (++round & 1) ? layout : RandomLayout(rng(), true);
                    SCOPED_TRACE(testing::Message() << op.name << " " << size.width << "x" << size.height << " "
                                                    << Describe(layout) << " to " << Describe(dstLayout));
                    TestImage src(size.width, size.height, op.pixelBytes, layout);
                    src.FillRandom(rng());
                    TestImage dst(size.width, size.height, op.pixelBytes, dstLayout);
                    dst.Poison();
                    ASSERT_EQ(op.fn(src.data(), src.step(), dst.data(), dst.step(), size), StatusOk);
                    ASSERT_TRUE(ImagesEqual(dst, src.Pixels()));
                    ASSERT_TRUE(src.IntactSinceFill());
                }
    });
}

TEST_F(CopyTest, ChecksPointersThenSize) {
    ForEachBuild([&](int32_t) {
        for (const CopyOp& op : kOps) {
            TestImage src(4, 4, op.pixelBytes), dst(4, 4, op.pixelBytes);
            src.FillRandom(rng());
            dst.Poison();
            EXPECT_EQ(op.fn(nullptr, src.step(), dst.data(), dst.step(), {0, 0}), StatusNullPointer);
            EXPECT_EQ(op.fn(src.data(), src.step(), nullptr, dst.step(), {4, 4}), StatusNullPointer);
            EXPECT_EQ(op.fn(src.data(), src.step(), dst.data(), dst.step(), {0, 4}), StatusBadSize);
            EXPECT_EQ(op.fn(src.data(), src.step(), dst.data(), dst.step(), {4, -2}), StatusBadSize);
            EXPECT_TRUE(dst.IntactSinceFill());
        }
    });
}

TEST_F(CopyTest, ZeroStepsCopyTheFirstRowOntoTheFirstRow) {
    ForEachBuild([&](int32_t) {
        std::vector<uint8_t> src(300), dst(300, 0x5A);
        rng().Fill(src.data(), src.size());
        ASSERT_EQ(CopyGray8(src.data() + 10, 0, dst.data() + 10, 0, {257, 7}), StatusOk);
        std::vector<uint8_t> expected(300, 0x5A);
        std::memcpy(expected.data() + 10, src.data() + 10, 257);
        EXPECT_EQ(dst, expected);
        // The same image as source and destination changes nothing.
        std::vector<uint8_t> same = src;
        ASSERT_EQ(CopyRgb8(same.data(), 90, same.data(), 90, {30, 3}), StatusOk);
        EXPECT_EQ(same, src);
    });
}

TEST_F(CopyTest, RgbRowsFuseOnlyWhenBothStepsAreTheRowLength) {
    ForEachBuild([&](int32_t) {
        uint8_t src[24];
        for (int i = 0; i < 24; ++i) src[i] = static_cast<uint8_t>(i + 1);
        uint8_t dst[20];
        std::memset(dst, 0xEE, sizeof dst);
        ASSERT_EQ(CopyRgb8(src, 9, dst, 9, {3, 2}), StatusOk);
        EXPECT_EQ(std::memcmp(dst, src, 18), 0);
        EXPECT_EQ(dst[18], 0xEE);

        // Source step 12: three padding bytes after each row stay out of the copy.
        std::memset(dst, 0xEE, sizeof dst);
        ASSERT_EQ(CopyRgb8(src, 12, dst, 9, {3, 2}), StatusOk);
        EXPECT_EQ(std::memcmp(dst, src, 9), 0);
        EXPECT_EQ(std::memcmp(dst + 9, src + 12, 9), 0);
        EXPECT_EQ(dst[18], 0xEE);
    });
}

// Build A streams above 1,048,576 bytes without asking the processor.
TEST_F(CopyTest, BuildAStreamsAboveOneMebibyteWithIdenticalBytes) {
    EXPECT_TRUE(build_a::CopyStreams(2048, 1536, 2048, 2048));
    EXPECT_FALSE(build_a::CopyStreams(1024, 1024, 1024, 1024));
    EXPECT_TRUE(build_a::CopyStreams(1024, 1025, 1024, 1024));
    for (ImageSize size : {ImageSize{2048, 1536}, ImageSize{1024, 1024}}) {
        std::vector<uint8_t> src(static_cast<size_t>(size.width) * size.height);
        rng().Fill(src.data(), src.size());
        ForEachBuild([&](int32_t) {
            std::vector<uint8_t> dst(src.size() + 64, 0);
            // An odd destination offset exercises the unaligned head as well.
            ASSERT_EQ(CopyGray8(src.data(), size.width, dst.data() + 1, size.width, size), StatusOk);
            EXPECT_EQ(std::memcmp(dst.data() + 1, src.data(), src.size()), 0);
            EXPECT_EQ(dst[0], 0);
            EXPECT_EQ(dst[src.size() + 1], 0);
        });
    }
}

// A processor of the given vendor whose leaf-2 descriptors name a 4 MiB cache
// (0x49), as builds B, C and D see it; the copies' cache memo is forgotten
// on the way in and out.
class FourMebibyteCpu {
public:
    explicit FourMebibyteCpu(const char* vendor) : cpu_(vendor, 2) {
        cpu_.Set(2, 0, CpuidRecord{0x00000001, 0x00000049, 0x80000000, 0x80000000});
        imaging::ResetLargeCacheMemo();
    }
    ~FourMebibyteCpu() { imaging::ResetLargeCacheMemo(); }

private:
    FakeCpu cpu_;
};

struct DecisionCase {
    int32_t code;  // the build's processor code
    const char* vendor;
    size_t rowBytes;
    int32_t height;
    int32_t srcStep, dstStep;
    bool streams;
};

bool BuildStreams(int32_t code, size_t rowBytes, int32_t height, int32_t srcStep, int32_t dstStep) {
    switch (code) {
    case ProcessorSsse3:
        return build_b::CopyStreams(rowBytes, height, srcStep, dstStep);
    case ProcessorSse41:
        return build_c::CopyStreams(rowBytes, height, srcStep, dstStep);
    default:
        return build_d::CopyStreams(rowBytes, height, srcStep, dstStep);
    }
}

TEST(CopyStreamingDecision, FollowsEachBuildsRule) {
    const DecisionCase cases[] = {
        // B: row >= 64, total > 131,072 and total > S / 2 (S = 4 MiB), Intel only.
        {ProcessorSsse3, "GenuineIntel", 2048, 1536, 2048, 2048, true},
        {ProcessorSsse3, "GenuineIntel", 2048, 1024, 2048, 2048, false},  // exactly S / 2
        {ProcessorSsse3, "GenuineIntel", 2048, 1025, 2048, 2048, true},
        {ProcessorSsse3, "GenuineIntel", 63, 40000, 64, 64, false},       // rows too short to stream
        {ProcessorSsse3, "GenuineIntel", 63, 40000, 63, 63, true},        // ... unless fused
        {ProcessorSsse3, "AuthenticAMD", 2048, 1536, 2048, 2048, false},
        // C: row >= 64, total >= 1 MiB and total >= S / 2.
        {ProcessorSse41, "GenuineIntel", 2048, 1024, 2048, 2048, true},   // exactly S / 2
        {ProcessorSse41, "GenuineIntel", 2048, 1023, 2048, 2048, false},
        {ProcessorSse41, "AuthenticAMD", 2048, 1536, 2048, 2048, false},
        // D: unfused row >= 1024, 2 x total > 4 MiB and the largest cache below 2 x total.
        {ProcessorAvx, "GenuineIntel", 2048, 1536, 2048, 2048, true},
        {ProcessorAvx, "GenuineIntel", 2048, 1024, 2048, 2048, false},
        {ProcessorAvx, "GenuineIntel", 1023, 4000, 1023, 1023, false},
        {ProcessorAvx, "AuthenticAMD", 2048, 1536, 2048, 2048, false},
    };
    for (const DecisionCase& c : cases) {
        if (ProcessorCodeRunnable(c.code) == 0) continue;
        SCOPED_TRACE(testing::Message() << BuildName(c.code) << " " << c.vendor << " " << c.rowBytes << " x "
                                        << c.height << " steps " << c.srcStep << "/" << c.dstStep);
        FourMebibyteCpu cpu(c.vendor);
        EXPECT_EQ(BuildStreams(c.code, c.rowBytes, c.height, c.srcStep, c.dstStep), c.streams);
    }
}

// With the fake Intel processor every build streams; odd row lengths and
// unaligned rows go through the streaming heads and tails. Build C's fused
// 2.2 MB run also crosses its 256 KiB chunks.
TEST(CopyStreamingPaths, GiveTheBytesOfAnOrdinaryCopy) {
    struct Shape {
        size_t rowBytes;
        int32_t height;
        int32_t srcPad, dstPad;
        int32_t srcOffset, dstOffset;
    };
    const Shape shapes[] = {
        {1100, 2000, 0, 0, 0, 0},   // fused into one long run
        {2047, 1100, 5, 3, 1, 7},   // rows of odd length, unaligned starts
        {4099, 600, 61, 0, 33, 17},
    };
    using ImageCopy = void (*)(const uint8_t*, int32_t, uint8_t*, int32_t, size_t, int32_t);
    const struct {
        int32_t code;
        ImageCopy copy;
        bool (*streams)(size_t, int32_t, int32_t, int32_t);
    } builds[] = {
        {ProcessorGeneric, &build_a::CopyImageBytes, &build_a::CopyStreams},
        {ProcessorSsse3, &build_b::CopyImageBytes, &build_b::CopyStreams},
        {ProcessorSse41, &build_c::CopyImageBytes, &build_c::CopyStreams},
        {ProcessorAvx, &build_d::CopyImageBytes, &build_d::CopyStreams},
    };
    Rng rng(7);
    for (const auto& build : builds) {
        if (ProcessorCodeRunnable(build.code) == 0) continue;
        FourMebibyteCpu cpu("GenuineIntel");
        for (const Shape& s : shapes) {
            SCOPED_TRACE(testing::Message() << BuildName(build.code) << " " << s.rowBytes << " x " << s.height);
            const int32_t srcStep = static_cast<int32_t>(s.rowBytes) + s.srcPad;
            const int32_t dstStep = static_cast<int32_t>(s.rowBytes) + s.dstPad;
            ASSERT_TRUE(build.streams(s.rowBytes, s.height, srcStep, dstStep));
            std::vector<uint8_t> src(static_cast<size_t>(srcStep) * s.height + 64);
            std::vector<uint8_t> dst(static_cast<size_t>(dstStep) * s.height + 64, 0xC3);
            rng.Fill(src.data(), src.size());
            std::vector<uint8_t> expected = dst;
            for (int32_t y = 0; y < s.height; ++y)
                std::memcpy(expected.data() + s.dstOffset + size_t(y) * dstStep,
                            src.data() + s.srcOffset + size_t(y) * srcStep, s.rowBytes);
            build.copy(src.data() + s.srcOffset, srcStep, dst.data() + s.dstOffset, dstStep, s.rowBytes, s.height);
            EXPECT_TRUE(dst == expected);
        }
    }
}

// Build C copies a row backward when both ends are 16-byte aligned and the
// destination trails the source by up to 160 bytes within a 4 KiB page (or
// leads it by 3,936 and more); the bytes are those of a forward copy.
TEST(CopyBuildC, AliasingRowsCopiedBackwardKeepTheirBytes) {
    if (ProcessorCodeRunnable(ProcessorSse41) == 0) GTEST_SKIP() << "no SSE4.1";
    alignas(4096) static uint8_t src[3 * 4096], dst[3 * 4096];
    Rng rng(3);
    rng.Fill(src, sizeof src);
    const struct {
        size_t srcOffset, dstOffset;
    } pairs[] = {{64, 96}, {0, 160}, {4000, 32}, {3936, 0}, {48, 48}};
    for (auto [so, doff] : pairs)
        for (size_t rowBytes : {16u, 17u, 63u, 64u, 100u, 255u, 1000u}) {
            std::memset(dst, 0x3C, sizeof dst);
            build_c::CopyImageBytes(src + so, 2000, dst + doff, 1500, rowBytes, 3);
            for (int y = 0; y < 3; ++y) {
                ASSERT_EQ(std::memcmp(dst + doff + y * 1500, src + so + y * 2000, rowBytes), 0)
                    << so << " -> " << doff << ", " << rowBytes << " bytes, row " << y;
                ASSERT_EQ(dst[doff + y * 1500 + rowBytes], 0x3C);
            }
            if (doff > 0) {
                ASSERT_EQ(dst[doff - 1], 0x3C);
            }
        }
}

// Build A's row copy and pattern fill write exactly their run, from any
// destination phase, with and without non-temporal stores.
TEST(CopySetUnit, CopyRowAndFillRowPatternWriteExactlyTheirRun) {
    Rng rng(11);
    std::vector<uint8_t> src(400), dst(400);
    rng.Fill(src.data(), src.size());
    uint8_t pattern32[32];
    rng.Fill(pattern32, 16);
    std::memcpy(pattern32 + 16, pattern32, 16);
    for (int32_t nonTemporal : {0, 1})
        for (uint32_t count : {0u, 1u, 2u, 7u, 15u, 16u, 17u, 63u, 64u, 65u, 100u, 127u, 128u, 200u, 255u})
            for (size_t offset = 0; offset < 18; ++offset) {
                SCOPED_TRACE(testing::Message() << "count " << count << " offset " << offset << " nt " << nonTemporal);
                std::fill(dst.begin(), dst.end(), 0x77);
                build_a::CopyRow(src.data() + 3, dst.data() + 32 + offset, count, nonTemporal);
                std::vector<uint8_t> expected(400, 0x77);
                std::memcpy(expected.data() + 32 + offset, src.data() + 3, count);
                ASSERT_TRUE(dst == expected);

                std::fill(dst.begin(), dst.end(), 0x77);
                build_a::FillRowPattern(pattern32, dst.data() + 32 + offset, count, nonTemporal);
                expected.assign(400, 0x77);
                for (uint32_t i = 0; i < count; ++i) expected[32 + offset + i] = pattern32[i % 16];
                ASSERT_TRUE(dst == expected);
            }
}

}  // namespace
}  // namespace imaging_test
