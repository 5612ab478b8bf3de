// copy.h - per-build kernels of the copy operations, and the copy routines
// that other operations of the library reuse. The mirror kernels are in
// mirror.h, channel layouts and bit depths in layout.h, the linear lookup
// table in lut_linear.h.
//
// The kernels named like public operations take the public arguments and
// expect them checked by the entry (imaging/src/); they return StatusOk.
#pragma once

#include <imaging/imaging.h>

#include <stddef.h>
#include <stdint.h>

#include "src/internal/kernel_decl.h"

// ---- the public operations' kernels

IMAGING_DECLARE_KERNEL(LibStatus CopyGray8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size))
IMAGING_DECLARE_KERNEL(LibStatus CopyRgb8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, ImageSize size))

// ---- copy routines shared with other operations

// Copies rowBytes bytes of each of height rows (any steps, negative ones too;
// rows lying back to back in both images are copied as one run). Switches to
// non-temporal stores for large images as the build's rule says, and fences
// them before returning. Source and destination may be the same image; other
// overlaps are not supported. Every build has one.
IMAGING_DECLARE_KERNEL(void CopyImageBytes(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                           size_t rowBytes, int32_t height))
// The build's streaming decision for CopyImageBytes with these arguments
// (exposed so tests can see which path a copy takes).
IMAGING_DECLARE_KERNEL(bool CopyStreams(size_t rowBytes, int32_t height, int32_t srcStep, int32_t dstStep))

namespace build_a {
// The copy-and-set unit's row copy: count bytes, non-temporal stores (ended
// by a store fence) when nonTemporal is not 0.
void CopyRow(const uint8_t* src, uint8_t* dst, uint32_t count, int32_t nonTemporal);
// Fills count bytes with a 16-byte pattern: byte i receives pattern[i % 16].
// pattern32 holds the pattern twice (32 bytes) so that it can be read at any
// phase. Non-temporal stores (fenced) when nonTemporal is not 0.
void FillRowPattern(const uint8_t* pattern32, uint8_t* dst, uint32_t count, int32_t nonTemporal);
}  // namespace build_a

namespace imaging {
// The leading rows of LibCacheDescriptors, those of 512 KiB and more.
const CacheDescriptorTable* LargeCacheDescriptorRows();
// The cache size S of the streaming rule of builds B and C: the largest size
// that the leaf-2 descriptors name among those rows, on a GenuineIntel
// processor; -1 when there is none or the vendor differs. Asked once per
// process (an identification query can cost microseconds under a
// hypervisor) and kept; tests that play another processor reset it.
int32_t IntelLargeCacheBytes();
void ResetLargeCacheMemo();
}  // namespace imaging
