// The decoder in graphs: registration by its own entry points, intelligent
// connect between a camera source and the sample grabber, every output
// layout decoded frame by frame with the controls of each frame's block.

#include "graph_fixture.h"

#include <string.h>

#include <string>

#include "SorvineDecGuids.h"
#include "bayer_source.h"
#include "pipeline_reference.h"

using namespace decoder_test;

namespace {

const LONG kWidth = 48;
const LONG kHeight = 32;

class DecoderGraph : public DecoderMachine {
protected:
    // The graph is created after the decoder is registered, and control and events are queried
    // from it.
    void SetUp() override {
        DecoderMachine::SetUp();
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void**)&m_graph),
                  S_OK);
        ASSERT_EQ(m_graph->QueryInterface(IID_IMediaControl, (void**)&m_control), S_OK);
        ASSERT_EQ(m_graph->QueryInterface(IID_IMediaEvent, (void**)&m_events), S_OK);
    }
    // Stops the graph and drops every graph interface before the source's own reference.
    // DecoderMachine::TearDown then checks that no object is left.
    void TearDown() override {
        if (m_control.p != nullptr) m_control->Stop();
        m_grabber.Reset();
        m_grabberFilter.Reset();
        m_events.Reset();
        m_control.Reset();
        m_graph.Reset();
        if (m_source != nullptr) m_source->NonDelegatingRelease();
        DecoderMachine::TearDown();
    }

    // A camera source playing these frames, added to the graph.
    void AddSource(const GUID& subtype, LONG height, std::vector<CameraFrame> frames) {
        HRESULT hr = S_OK;
        // The outer unknown is null. The added reference belongs to the test and is released in
        // TearDown, while the graph takes its own in AddFilter.
        m_source = new CBayerSource(NULL, &hr);
        ASSERT_EQ(hr, S_OK);
        m_source->NonDelegatingAddRef();
        m_source->Configure(subtype, kWidth, height, std::move(frames));
        ASSERT_EQ(m_graph->AddFilter(m_source, TEXT("Camera")), S_OK);
    }

    // The sample grabber, taking only this output subtype.
    void AddGrabber(const GUID& subtype) {
        ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   (void**)&m_grabberFilter),
                  S_OK);
        ASSERT_EQ(m_grabberFilter->QueryInterface(IID_ISampleGrabber, (void**)&m_grabber), S_OK);
        AM_MEDIA_TYPE mt;
        memset(&mt, 0, sizeof(mt));
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = subtype;
        mt.formattype = FORMAT_VideoInfo;
        // Only the major type, subtype and format type are set, so the grabber accepts just this
        // subtype and intelligent connect must insert a converting filter.
        ASSERT_EQ(m_grabber->SetMediaType(&mt), S_OK);
        // Callback mode 1 calls BufferCB, which is where FrameCollector copies frames.
        ASSERT_EQ(m_grabber->SetCallback(&m_collector, 1), S_OK);
        ASSERT_EQ(m_graph->AddFilter(m_grabberFilter, TEXT("Grabber")), S_OK);
    }

    // Intelligent connect from the camera to the grabber.
    HRESULT Connect() {
        Held<IPin> grabberIn(FindPin(m_grabberFilter, PINDIR_INPUT));
        return m_graph->Connect(m_source->OutputPin(), grabberIn);
    }

    // The class of the filter between the camera and the grabber.
    CLSID InsertedClass() {
        // Stays GUID_NULL when the source's pin is not connected.
        CLSID clsid = GUID_NULL;
        Held<IPin> peer;
        if (FAILED(m_source->OutputPin()->ConnectedTo(&peer))) return clsid;
        PIN_INFO info;
        EXPECT_EQ(peer->QueryPinInfo(&info), S_OK);
        info.pFilter->GetClassID(&clsid);
        // QueryPinInfo referenced pFilter, so it is released here.
        info.pFilter->Release();
        return clsid;
    }

    // Runs until end of stream.
    void RunToCompletion() {
        // Run may answer S_FALSE while the graph is still changing state, so any success is taken.
        // Completion is then awaited for up to 10000 ms.
        ASSERT_EQ(SUCCEEDED(m_control->Run()), true);
        LONG code = 0;
        ASSERT_EQ(m_events->WaitForCompletion(10000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        ASSERT_EQ(m_control->Stop(), S_OK);
    }

    Held<IGraphBuilder> m_graph;
    Held<IMediaControl> m_control;
    Held<IMediaEvent> m_events;
    Held<IBaseFilter> m_grabberFilter;
    Held<ISampleGrabber> m_grabber;
    FrameCollector m_collector;
    CBayerSource* m_source = nullptr;
};

CameraFrame Frame(const Controls& controls, uint32_t seed) {
    CameraFrame frame;
    frame.block = controls.Block();
    const Image image = RandomImage(kWidth, kHeight, 1, seed);
    frame.image = image.px;
    return frame;
}

// Frames with the defaults, with colour controls, grey with mirror and flip,
// and with every entry automatic (which counts as the defaults).
std::vector<Controls> FrameControls() {
    // Entry 0 keeps the defaults and entry 3 changes only mode. FramesFor then marks brightness
    // and sharpness automatic, with values 77 and 3, in the last frame's block. The reference
    // still uses entry 3, so automatic entries must have no effect.
    std::vector<Controls> list(4);
    list[1].brightness = 30;
    list[1].contrast = 120;
    list[1].hue = 20;
    list[1].saturation = 80;
    list[1].sharpness = 2;
    list[1].gamma = 1;
    list[1].mode = 1;
    list[2].brightness = -20;
    list[2].contrast = 90;
    list[2].sharpness = -1;
    list[2].gamma = 2;
    list[2].colorEnable = 0;
    list[2].mode = 3;
    list[3].mode = 2;
    return list;
}

std::vector<CameraFrame> FramesFor(const std::vector<Controls>& controls) {
    std::vector<CameraFrame> frames;
    // Seeds 100, 101, and so on give each frame a different image.
    for (size_t i = 0; i < controls.size(); ++i) frames.push_back(Frame(controls[i], 100 + (uint32_t)i));
    frames.back().block.VideoProcAmp[ProcAmpBrightness] = {77, PROPERTY_FLAG_AUTO};
    frames.back().block.VideoProcAmp[ProcAmpSharpness] = {3, PROPERTY_FLAG_AUTO};
    return frames;
}

// Checks a delivered buffer of the connected type against the picture.
void ExpectPicture(const std::vector<BYTE>& buffer, const VIDEOINFOHEADER& vih, const Image& want) {
    // Rows are rounded up to 4 bytes, but at width 48 the widths of 192, 144 and 48 bytes are
    // already multiples of 4.
    const int pixelBytes = vih.bmiHeader.biBitCount / 8;
    const LONG rowBytes = (pixelBytes * kWidth + 3) & ~3;
    ASSERT_GE((LONG)buffer.size(), rowBytes * kHeight);
    const bool bottomUp = vih.bmiHeader.biHeight > 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const BYTE* p = &buffer[(size_t)(bottomUp ? kHeight - 1 - y : y) * rowBytes + (size_t)x * pixelBytes];
            for (int b = 0; b < pixelBytes; ++b) {
                // The fourth byte of a colour pixel is skipped, since the three-channel reference
                // has no value for it. A one-channel reference is compared against every byte,
                // including the fourth of a 32-bit pixel.
                if (b == 3 && want.channels == 3) continue;  // kept from the buffer
                const BYTE expected = want.channels == 1 ? want.at(x, y) : want.at(x, y, b);
                ASSERT_EQ(p[b], expected) << "pixel (" << x << ", " << y << ") byte " << b;
            }
        }
}

