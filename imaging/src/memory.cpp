// Aligned blocks from the runtime heap.
//
//   raw                      p (32-byte boundary, at least raw + 8)
//   |  ...  | raw address (8) | n bytes of the caller ... | slack |
//   <-------------------- n + 40 bytes ------------------------->
#include <imaging/imaging.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" const MemoryHooks LibMemoryHooks = {
    .allocate = [](size_t bytes) { return std::malloc(bytes); },
    .allocateZeroed = [](size_t count, size_t bytes) { return std::calloc(count, bytes); },
    .reallocate = [](void* block, size_t bytes) { return std::realloc(block, bytes); },
    .free = [](void* block) { std::free(block); },
    .initialised = 1,
};

namespace {
constexpr uintptr_t kAlignment = 32;
constexpr size_t kOverhead = 40;  // the stored address and the worst-case shift
}  // namespace

extern "C" void* AlignedAlloc(int32_t n) {
    if (n <= 0) return nullptr;
    // 64-bit arithmetic: n + 40 cannot wrap.
    auto* raw = static_cast<unsigned char*>(LibMemoryHooks.allocate(static_cast<size_t>(n) + kOverhead));
    if (raw == nullptr) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
    unsigned char* aligned = raw + ((base + kAlignment - 1) & ~(kAlignment - 1)) - reinterpret_cast<uintptr_t>(raw);
    std::memcpy(aligned - sizeof(void*), &raw, sizeof(void*));
    return aligned;
}

extern "C" void AlignedFree(void* p) {
    if (p == nullptr) return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<unsigned char*>(p) - sizeof(void*), sizeof(void*));
    LibMemoryHooks.free(raw);
}
