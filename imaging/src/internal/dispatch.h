// dispatch.h - the six-slot DispatchTable behind every public operation.
//
// An entry (imaging/src/<op>.cpp) checks its arguments in its own order and
// then calls through its table:
//
//     using CopyC1Fn = LibStatus(const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize);
//     constexpr auto kCopyC1 = MakeDispatchTable<CopyC1Fn>(IMAGING_BUILDS(CopyC1));
//     extern "C" LibStatus CopyC1(...) { ...checks...; return Dispatch(kCopyC1)(...); }
//
// Slots: 0-1 build A, 2-3 build B (3 the fifth build when there is one),
// 4 build C, 5 build D. Only one-build code includes this header.
#pragma once

#include <imaging/imaging.h>

#include <atomic>
#include <cstdint>

#include "src/internal/kernel_decl.h"

// The index into every DispatchTable; 0 at load, written by
// InitProcessorDispatch and SelectProcessorCode, always 0..5. Hidden, so an
// entry reads it directly rather than through the global offset table.
extern std::atomic<int32_t> ProcessorCode __attribute__((visibility("hidden")));

template <typename Fn>
struct DispatchTable {
    Fn* slot[ProcessorCodeCount];
};

// The builds of one operation. E, when given, takes slot 3.
template <typename Fn>
struct BuildSet {
    Fn* A;
    Fn* B;
    Fn* C;
    Fn* D;
    Fn* E = nullptr;
    // Said apart from E: comparing a function's address with null is not a
    // constant expression under AddressSanitizer.
    bool HasE = false;
};

template <typename Fn>
consteval DispatchTable<Fn> MakeDispatchTable(const BuildSet<Fn>& builds) {
    return DispatchTable<Fn>{{
        builds.A,                              // 0 generic
        builds.A,                              // 1 SSE3
        builds.B,                              // 2 SSSE3
        builds.HasE ? builds.E : builds.B,     // 3 SSSE3 with MOVBE
        builds.C,                              // 4 SSE4.1
        builds.D,                              // 5 AVX
    }};
}

// The four builds of a kernel declared with IMAGING_DECLARE_KERNEL.
#define IMAGING_BUILDS(name) \
    {.A = &build_a::name, .B = &build_b::name, .C = &build_c::name, .D = &build_d::name}
// The same with the fifth build for slot 3.
#define IMAGING_BUILDS_WITH_LOWPOWER(name)                                          \
    {.A = &build_a::name, .B = &build_b::name, .C = &build_c::name, .D = &build_d::name, \
     .E = &build_e::name, .HasE = true}

// One load and the slot; the caller's arguments go through unchanged.
template <typename Fn>
inline Fn* Dispatch(const DispatchTable<Fn>& table) {
    return table.slot[ProcessorCode.load(std::memory_order_relaxed)];
}