struct LayoutCase {
    const char* name;
    const GUID* input;
    const GUID* output;
    int bits;
    bool topDown;
};

// Gives gtest the case name for messages in place of a byte dump.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

const LayoutCase kLayouts[] = {
    {"ColourToARGB32BottomUp", &MEDIASUBTYPE_B1BG, &MEDIASUBTYPE_ARGB32, 32, false},
    {"ColourToRGB32BottomUp", &MEDIASUBTYPE_B1BG, &MEDIASUBTYPE_RGB32, 32, false},
    {"ColourToRGB24BottomUp", &MEDIASUBTYPE_B1BG, &MEDIASUBTYPE_RGB24, 24, false},
    {"ColourToRGB8BottomUp", &MEDIASUBTYPE_B1BG, &MEDIASUBTYPE_RGB8, 8, false},
    {"ColourToARGB32TopDown", &MEDIASUBTYPE_B1BG, &MEDIASUBTYPE_ARGB32, 32, true},
    {"ColourToRGB32TopDown", &MEDIASUBTYPE_B1BG, &MEDIASUBTYPE_RGB32, 32, true},
    {"ColourToRGB24TopDown", &MEDIASUBTYPE_B1BG, &MEDIASUBTYPE_RGB24, 24, true},
    {"ColourToRGB8TopDown", &MEDIASUBTYPE_B1BG, &MEDIASUBTYPE_RGB8, 8, true},
    {"MonoToARGB32BottomUp", &MEDIASUBTYPE_B1BW, &MEDIASUBTYPE_ARGB32, 32, false},
    {"MonoToRGB32BottomUp", &MEDIASUBTYPE_B1BW, &MEDIASUBTYPE_RGB32, 32, false},
    {"MonoToRGB24BottomUp", &MEDIASUBTYPE_B1BW, &MEDIASUBTYPE_RGB24, 24, false},
    {"MonoToRGB8BottomUp", &MEDIASUBTYPE_B1BW, &MEDIASUBTYPE_RGB8, 8, false},
    {"MonoToARGB32TopDown", &MEDIASUBTYPE_B1BW, &MEDIASUBTYPE_ARGB32, 32, true},
    {"MonoToRGB32TopDown", &MEDIASUBTYPE_B1BW, &MEDIASUBTYPE_RGB32, 32, true},
    {"MonoToRGB24TopDown", &MEDIASUBTYPE_B1BW, &MEDIASUBTYPE_RGB24, 24, true},
    {"MonoToRGB8TopDown", &MEDIASUBTYPE_B1BW, &MEDIASUBTYPE_RGB8, 8, true},
};

