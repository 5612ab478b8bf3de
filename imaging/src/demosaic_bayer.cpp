// Public entry of the edge-sensing Bayer demosaic: argument checks, the
// region clipped on our own copy, then the build chosen for this processor.
#include "src/internal/dispatch.h"

#include "kernels/demosaic_bayer.h"

namespace {
using DemosaicBayerRegionFn = void(const uint8_t*, int32_t, ImageSize, ImageRegion, uint8_t*, int32_t, int32_t);
constexpr auto kDemosaicBayerRegion = MakeDispatchTable<DemosaicBayerRegionFn>(IMAGING_BUILDS(DemosaicBayerRegion));
}  // namespace

extern "C" LibStatus DemosaicBayer(const uint8_t* src, ImageRegion roi, ImageSize size, int32_t srcStep,
                                   uint8_t* dst, int32_t dstStep, BayerPattern pattern, int32_t reserved) {
    (void)reserved;  // callers pass 0; nothing is read from it
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (size.width < 2 || size.height < 2) return StatusBadSize;
    if (pattern < BayerBGGR || pattern > BayerGRBG) return StatusBadArgument;
    // A region that starts outside the image or is empty would make every
    // address below it wrong; refuse it before anything is read or written.
    if (roi.x < 0 || roi.y < 0 || roi.x >= size.width || roi.y >= size.height || roi.width <= 0 ||
        roi.height <= 0) {
        return StatusBadSize;
    }
    // Clip in 64 bits: x + width may not fit in 32.
    if (int64_t{roi.x} + roi.width > size.width) roi.width = size.width - roi.x;
    if (int64_t{roi.y} + roi.height > size.height) roi.height = size.height - roi.y;
    Dispatch(kDemosaicBayerRegion)(src, srcStep, size, roi, dst, dstStep, pattern);
    return StatusOk;
}
