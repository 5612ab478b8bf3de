// Public entries of the median filters: the checks in their order, then the
// build's choice of path by mask shape.
#include "src/internal/dispatch.h"

#include "kernels/median.h"

namespace {

using MedianFn = LibStatus(const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize, ImageSize, ImagePoint);
// With IMAGING_BUILDS both median tables fill slot 3 with build_b. Which path a mask shape takes
// is decided inside each build.
constexpr auto kMedianGray8 = MakeDispatchTable<MedianFn>(IMAGING_BUILDS(MedianGray8));
constexpr auto kMedianRgb8 = MakeDispatchTable<MedianFn>(IMAGING_BUILDS(MedianRgb8));

// The checks run in a fixed order: pointers, image size, steps, mask, then anchor. Only the first
// failure is reported, so a null pointer hides every later fault.
LibStatus CheckMedian(const void* src, int32_t srcStep, const void* dst, int32_t dstStep, ImageSize size,
                      ImageSize mask, ImagePoint anchor) {
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (size.width <= 0 || size.height <= 0) return StatusBadSize;
    if (srcStep <= 0 || dstStep <= 0) return StatusBadStep;
    // Each mask extent must be positive and odd. A 3x5 or 1x1 mask passes, while a 4x3 mask or a
    // zero height gives StatusBadMaskSize.
    if (mask.width <= 0 || mask.height <= 0 || (mask.width & 1) == 0 || (mask.height & 1) == 0)
        return StatusBadMaskSize;
    // The anchor must lie inside the mask. For a 5x3 mask, x may be 0..4 and y 0..2; x = 5 or y =
    // -1 gives StatusBadAnchor.
    if (anchor.x < 0 || anchor.x >= mask.width || anchor.y < 0 || anchor.y >= mask.height) return StatusBadAnchor;
    return StatusOk;
}

}  // namespace

extern "C" LibStatus MedianGray8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                                 ImageSize maskSize, ImagePoint anchor) {
    // Both entries share CheckMedian, so gray and RGB reject exactly the same argument sets before
    // dispatch.
    const LibStatus status = CheckMedian(src, srcStep, dst, dstStep, size, maskSize, anchor);
    if (status != StatusOk) return status;
    return Dispatch(kMedianGray8)(src, srcStep, dst, dstStep, size, maskSize, anchor);
}

extern "C" LibStatus MedianRgb8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size,
                                ImageSize maskSize, ImagePoint anchor) {
    const LibStatus status = CheckMedian(src, srcStep, dst, dstStep, size, maskSize, anchor);
    if (status != StatusOk) return status;
    return Dispatch(kMedianRgb8)(src, srcStep, dst, dstStep, size, maskSize, anchor);
}
