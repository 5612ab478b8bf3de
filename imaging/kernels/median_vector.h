// median_vector.h - byte min/max networks and exact partial loads and stores
// shared by the median kernels. Included inside no namespace: everything here
// has internal linkage and is compiled into each build's own objects.
#pragma once

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

#include <stddef.h>
#include <stdint.h>

namespace {
namespace median_vector {

using V = __m128i;

inline __attribute__((always_inline)) V Min(V a, V b) { return _mm_min_epu8(a, b); }
inline __attribute__((always_inline)) V Max(V a, V b) { return _mm_max_epu8(a, b); }
inline __attribute__((always_inline)) void Ce(V& a, V& b) {
    const V lo = Min(a, b);
    b = Max(a, b);
    a = lo;
}
inline __attribute__((always_inline)) V Med3(V a, V b, V c) { return Min(Max(Min(a, b), c), Max(a, b)); }
// Exact for any assignment of the five samples to the roles.
inline __attribute__((always_inline)) V Med5(V a, V b, V c, V d, V e) {
    return Med3(e, Max(Min(a, b), Min(c, d)), Min(Max(a, b), Max(c, d)));
}

inline uint8_t MinB(uint8_t a, uint8_t b) { return a < b ? a : b; }
inline uint8_t MaxB(uint8_t a, uint8_t b) { return a < b ? b : a; }
inline uint8_t Med3B(uint8_t a, uint8_t b, uint8_t c) { return MaxB(MinB(a, b), MinB(MaxB(a, b), c)); }
inline uint8_t Med5B(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e) {
    return Med3B(e, MaxB(MinB(a, b), MinB(c, d)), MinB(MaxB(a, b), MaxB(c, d)));
}

inline __attribute__((always_inline)) V Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const V*>(p));
}

// Lanes 0..n-1 from p[0..n-1] (n 0..16), the others zero; reads exactly
// those bytes, in pieces of 8, 4, 2 and 1.
inline V LoadPart(const uint8_t* p, ptrdiff_t n) {
    if (n >= 16) return Load(p);
    alignas(16) uint8_t bytes[16] = {};
    ptrdiff_t i = 0;
    if (n & 8) { __builtin_memcpy(bytes + i, p + i, 8); i += 8; }
    if (n & 4) { __builtin_memcpy(bytes + i, p + i, 4); i += 4; }
    if (n & 2) { __builtin_memcpy(bytes + i, p + i, 2); i += 2; }
    if (n & 1) bytes[i] = p[i];
    return _mm_load_si128(reinterpret_cast<const V*>(bytes));
}

// Lanes 0..n-1 to p[0..n-1] (n 0..16), nothing else written.
inline void StorePart(uint8_t* p, V v, ptrdiff_t n) {
    if (n >= 16) {
        _mm_storeu_si128(reinterpret_cast<V*>(p), v);
        return;
    }
    alignas(16) uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<V*>(bytes), v);
    ptrdiff_t i = 0;
    if (n & 8) { __builtin_memcpy(p + i, bytes + i, 8); i += 8; }
    if (n & 4) { __builtin_memcpy(p + i, bytes + i, 4); i += 4; }
    if (n & 2) { __builtin_memcpy(p + i, bytes + i, 2); i += 2; }
    if (n & 1) p[i] = bytes[i];
}

inline __attribute__((always_inline)) void StoreAligned(uint8_t* p, V v) {
    _mm_store_si128(reinterpret_cast<V*>(p), v);
}

// Lanes S.. of lo followed by lanes 0..S-1 of hi: the 16 bytes that start S
// bytes into lo when hi follows lo in memory.
template <int S>
inline __attribute__((always_inline)) V Align(V hi, V lo) {
    if constexpr (S == 0) {
        return lo;
    } else {
#if defined(__SSSE3__)
        return _mm_alignr_epi8(hi, lo, S);
#else
        return _mm_or_si128(_mm_srli_si128(lo, S), _mm_slli_si128(hi, 16 - S));
#endif
    }
}

}  // namespace median_vector
}  // namespace
