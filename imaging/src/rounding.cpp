// SSE rounding control, bracketing work that must round to nearest.
#include <imaging/imaging.h>

#include <xmmintrin.h>

extern "C" uint32_t SetSseRounding(uint32_t modeBits) {
    const uint32_t previous = _mm_getcsr();
    if ((previous & SseRoundingMask) != (modeBits & SseRoundingMask)) {
        _mm_setcsr((previous & ~SseRoundingMask) | (modeBits & SseRoundingMask));
    }
    return previous;
}

extern "C" void RestoreMxcsr(uint32_t value) { _mm_setcsr(value); }
