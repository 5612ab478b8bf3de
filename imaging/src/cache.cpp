// The largest-cache query, used to pick the copy strategy for large images.
#include <imaging/imaging.h>

#include <atomic>
#include <cstdint>

#include "src/internal/processor.h"

namespace {
constexpr int32_t KiB = 1024;
constexpr int32_t MiB = 1024 * 1024;
}  // namespace

extern "C" const CacheDescriptorTable LibCacheDescriptors = {{
    {0xEC, 24 * MiB},
    {0xEB, 18 * MiB},
    {0x4D, 16 * MiB},
    {0xEA, 12 * MiB}, {0x4C, 12 * MiB},
    {0xE4, 8 * MiB}, {0xDE, 8 * MiB}, {0x4B, 8 * MiB}, {0x47, 8 * MiB},
    {0x4E, 6 * MiB}, {0x4A, 6 * MiB},
    {0xE3, 4 * MiB}, {0xDD, 4 * MiB}, {0xD8, 4 * MiB}, {0x49, 4 * MiB}, {0x29, 4 * MiB}, {0x46, 4 * MiB},
    {0x48, 3 * MiB},
    {0xE2, 2 * MiB}, {0xDC, 2 * MiB}, {0xD7, 2 * MiB}, {0xD2, 2 * MiB},
    {0x25, 2 * MiB}, {0x7D, 2 * MiB}, {0x85, 2 * MiB}, {0x45, 2 * MiB},
    {0xD6, 1 * MiB}, {0xD1, 1 * MiB}, {0x23, 1 * MiB}, {0x87, 1 * MiB},
    {0x7C, 1 * MiB}, {0x78, 1 * MiB}, {0x84, 1 * MiB}, {0x44, 1 * MiB},
    {0xD0, 512 * KiB}, {0x22, 512 * KiB}, {0x7B, 512 * KiB}, {0x80, 512 * KiB}, {0x86, 512 * KiB},
    {0x3E, 512 * KiB}, {0x7F, 512 * KiB}, {0x83, 512 * KiB}, {0x43, 512 * KiB},
    {0x3D, 384 * KiB},
    {0x21, 256 * KiB}, {0x7A, 256 * KiB}, {0x82, 256 * KiB}, {0x3C, 256 * KiB}, {0x3F, 256 * KiB}, {0x42, 256 * KiB},
    {0x3A, 192 * KiB},
    {0x79, 128 * KiB}, {0x39, 128 * KiB}, {0x3B, 128 * KiB}, {0x41, 128 * KiB},
    {0, 0},
}};

static_assert(sizeof(CacheDescriptorTable) == (CacheDescriptorCount + 1) * 8);

namespace {

constexpr int32_t kMemoNotComputed = 1;

// Filled by the first query and kept for the life of the process. The size is
// published before the status, so a reader that sees a status sees its size.
std::atomic<int32_t> g_memoStatus{kMemoNotComputed};
std::atomic<int32_t> g_memoSize{0};

LibStatus Remember(LibStatus status, int32_t size, int32_t* bytes) {
    g_memoSize.store(size, std::memory_order_relaxed);
    g_memoStatus.store(status, std::memory_order_release);
    *bytes = size;
    return status;
}

// Leaf 4: every data or unified cache, as ways x partitions x line x sets.
uint32_t LargestFromDeterministicLeaf() {
    uint32_t largest = 0;
    for (int32_t subleaf = 0; subleaf < 32; ++subleaf) {
        CpuidRecord r{};
        ReadCpuid(&r, 4, subleaf);
        const uint32_t type = r.eax & 0x1F;
        if (type == 0) break;
        if (type == 2) continue;  // instruction cache
        const uint32_t ways = (r.ebx >> 22) + 1;
        const uint32_t partitions = ((r.ebx >> 12) & 0x3FF) + 1;
        const uint32_t line = (r.ebx & 0xFFF) + 1;
        const uint32_t size = ways * partitions * line * (r.ecx + 1);
        if (size > largest) largest = size;
    }
    return largest;
}

}  // namespace

namespace imaging {
void ResetCacheMemo() {
    g_memoSize.store(0, std::memory_order_relaxed);
    g_memoStatus.store(kMemoNotComputed, std::memory_order_release);
}
}  // namespace imaging

extern "C" int32_t CacheSizeFromDescriptors(const CacheDescriptorTable* table) {
    CpuidRecord r{};
    ReadCpuid(&r, 2, 0);
    if ((r.eax & 0xFF) != 1) return -1;

    uint8_t bytes[15];
    int count = 0;
    const auto collect = [&](uint32_t reg, int firstByte) {
        if ((reg & 0x80000000u) != 0) reg = 0;  // carries no descriptors
        if (reg == 0) return;
        for (int i = firstByte; i < 4; ++i) bytes[count++] = static_cast<uint8_t>(reg >> (8 * i));
    };
    collect(r.eax, 1);  // al is the repeat count, not a descriptor
    collect(r.ebx, 0);
    collect(r.ecx, 0);
    collect(r.edx, 0);
    if (count == 0 || table == nullptr) return -1;

    // The table runs from the largest size down: the first match is the largest.
    for (const CacheDescriptorPair* entry = table->pairs; entry->descriptor != 0 || entry->bytes != 0; ++entry) {
        for (int i = 0; i < count; ++i) {
            if (bytes[i] == entry->descriptor) return entry->bytes;
        }
    }
    return -1;
}

extern "C" LibStatus QueryLargestCacheSize(int32_t* bytes) {
    if (bytes == nullptr) return StatusNullPointer;
    const int32_t status = g_memoStatus.load(std::memory_order_acquire);
    if (status != kMemoNotComputed) {
        *bytes = g_memoSize.load(std::memory_order_relaxed);
        return status;
    }
    const int32_t maxLeaf = MaxCpuidLeaf();
    if (maxLeaf < 2 || IsGenuineIntelCpu() == 0) return Remember(StatusCpuNotSupported, 0, bytes);
    if (maxLeaf >= 4) {
        const int32_t largest = static_cast<int32_t>(LargestFromDeterministicLeaf());
        if (largest > 0) return Remember(StatusOk, largest, bytes);
        return Remember(StatusNoCacheInfo, 0, bytes);
    }
    const int32_t size = CacheSizeFromDescriptors(&LibCacheDescriptors);
    if (size >= 0) return Remember(StatusOk, size, bytes);
    return Remember(StatusNoCacheInfo, 0, bytes);
}
