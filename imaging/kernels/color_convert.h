// color_convert.h - per-build kernels of ConvertRgbToGray, ApplyColorMatrix
// and the gamma operations. Arguments are checked by the entries.
#pragma once

#include <imaging/imaging.h>
#include "src/internal/kernel_decl.h"

IMAGING_DECLARE_KERNEL(void ConvertRgbToGrayRows(const uint8_t* src, int32_t srcStep, uint8_t* dst,
                                                 int32_t dstStep, ImageSize size))
// Runs in the caller's rounding mode; the entry sets round-to-nearest.
IMAGING_DECLARE_KERNEL(void ApplyColorMatrixRows(uint8_t* srcDst, int32_t step, ImageSize size,
                                                 const float m[12]))
IMAGING_DECLARE_KERNEL(void ApplyGammaForwardRows(uint8_t* srcDst, int32_t step, ImageSize size))
IMAGING_DECLARE_KERNEL(void ApplyGammaInverseRows(uint8_t* srcDst, int32_t step, ImageSize size))
