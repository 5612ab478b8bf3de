// Frame-timing scripts (device script 5): size classes, bands and the timing
// count of each model's definition, against a reference written out here from
// the camera protocol, and a few cases worked by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "scripts/device_scripts.h"
#include "scripts/model_definitions.h"
#include "recording_camera.h"

namespace {

std::string hex2(ULONG v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

ULONG key(ULONG w, ULONG h) { return w << 16 | h; }

using camera_protocol::TimingBand;
using camera_protocol::TimingClass;
using camera_protocol::TimingFamily;

// What a band must send for iv, worked out here from the camera protocol; the
// bands themselves come from the model's definition, which the scripts are
// assembled from.
std::string expectedTraffic(const TimingFamily& f, const TimingBand& b, LONG iv, UCHAR reg2A) {
    std::string t = "S11=" + hex2(b.Clock) + " ";
    if (b.Count == camera_protocol::CountOff) return t + "S?2A S2A=" + hex2(reg2A & 0x7F);
    const ULONG e = b.Count == camera_protocol::CountFixed
                        ? b.Constant
                        : (ULONG)((unsigned long long)(ULONG)(iv - (LONG)b.Offset) * b.Multiplier / b.Divisor);
    const ULONG high = f.Layout == camera_protocol::CountBits4to7
                           ? (reg2A & 0x0F) | (((e >> 8) & 0x0F) << 4)
                           : (reg2A & 0x9F) | 0x80 | (((e >> 8) & 0x03) << 5);
    return t + "S2B=" + hex2(e) + " S?2A S2A=" + hex2(high);
}

// The sizes a class times: those it lists, or for the class of every other
// size, the family's window sizes that no class lists and one size no window
// has.
std::vector<ULONG> sizesOf(const TimingFamily& f, const TimingClass& c,
                           std::span<const camera_protocol::WindowCase> windows) {
    if (c.SizeCount != 0) return {c.Sizes, c.Sizes + c.SizeCount};
    std::vector<ULONG> sizes = {key(320, 240)};
    for (const camera_protocol::WindowCase& w : windows) {
        bool listed = false;
        for (ULONG k = 0; k < f.ClassCount; ++k)
            for (ULONG s = 0; s < f.Classes[k].SizeCount; ++s) listed |= f.Classes[k].Sizes[s] == w.Size;
        if (!listed) sizes.push_back(w.Size);
    }
    return sizes;
}

void checkModel(const ModelDeviceScripts& m) {
    SCOPED_TRACE(testing::Message() << std::hex << m.TableCode);
    const camera_protocol::ModelDefinition& d = camera_protocol::definitionOf(m.TableCode);
    const TimingFamily& f = *d.Timing;
    const DeviceScript& timing = m.Scripts[FrameTimingScriptSlot];
    for (ULONG k = 0; k < f.ClassCount; ++k) {
        const TimingClass& c = f.Classes[k];
        for (ULONG size : sizesOf(f, c, d.Windows)) {
            for (int b = 0; b < 5; ++b) {
                // Each bound, the value after it and one well inside the band.
                std::vector<LONG> ivs;
                if (b < 4) ivs = {c.Bands[b].UpperBound, c.Bands[b].UpperBound - 1};
                if (b > 0) ivs.push_back(c.Bands[b - 1].UpperBound + 1);
                if (b == 4) ivs.push_back(c.Bands[3].UpperBound * 3);
                if (b == 0) ivs.push_back(1);
                for (LONG iv : ivs) {
                    RecordingCamera cam;
                    cam.sensor[0x2A] = 0xFF;
                    ASSERT_EQ(cam.run(timing, {iv, (LONG)size}), STATUS_SUCCESS);
                    EXPECT_EQ(cam.trace(), expectedTraffic(f, c.Bands[b], iv, 0xFF))
                        << std::hex << "size " << size << std::dec << " iv " << iv;
                    cam.clearLog();
                    cam.sensor[0x2A] = 0x00;
                    ASSERT_EQ(cam.run(timing, {iv, (LONG)size}), STATUS_SUCCESS);
                    EXPECT_EQ(cam.trace(), expectedTraffic(f, c.Bands[b], iv, 0x00));
                }
            }
        }
    }
}

TEST(FrameTiming, BandsAndCountsOfEveryFamily) {
    for (const ModelDeviceScripts& m : ModelDeviceScriptTable) checkModel(m);
}

// Worked by hand from the protocol, so that a wrong band in the definition
// shows too.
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
