// Streaming through a filter graph as an application builds it: the capture
// pin connected to the sample grabber, raw frames of width x height + 512
// bytes with the property block first, run/stop cycles, a camera pulled out
// while it runs, and every catalogue camera streamed and controlled.
#include "capture_app.h"
#include "proxy_machine.h"

#include <sim/catalogue.h>

namespace svproxy {
namespace {

using GraphStreaming = ProxyMachine;

struct StreamCase {
    const char* camera;
    LONG width, height;
};

TEST_F(GraphStreaming, RawFramesReachTheSampleGrabberWithThePropertyBlockFirst) {
    for (const StreamCase& c : {StreamCase{"13200080", 640, 480}, StreamCase{"30200180", 2048, 1536}}) {
        SCOPED_TRACE(c.camera);
        Plug(c.camera);
        Held<IBaseFilter> filter;
        ASSERT_EQ(FindCaptureFilter(0, &filter, nullptr), S_OK);
        CaptureStats stats = {};
        ASSERT_EQ(CaptureFrames(filter, c.width, c.height, 5, 10000, &stats), S_OK);
        EXPECT_GE(stats.frames, 5);
        EXPECT_EQ(stats.wrongLength, 0);
        EXPECT_EQ(stats.timeBackwards, 0);
        EXPECT_EQ(stats.firstWord, 0);
        EXPECT_EQ(stats.brightness, 0x00020000);  // Brightness {0, manual}
        EXPECT_EQ(stats.errorEvents, 0);
        filter.Reset();
        cameras_.clear();
    }
}

TEST_F(GraphStreaming, RunStopCyclesGiveEveryBufferBack) {
    Plug("13200080");
    Held<IBaseFilter> filter;
    ASSERT_EQ(FindCaptureFilter(0, &filter, nullptr), S_OK);
    for (int cycle = 0; cycle < 6; ++cycle) {
        CaptureStats stats = {};
        ASSERT_EQ(CaptureFrames(filter, 640, 480, cycle % 2 ? 1 : 0, 10000, &stats), S_OK) << cycle;
        EXPECT_EQ(stats.wrongLength, 0);
    }
}

TEST_F(GraphStreaming, EveryCatalogueCameraStreamsAndIsControlled) {
    for (const sim::CameraEntry& entry : sim::Catalogue()) {
        if (entry.modelCode == 0) continue;  // cameras the driver refuses
        SCOPED_TRACE(std::string(entry.name));
        Plug(std::string(entry.name).c_str());
        Held<IBaseFilter> filter;
        ASSERT_EQ(FindCaptureFilter(0, &filter, nullptr), S_OK);
        EXPECT_EQ(ExerciseControls(filter), S_OK);
        CaptureStats stats = {};
        ASSERT_EQ(CaptureFrames(filter, 0, 0, 2, 10000, &stats), S_OK);
        EXPECT_EQ(stats.wrongLength, 0);
        EXPECT_EQ(stats.brightness, 0x0002FF9D);  // set to -99, manual, before the run
        filter.Reset();
        cameras_.clear();
    }
}

void PullOut(void* camera) { static_cast<PluggedCamera*>(camera)->Unplug(); }

TEST_F(GraphStreaming, ACameraPulledOutWhileRunningStillStopsAndReleasesCleanly) {
    PluggedCamera& camera = Plug("13200080");
    Held<IBaseFilter> filter;
    ASSERT_EQ(FindCaptureFilter(0, &filter, nullptr), S_OK);
    CaptureStats stats = {};
    EXPECT_EQ(CaptureFramesThen(filter, 640, 480, 2, 10000, PullOut, &camera, &stats), S_OK);
    EXPECT_GE(stats.frames, 2);
    EXPECT_EQ(stats.wrongLength, 0);
    EXPECT_EQ(stats.errorEvents, 2);  // EC_DEVICE_LOST, then EC_ERRORABORT
}

}  // namespace
}  // namespace svproxy
