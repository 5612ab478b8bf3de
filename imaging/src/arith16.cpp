// Public entries of the 16-bit arithmetic and the 8-bit absolute difference.
// The arithmetic entries fall back on the build's whole-image set (and the
// shift on its copy), whose own checks then decide the status.
#include "src/internal/dispatch.h"

#include "kernels/arith16.h"

namespace {

using SetFn = LibStatus(uint16_t, uint16_t*, int32_t, ImageSize);
using ShiftFn = LibStatus(const uint16_t*, int32_t, uint32_t, uint16_t*, int32_t, ImageSize);
using AddFn = LibStatus(const uint16_t*, int32_t, uint16_t*, int32_t, ImageSize, int32_t);
using MulFn = LibStatus(uint16_t, uint16_t*, int32_t, ImageSize, int32_t);
using AbsDiffFn = LibStatus(const uint8_t*, int32_t, const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize);

// Each table holds one entry per build listed by IMAGING_BUILDS, and Dispatch takes the entry for
// this processor, so every public entry runs that build's kernel after its own checks.
constexpr auto kSetGray16 = MakeDispatchTable<SetFn>(IMAGING_BUILDS(SetGray16));
constexpr auto kShiftRightGray16 = MakeDispatchTable<ShiftFn>(IMAGING_BUILDS(ShiftRightGray16));
constexpr auto kAddGray16InPlace = MakeDispatchTable<AddFn>(IMAGING_BUILDS(AddGray16InPlace));
constexpr auto kMulConstGray16InPlace = MakeDispatchTable<MulFn>(IMAGING_BUILDS(MulConstGray16InPlace));
constexpr auto kAbsDiffGray8 = MakeDispatchTable<AbsDiffFn>(IMAGING_BUILDS(AbsDiffGray8));

// Zero and negative extents are both refused; steps are checked separately by each entry, and not
// every entry checks them.
bool BadSize(ImageSize size) { return size.width <= 0 || size.height <= 0; }

}  // namespace

extern "C" LibStatus ShiftRightGray16(const uint16_t* src, int32_t srcStep, uint32_t shift, uint16_t* dst,
                                      int32_t dstStep, ImageSize size) {
    // The order is pointers, then steps, then size, so a null pointer wins over a bad step. Steps
    // only need to be positive and are not compared with the width; the shift count is passed on
    // unchecked.
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (srcStep <= 0 || dstStep <= 0) return StatusBadStep;
    if (BadSize(size)) return StatusBadSize;
    return Dispatch(kShiftRightGray16)(src, srcStep, shift, dst, dstStep, size);
}

extern "C" LibStatus AddGray16InPlace(const uint16_t* src, int32_t srcStep, uint16_t* srcDst, int32_t srcDstStep,
                                      ImageSize size, int32_t scaleFactor) {
    // Even the largest sum, 65535 + 65535 = 131070, is below 2^17, so dividing by 2^18 gives less
    // than one half. Only src is checked here; srcDst, step and size are left to the set kernel.
    if (scaleFactor >= 18) {
        // (src + srcDst) / 2^18 is below one half: the rounded result is 0.
        if (src == nullptr) return StatusNullPointer;
        return Dispatch(kSetGray16)(0, srcDst, srcDstStep, size);
    }
    // Scale factors below 18, negative ones included, reach the add kernel; neither step is
    // checked here.
    if (src == nullptr || srcDst == nullptr) return StatusNullPointer;
    if (BadSize(size)) return StatusBadSize;
    return Dispatch(kAddGray16InPlace)(src, srcStep, srcDst, srcDstStep, size, scaleFactor);
}

extern "C" LibStatus MulConstGray16InPlace(uint16_t value, uint16_t* srcDst, int32_t step, ImageSize size,
                                           int32_t scaleFactor) {
    // value x sample / 2^33 is below one half: the rounded result is 0.
    if (value == 0 || scaleFactor > 32) return Dispatch(kSetGray16)(0, srcDst, step, size);
    // These checks are reached only when the product can be nonzero: 65535 × 65535 is below 2^32,
    // so a scale factor above 32 always rounds to 0.
    if (srcDst == nullptr) return StatusNullPointer;
    if (BadSize(size)) return StatusBadSize;
    // Multiplying by 1 with no scaling leaves every sample as it is, so the kernel is skipped once
    // the pointer and size checks have passed; the step is never looked at on this path.
    if (scaleFactor == 0 && value == 1) return StatusOk;
    return Dispatch(kMulConstGray16InPlace)(value, srcDst, step, size, scaleFactor);
}

extern "C" LibStatus AbsDiffGray8(const uint8_t* src1, int32_t src1Step, const uint8_t* src2, int32_t src2Step,
                                  uint8_t* dst, int32_t dstStep, ImageSize size) {
    if (src1 == nullptr || src2 == nullptr || dst == nullptr) return StatusNullPointer;
    if (BadSize(size)) return StatusBadSize;
    // Unlike the 16-bit entries, each step must be at least the width in bytes, at one byte per
    // sample, and it is checked after the size.
    if (src1Step < size.width || src2Step < size.width || dstStep < size.width) return StatusBadStep;
    return Dispatch(kAbsDiffGray8)(src1, src1Step, src2, src2Step, dst, dstStep, size);
}
