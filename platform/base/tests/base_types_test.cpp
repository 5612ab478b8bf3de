/*
 * Checks that the status macros classify codes by sign, so pending counts as success and a warning
 * does not. Also checks that SvFourCC lays its four characters out in memory order.
 */
#include <platform/base.h>

#include <gtest/gtest.h>

#include <string>

TEST(BaseTypes, StatusClassesFollowTheirSign) {
    EXPECT_TRUE(NT_SUCCESS(STATUS_PENDING));
    EXPECT_TRUE(NT_SUCCESS(STATUS_SUCCESS));
    EXPECT_FALSE(NT_SUCCESS(STATUS_BUFFER_OVERFLOW));  // a warning is not success
    EXPECT_FALSE(NT_SUCCESS(STATUS_DEVICE_NOT_READY));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_POINTER));
}

TEST(BaseTypes, FourCCReadsInMemoryOrder) {
    const ULONG tag = SvFourCC("KCNw");
    const auto* bytes = reinterpret_cast<const char*>(&tag);
    EXPECT_EQ(std::string(bytes, 4), "KCNw");
}
