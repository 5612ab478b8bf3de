// Layouts that callers rely on: the small argument types travel by value in
// one register, the identification record is four 32-bit words.
#include <imaging/imaging.h>

#include <cstddef>

static_assert(sizeof(ImageSize) == 8 && offsetof(ImageSize, width) == 0 && offsetof(ImageSize, height) == 4);
static_assert(sizeof(ImagePoint) == 8 && offsetof(ImagePoint, x) == 0 && offsetof(ImagePoint, y) == 4);
static_assert(sizeof(ImageRegion) == 16 && offsetof(ImageRegion, width) == 8);
static_assert(sizeof(CpuidRecord) == 16 && offsetof(CpuidRecord, edx) == 12);
static_assert(sizeof(CacheDescriptorPair) == 8);
static_assert(offsetof(MemoryHooks, initialised) == 4 * sizeof(void*));
static_assert(sizeof(LibStatus) == 4);
