// Public entries of the in-place mirrors.
#include "src/internal/dispatch.h"

#include "kernels/mirror.h"

namespace {

using MirrorFn = LibStatus(uint8_t*, int32_t, ImageSize, MirrorAxis);

// Slot 3 takes the low-power build. (Set here rather than through the build
// set's null test, which sanitizer builds cannot evaluate at compile time.)
constexpr DispatchTable<MirrorFn> MakeMirrorGray8Table() {
    DispatchTable<MirrorFn> table = MakeDispatchTable<MirrorFn>(IMAGING_BUILDS(MirrorGray8));
    table.slot[ProcessorSsse3Movbe] = &build_e::MirrorGray8;
    return table;
}
constexpr auto kMirrorGray8 = MakeMirrorGray8Table();
constexpr auto kMirrorRgb8 = MakeDispatchTable<MirrorFn>(IMAGING_BUILDS(MirrorRgb8));

// Pointer, then size, then the axis's own minimum extent, then the axis.
LibStatus CheckMirror(const uint8_t* srcDst, ImageSize size, MirrorAxis axis) {
    if (srcDst == nullptr) return StatusNullPointer;
    if (size.width <= 0 || size.height <= 0) return StatusBadSize;
    switch (axis) {
    case MirrorTopBottom:
        return size.height < 2 ? StatusBadSize : StatusOk;
    case MirrorLeftRight:
        return size.width < 2 ? StatusBadSize : StatusOk;
    case MirrorBoth:
        return size.height < 2 || size.width < 2 ? StatusBadSize : StatusOk;
    default:
        return StatusBadAxis;
    }
}

}  // namespace

extern "C" LibStatus MirrorGray8(uint8_t* srcDst, int32_t step, ImageSize size, MirrorAxis axis) {
    const LibStatus status = CheckMirror(srcDst, size, axis);
    if (status != StatusOk) return status;
    return Dispatch(kMirrorGray8)(srcDst, step, size, axis);
}

extern "C" LibStatus MirrorRgb8(uint8_t* srcDst, int32_t step, ImageSize size, MirrorAxis axis) {
    const LibStatus status = CheckMirror(srcDst, size, axis);
    if (status != StatusOk) return status;
    return Dispatch(kMirrorRgb8)(srcDst, step, size, axis);
}
