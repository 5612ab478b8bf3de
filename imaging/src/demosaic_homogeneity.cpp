// Public entry of the homogeneity-directed demosaic: the three checks, then
// the build chosen for this processor on our own copy of the region.
#include "src/internal/dispatch.h"

#include "kernels/demosaic_homogeneity.h"

namespace {
using SplitHomogeneityRegionFn = LibStatus(const uint8_t*, ImageRegion*, ImageSize, int32_t, uint8_t*, int32_t,
                                           BayerPattern, uint8_t*, int32_t);
constexpr auto kSplitHomogeneityRegion =
    MakeDispatchTable<SplitHomogeneityRegionFn>(IMAGING_BUILDS(SplitHomogeneityRegion));
}  // namespace

extern "C" LibStatus DemosaicBayerHomogeneity(const uint8_t* src, ImageRegion roi, ImageSize size, int32_t srcStep,
                                              uint8_t* dst, int32_t dstStep, BayerPattern pattern, uint8_t* work,
                                              int32_t workStep) {
    // work is the caller's scratch and is not tested, like the steps.
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (size.width < 5 || size.height < 5) return StatusBadSize;
    if (pattern < BayerBGGR || pattern > BayerGRBG) return StatusBadArgument;
    ImageRegion region = roi;
    return Dispatch(kSplitHomogeneityRegion)(src, &region, size, srcStep, dst, dstStep, pattern, work, workStep);
}
