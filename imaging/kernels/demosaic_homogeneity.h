// demosaic_homogeneity.h - per-build kernels of DemosaicBayerHomogeneity.
//
// The entry checks its arguments and hands a copy of the region to
// SplitHomogeneityRegion, which clips it, runs the interior pass over the
// largest phase-0, even-sized rectangle at least 5 pixels from every image
// edge, and the border pass over the strips around it.
//
// Work buffer (30 rows of workStep bytes). For a pass whose left column is x,
// entry j of a green or colour row stands for column x - 3 + j, entry j of a
// difference row for column x - 1 + j. Each ring slot holds one source row:
//
//   rows 2s, 2s + 1 (s = 0..4)   G_V, G_H    green slot (r - top + 3) mod 5
//   rows 10..13 + 5g (g = 0..3)  R_V, R_H, B_V, B_H   colour slot (r - top + 2) mod 4
//   row 14 + 5g                  D (signed)  difference slot (r - top + 3) mod 4
//
// No pass writes more than its width + 6 entries of any row.
#pragma once

#include <imaging/imaging.h>
#include "src/internal/kernel_decl.h"

// Clips *roi to the image, cuts it into the interior and up to four strips
// (top, bottom, left, right) and runs the passes; returns 0, also for an
// empty clipped region, which writes nothing. pattern is 0..3.
IMAGING_DECLARE_KERNEL(LibStatus SplitHomogeneityRegion(const uint8_t* src, ImageRegion* roi, ImageSize size,
                                                        int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                                        BayerPattern pattern, uint8_t* work, int32_t workStep))

// The interior pass: rect's top-left pixel has phase 0, its width and height
// are positive and even, and at least 5 pixels lie between it and every
// image edge, so no read needs a coordinate check. src is sample (0, 0), dst
// the output pixel of rect's top-left corner.
IMAGING_DECLARE_KERNEL(void DemosaicHomogeneityInterior(const uint8_t* src, int32_t srcStep, const ImageRegion* rect,
                                                        uint8_t* dst, int32_t dstStep, uint8_t* work,
                                                        int32_t workStep))

// The border pass over one strip of any size from 1 x 1, inside the image,
// with samples beyond the last column maxX or row maxY (or before 0) read at
// their mirror position; phase is that of the strip's top-left pixel (0..3).
IMAGING_DECLARE_KERNEL(void DemosaicHomogeneityStrip(const uint8_t* src, int32_t srcStep, const ImageRegion* strip,
                                                     uint8_t* dst, int32_t dstStep, uint8_t* work, int32_t workStep,
                                                     MosaicPhase phase, int32_t maxX, int32_t maxY))

// One kernel per phase of the strip's top-left pixel.
IMAGING_DECLARE_KERNEL(void DemosaicHomogeneityStripPhase0(const uint8_t* src, int32_t srcStep,
                                                           const ImageRegion* strip, uint8_t* dst, int32_t dstStep,
                                                           uint8_t* work, int32_t workStep, int32_t maxX,
                                                           int32_t maxY))
IMAGING_DECLARE_KERNEL(void DemosaicHomogeneityStripPhase1(const uint8_t* src, int32_t srcStep,
                                                           const ImageRegion* strip, uint8_t* dst, int32_t dstStep,
                                                           uint8_t* work, int32_t workStep, int32_t maxX,
                                                           int32_t maxY))
IMAGING_DECLARE_KERNEL(void DemosaicHomogeneityStripPhase2(const uint8_t* src, int32_t srcStep,
                                                           const ImageRegion* strip, uint8_t* dst, int32_t dstStep,
                                                           uint8_t* work, int32_t workStep, int32_t maxX,
                                                           int32_t maxY))
IMAGING_DECLARE_KERNEL(void DemosaicHomogeneityStripPhase3(const uint8_t* src, int32_t srcStep,
                                                           const ImageRegion* strip, uint8_t* dst, int32_t dstStep,
                                                           uint8_t* work, int32_t workStep, int32_t maxX,
                                                           int32_t maxY))
