// Frame-timing scripts (device script 5): size classes, bands and the timing
// count, against a reference written out here from the camera protocol.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "scripts/device_scripts.h"
#include "recording_camera.h"

namespace {

std::string hex2(ULONG v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

ULONG key(ULONG w, ULONG h) { return w << 16 | h; }

struct Band {
    LONG bound;     // upper bound of iv; the fifth band has none
    UCHAR clock;
    char kind;      // 'o' count off, 'c' constant e, 's' e = (iv - a) x m / d
    ULONG a = 0, m = 0, d = 0, e = 0;
};

struct SizeClass {
    std::vector<ULONG> sizes;
    Band bands[5];
};

struct Family {
    bool nibbleLayout;  // 0x30...: count bits 8-11 in 0x2A bits 4-7
    std::vector<SizeClass> classes;
};

const Family k13 = {false,
                    {{{key(640, 480)},
                      {{166666, 0x80, 'o'},
                       {333333, 0x80, 's', 166667, 800, 333333},
                       {666666, 0x81, 's', 333333, 800, 666667},
                       {1333333, 0x83, 's', 666667, 800, 1333333},
                       {0, 0x83, 'c', 0, 0, 0, 332}}},
                     {{key(1280, 1024), key(1280, 960), key(1024, 768), key(800, 600), key(320, 240)},
                      {{666666, 0x80, 'o'},
                       {1333333, 0x80, 's', 666667, 1520, 1333333},
                       {2666666, 0x81, 's', 1333333, 1520, 2666667},
                       {5333333, 0x83, 's', 2666667, 1520, 5333333},
                       {0, 0x83, 'c', 0, 0, 0, 665}}}}};

const Family k20 = {false,
                    {{{key(800, 600), key(640, 480)},
                      {{250000, 0x80, 'o'},
                       {500000, 0x80, 's', 250000, 974, 500000},
                       {1000000, 0x81, 's', 500000, 974, 1000000},
                       {2000000, 0x83, 's', 1000000, 974, 2000000},
                       {0, 0x83, 'c', 0, 0, 0, 487}}},
                     {{key(1600, 1200), key(1280, 1024), key(1280, 960), key(1024, 768), key(320, 240)},
                      {{1000000, 0x80, 'o'},
                       {2000000, 0x80, 's', 1000000, 1948, 2000000},
                       {4000000, 0x81, 's', 2000000, 1948, 4000000},
                       {8000000, 0x83, 's', 4000000, 1948, 8000000},
                       {0, 0x83, 'c', 0, 0, 0, 974}}}}};

SizeClass class30(std::vector<ULONG> sizes, LONG b1, LONG b2, LONG b3, LONG b4, ULONG m, ULONG last) {
    return {sizes,
            {{b1, 0x80, 'c', 0, 0, 0, 0},
             {b2, 0x80, 's', (ULONG)b1, m, (ULONG)b1},
             {b3, 0x81, 's', (ULONG)b2, m, (ULONG)b2},
             {b4, 0x83, 's', (ULONG)b3, m, (ULONG)b3},
             {0, 0x83, 'c', 0, 0, 0, last}}};
}

const Family k30 = {
    true,
    {class30({key(2048, 1536), key(1920, 1200), key(1600, 1200), key(1280, 1024), key(1280, 960)}, 1498334,
             2996667, 5993334, 11986667, 2320, 2320),
     class30({key(1024, 768), key(800, 600), key(640, 480)}, 499200, 998400, 1996800, 3993600, 1536, 1536),
     class30({key(1024, 510)}, 332800, 665600, 1331200, 2662400, 1536, 1536),
     class30({key(1024, 190)}, 128000, 256000, 512000, 1024000, 1536, 1536)}};

std::string expectedTraffic(const Family& f, const Band& b, LONG iv, UCHAR reg2A) {
    std::string t = "S11=" + hex2(b.clock) + " ";
    if (b.kind == 'o') return t + "S?2A S2A=" + hex2(reg2A & 0x7F);
    const ULONG e = b.kind == 'c' ? b.e : (ULONG)((unsigned long long)(ULONG)(iv - (LONG)b.a) * b.m / b.d);
    const ULONG high = f.nibbleLayout ? (reg2A & 0x0F) | (((e >> 8) & 0x0F) << 4)
                                      : (reg2A & 0x9F) | 0x80 | (((e >> 8) & 0x03) << 5);
    return t + "S2B=" + hex2(e) + " S?2A S2A=" + hex2(high);
}

void checkFamily(ULONG table, const Family& f) {
    SCOPED_TRACE(testing::Message() << std::hex << table);
    const DeviceScript& timing = deviceScriptsForTable(table)[FrameTimingScriptSlot];
    for (const SizeClass& c : f.classes) {
        for (ULONG size : c.sizes) {
            for (int b = 0; b < 5; ++b) {
                // Each bound, the value after it and one well inside the band.
                std::vector<LONG> ivs;
                if (b < 4) ivs = {c.bands[b].bound, c.bands[b].bound - 1};
                if (b > 0) ivs.push_back(c.bands[b - 1].bound + 1);
                if (b == 4) ivs.push_back(c.bands[3].bound * 3);
                if (b == 0) ivs.push_back(1);
                for (LONG iv : ivs) {
                    RecordingCamera cam;
                    cam.sensor[0x2A] = 0xFF;
                    ASSERT_EQ(cam.run(timing, {iv, (LONG)size}), STATUS_SUCCESS);
                    EXPECT_EQ(cam.trace(), expectedTraffic(f, c.bands[b], iv, 0xFF))
                        << std::hex << "size " << size << std::dec << " iv " << iv;
                    cam.clearLog();
                    cam.sensor[0x2A] = 0x00;
                    ASSERT_EQ(cam.run(timing, {iv, (LONG)size}), STATUS_SUCCESS);
                    EXPECT_EQ(cam.trace(), expectedTraffic(f, c.bands[b], iv, 0x00));
                }
            }
        }
    }
}

TEST(FrameTiming, BandsAndCountsOfEveryFamily) {
    for (const ModelDeviceScripts& m : ModelDeviceScriptTable) {
        const ULONG family = m.TableCode >> 28;
        checkFamily(m.TableCode, family == 1 ? k13 : family == 2 ? k20 : k30);
    }
}

TEST(FrameTiming, WorkedCasesAt1280x1024) {
    RecordingCamera cam;
    const DeviceScript& timing = DeviceScripts13200000[FrameTimingScriptSlot];
    cam.sensor[0x2A] = 0x9F;
    cam.sensor[0x2B] = 0x55;
    ASSERT_EQ(cam.run(timing, {666666, (LONG)key(1280, 1024)}), STATUS_SUCCESS);
    EXPECT_EQ(cam.trace(), "S11=80 S?2A S2A=1F");  // only bit 7 of 0x2A changes
    EXPECT_EQ(cam.sensor[0x2B], 0x55);

    cam.clearLog();
    cam.sensor[0x2A] = 0x00;
    ASSERT_EQ(cam.run(timing, {1000000, (LONG)key(1280, 1024)}), STATUS_SUCCESS);
    EXPECT_EQ(cam.trace(), "S11=80 S2B=7B S?2A S2A=A0");  // e = 379 = 0x17B
    EXPECT_EQ(cam.sensor[0x2A] & 0xE0, 0xA0);             // bits 5-6 = 01, bit 7 set

    cam.clearLog();
    ASSERT_EQ(cam.run(timing, {6000000, (LONG)key(1280, 1024)}), STATUS_SUCCESS);
    EXPECT_EQ(cam.trace(), "S11=83 S2B=99 S?2A S2A=C0");  // e = 665 = 0x299
}

TEST(FrameTiming, The30FamilyIgnoresSizesItDoesNotList) {
    RecordingCamera cam;
    ASSERT_EQ(cam.run(DeviceScripts30200180[FrameTimingScriptSlot], {1000000, (LONG)key(1600, 1024)}),
              STATUS_SUCCESS);
    EXPECT_EQ(cam.trace(), "");
}

}  // namespace
