// lut_linear.h - per-build kernels of the linear lookup table.
#pragma once

#include <imaging/imaging.h>

#include <stddef.h>
#include <stdint.h>

#include "src/internal/kernel_decl.h"

// The in-place lookup table hands its image to the general builder below
// (source and destination apart), which checks its own arguments: -8 for any
// null pointer, -6 size, -14 either step below 1, -106 fewer than two levels.
IMAGING_DECLARE_KERNEL(LibStatus LutLinearGray8InPlace(uint8_t* srcDst, int32_t step, ImageSize size,
                                                       const int32_t* values, const int32_t* levels, int32_t levelCount))
IMAGING_DECLARE_KERNEL(LibStatus LutLinearGray8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                                ImageSize size, const int32_t* values, const int32_t* levels,
                                                int32_t levelCount))
