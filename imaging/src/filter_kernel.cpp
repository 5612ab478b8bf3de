// Public entries of FilterKernelRgb8 and FilterKernelGray8: the checks in
// their order (pointers, sizes, divisor, steps), then the build chosen for
// this processor with rounding to nearest in force.
#include "src/internal/dispatch.h"

#include "kernels/filter_kernel.h"

namespace {

using FilterFn = void(const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize, const int32_t*, ImageSize, ImagePoint,
                      int32_t);
constexpr auto kFilterKernelRgb8 = MakeDispatchTable<FilterFn>(IMAGING_BUILDS(FilterKernelRgb8Run));
constexpr auto kFilterKernelGray8 = MakeDispatchTable<FilterFn>(IMAGING_BUILDS(FilterKernelGray8Run));

LibStatus Filter(const DispatchTable<FilterFn>& table, int32_t channels, const uint8_t* src, int32_t srcStep,
                 uint8_t* dst, int32_t dstStep, ImageSize size, const int32_t* kernel, ImageSize kernelSize,
                 ImagePoint anchor, int32_t divisor) {
    if (src == nullptr || dst == nullptr || kernel == nullptr) return StatusNullPointer;
    if (size.width <= 0 || size.height <= 0 || kernelSize.width <= 0 || kernelSize.height <= 0) return StatusBadSize;
    if (divisor == 0) return StatusDivisorZero;
    // In 64 bits, so that a window row wider than any step is refused rather
    // than wrapped into a small requirement.
    if (srcStep < int64_t{channels} * (int64_t{size.width} + kernelSize.width - 1) ||
        dstStep < int64_t{channels} * size.width) {
        return StatusBadStep;
    }
    // The reciprocal form rounds to nearest, ties to even, whatever the
    // caller's mode; the caller's mode is put back afterwards.
    const uint32_t saved = SetSseRounding(0);
    Dispatch(table)(src, srcStep, dst, dstStep, size, kernel, kernelSize, anchor, divisor);
    if ((saved & SseRoundingMask) != 0) RestoreMxcsr(saved);
    return StatusOk;
}

}  // namespace

extern "C" LibStatus FilterKernelRgb8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                      ImageSize size, const int32_t* kernel, ImageSize kernelSize, ImagePoint anchor,
                                      int32_t divisor) {
    return Filter(kFilterKernelRgb8, 3, src, srcStep, dst, dstStep, size, kernel, kernelSize, anchor, divisor);
}

extern "C" LibStatus FilterKernelGray8(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                       ImageSize size, const int32_t* kernel, ImageSize kernelSize, ImagePoint anchor,
                                       int32_t divisor) {
    return Filter(kFilterKernelGray8, 1, src, srcStep, dst, dstStep, size, kernel, kernelSize, anchor, divisor);
}
