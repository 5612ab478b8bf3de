// mirror.h - per-build kernels of the mirror operations (in place), with the
// fifth, low-power build of MirrorGray8. They take the public arguments,
// expect them checked by the entry (imaging/src/mirror.cpp) and return StatusOk.
#pragma once

#include <imaging/imaging.h>

#include <stddef.h>
#include <stdint.h>

#include "src/internal/kernel_decl.h"

IMAGING_DECLARE_KERNEL(LibStatus MirrorGray8(uint8_t* srcDst, int32_t step, ImageSize size, MirrorAxis axis))
IMAGING_DECLARE_LOWPOWER_KERNEL(LibStatus MirrorGray8(uint8_t* srcDst, int32_t step, ImageSize size, MirrorAxis axis))
IMAGING_DECLARE_KERNEL(LibStatus MirrorRgb8(uint8_t* srcDst, int32_t step, ImageSize size, MirrorAxis axis))
