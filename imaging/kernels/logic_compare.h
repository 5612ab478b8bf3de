// logic_compare.h - per-build kernels of the logic and compare operations.
//
// The three-operand logic routines carry their own checks (-8 any pointer
// null, -14 any step <= 0, -6 size, in that order); the in-place entries
// forward to them. The compare kernel expects checked arguments and a
// relation in 0..4.
#pragma once

#include <imaging/imaging.h>

#include <stdint.h>

#include "src/internal/kernel_decl.h"

IMAGING_DECLARE_KERNEL(LibStatus OrGray8(const uint8_t* src1, int32_t src1Step, const uint8_t* src2, int32_t src2Step,
                                         uint8_t* dst, int32_t dstStep, ImageSize size))
IMAGING_DECLARE_KERNEL(LibStatus AndGray8(const uint8_t* src1, int32_t src1Step, const uint8_t* src2,
                                          int32_t src2Step, uint8_t* dst, int32_t dstStep, ImageSize size))
IMAGING_DECLARE_KERNEL(LibStatus XorConstGray8(const uint8_t* src, int32_t srcStep, uint8_t value, uint8_t* dst,
                                               int32_t dstStep, ImageSize size))
IMAGING_DECLARE_KERNEL(LibStatus CompareConstGray8(const uint8_t* src, int32_t srcStep, uint8_t value, uint8_t* dst,
                                                   int32_t dstStep, ImageSize size, CompareRelation relation))
// Whether the compare kernel writes this image with non-temporal stores:
// all of src, srcStep, dst and dstStep multiples of 16, and
// height x (srcStep + dstStep) above 1 MiB.
IMAGING_DECLARE_KERNEL(bool CompareStreams(const uint8_t* src, int32_t srcStep, const uint8_t* dst, int32_t dstStep,
                                           int32_t height))
