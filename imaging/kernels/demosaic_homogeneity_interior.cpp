// Homogeneity-directed demosaic: the interior pass, phase 0 at its top-left
// pixel, even width and height, 5 pixels clear of every edge.
#include "src/internal/build.h"

#include "kernels/demosaic_homogeneity.h"
#include "kernels/demosaic_homogeneity_rows.h"

namespace IMAGING_BUILD {

void DemosaicHomogeneityInterior(const uint8_t* src, int32_t srcStep, const ImageRegion* rect, uint8_t* dst,
                                 int32_t dstStep, uint8_t* work, int32_t workStep) {
    using namespace homogeneity;
    const int32_t x = rect->x, y = rect->y, w = rect->width, h = rect->height;
    const DirectSource source{src, srcStep};
    const WorkRing ring{work, workStep, y};
    for (int32_t t = y - 3; t <= y + h + 2; ++t) {
        GreenRowScalar(source, ring, x, KindOfRow(MosaicPhaseR, t - y), t, 0, w + 6);
        if (t - 1 >= y - 2) ColourRowScalar(source, ring, x, KindOfRow(MosaicPhaseR, t - 1 - y), t - 1, 1, w + 5);
        if (t - 2 >= y - 1) DiffRowScalar(ring, t - 2, 0, w + 2);
        if (t - 3 >= y) OutputRowScalar(ring, t - 3, w, dst + static_cast<ptrdiff_t>(t - 3 - y) * dstStep);
    }
}

}  // namespace IMAGING_BUILD
