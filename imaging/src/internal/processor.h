// processor.h - processor-selection state and the identification seam.
//
// One-build code and tests only. The selection globals are written with
// plain (relaxed) stores and no locks: every writer computes the same values.
#pragma once

#include <imaging/imaging.h>

#include <atomic>
#include <cstdint>

// The feature bits the chosen build may use (7 at load); kept, not consulted.
extern std::atomic<uint64_t> EnabledFeatureMask;
// 1 while code 3 (SSSE3 with MOVBE) is in force.
extern std::atomic<int32_t> LowPowerCoreFlag;

namespace imaging {

// Where processor identification comes from. The library asks the processor
// itself unless a test installs another source, so that any processor can be
// played on any machine.
struct CpuidSource {
    int32_t present;  // 0: the identification instruction is missing
    void (*query)(void* context, uint32_t leaf, uint32_t subleaf, CpuidRecord* out);
    uint64_t (*readXcr0)(void* context);  // called only when OSXSAVE is reported
    void* context;
};

// Installs a source (kept by pointer; it must outlive its use), or the
// processor itself for null. Also forgets everything learnt from the previous
// source: the cached feature mask, the cache-size memo and the selection.
void SetCpuidSource(const CpuidSource* source);

// Back to the state at load: feature mask not computed, cache memo empty,
// ProcessorCode 0, EnabledFeatureMask 7, LowPowerCoreFlag 0.
void ResetProcessorState();

// The feature mask, computed on first use; false when it cannot be had.
bool ReadFeatureMask(uint64_t* mask);

// The cache-size memo back to "not yet computed" (cache.cpp).
void ResetCacheMemo();

// The AND mask of the selection row of each processor code.
inline constexpr uint64_t kCodeFeatureMask[ProcessorCodeCount] = {0x7, 0xF, 0x1F, 0x3F, 0xCDF, 0xFDF};

}  // namespace imaging
