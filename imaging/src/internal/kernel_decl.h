// kernel_decl.h - declares a kernel once for every processor build.
//
// A kernel source (imaging/kernels/*.cpp) is compiled once per build with
// IMAGING_BUILD naming that build's namespace, so each build has its own
// definition. Its header declares it for all builds in one line:
//
//     IMAGING_DECLARE_KERNEL(LibStatus CopyC1(const uint8_t* src, int32_t srcStep,
//                                             uint8_t* dst, int32_t dstStep, ImageSize size))
//
// and the entry in imaging/src/ fills its DispatchTable from build_a..build_d.
// This header holds macros only: an inline function here would be compiled
// with every build's flags and the linker could keep the AVX copy for all.
#pragma once

#define IMAGING_DECLARE_KERNEL(...)    \
    namespace build_a { __VA_ARGS__; } \
    namespace build_b { __VA_ARGS__; } \
    namespace build_c { __VA_ARGS__; } \
    namespace build_d { __VA_ARGS__; }

// The fifth build (code 3, SSSE3 with MOVBE), for the few operations that
// have one: sources in imaging/kernels/lowpower/, namespace build_e.
#define IMAGING_DECLARE_LOWPOWER_KERNEL(...) \
    namespace build_e { __VA_ARGS__; }
