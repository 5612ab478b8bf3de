// Public entries of ConvertRgbToGray, ApplyColorMatrix and the two gamma
// operations: argument checks in each one's order, then the build chosen for
// this processor.
#include "src/internal/dispatch.h"

#include "kernels/color_convert.h"

namespace {
using GrayFn = void(const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize);
using MatrixFn = void(uint8_t*, int32_t, ImageSize, const float*);
using GammaFn = void(uint8_t*, int32_t, ImageSize);

// These kernels return nothing, so each entry reports StatusOk itself once its checks have passed.
constexpr auto kConvertRgbToGray = MakeDispatchTable<GrayFn>(IMAGING_BUILDS(ConvertRgbToGrayRows));
constexpr auto kApplyColorMatrix = MakeDispatchTable<MatrixFn>(IMAGING_BUILDS(ApplyColorMatrixRows));
constexpr auto kApplyGammaForward = MakeDispatchTable<GammaFn>(IMAGING_BUILDS(ApplyGammaForwardRows));
constexpr auto kApplyGammaInverse = MakeDispatchTable<GammaFn>(IMAGING_BUILDS(ApplyGammaInverseRows));

// The order is pointer, size, step. The step only has to be positive and is not compared with the
// width.
LibStatus CheckInPlace(const uint8_t* srcDst, int32_t step, ImageSize size) {
    if (srcDst == nullptr) return StatusNullPointer;
    if (size.width <= 0 || size.height <= 0) return StatusBadSize;
    if (step <= 0) return StatusBadStep;
    return StatusOk;
}
}  // namespace

extern "C" LibStatus ConvertRgbToGray(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                      ImageSize size) {
    // Neither step is checked here; any value reaches the kernel as given.
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (size.width <= 0 || size.height <= 0) return StatusBadSize;
    Dispatch(kConvertRgbToGray)(src, srcStep, dst, dstStep, size);
    return StatusOk;
}

extern "C" LibStatus ApplyColorMatrix(uint8_t* srcDst, int32_t step, ImageSize size, const float m[12]) {
    // The matrix pointer is checked before the image arguments, so a null m gives
    // StatusNullPointer even when the size or step is also bad.
    if (m == nullptr) return StatusNullPointer;
    if (const LibStatus status = CheckInPlace(srcDst, step, size); status != StatusOk) return status;
    // Conversions round to nearest whatever the caller's mode; the caller's
    // mode is put back afterwards.
    const uint32_t saved = SetSseRounding(0);
    Dispatch(kApplyColorMatrix)(srcDst, step, size, m);
    if ((saved & SseRoundingMask) != 0) RestoreMxcsr(saved);
    return StatusOk;
}

extern "C" LibStatus ApplyGammaForward(uint8_t* srcDst, int32_t step, ImageSize size) {
    // Both gamma entries share these checks and differ only in the table they dispatch through.
    if (const LibStatus status = CheckInPlace(srcDst, step, size); status != StatusOk) return status;
    Dispatch(kApplyGammaForward)(srcDst, step, size);
    return StatusOk;
}

extern "C" LibStatus ApplyGammaInverse(uint8_t* srcDst, int32_t step, ImageSize size) {
    if (const LibStatus status = CheckInPlace(srcDst, step, size); status != StatusOk) return status;
    Dispatch(kApplyGammaInverse)(srcDst, step, size);
    return StatusOk;
}
