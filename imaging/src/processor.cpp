// Processor identification and the once-per-process choice of a build.
#include "src/internal/dispatch.h"
#include "src/internal/processor.h"

#include <cpuid.h>

// Each global starts as ResetProcessorState leaves it: code 0, the 0x7 feature set and the
// low-power flag clear.
std::atomic<int32_t> ProcessorCode{0};
std::atomic<uint64_t> EnabledFeatureMask{0x7};
std::atomic<int32_t> LowPowerCoreFlag{0};

namespace imaging {
namespace {

// The context is ignored, because the hardware source needs none. Leaf and subleaf go straight to
// the instruction.
void HardwareQuery(void*, uint32_t leaf, uint32_t subleaf, CpuidRecord* out) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    *out = CpuidRecord{a, b, c, d};
}

// xgetbv is encoded by hand: the intrinsic needs -mxsave, and this file is
// built for the baseline processor. Only reached when OSXSAVE is reported.
uint64_t HardwareXcr0(void*) {
    uint32_t lo = 0, hi = 0;
    // XCR0 is selected by ecx = 0. The result comes back split across eax (low half) and edx (high
    // half), and the next line joins the halves.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t{hi} << 32) | lo;
}

// The hardware source reports the instruction as present. Its context is null because neither
// callback reads one.
constexpr CpuidSource kHardware{1, &HardwareQuery, &HardwareXcr0, nullptr};

// The source is published with a release store in SetCpuidSource and read with acquire in
// Source(), so a newly installed source's fields are visible to its readers.
std::atomic<const CpuidSource*> g_source{&kHardware};

// The feature mask, filled on the first request.
std::atomic<uint64_t> FeatureMask{0};
// A release store of 1 is made only after FeatureMask is written. A reader that acquires 1 here
// therefore sees the stored mask.
std::atomic<int32_t> FeatureMaskDone{0};

// Every identification call goes through this, so a source installed by a test redirects all
// queries, including XCR0 reads.
const CpuidSource& Source() { return *g_source.load(std::memory_order_acquire); }

constexpr bool Bit(uint32_t value, int bit) { return ((value >> bit) & 1u) != 0; }

// Bits 0..11 come from leaf 1 (edx and ecx), except bit 9, which is taken from AvxStateEnabled.
// That bit therefore requires both the processor flag and the OS-saved state.
uint64_t ComputeFeatureMask() {
    CpuidRecord r{};
    ReadCpuid(&r, 1, 0);
    uint64_t mask = 0;
    const auto set = [&mask](int bit, bool on) {
        if (on) mask |= uint64_t{1} << bit;
    };
    set(0, Bit(r.edx, 23));
    set(1, Bit(r.edx, 25));
    set(2, Bit(r.edx, 26));
    set(3, Bit(r.ecx, 0));
    set(4, Bit(r.ecx, 9));
    set(5, Bit(r.ecx, 22));
    set(6, Bit(r.ecx, 19));
    set(7, Bit(r.ecx, 20));
    set(8, Bit(r.ecx, 28));
    set(9, AvxStateEnabled() != 0);
    set(10, Bit(r.ecx, 25));
    set(11, Bit(r.ecx, 1));
    // Only when the family field (eax bits 8..11 of leaf 1) equals 0xB is leaf 0x20000001 queried.
    // Its edx bit 1 becomes mask bit 12; otherwise bit 12 stays clear.
    if (((r.eax >> 8) & 0xF) == 0xB) {
        CpuidRecord ext{};
        ReadCpuid(&ext, 0x20000001, 0);
        set(12, Bit(ext.edx, 1));
    }
    return mask;
}

// Features each processor code's build needs, from the selection rows.
bool CodeRunnable(uint64_t features, int32_t code) {
    // Codes outside 0..5 fall to the default and are never runnable. Code 0 always is, whatever
    // the features.
    switch (code) {
    case ProcessorGeneric: return true;
    case ProcessorSse3: return (features & FeatureSse3) != 0;
    case ProcessorSsse3: return (features & FeatureSsse3) != 0;
    // Code 3 needs both bits. A processor with SSSE3 but no MOVBE can run code 2 but not code 3.
    case ProcessorSsse3Movbe: return (features & (FeatureSsse3 | FeatureMovbe)) == (FeatureSsse3 | FeatureMovbe);
    case ProcessorSse41: return (features & FeatureSse41) != 0;
    // AVX requires the processor flag and the OS-saved state together, so an OS that does not save
    // YMM state keeps the choice at SSE4.1 or lower.
    case ProcessorAvx: return (features & (FeatureAvx | FeatureAvxState)) == (FeatureAvx | FeatureAvxState);
    default: return false;
    }
}

// code must already be 0..5, because it indexes kCodeFeatureMask unchecked. For example, code 2
// with features 0x3F stores 0x3F & 0x1F = 0x1F.
void Choose(int32_t code, uint64_t features) {
    EnabledFeatureMask.store(features & kCodeFeatureMask[code], std::memory_order_relaxed);
    LowPowerCoreFlag.store(code == ProcessorSsse3Movbe ? 1 : 0, std::memory_order_relaxed);
    // The code is written last, after the mask and the flag. All stores are relaxed, though, so
    // other threads are given no ordering.
    ProcessorCode.store(code, std::memory_order_relaxed);
}

}  // namespace

