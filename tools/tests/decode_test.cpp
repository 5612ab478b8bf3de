// The main road end to end: the simulated camera, the driver, the proxy's
// capture filter and a graph that inserts the decoder by its registration.
// Every decoded frame is compared with the picture steps' references applied
// to the very mosaic and property block the camera sent (taken by the raw
// grabber ahead of the decoder): every output layout from a colour and a
// monochrome camera, a brightness change between two frames, and mirror and
// flip set through IAMVideoControl's mode.
#include "tool_machine.h"

#include <capture_app.h>
#include <capture_graph.h>
#include <rig/plugged_camera.h>
#include <sim/catalogue.h>

#include "pipeline_reference.h"

#include <thread>

namespace tools_test {
namespace {

using capture::CaptureGraph;
using capture::GrabbedFrame;
using capture::Layout;
using decoder_test::Controls;
using decoder_test::Image;
using decoder_test::RawFrame;

class Decoding : public ToolMachine {
protected:
    void SetUp() override {
        ToolMachine::SetUp();
        Installed();
    }
    void TearDown() override {
        filter_.Reset();
        camera_.reset();
        ToolMachine::TearDown();
    }

    void Plug(const char* name) {
        rig::PlugOptions options;
        options.driverModule = SORVINECAM_MODULE;
        ASSERT_EQ(rig::PluggedCamera::Plug(*sim::FindCamera(name), options, &camera_), STATUS_SUCCESS) << name;
        ASSERT_EQ(FindCaptureFilter(0, &filter_, nullptr), S_OK);
    }

    std::unique_ptr<CaptureGraph> Graph(Layout layout, ULONG frames) {
        capture::GraphRequest request;
        request.width = 640;
        request.height = 480;
        request.layout = layout;
        request.maxFrames = frames;
        std::unique_ptr<CaptureGraph> graph;
        EXPECT_EQ(CaptureGraph::Build(filter_, request, &graph), S_OK);
        if (graph) {
            EXPECT_TRUE(graph->DecoderInserted());
        }
        return graph;
    }

