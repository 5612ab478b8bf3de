// Public entry of the piecewise-linear lookup table. Each build's general
// builder checks the arguments itself, so the entry only dispatches.
#include "src/internal/dispatch.h"

#include "kernels/lut_linear.h"

namespace {

using LutFn = LibStatus(uint8_t*, int32_t, ImageSize, const int32_t*, const int32_t*, int32_t);
constexpr auto kLutLinear = MakeDispatchTable<LutFn>(IMAGING_BUILDS(LutLinearGray8InPlace));

}  // namespace

extern "C" LibStatus LutLinearGray8InPlace(uint8_t* srcDst, int32_t step, ImageSize size, const int32_t* values,
                                           const int32_t* levels, int32_t levelCount) {
    return Dispatch(kLutLinear)(srcDst, step, size, values, levels, levelCount);
}
