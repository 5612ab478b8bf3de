// Image buffers and temporary integer buffers, one copy per build.
#include "src/internal/build.h"

#include "kernels/memory.h"

namespace IMAGING_BUILD {
namespace {

// Rows start 32 bytes apart at least so SIMD code may use aligned loads at
// every row start. A size beyond a signed 32-bit count is refused rather
// than wrapped into a smaller block that the caller would overrun.
uint8_t* AllocImage(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t* step) {
    if (step == nullptr) return nullptr;
    if (width <= 0 || height <= 0) {
        *step = 0;
        return nullptr;
    }
    const int64_t rowBytes = (int64_t{width} * bytesPerPixel + 31) & ~int64_t{31};
    if (rowBytes > INT32_MAX) {
        *step = 0;  // no step describes such a row
        return nullptr;
    }
    *step = static_cast<int32_t>(rowBytes);
    const int64_t total = rowBytes * height;
    if (total > INT32_MAX) return nullptr;
    return static_cast<uint8_t*>(AlignedAlloc(static_cast<int32_t>(total)));
}

}  // namespace

uint8_t* AllocImageRgb8(int32_t width, int32_t height, int32_t* step) {
    return AllocImage(width, height, 3, step);
}

uint8_t* AllocImageGray8(int32_t width, int32_t height, int32_t* step) {
    return AllocImage(width, height, 1, step);
}

uint16_t* AllocImageGray16(int32_t width, int32_t height, int32_t* step) {
    return reinterpret_cast<uint16_t*>(AllocImage(width, height, 2, step));
}

void FreeImage(void* image) { AlignedFree(image); }

int32_t* AllocIntBuffer(int32_t n) {
    if (n <= 0 || n > INT32_MAX / 4) return nullptr;
    return static_cast<int32_t*>(AlignedAlloc(4 * n));
}

void FreeIntBuffer(void* p) { AlignedFree(p); }

}  // namespace IMAGING_BUILD