class IntelligentConnect : public DecoderGraph, public testing::WithParamInterface<LayoutCase> {};

// The frames must be decoded in order, each with its own block's controls. Colour input is checked
// against ColourReference, with its flag set for 8-bit outputs, and grey input against
// MonoReference.
TEST_P(IntelligentConnect, InsertsTheDecoderAndAppliesEachFramesControls) {
    const LayoutCase& c = GetParam();
    const std::vector<Controls> controls = FrameControls();
    const std::vector<CameraFrame> frames = FramesFor(controls);
    AddSource(*c.input, c.topDown ? -kHeight : kHeight, frames);
    AddGrabber(*c.output);
    ASSERT_EQ(Connect(), S_OK);
    EXPECT_TRUE(IsEqualGUID(InsertedClass(), CLSID_SorvineDec));

    AM_MEDIA_TYPE connected;
    ASSERT_EQ(m_grabber->GetConnectedMediaType(&connected), S_OK);
    ASSERT_TRUE(IsEqualGUID(connected.subtype, *c.output));
    ASSERT_GE(connected.cbFormat, sizeof(VIDEOINFOHEADER));
    const VIDEOINFOHEADER vih = *(const VIDEOINFOHEADER*)connected.pbFormat;
    FreeMediaType(connected);
    EXPECT_EQ(vih.bmiHeader.biBitCount, c.bits);
    // A negative connected height means a top-down layout. It must match the source's height sign,
    // because the source got -kHeight for top-down cases.
    EXPECT_EQ(vih.bmiHeader.biHeight < 0, c.topDown);

    RunToCompletion();
    const std::vector<std::vector<BYTE>> delivered = m_collector.Frames();
    ASSERT_EQ(delivered.size(), frames.size());
    const bool colour = IsEqualGUID(*c.input, MEDIASUBTYPE_B1BG);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        Image samples(kWidth, kHeight, 1);
        samples.px = frames[i].image;
        const RawFrame raw(samples, kWidth);
        const Image want = colour ? ColourReference(raw, controls[i], c.bits == 8) : MonoReference(raw, controls[i]);
        ExpectPicture(delivered[i], vih, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, IntelligentConnect, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(DecoderGraph, ACutShortFrameIsDroppedAndTheStreamGoesOn) {
    std::vector<Controls> controls(3);
    controls[2].brightness = 40;
    std::vector<CameraFrame> frames;
    for (size_t i = 0; i < controls.size(); ++i) frames.push_back(Frame(controls[i], 7 + (uint32_t)i));
    // PROPERTY_BLOCK_SIZE plus 768 bytes, half of the 1536-byte image, so frame 1 is incomplete.
    frames[1].actualLength = PROPERTY_BLOCK_SIZE + kWidth * kHeight / 2;
    AddSource(MEDIASUBTYPE_B1BG, kHeight, frames);
    AddGrabber(MEDIASUBTYPE_RGB24);
    ASSERT_EQ(Connect(), S_OK);
    AM_MEDIA_TYPE connected;
    ASSERT_EQ(m_grabber->GetConnectedMediaType(&connected), S_OK);
    const VIDEOINFOHEADER vih = *(const VIDEOINFOHEADER*)connected.pbFormat;
    FreeMediaType(connected);

    RunToCompletion();
    // All three frames left the source, but only two reached the grabber.
    EXPECT_EQ(m_source->FramesSent(), 3);
    const std::vector<std::vector<BYTE>> delivered = m_collector.Frames();
    ASSERT_EQ(delivered.size(), 2u);
    // delivered[0] is frame 0 and delivered[1] is frame 2. Frame 2's brightness of 40 shows it was
    // decoded with its own controls after the drop.
    for (size_t i : {0u, 2u}) {
        Image samples(kWidth, kHeight, 1);
        samples.px = frames[i].image;
        ExpectPicture(delivered[i == 0 ? 0 : 1], vih, ColourReference(RawFrame(samples, kWidth), controls[i], false));
    }
}

TEST_F(DecoderGraph, InputsWithoutAConverterAreNotDecoded) {
    // No converter exists for B1GR, so no filter can join the source to an RGB24 grabber and the
    // connect fails.
    AddSource(MEDIASUBTYPE_B1GR, kHeight, {Frame(Controls(), 1)});
    AddGrabber(MEDIASUBTYPE_RGB24);
    EXPECT_TRUE(FAILED(Connect()));
}

}  // namespace
