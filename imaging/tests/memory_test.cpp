// Aligned blocks, image buffers and temporary integer buffers.
#include <imaging/imaging.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "imaging_harness.h"
#include "kernels/memory.h"

namespace {

using imaging_test::ImagingTest;

bool Aligned32(const void* p) { return reinterpret_cast<uintptr_t>(p) % 32 == 0; }

TEST(AlignedAlloc, BlockIsAlignedAndRecordsItsAllocation) {
    for (int32_t n : {1, 7, 31, 32, 33, 100, 4096, 65537}) {
        auto* p = static_cast<unsigned char*>(AlignedAlloc(n));
        ASSERT_NE(p, nullptr) << n;
        EXPECT_TRUE(Aligned32(p)) << n;
        unsigned char* raw = nullptr;
        // The word just before the block holds the address of the underlying allocation; memcpy
        // reads it without dereferencing a cast pointer. The gap must be at least 8 bytes for that
        // word and at most 39, which is 8 plus up to 31 bytes of alignment padding.
        std::memcpy(&raw, p - sizeof(void*), sizeof(void*));
        EXPECT_GE(p - raw, 8) << n;
        EXPECT_LE(p - raw, 39) << n;
        std::memset(p, 0x5C, static_cast<size_t>(n));  // all of it is ours (AddressSanitizer checks)
        AlignedFree(p);
    }
}

TEST(AlignedAlloc, RefusesSizesThatAreNotPositive) {
    // Zero and negative sizes give null, and both free functions accept null.
    EXPECT_EQ(AlignedAlloc(0), nullptr);
    EXPECT_EQ(AlignedAlloc(-1), nullptr);
    EXPECT_EQ(AlignedAlloc(INT32_MIN), nullptr);
    AlignedFree(nullptr);
    FreeImage(nullptr);
}

TEST(MemoryHooks, HoldTheRuntimeHeap) {
    // The hooks must already be set up when tests run, and allocate and free must work as a pair.
    EXPECT_EQ(LibMemoryHooks.initialised, 1);
    void* p = LibMemoryHooks.allocate(16);
    ASSERT_NE(p, nullptr);
    LibMemoryHooks.free(p);
    EXPECT_NE(LibMemoryHooks.allocateZeroed, nullptr);
    EXPECT_NE(LibMemoryHooks.reallocate, nullptr);
}

enum class Kind { Rgb8, Gray8, Gray16 };

void* Alloc(Kind kind, int32_t width, int32_t height, int32_t* step) {
    switch (kind) {
    case Kind::Rgb8: return AllocImageRgb8(width, height, step);
    case Kind::Gray8: return AllocImageGray8(width, height, step);
    case Kind::Gray16: return AllocImageGray16(width, height, step);
    }
    // Only reached for a value outside the enumeration; a non-void function must not run off its
    // end.
    return nullptr;
}

struct StepCase {
    Kind kind;
    int32_t width, height, step;
};

// Each step is width x bytes per pixel rounded up to a multiple of 32. Rgb8 10 wide is 30 bytes,
// giving 32; Gray8 33 gives 64; Gray16 17 is 34 bytes, giving 64; Rgb8 640 is 1920, already a
// multiple.
const StepCase kStepCases[] = {
    {Kind::Rgb8, 10, 4, 32},   {Kind::Gray8, 33, 1, 64},   {Kind::Gray16, 16, 2, 32},
    {Kind::Rgb8, 11, 3, 64},   {Kind::Gray8, 1, 1, 32},    {Kind::Gray8, 32, 5, 32},
    {Kind::Gray16, 17, 3, 64}, {Kind::Rgb8, 640, 480, 1920}, {Kind::Rgb8, 1, 2, 32},
};

using ImageBuffers = ImagingTest;

TEST_F(ImageBuffers, StepsAreRowsRoundedUpTo32Bytes) {
    ForEachBuild([&](int32_t) {
        for (const StepCase& c : kStepCases) {
            int32_t step = -1;
            auto* image = static_cast<uint8_t*>(Alloc(c.kind, c.width, c.height, &step));
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(step, c.step) << c.width << " x " << c.height;
            EXPECT_TRUE(Aligned32(image));
            std::memset(image, 0x3C, size_t(step) * c.height);  // the whole step x height is ours
            FreeImage(image);
        }
    });
}

TEST_F(ImageBuffers, RefusedArguments) {
    ForEachBuild([&](int32_t) {
        for (Kind kind : {Kind::Rgb8, Kind::Gray8, Kind::Gray16}) {
            for (auto [w, h] : {std::pair{0, 4}, {4, -1}, {-3, -3}, {0, 0}}) {
                int32_t step = 123;
                // A refused call returns null and sets step to 0, replacing the 123 put there.
                EXPECT_EQ(Alloc(kind, w, h, &step), nullptr);
                EXPECT_EQ(step, 0) << w << " x " << h;
            }
            // A null step pointer is refused even for a valid size.
            EXPECT_EQ(Alloc(kind, 10, 4, nullptr), nullptr);
            EXPECT_EQ(Alloc(kind, 0, 4, nullptr), nullptr);
        }
    });
}

// A buffer larger than a signed 32-bit count is refused, not wrapped into a
// smaller block that the caller would then overrun.
TEST_F(ImageBuffers, SizeBeyondSigned32BitsIsRefused) {
    ForEachBuild([&](int32_t) {
        int32_t step = -1;
        EXPECT_EQ(AllocImageGray8(40000, 60000, &step), nullptr);  // 40000 x 60000 > 2^31
        // The row itself fits, so its step is still reported although the whole buffer is refused.
        EXPECT_EQ(step, 40000);
        EXPECT_EQ(AllocImageRgb8(65536, 16384, &step), nullptr);  // 3 x 2^30 would wrap to 2^30
        EXPECT_EQ(step, 3 * 65536);
        EXPECT_EQ(AllocImageGray16(1 << 20, 1 << 11, &step), nullptr);  // exactly 2^32 wraps to 0
        EXPECT_EQ(step, 2 << 20);
        EXPECT_EQ(AllocImageRgb8(INT32_MAX, 1, &step), nullptr);  // the row itself is too long
        EXPECT_EQ(step, 0);
    });
}

TEST(IntBuffer, EveryBuildCarriesItsOwnPair) {
    using AllocFn = int32_t*(int32_t);
    using FreeFn = void(void*);
    struct Pair {
        AllocFn* alloc;
        FreeFn* free;
    };
    const Pair builds[] = {{&build_a::AllocIntBuffer, &build_a::FreeIntBuffer},
                           {&build_b::AllocIntBuffer, &build_b::FreeIntBuffer},
                           {&build_c::AllocIntBuffer, &build_c::FreeIntBuffer},
                           {&build_d::AllocIntBuffer, &build_d::FreeIntBuffer}};
    for (const Pair& b : builds) {
        // Counts of zero or less give null.
        EXPECT_EQ(b.alloc(0), nullptr);
        EXPECT_EQ(b.alloc(-5), nullptr);
        EXPECT_EQ(b.alloc(INT32_MAX / 4 + 1), nullptr);  // 4 x n would not fit
        int32_t* p = b.alloc(37);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(Aligned32(p));
        // All 37 entries are written, so a sanitizer would catch a short block.
        for (int i = 0; i < 37; ++i) p[i] = i;
        b.free(p);
        // Freeing null is accepted.
        b.free(nullptr);
    }
}

}  // namespace
