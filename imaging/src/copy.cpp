// Public entries of the image copies, and the cache descriptor rows that the
// copies of builds B and C consult.
#include "src/internal/dispatch.h"

#include "kernels/copy.h"

#include <atomic>

namespace {

using CopyFn = LibStatus(const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize);
constexpr auto kCopyGray8 = MakeDispatchTable<CopyFn>(IMAGING_BUILDS(CopyGray8));
constexpr auto kCopyRgb8 = MakeDispatchTable<CopyFn>(IMAGING_BUILDS(CopyRgb8));

// Any step is used as given, zero and negative ones included.
LibStatus CheckCopy(const void* src, const void* dst, ImageSize size) {
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (size.width <= 0 || size.height <= 0) return StatusBadSize;
    return StatusOk;
}

// Sizes of 512 KiB and more lead the table (it is in descending order).
constexpr int kLargeCacheRows = 43;

CacheDescriptorTable MakeLargeCacheRows() {
    CacheDescriptorTable rows{};
    for (int i = 0; i < kLargeCacheRows; ++i) rows.pairs[i] = LibCacheDescriptors.pairs[i];
    return rows;  // the rest stays zero: the first zero pair ends the walk
}

}  // namespace

namespace imaging {

const CacheDescriptorTable* LargeCacheDescriptorRows() {
    static const CacheDescriptorTable rows = MakeLargeCacheRows();
    return &rows;
}

namespace {
constexpr int32_t kNotAsked = -2;
std::atomic<int32_t> g_largeCacheBytes{kNotAsked};
}  // namespace

int32_t IntelLargeCacheBytes() {
    int32_t bytes = g_largeCacheBytes.load(std::memory_order_relaxed);
    if (bytes == kNotAsked) {
        bytes = CpuidPresent() != 0 && IsGenuineIntelCpu() != 0 ? CacheSizeFromDescriptors(LargeCacheDescriptorRows())
                                                                 : -1;
        g_largeCacheBytes.store(bytes, std::memory_order_relaxed);
    }
    return bytes;
}

void ResetLargeCacheMemo() { g_largeCacheBytes.store(kNotAsked, std::memory_order_relaxed); }

}  // namespace imaging

extern "C" LibStatus CopyGray8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size) {
    const LibStatus status = CheckCopy(src, dst, size);
    if (status != StatusOk) return status;
    return Dispatch(kCopyGray8)(src, srcStep, dst, dstStep, size);
}

extern "C" LibStatus CopyRgb8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size) {
    const LibStatus status = CheckCopy(src, dst, size);
    if (status != StatusOk) return status;
    return Dispatch(kCopyRgb8)(src, srcStep, dst, dstStep, size);
}
