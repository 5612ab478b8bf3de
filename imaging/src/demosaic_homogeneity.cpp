// Public entry of the homogeneity-directed demosaic: the three checks, then
// the build chosen for this processor on our own copy of the region.
#include "src/internal/dispatch.h"

#include "kernels/demosaic_homogeneity.h"

#include <algorithm>

namespace {
using SplitHomogeneityRegionFn = LibStatus(const uint8_t*, ImageRegion*, ImageSize, int32_t, uint8_t*, int32_t,
                                           BayerPattern, uint8_t*, int32_t);
constexpr auto kSplitHomogeneityRegion =
    MakeDispatchTable<SplitHomogeneityRegionFn>(IMAGING_BUILDS(SplitHomogeneityRegion));
}  // namespace

extern "C" LibStatus DemosaicBayerHomogeneity(const uint8_t* src, ImageRegion roi, ImageSize size, int32_t srcStep,
                                              uint8_t* dst, int32_t dstStep, BayerPattern pattern, uint8_t* work,
                                              int32_t workStep) {
    if (src == nullptr || dst == nullptr || work == nullptr) return StatusNullPointer;
    if (size.width < 5 || size.height < 5) return StatusBadSize;
    if (pattern < BayerBGGR || pattern > BayerGRBG) return StatusBadArgument;
    // The widest pass is a border strip as wide as the clipped region, and
    // a pass writes its width + 6 entries of a work row: a shorter step
    // would run one row into the next and the last past the buffer.
    const int32_t x = std::max(roi.x, 0), y = std::max(roi.y, 0);
    const int32_t width = std::min(roi.width, size.width - x), height = std::min(roi.height, size.height - y);
    if (width <= 0 || height <= 0) return StatusOk;
    if ((int64_t)workStep < (int64_t)width + 6) return StatusBadStep;
    ImageRegion region = roi;
    return Dispatch(kSplitHomogeneityRegion)(src, &region, size, srcStep, dst, dstStep, pattern, work, workStep);
}
