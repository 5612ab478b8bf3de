// mirror_walk.h - the row walk of the in-place mirrors, shared by the
// ordinary builds (mirror.cpp) and the low-power build
// (lowpower/mirror_gray8.cpp): which rows pair up for each axis, the row
// operations being the including build's own. Include it after
// src/internal/build.h: it lives in that build's namespace, file-local, so
// no build's copy can stand in for another's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace IMAGING_BUILD {
namespace {

// Axis 1 reverses every row; axis 0 swaps row y with row height - 1 - y;
// axis 2 does both at once (row y receives that row reversed), and reverses
// the middle row of an odd height. A zero step pairs a row with itself: a
// swap leaves it, a cross-reversal becomes its reversal.
template <typename ReverseRow, typename SwapRows, typename CrossReverseRows>
void WalkMirrorRows(std::uint8_t* image, std::int32_t step, std::int32_t height, std::int32_t axis,
                    ReverseRow reverse, SwapRows swap, CrossReverseRows crossReverse) {
    auto rowAt = [&](std::int32_t y) { return image + static_cast<std::ptrdiff_t>(y) * step; };
    if (axis == 1) {
        for (std::int32_t y = 0; y < height; ++y) reverse(rowAt(y));
        return;
    }
    for (std::int32_t y = 0; y < height / 2; ++y) {
        std::uint8_t* a = rowAt(y);
        std::uint8_t* b = rowAt(height - 1 - y);
        if (axis == 0) {
            if (a != b) swap(a, b);
        } else if (a == b) {
            reverse(a);
        } else {
            crossReverse(a, b);
        }
    }
    if (axis == 2 && (height & 1)) reverse(rowAt(height / 2));
}

}  // namespace
}  // namespace IMAGING_BUILD
