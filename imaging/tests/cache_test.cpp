// The largest-cache query and its memo, on played processors.
#include <imaging/imaging.h>

#include <gtest/gtest.h>

#include "fake_cpu.h"

using imaging_test::FakeCpu;

namespace {

// Leaf 4 answer for a cache of the given type and geometry.
CpuidRecord Leaf4(uint32_t type, uint32_t ways, uint32_t partitions, uint32_t line, uint32_t sets) {
    // Packs the geometry as leaf 4 reports it, each field minus one: ways from bit 22 of ebx,
    // partitions from bit 12, line size in the low bits, sets in ecx, type in eax. The size is
    // their product, so Leaf4(3, 16, 1, 64, 8192) is 16 x 1 x 64 x 8192 = 8 MiB.
    return {type, ((ways - 1) << 22) | ((partitions - 1) << 12) | (line - 1), sets - 1, 0};
}

// Subleaves are read in order until a type-0 record, instruction caches are passed over and the
// largest remaining size wins; the second call must be answered without new processor queries.
TEST(CacheQuery, DeterministicLeafGivesTheLargestDataCacheOnce) {
    FakeCpu cpu("GenuineIntel", 0xB);
    cpu.Set(4, 0, Leaf4(1, 8, 1, 64, 64));       // L1d 32 KiB
    cpu.Set(4, 1, Leaf4(2, 64, 1, 64, 16384));   // an instruction cache, larger than all: skipped
    cpu.Set(4, 2, Leaf4(3, 4, 1, 64, 1024));     // L2 256 KiB
    cpu.Set(4, 3, Leaf4(3, 16, 1, 64, 8192));    // L3 8 MiB
    cpu.Set(4, 4, {0, 0, 0, 0});                 // type 0 ends the list
    cpu.Set(4, 5, Leaf4(3, 20, 1, 64, 16384));   // past the end: never counted

    // Starting at -1 means a call that leaves the output untouched cannot pass.
    int32_t bytes = -1;
    EXPECT_EQ(QueryLargestCacheSize(&bytes), StatusOk);
    EXPECT_EQ(bytes, 8 * 1024 * 1024);
    // Queries made so far; the memoised call must add none.
    const int queries = cpu.queries();

    bytes = -1;
    EXPECT_EQ(QueryLargestCacheSize(&bytes), StatusOk);
    EXPECT_EQ(bytes, 8 * 1024 * 1024);
    EXPECT_EQ(cpu.queries(), queries) << "the memo answers the second query";
}

TEST(CacheQuery, DescriptorLeafWithSkippedRegisters) {
    // With 2 as the highest leaf, leaf 4 is out of reach and the size has to come from the leaf-2
    // descriptor bytes.
    FakeCpu cpu("GenuineIntel", 2);
    // al = 1 and eax bit 31 set; ebx holds 0x49, 0x2C, 0, 0; ecx and edx carry nothing.
    cpu.Set(2, 0, {0x80000001u, 0x00002C49u, 0x80000000u, 0x80000000u});
    // Registers with bit 31 set are passed over and the low byte of eax is the count, so only the
    // ebx bytes are looked up; the result is the 4 MiB of 0x49.
    EXPECT_EQ(CacheSizeFromDescriptors(&LibCacheDescriptors), 4194304);
    int32_t bytes = 0;
    EXPECT_EQ(QueryLargestCacheSize(&bytes), StatusOk);
    EXPECT_EQ(bytes, 4194304);
}

TEST(CacheQuery, DescriptorsNameTheLargestWhateverTheirOrder) {
    FakeCpu cpu("GenuineIntel", 3);
    // eax upper bytes 0x43 (512 KiB), 0x00, 0x4C (12 MiB); edx 0x3A (192 KiB).
    cpu.Set(2, 0, {0x4C004301u, 0, 0, 0x0000003Au});
    // The largest match wins whichever register or byte holds it: 12 MiB from eax's top byte,
    // ahead of 512 KiB and 192 KiB.
    EXPECT_EQ(CacheSizeFromDescriptors(&LibCacheDescriptors), 12 * 1024 * 1024);
}

TEST(CacheQuery, DescriptorFailures) {
    struct Case {
        const char* name;
        CpuidRecord leaf2;
    };
    // Each record breaks one rule: a repeat count other than 1, all four registers flagged by bit
    // 31, no non-zero byte, or bytes absent from the table.
    const Case cases[] = {
        {"repeat count not 1", {0x00004902u, 0, 0, 0}},
        {"every register marked empty", {0x80000001u, 0x80000049u, 0x80000000u, 0x80000000u}},
        {"only zero bytes", {0x00000001u, 0, 0, 0}},
        {"no descriptor in the table", {0x00FF2C01u, 0x00000001u, 0, 0}},
    };
    for (const Case& c : cases) {
        FakeCpu cpu("GenuineIntel", 2);
        cpu.Set(2, 0, c.leaf2);
        EXPECT_EQ(CacheSizeFromDescriptors(&LibCacheDescriptors), -1) << c.name;
        int32_t bytes = -1;
        EXPECT_EQ(QueryLargestCacheSize(&bytes), StatusNoCacheInfo) << c.name;
        // A failed query writes 0 over the -1, not leaving the old value.
        EXPECT_EQ(bytes, 0) << c.name;
    }
}

TEST(CacheQuery, NoInformation) {
    {
        // Another vendor is refused even with a valid leaf 4 record, and the repeated call keeps
        // the same status.
        FakeCpu cpu("AuthenticAMD", 0x10);
        cpu.Set(4, 0, Leaf4(3, 16, 1, 64, 8192));
        int32_t bytes = -1;
        EXPECT_EQ(QueryLargestCacheSize(&bytes), StatusCpuNotSupported);
        EXPECT_EQ(bytes, 0);
        EXPECT_EQ(QueryLargestCacheSize(&bytes), StatusCpuNotSupported);  // memo
    }
    {
        // A highest leaf of 1 offers neither leaf 2 nor leaf 4.
        FakeCpu cpu("GenuineIntel", 1);
        int32_t bytes = -1;
        EXPECT_EQ(QueryLargestCacheSize(&bytes), StatusCpuNotSupported);
        EXPECT_EQ(bytes, 0);
    }
    {
        // An instruction cache alone yields no data cache size, which is StatusNoCacheInfo rather
        // than StatusCpuNotSupported.
        FakeCpu cpu("GenuineIntel", 4);  // leaf 4 lists only an instruction cache
        cpu.Set(4, 0, Leaf4(2, 8, 1, 64, 64));
        int32_t bytes = -1;
        EXPECT_EQ(QueryLargestCacheSize(&bytes), StatusNoCacheInfo);
        EXPECT_EQ(bytes, 0);
    }
    EXPECT_EQ(QueryLargestCacheSize(nullptr), StatusNullPointer);
}

// The table must hold non-zero descriptors with positive sizes in non-increasing order, from 0xEC
// at 24 MiB down to 0x41 at 128 KiB.
TEST(CacheQuery, TableRunsFromLargestToSmallestAndEnds) {
    const CacheDescriptorPair* pairs = LibCacheDescriptors.pairs;
    for (int i = 0; i < CacheDescriptorCount; ++i) {
        EXPECT_NE(pairs[i].descriptor, 0) << i;
        EXPECT_GT(pairs[i].bytes, 0) << i;
        if (i > 0) {
            EXPECT_LE(pairs[i].bytes, pairs[i - 1].bytes) << i;
        }
    }
    EXPECT_EQ(pairs[0].descriptor, 0xEC);
    EXPECT_EQ(pairs[0].bytes, 24 * 1024 * 1024);
    EXPECT_EQ(pairs[CacheDescriptorCount - 1].descriptor, 0x41);
    EXPECT_EQ(pairs[CacheDescriptorCount - 1].bytes, 128 * 1024);
    // A zero pair one past CacheDescriptorCount ends the table.
    EXPECT_EQ(pairs[CacheDescriptorCount].descriptor, 0);
    EXPECT_EQ(pairs[CacheDescriptorCount].bytes, 0);
}

}  // namespace
