// memory.h - per-build memory routines: the image allocators behind the
// public entries, and the temporary integer buffers that kernels take per
// call (call them unqualified from inside your build's namespace).
#pragma once

#include <imaging/imaging.h>
#include "src/internal/kernel_decl.h"

IMAGING_DECLARE_KERNEL(uint8_t* AllocImageRgb8(int32_t width, int32_t height, int32_t* step))
IMAGING_DECLARE_KERNEL(uint8_t* AllocImageGray8(int32_t width, int32_t height, int32_t* step))
IMAGING_DECLARE_KERNEL(uint16_t* AllocImageGray16(int32_t width, int32_t height, int32_t* step))
IMAGING_DECLARE_KERNEL(void FreeImage(void* image))
// n 32-bit integers from AlignedAlloc; null when n is not positive.
IMAGING_DECLARE_KERNEL(int32_t* AllocIntBuffer(int32_t n))
IMAGING_DECLARE_KERNEL(void FreeIntBuffer(void* p))
