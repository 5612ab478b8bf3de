// SSE rounding control.
#include <imaging/imaging.h>

#include <gtest/gtest.h>

#include <cmath>
#include <xmmintrin.h>

namespace {

double RoundCurrent(double v) {
    volatile double x = v;
    return std::nearbyint(x);
}

TEST(SseRounding, SetReturnsThePreviousRegisterAndRestoreBringsItBack) {
    const uint32_t original = _mm_getcsr();
    ASSERT_EQ(original & SseRoundingMask, 0u) << "tests start rounding to nearest";

    const uint32_t previous = SetSseRounding(0x4000);  // up
    EXPECT_EQ(previous, original);
    EXPECT_EQ(_mm_getcsr(), (original & ~SseRoundingMask) | 0x4000u);
    EXPECT_EQ(RoundCurrent(2.25), 3.0);

    // The same field again: the register is left as it is.
    EXPECT_EQ(SetSseRounding(0x4000), (original & ~SseRoundingMask) | 0x4000u);

    const uint32_t up = SetSseRounding(0);  // to nearest, ties to even
    EXPECT_EQ(RoundCurrent(2.5), 2.0);
    EXPECT_EQ(RoundCurrent(3.5), 4.0);
    RestoreMxcsr(up);
    EXPECT_EQ(RoundCurrent(2.25), 3.0);

    RestoreMxcsr(previous);
    EXPECT_EQ(_mm_getcsr(), original);
}

TEST(SseRounding, ChangesOnlyTheRoundingField) {
    const uint32_t original = _mm_getcsr();
    for (uint32_t mode : {0x0000u, 0x2000u, 0x4000u, 0x6000u}) {
        (void)SetSseRounding(mode | 0x1F80u);  // bits outside the field are not taken
        EXPECT_EQ(_mm_getcsr(), (original & ~SseRoundingMask) | mode);
    }
    RestoreMxcsr(original);
    EXPECT_EQ(_mm_getcsr(), original);
}

}  // namespace