    std::unique_ptr<rig::PluggedCamera> camera_;
    capture::ComRef<IBaseFilter> filter_;
};

const PropertyBlock& BlockOf(const GrabbedFrame& frame) {
    return *reinterpret_cast<const PropertyBlock*>(frame.raw.data());
}

// The controls a frame's block asks the pipelines for (manual entries only).
Controls ControlsOf(const GrabbedFrame& frame) {
    const PropertyBlock& block = BlockOf(frame);
    Controls c;
    int* fields[7] = {&c.brightness, &c.contrast, &c.hue, &c.saturation, &c.sharpness, &c.gamma, &c.colorEnable};
    for (int id = 0; id < 7; ++id)
        if (block.VideoProcAmp[id].Flags & PROPERTY_FLAG_MANUAL) *fields[id] = block.VideoProcAmp[id].Value;
    c.mode = block.VideoControlMode;
    return c;
}

// The picture the decoder should give for the frame, top-down: three
// channels in the decoder's memory order, or one for a grey layout.
Image Reference(const GrabbedFrame& frame, LONG width, LONG height, bool monochrome, Layout layout) {
    Image samples(width, height, 1);
    std::memcpy(samples.px.data(), frame.raw.data() + PROPERTY_BLOCK_SIZE, samples.px.size());
    const RawFrame raw(samples, width);
    const Controls controls = ControlsOf(frame);
    return monochrome ? decoder_test::MonoReference(raw, controls)
                      : decoder_test::ColourReference(raw, controls, layout == Layout::Rgb8);
}

// Compares the decoded DIB with the reference; the count of differing bytes.
size_t Differences(const CaptureGraph& graph, const GrabbedFrame& frame, const Image& reference) {
    const VIDEOINFOHEADER& format = *reinterpret_cast<const VIDEOINFOHEADER*>(graph.PictureFormat().data());
    const LONG width = format.bmiHeader.biWidth, height = std::labs(format.bmiHeader.biHeight);
    const int bytesPerPixel = format.bmiHeader.biBitCount / 8;
    const size_t stride = (size_t(width) * format.bmiHeader.biBitCount + 31) / 32 * 4;
    if (frame.picture.size() < stride * height || reference.width != width || reference.height != height)
        return SIZE_MAX;
    size_t differ = 0;
    for (LONG y = 0; y < height; ++y) {
        // A bottom-up DIB holds the picture's last row first.
        const BYTE* row = frame.picture.data() + stride * size_t(format.bmiHeader.biHeight > 0 ? height - 1 - y : y);
        for (LONG x = 0; x < width; ++x)
            for (int c = 0; c < std::min(bytesPerPixel, 3); ++c) {
                const uint8_t want = reference.at(x, y, reference.channels == 1 ? 0 : c);
                differ += row[size_t(x) * bytesPerPixel + c] != want;
            }
    }
    return differ;
}

double MeanOfPicture(const GrabbedFrame& frame) {
    double sum = 0;
    for (BYTE v : frame.picture) sum += v;
    return frame.picture.empty() ? 0 : sum / frame.picture.size();
}

TEST_F(Decoding, EveryLayoutOfAColourAndAMonochromeCameraMatchesTheReferenceOfTheMosaicSent) {
    for (const auto& [name, monochrome] : {std::pair{"13200080", false}, std::pair{"13201000", true}}) {
        Plug(name);
        for (Layout layout : {Layout::Argb32, Layout::Rgb32, Layout::Rgb24, Layout::Rgb8}) {
            SCOPED_TRACE(std::string(name) + " layout " + std::to_string(int(layout)));
            std::unique_ptr<CaptureGraph> graph = Graph(layout, 2);
            ASSERT_TRUE(graph);
            ASSERT_EQ(graph->Run(), S_OK);
            for (int i = 0; i < 2; ++i) {
                GrabbedFrame frame;
                ASSERT_EQ(graph->NextFrame(10000, &frame), S_OK);
                ASSERT_EQ(frame.raw.size(), 640u * 480u + 512u);
                ASSERT_FALSE(frame.picture.empty()) << "dropped";
                EXPECT_EQ(Differences(*graph, frame, Reference(frame, 640, 480, monochrome, layout)), 0u);
            }
            EXPECT_EQ(graph->Stop(), S_OK);
        }
        filter_.Reset();
        camera_.reset();
    }
}

// Frames that reached the application before the change keep the old
// brightness in their pixels; a later frame has the new one, and from then
// on every frame does. Each frame matches the reference of what the camera
// sent with it, so the camera's own register change and the block's value
// both show where they reach the picture.
TEST_F(Decoding, ABrightnessSetBetweenTwoFramesShowsInTheFollowingFramesAndNotBefore) {
    Plug("13200080");
    std::unique_ptr<CaptureGraph> graph = Graph(Layout::Rgb24, 14);
    ASSERT_TRUE(graph);
    ASSERT_EQ(graph->Run(), S_OK);
    capture::ComRef<IAMVideoProcAmp> procAmp;
    ASSERT_EQ(filter_->QueryInterface(IID_IAMVideoProcAmp, (void**)&procAmp), S_OK);

    std::vector<GrabbedFrame> frames(2);
    for (GrabbedFrame& frame : frames) ASSERT_EQ(graph->NextFrame(10000, &frame), S_OK);
    const ULONG before = graph->FramesArrived();
    ASSERT_EQ(procAmp->Set(VideoProcAmp_Brightness, 50, VideoProcAmp_Flags_Manual), S_OK);
    bool changed = false;
    for (int i = 0; i < 12; ++i) {
        GrabbedFrame frame;
        ASSERT_EQ(graph->NextFrame(10000, &frame), S_OK);
        changed = changed || BlockOf(frame).VideoProcAmp[ProcAmpBrightness].Value == 50;
        frames.push_back(std::move(frame));
    }
    ASSERT_EQ(graph->Stop(), S_OK);
    EXPECT_TRUE(changed);

    bool seenNew = false;
    for (const GrabbedFrame& frame : frames) {
        SCOPED_TRACE("frame " + std::to_string(frame.index));
        const SHORT brightness = BlockOf(frame).VideoProcAmp[ProcAmpBrightness].Value;
        if (frame.index < before) {
            EXPECT_EQ(brightness, 0);
        }
        if (seenNew) {
            EXPECT_EQ(brightness, 50);
        }
        seenNew = seenNew || brightness == 50;
        EXPECT_EQ(Differences(*graph, frame, Reference(frame, 640, 480, false, Layout::Rgb24)), 0u);
        if (brightness == 50) {
            EXPECT_GT(MeanOfPicture(frame), MeanOfPicture(frames.front()) + 30);
        }
    }
}

// An application that takes no frame while the camera runs on finds only a
// few waiting; the others were dropped and counted, however long it waited.
TEST_F(Decoding, AnApplicationThatFallsBehindFindsOnlyAFewFramesWaiting) {
    Plug("13200080");
    std::unique_ptr<CaptureGraph> graph = Graph(Layout::Rgb24, 0);
    ASSERT_TRUE(graph);
    ASSERT_EQ(graph->Run(), S_OK);
    const ULONG enough = CaptureGraph::MaxWaiting + 6;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (graph->FramesArrived() < enough && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(graph->Stop(), S_OK);
    const ULONG arrived = graph->FramesArrived();
    ASSERT_GE(arrived, enough);

    ULONG waiting = 0;
    GrabbedFrame frame;
    ULONG last = 0;
    while (graph->NextFrame(0, &frame) == S_OK) {
        EXPECT_TRUE(waiting == 0 || frame.index > last);
        last = frame.index;
        ++waiting;
    }
    EXPECT_LE(waiting, CaptureGraph::MaxWaiting);
    EXPECT_GE(waiting, 1u);
    // The frame still waiting for its picture when the graph stopped is
    // neither waiting nor dropped.
    EXPECT_GE(graph->FramesDropped() + waiting + 1, arrived);
}

TEST_F(Decoding, MirrorAndFlipSetThroughTheVideoControlModeTurnThePicture) {
    Plug("13200080");
    capture::ComRef<IAMVideoControl> video;
    ASSERT_EQ(filter_->QueryInterface(IID_IAMVideoControl, (void**)&video), S_OK);
    capture::ComRef<IPin> pin;
    *&pin = FirstPin(filter_, PINDIR_OUTPUT);
    ASSERT_NE(pin.Get(), nullptr);
    for (LONG mode : {LONG(VideoControlFlag_FlipHorizontal), LONG(VideoControlFlag_FlipVertical),
                      LONG(VideoControlFlag_FlipHorizontal | VideoControlFlag_FlipVertical)}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        ASSERT_EQ(video->SetMode(pin, mode), S_OK);
        std::unique_ptr<CaptureGraph> graph = Graph(Layout::Rgb24, 1);
        ASSERT_TRUE(graph);
        ASSERT_EQ(graph->Run(), S_OK);
        GrabbedFrame frame;
        ASSERT_EQ(graph->NextFrame(10000, &frame), S_OK);
        EXPECT_EQ(graph->Stop(), S_OK);
        EXPECT_EQ(BlockOf(frame).VideoControlMode, (ULONG)mode);
        const Image reference = Reference(frame, 640, 480, false, Layout::Rgb24);
        EXPECT_EQ(Differences(*graph, frame, reference), 0u);
        // The reference itself is turned: its first pixel is the plain picture's mirrored one.
        Controls plain = ControlsOf(frame);
        plain.mode = 0;
        Image samples(640, 480, 1);
        std::memcpy(samples.px.data(), frame.raw.data() + PROPERTY_BLOCK_SIZE, samples.px.size());
        const Image unturned = decoder_test::ColourReference(RawFrame(samples, 640), plain, false);
        EXPECT_NE(unturned.px, reference.px);
    }
}

}  // namespace
}  // namespace tools_test
