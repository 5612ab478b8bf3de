// demosaic_bayer.h - per-build kernel of DemosaicBayer.
#pragma once

#include <imaging/imaging.h>
#include "src/internal/kernel_decl.h"

// Writes every pixel of roi, which the entry has checked and clipped to lie
// inside the image (x, y >= 0, width, height > 0). dst is the output pixel of
// the region's top-left corner; pattern is 0..3.
IMAGING_DECLARE_KERNEL(void DemosaicBayerRegion(const uint8_t* src, int32_t srcStep, ImageSize size,
                                                ImageRegion roi, uint8_t* dst, int32_t dstStep,
                                                int32_t pattern))
