/*
 * Checks the raw bytes that DeviceDescriptor and ConfigurationDescriptor build, reading each field
 * at its offset in the standard USB descriptor layout. The device test looks up camera entries by
 * name. The configuration test walks each shape, from the bare one with only the video endpoint to
 * the malformed one.
 */
#include <sim/descriptors.h>

#include <gtest/gtest.h>

namespace sim {
namespace {

// USB descriptor fields are little-endian, so the low byte comes first: bytes 0x20 0x80 read as
// 0x8020.
USHORT Word(const UCHAR* p) { return static_cast<USHORT>(p[0] | (p[1] << 8)); }

TEST(Descriptors, DeviceDescriptorCarriesTheIdentity) {
    const auto d = DeviceDescriptor(*FindCamera("13300085"));
    EXPECT_EQ(d[0], 18);
    EXPECT_EQ(d[1], 1);
    EXPECT_EQ(Word(&d[8]), 0x8020);
    EXPECT_EQ(Word(&d[10]), 0xEF10);
    EXPECT_EQ(Word(&d[12]), 0x8500);
    EXPECT_EQ(d[17], 1);
    EXPECT_EQ(Word(&DeviceDescriptor(*FindCamera("13201000"))[10]), 0xEF11);
}

TEST(Descriptors, ConfigurationHoldsOneInterfaceWithTheVideoEndpointFirst) {
    struct Case {
        ConfigurationShape shape;
        UCHAR interfaces;
        std::vector<UCHAR> endpoints;
    };
    const Case cases[] = {
        {{}, 1, {0x82}},
        {{.interrupt = true}, 1, {0x82, 0x83}},
        {{.bulkOut = true, .interrupt = true}, 1, {0x82, 0x01, 0x83}},
        {{.malformed = true}, 2, {0x82}},
    };
    for (const Case& c : cases) {
        const auto cfg = ConfigurationDescriptor(c.shape);
        // A 9-byte configuration header, a 9-byte interface, then 7 bytes per endpoint: three
        // endpoints make 18 + 21 = 39 bytes. The malformed shape still holds one interface but
        // says 2 in byte 4.
        ASSERT_EQ(cfg.size(), 18 + 7 * c.endpoints.size());
        EXPECT_EQ(cfg[0], 9);
        EXPECT_EQ(cfg[1], 2);
        EXPECT_EQ(Word(&cfg[2]), cfg.size());
        EXPECT_EQ(cfg[4], c.interfaces);
        EXPECT_EQ(cfg[9 + 1], 4);   // interface descriptor
        EXPECT_EQ(cfg[9 + 2], 0);   // number 0
        EXPECT_EQ(cfg[9 + 3], 0);   // alternate setting 0
        EXPECT_EQ(cfg[9 + 4], c.endpoints.size());
        for (size_t i = 0; i < c.endpoints.size(); ++i) {
            const UCHAR* e = &cfg[18 + 7 * i];
            EXPECT_EQ(e[0], 7);
            EXPECT_EQ(e[1], 5);
            EXPECT_EQ(e[2], c.endpoints[i]);
            // bmAttributes is 3 for the interrupt endpoint 0x83 and 2 for every bulk one.
            EXPECT_EQ(e[3], c.endpoints[i] == 0x83 ? 3 : 2);
            if (e[2] == 0x82) {
                EXPECT_EQ(Word(&e[4]), 512);
            }
        }
    }
}

}  // namespace
}  // namespace sim
