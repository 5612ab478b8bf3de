// filter_kernel.h - per-build parts of FilterKernelRgb8 and FilterKernelGray8
// behind the public entries (which check the arguments and set rounding to
// nearest), and the row unit of the fast path.
#pragma once

#include <imaging/imaging.h>
#include "src/internal/kernel_decl.h"

// The int32 count of the temporary buffer: the packed kernel's 4 x kw x kh
// elements and one row of ch x width sums, rounded up to a multiple of 4; 0
// when that count does not fit a signed 32-bit integer (no buffer then).
IMAGING_DECLARE_KERNEL(int32_t FilterKernelBufferCount(int32_t channels, int32_t width, ImageSize kernelSize))

// Obtains the buffer, runs the body, frees the buffer. Arguments checked.
IMAGING_DECLARE_KERNEL(void FilterKernelRgb8Run(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                                ImageSize size, const int32_t* kernel, ImageSize kernelSize,
                                                ImagePoint anchor, int32_t divisor))
IMAGING_DECLARE_KERNEL(void FilterKernelGray8Run(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                                 ImageSize size, const int32_t* kernel, ImageSize kernelSize,
                                                 ImagePoint anchor, int32_t divisor))

// The body on 1- or 3-byte pixels with a buffer of FilterKernelBufferCount
// elements, or null: then, and whenever the fast path does not apply, every
// sum is taken straight from the caller's kernel. Same bytes either way.
IMAGING_DECLARE_KERNEL(void FilterKernelBody(int32_t channels, const uint8_t* src, int32_t srcStep, uint8_t* dst,
                                             int32_t dstStep, ImageSize size, const int32_t* kernel,
                                             ImageSize kernelSize, ImagePoint anchor, int32_t divisor,
                                             int32_t* buffer))

// Row unit. For every output sample n = ch x x + c (x < width):
//   v = sum over i < kw of P[i] x srcRow[n + ch x i]
// stored into sums[n] when kernelRow is 0, added to it (wrapping) otherwise.
// packedRow is one reversed row of the packed kernel: taps 2m, 2m + 1 as
// {P[2m], P[2m+1]} x 4 int16 (16 bytes), an odd last tap as {P[kw-1], 0} x 4.
// sums is 16-byte aligned. Reads srcRow[0 .. ch x (width + kw - 1) - 1] only.
IMAGING_DECLARE_KERNEL(void KernelRowMacRgb8(const uint8_t* srcRow, int32_t* sums, int32_t width,
                                             const int16_t* packedRow, int32_t kw, int32_t kernelRow))
IMAGING_DECLARE_KERNEL(void KernelRowMacGray8(const uint8_t* srcRow, int32_t* sums, int32_t width,
                                              const int16_t* packedRow, int32_t kw, int32_t kernelRow))

// count sums to bytes, saturated to 0..255. shift > 0: s / 2^shift rounded
// half to even (computed without overflow for any s); shift 0: s x
// *reciprocal in single precision, limited to 255, rounded to nearest (the
// rounding mode in force). sums is 16-byte aligned; dstRow is not.
IMAGING_DECLARE_KERNEL(void PackRowSums8(const int32_t* sums, int32_t count, uint8_t* dstRow, const float* reciprocal,
                                         int32_t shift))
