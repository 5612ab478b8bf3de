// build.h - included first by every kernel source (imaging/kernels/).
//
// Kernel sources are compiled once per processor build, each time with that
// build's instruction-set flags and with IMAGING_BUILD set to the build's
// namespace (build_a SSE2, build_b SSSE3, build_c SSE4.1, build_d AVX,
// build_e SSSE3+MOVBE). Write every definition inside
//
//     namespace IMAGING_BUILD { ... }
//
// and call nothing inline that lives outside it (std::min, std::vector, ...):
// such a function is emitted once per build under one name, and the linker
// may keep the copy compiled for AVX for everyone. The build check
// (imaging_build_isolation) rejects any external symbol of a kernel object
// that is not in its build's namespace. Compiler intrinsics are fine.
#pragma once

#ifndef IMAGING_BUILD
#error "kernel sources are compiled once per processor build; see imaging/CMakeLists.txt"
#endif

#include <imaging/imaging.h>
#include "src/internal/kernel_decl.h"