// Concurrent first calls may both compute the mask. Each stores the same value, so the race only
// repeats work.
bool ReadFeatureMask(uint64_t* mask) {
    if (FeatureMaskDone.load(std::memory_order_acquire) != 0) {
        *mask = FeatureMask.load(std::memory_order_relaxed);
        return true;
    }
    // When the instruction is missing, nothing is cached and false is returned. The next call asks
    // again.
    if (CpuidPresent() == 0) return false;
    const uint64_t computed = ComputeFeatureMask();
    FeatureMask.store(computed, std::memory_order_relaxed);
    FeatureMaskDone.store(1, std::memory_order_release);
    *mask = computed;
    return true;
}

// A null source restores the hardware. The reset then clears everything learnt from the previous
// source, so the next query starts afresh.
void SetCpuidSource(const CpuidSource* source) {
    g_source.store(source != nullptr ? source : &kHardware, std::memory_order_release);
    ResetProcessorState();
}

// The CpuidSource is left as it is. Only derived state is cleared, so a test source stays
// installed across resets.
void ResetProcessorState() {
    FeatureMaskDone.store(0, std::memory_order_relaxed);
    FeatureMask.store(0, std::memory_order_relaxed);
    ResetCacheMemo();
    EnabledFeatureMask.store(0x7, std::memory_order_relaxed);
    LowPowerCoreFlag.store(0, std::memory_order_relaxed);
    ProcessorCode.store(0, std::memory_order_relaxed);
}

}  // namespace imaging

using namespace imaging;

// The signed leaf and subleaf are cast to unsigned, so a negative leaf reaches the source as a
// large value.
extern "C" void ReadCpuid(CpuidRecord* out, int32_t leaf, int32_t subleaf) {
    const CpuidSource& source = Source();
    source.query(source.context, static_cast<uint32_t>(leaf), static_cast<uint32_t>(subleaf), out);
}

extern "C" int32_t CpuidPresent(void) { return Source().present != 0 ? 1 : 0; }

// Leaf 0 eax holds the highest basic leaf. It is returned cast to signed.
extern "C" int32_t MaxCpuidLeaf(void) {
    CpuidRecord r{};
    ReadCpuid(&r, 0, 0);
    return static_cast<int32_t>(r.eax);
}

extern "C" int32_t AvxStateEnabled(void) {
    CpuidRecord r{};
    ReadCpuid(&r, 1, 0);
    constexpr uint32_t kOsxsaveAndAvx = (1u << 27) | (1u << 28);
    // readXcr0 is called only when both bits are set, which keeps the contract stated on
    // CpuidSource.
    if ((r.ecx & kOsxsaveAndAvx) != kOsxsaveAndAvx) return 0;
    const CpuidSource& source = Source();
    const uint64_t xcr0 = source.readXcr0(source.context);
    return (xcr0 & 0x6) == 0x6 ? 1 : 0;  // XMM and YMM state both saved
}

