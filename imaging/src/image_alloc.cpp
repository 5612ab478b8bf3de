// Public entries of the image allocators. Their builds are alike, but they
// are routed like every other operation.
#include "src/internal/dispatch.h"

#include "kernels/memory.h"

namespace {
using AllocImage8Fn = uint8_t*(int32_t, int32_t, int32_t*);
using AllocImage16Fn = uint16_t*(int32_t, int32_t, int32_t*);
using FreeImageFn = void(void*);

// With IMAGING_BUILDS and no fifth build, slot 0 and 1 take build_a, 2 and 3 take build_b, 4 takes
// build_c and 5 takes build_d. All four tables are filled at compile time.
constexpr auto kAllocImageRgb8 = MakeDispatchTable<AllocImage8Fn>(IMAGING_BUILDS(AllocImageRgb8));
constexpr auto kAllocImageGray8 = MakeDispatchTable<AllocImage8Fn>(IMAGING_BUILDS(AllocImageGray8));
constexpr auto kAllocImageGray16 = MakeDispatchTable<AllocImage16Fn>(IMAGING_BUILDS(AllocImageGray16));
constexpr auto kFreeImage = MakeDispatchTable<FreeImageFn>(IMAGING_BUILDS(FreeImage));
}  // namespace

// There are no argument checks here. Width, height and the step pointer go unchanged to the
// selected build's allocator, and its result is returned as is.
extern "C" uint8_t* AllocImageRgb8(int32_t width, int32_t height, int32_t* step) {
    return Dispatch(kAllocImageRgb8)(width, height, step);
}

extern "C" uint8_t* AllocImageGray8(int32_t width, int32_t height, int32_t* step) {
    return Dispatch(kAllocImageGray8)(width, height, step);
}

extern "C" uint16_t* AllocImageGray16(int32_t width, int32_t height, int32_t* step) {
    return Dispatch(kAllocImageGray16)(width, height, step);
}

// The build is picked from ProcessorCode at the time of the call. If the selection changes between
// allocation and release, the block goes to another build's FreeImage.
extern "C" void FreeImage(void* image) { Dispatch(kFreeImage)(image); }
