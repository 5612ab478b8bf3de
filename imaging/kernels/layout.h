// layout.h - per-build kernels of the channel-layout and bit-depth
// conversions. They take the public arguments, expect them checked by the
// entry (imaging/src/layout.cpp) and return StatusOk.
#pragma once

#include <imaging/imaging.h>

#include <stddef.h>
#include <stdint.h>

#include "src/internal/kernel_decl.h"

IMAGING_DECLARE_KERNEL(LibStatus ConvertGrayToRgb8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                                   ImageSize size))
IMAGING_DECLARE_KERNEL(LibStatus ConvertGrayToRgbx8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                                    ImageSize size))
IMAGING_DECLARE_KERNEL(LibStatus ConvertRgbToRgbx8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                                   ImageSize size))
IMAGING_DECLARE_KERNEL(LibStatus ExtractFirstChannelRgb8(const uint8_t* src, int32_t srcStep, uint8_t* dst,
                                                         int32_t dstStep, ImageSize size))
IMAGING_DECLARE_KERNEL(LibStatus ConvertGray16To8(const uint16_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                                  ImageSize size))
IMAGING_DECLARE_KERNEL(LibStatus ConvertGray8To16(const uint8_t* src, int32_t srcStep, uint16_t* dst, int32_t dstStep,
                                                  ImageSize size))

// The decision of ConvertGray8To16 for a width x height image.
IMAGING_DECLARE_KERNEL(bool Gray8To16Streams(int32_t width, int32_t height))