extern "C" int32_t IsGenuineIntelCpu(void) {
    CpuidRecord r{};
    ReadCpuid(&r, 0, 0);
    // "Genu" "ineI" "ntel" as little-endian words.
    return r.ebx == 0x756E6547u && r.edx == 0x49656E69u && r.ecx == 0x6C65746Eu ? 1 : 0;
}

// The feature mask is read before mask is checked for null. With no identification instruction, a
// null mask still gets StatusCpuNotSupported.
extern "C" LibStatus GetProcessorFeatures(uint64_t* mask, CpuidRecord* info) {
    uint64_t features = 0;
    if (!ReadFeatureMask(&features)) return StatusCpuNotSupported;
    if (mask == nullptr) return StatusNullPointer;
    // *mask is both input and output. Its incoming value decides what info receives, and it is
    // then overwritten with the features.
    const uint64_t request = *mask;
    *mask = features;
    if (info != nullptr) {
        // With the request key, info's incoming eax and ecx are used as leaf and subleaf, and the
        // record is overwritten with that query. Any other value fills info from leaf 1.
        if (request == GetInfoRequestKey) {
            const int32_t leaf = static_cast<int32_t>(info->eax);
            const int32_t subleaf = static_cast<int32_t>(info->ecx);
            ReadCpuid(info, leaf, subleaf);
        } else {
            ReadCpuid(info, 1, 0);
        }
    }
    return StatusOk;
}

extern "C" LibStatus InitProcessorDispatch(void) {
    LibStatus result = StatusOk;
    uint64_t features = 0;
    CpuidRecord ignored{};
    // On failure the baseline is chosen with mask 0x7, so every table still has a valid slot 0 to
    // run.
    if (GetProcessorFeatures(&features, &ignored) != StatusOk) {
        Choose(ProcessorGeneric, 0x7);
        result = StatusCpuNotSupported;
    } else {
        // The first row that applies, from the most capable down.
        int32_t code = ProcessorGeneric;
        // Candidates are tried from 5 down to 1, and the first runnable one wins. A processor with
        // SSE4.1 and MOVBE gets code 4, not 3; code 0 is chosen only when none applies.
        for (int32_t candidate = ProcessorAvx; candidate > ProcessorGeneric; --candidate) {
            if (CodeRunnable(features, candidate)) {
                code = candidate;
                break;
            }
        }
        Choose(code, features);
        // Falling back to code 0 is reported as StatusCpuNotSupported even though the selection
        // succeeded.
        if (code == ProcessorGeneric) result = StatusCpuNotSupported;
    }
    // The vendor check comes after the choice. A foreign vendor keeps the selected code but
    // returns StatusForeignCpuVendor, overriding any other result.
    if (CpuidPresent() == 0 || IsGenuineIntelCpu() == 0) return StatusForeignCpuVendor;
    return result;
}

extern "C" int32_t ProcessorCodeRunnable(int32_t code) {
    uint64_t features = 0;
    // Without identification, only code 0 counts as runnable.
    if (!ReadFeatureMask(&features)) return code == ProcessorGeneric ? 1 : 0;
    return CodeRunnable(features, code) ? 1 : 0;
}

extern "C" LibStatus SelectProcessorCode(int32_t code) {
    // Out-of-range codes are refused before anything is written, so the current selection stays.
    if (code < 0 || code >= ProcessorCodeCount) return StatusUnknownCpuType;
    uint64_t features = 0;
    // When features cannot be read, the 0x7 set stands in for them, the same set
    // InitProcessorDispatch uses on failure.
    if (!ReadFeatureMask(&features)) features = 0x7;
    if (!CodeRunnable(features, code)) {
        // A code the processor cannot run is not kept. The selection drops to code 0 and the
        // caller gets StatusCpuNotSupported.
        Choose(ProcessorGeneric, features);
        return StatusCpuNotSupported;
    }
    Choose(code, features);
    return StatusOk;
}

// This reads the same relaxed value that Dispatch indexes with.
extern "C" int32_t CurrentProcessorCode(void) { return ProcessorCode.load(std::memory_order_relaxed); }
