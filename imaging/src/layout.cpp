// Public entries of the channel-layout and bit-depth conversions.
#include "src/internal/dispatch.h"

#include "kernels/layout.h"

namespace {

using Convert8Fn = LibStatus(const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize);
using Convert16To8Fn = LibStatus(const uint16_t*, int32_t, uint8_t*, int32_t, ImageSize);
using Convert8To16Fn = LibStatus(const uint8_t*, int32_t, uint16_t*, int32_t, ImageSize);

// Each table is built at compile time from the four builds of its kernel. Slot 3 repeats build_b,
// because none of these conversions has a fifth build.
constexpr auto kGrayToRgb8 = MakeDispatchTable<Convert8Fn>(IMAGING_BUILDS(ConvertGrayToRgb8));
constexpr auto kGrayToRgbx8 = MakeDispatchTable<Convert8Fn>(IMAGING_BUILDS(ConvertGrayToRgbx8));
constexpr auto kRgbToRgbx8 = MakeDispatchTable<Convert8Fn>(IMAGING_BUILDS(ConvertRgbToRgbx8));
constexpr auto kFirstChannel = MakeDispatchTable<Convert8Fn>(IMAGING_BUILDS(ExtractFirstChannelRgb8));
constexpr auto kGray16To8 = MakeDispatchTable<Convert16To8Fn>(IMAGING_BUILDS(ConvertGray16To8));
constexpr auto kGray8To16 = MakeDispatchTable<Convert8To16Fn>(IMAGING_BUILDS(ConvertGray8To16));

// The 8-bit layouts use any step unchanged; the bit-depth conversions refuse
// steps that are not positive.
LibStatus CheckConvert(const void* src, const void* dst, ImageSize size) {
    // Pointers are checked before size, so a null pointer with a zero size reports
    // StatusNullPointer.
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    // A zero or negative extent is refused, so an empty image never reaches a kernel.
    if (size.width <= 0 || size.height <= 0) return StatusBadSize;
    return StatusOk;
}

// CheckConvert runs first, so a null pointer or a bad size wins over a bad step. For example, a
// null src with step 0 returns StatusNullPointer, not StatusBadStep.
LibStatus CheckDepth(const void* src, int32_t srcStep, const void* dst, int32_t dstStep, ImageSize size) {
    const LibStatus status = CheckConvert(src, dst, size);
    if (status != StatusOk) return status;
    // Only the bit-depth conversions check steps. The 8-bit layout entries pass any step, zero or
    // negative included, straight to the kernel.
    if (srcStep <= 0 || dstStep <= 0) return StatusBadStep;
    return StatusOk;
}

}  // namespace

// CheckConvert covers pointers and size only. srcStep and dstStep reach the selected build as
// given.
extern "C" LibStatus ConvertGrayToRgb8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                       ImageSize size) {
    const LibStatus status = CheckConvert(src, dst, size);
    if (status != StatusOk) return status;
    return Dispatch(kGrayToRgb8)(src, srcStep, dst, dstStep, size);
}

extern "C" LibStatus ConvertGrayToRgbx8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                        ImageSize size) {
    const LibStatus status = CheckConvert(src, dst, size);
    if (status != StatusOk) return status;
    return Dispatch(kGrayToRgbx8)(src, srcStep, dst, dstStep, size);
}

extern "C" LibStatus ConvertRgbToRgbx8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                       ImageSize size) {
    const LibStatus status = CheckConvert(src, dst, size);
    if (status != StatusOk) return status;
    return Dispatch(kRgbToRgbx8)(src, srcStep, dst, dstStep, size);
}

extern "C" LibStatus ExtractFirstChannelRgb8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                             ImageSize size) {
    const LibStatus status = CheckConvert(src, dst, size);
    if (status != StatusOk) return status;
    return Dispatch(kFirstChannel)(src, srcStep, dst, dstStep, size);
}

// Both pixel types go through CheckDepth, which sees them as untyped pointers, so the same order
// of checks holds for 16-bit sources.
extern "C" LibStatus ConvertGray16To8(const uint16_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                      ImageSize size) {
    const LibStatus status = CheckDepth(src, srcStep, dst, dstStep, size);
    if (status != StatusOk) return status;
    // Dispatch reads ProcessorCode once per call. The checks above always run in this file,
    // whichever build is selected.
    return Dispatch(kGray16To8)(src, srcStep, dst, dstStep, size);
}

// This mirrors ConvertGray16To8 with the pixel types swapped. A failing check returns before any
// build code runs.
extern "C" LibStatus ConvertGray8To16(const uint8_t* src, int32_t srcStep, uint16_t* dst, int32_t dstStep,
                                      ImageSize size) {
    const LibStatus status = CheckDepth(src, srcStep, dst, dstStep, size);
    if (status != StatusOk) return status;
    return Dispatch(kGray8To16)(src, srcStep, dst, dstStep, size);
}
