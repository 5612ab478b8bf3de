// arith16.h - per-build kernels of the 16-bit arithmetic and the 8-bit
// absolute difference, and the whole-image 16-bit set and copy they fall
// back on.
#pragma once

#include <imaging/imaging.h>

#include <stdint.h>

#include "src/internal/kernel_decl.h"

// Every sample becomes value. Checks: -8 dst null; -6 size. Rows fuse when
// dstStep is 2 x width; ordinary stores at every size.
IMAGING_DECLARE_KERNEL(LibStatus SetGray16(uint16_t value, uint16_t* dst, int32_t dstStep, ImageSize size))
// Copies 2 x width bytes a row with the build's copy and streaming rule.
// Checks: -8 src or dst null; -6 size.
IMAGING_DECLARE_KERNEL(LibStatus CopyGray16(const uint16_t* src, int32_t srcStep, uint16_t* dst, int32_t dstStep,
                                            ImageSize size))

// The kernels below expect checked arguments.
// Any shift: above 15 sets 0, 0 copies.
IMAGING_DECLARE_KERNEL(LibStatus ShiftRightGray16(const uint16_t* src, int32_t srcStep, uint32_t shift, uint16_t* dst,
                                                  int32_t dstStep, ImageSize size))
// scaleFactor <= 17.
IMAGING_DECLARE_KERNEL(LibStatus AddGray16InPlace(const uint16_t* src, int32_t srcStep, uint16_t* srcDst,
                                                  int32_t srcDstStep, ImageSize size, int32_t scaleFactor))
// value != 0, scaleFactor <= 32, and not (value 1 and scaleFactor 0).
IMAGING_DECLARE_KERNEL(LibStatus MulConstGray16InPlace(uint16_t value, uint16_t* srcDst, int32_t step, ImageSize size,
                                                       int32_t scaleFactor))
IMAGING_DECLARE_KERNEL(LibStatus AbsDiffGray8(const uint8_t* src1, int32_t src1Step, const uint8_t* src2,
                                              int32_t src2Step, uint8_t* dst, int32_t dstStep, ImageSize size))
