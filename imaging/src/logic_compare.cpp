// Public entries of the logic and compare operations. The in-place logic
// entries hand their image to the build's three-operand routines, which check
// the arguments themselves (pointers, then steps, then size).
#include "src/internal/dispatch.h"

#include "kernels/logic_compare.h"

namespace {

using LogicFn = LibStatus(const uint8_t*, int32_t, const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize);
using XorConstFn = LibStatus(const uint8_t*, int32_t, uint8_t, uint8_t*, int32_t, ImageSize);
using CompareFn = LibStatus(const uint8_t*, int32_t, uint8_t, uint8_t*, int32_t, ImageSize, CompareRelation);

constexpr auto kOrGray8 = MakeDispatchTable<LogicFn>(IMAGING_BUILDS(OrGray8));
constexpr auto kAndGray8 = MakeDispatchTable<LogicFn>(IMAGING_BUILDS(AndGray8));
constexpr auto kXorConstGray8 = MakeDispatchTable<XorConstFn>(IMAGING_BUILDS(XorConstGray8));
constexpr auto kCompareConstGray8 = MakeDispatchTable<CompareFn>(IMAGING_BUILDS(CompareConstGray8));

}  // namespace

extern "C" LibStatus OrGray8InPlace(const uint8_t* src, int32_t srcStep, uint8_t* srcDst, int32_t srcDstStep,
                                    ImageSize size) {
    return Dispatch(kOrGray8)(src, srcStep, srcDst, srcDstStep, srcDst, srcDstStep, size);
}

extern "C" LibStatus AndGray8InPlace(const uint8_t* src, int32_t srcStep, uint8_t* srcDst, int32_t srcDstStep,
                                     ImageSize size) {
    return Dispatch(kAndGray8)(src, srcStep, srcDst, srcDstStep, srcDst, srcDstStep, size);
}

extern "C" LibStatus NotGray8InPlace(uint8_t* srcDst, int32_t step, ImageSize size) {
    return Dispatch(kXorConstGray8)(srcDst, step, 255, srcDst, step, size);
}

extern "C" LibStatus CompareConstGray8(const uint8_t* src, int32_t srcStep, uint8_t value, uint8_t* dst,
                                       int32_t dstStep, ImageSize size, CompareRelation relation) {
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (srcStep <= 0 || dstStep <= 0) return StatusBadStep;
    if (size.width <= 0 || size.height <= 0) return StatusBadSize;
    // An unknown relation is not an error: nothing to write.
    if (relation < CompareLess || relation > CompareGreater) return StatusOk;
    return Dispatch(kCompareConstGray8)(src, srcStep, value, dst, dstStep, size, relation);
}
