// Raw frames end to end: the capture pin and the transport stream whole,
// ordered frames headed by the PropertyBlock to a Kernel Streaming client.
#include "stream_rig.h"

#include "properties/property_block.h"

namespace {

// Builds a VideoProcAmp property request whose Flags carry the verb (get or set); the control
// flags are always manual, and Value only matters for a set.
KSPROPERTY_VIDEOPROCAMP_S procAmpRequest(ULONG id, ULONG verb, LONG value = 0) {
    KSPROPERTY_VIDEOPROCAMP_S request = {};
    request.Property.Set = PROPSETID_VIDCAP_VIDEOPROCAMP;
    request.Property.Id = id;
    request.Property.Flags = verb;
    request.Value = value;
    request.Flags = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
    return request;
}

// The same request buffer is passed as both input and output to the filter handle.
NTSTATUS setBrightness(HANDLE filter, LONG value) {
    KSPROPERTY_VIDEOPROCAMP_S request = procAmpRequest(KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, KSPROPERTY_TYPE_SET, value);
    return KsPropertyRequest(filter, &request, sizeof(request), &request, sizeof(request), nullptr);
}

// Reads two bytes at offset 4 + 4 × the brightness id from the start of a frame buffer, where the
// property block heads each frame; memcpy avoids an unaligned SHORT read.
SHORT brightnessOf(const UCHAR* frame) {
    SHORT value;
    std::memcpy(&value, frame + 4 + 4 * KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, sizeof(value));
    return value;
}

struct SizeCase {
    const char* camera;
    LONG width;
    LONG height;
};

// Names each instance, e.g. Camera13200080_640x480; PrintTo uses the same string, so failure
// messages and test names agree.
std::string sizeCaseName(const SizeCase& c) {
    return "Camera" + std::string(c.camera) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height);
}
void PrintTo(const SizeCase& c, std::ostream* os) { *os << sizeCaseName(c); }


class WholeFrames : public StreamTest, public ::testing::WithParamInterface<SizeCase> {};

// One chunk (640x480), three chunks (1280x1024) and the largest (2048x1536).
TEST_P(WholeFrames, AreOrderedAndHeadedByThePropertyBlock) {
    const SizeCase c = GetParam();
    open(c.camera);
    capture::CaptureStream& stream = run(c.width, c.height);
    // The buffer the pin asks for is width × height + 1024, e.g. 640 × 480 + 1024 = 308224 bytes,
    // while a whole frame uses only width × height + 512 (see expectWholeFrame).
    EXPECT_EQ(stream.BufferBytes(), (ULONG)(c.width * c.height + 1024));
    // Eight frames are collected; their indices must strictly increase, so no frame is repeated or
    // reordered.
    expectIncreasing(collect(stream, c.width, c.height, 8));
    ASSERT_EQ(stream.SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WholeFrames,
                         ::testing::Values(SizeCase{"13200080", 640, 480}, SizeCase{"13200080", 1280, 1024},
                                           SizeCase{"30200100", 2048, 1536}, SizeCase{"13201000", 640, 480}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return sizeCaseName(info.param); });

}  // namespace

namespace {

// The format the intersection gives and the framing the pin asks for.
TEST_F(StreamTest, IntersectionAndFramingOf640x480) {
    open("13200000");
    stream_ = makeStream(640, 480);
    ASSERT_NE(stream_, nullptr);
    KS_DATAFORMAT_VIDEOINFOHEADER format;
    // The format blob must be at least a KS_DATAFORMAT_VIDEOINFOHEADER before it is copied out;
    // copying rather than casting also avoids depending on the vector's alignment.
    ASSERT_GE(stream_->Format().size(), sizeof(format));
    std::memcpy(&format, stream_->Format().data(), sizeof(format));
    EXPECT_EQ(format.DataFormat.FormatSize, format.VideoInfoHeader.bmiHeader.biSize + 112);
    // The sample is the 640 × 480 = 307200 pixel bytes plus the 512-byte property block: 307712.
    EXPECT_EQ(format.DataFormat.SampleSize, 307712u);
    EXPECT_EQ(format.VideoInfoHeader.bmiHeader.biSizeImage, 307712u);
    EXPECT_TRUE(IsEqualGUID(format.DataFormat.SubFormat, MEDIASUBTYPE_B1BG));
    const KS_FRAMING_ITEM& item = stream_->Framing().FramingItem[0];
    // The framing asks for three frames, each 512 bytes over the sample (308224), with equal
    // minimum and maximum.
    EXPECT_EQ(item.Frames, 3u);
    EXPECT_EQ(item.FramingRange.Range.MinFrameSize, 307712u + 512);
    EXPECT_EQ(item.FramingRange.Range.MaxFrameSize, 307712u + 512);
    EXPECT_EQ(item.PhysicalRange.MinFrameSize, 307712u + 512);
}

// Ranges the pin's own do not match, and headers that do not fit.
TEST_F(StreamTest, IntersectionRefusesForeignRangesAndOversizedHeaders) {
    open("13200000");
    const capture::PinMode* mode = capture::FindMode(modes_, 640, 480);
    ASSERT_NE(mode, nullptr);
    // Intersects one range, given as raw bytes, against pin 0 with no output buffer, so a range
    // that matches only reports the size it needs.
    auto intersect = [&](std::vector<UCHAR> range) {
        const KSDATARANGE* ranges[1] = {reinterpret_cast<const KSDATARANGE*>(range.data())};
        ULONG size = 0;
        return KsIntersectDataRanges(rig_->Filter(), 0, ranges, 1, nullptr, 0, &size);
    };
    std::vector<UCHAR> caps = mode->range;
    // Flipping the low bit of the first byte of MinFrameInterval makes the capabilities differ
    // from the pin's own range.
    caps[offsetof(KS_DATARANGE_VIDEO, ConfigCaps.MinFrameInterval)] ^= 1;
    EXPECT_EQ(intersect(caps), STATUS_NO_MATCH);
    std::vector<UCHAR> fixed = mode->range;
    fixed[offsetof(KS_DATARANGE_VIDEO, bFixedSizeSamples)] ^= 1;
    EXPECT_EQ(intersect(fixed), STATUS_NO_MATCH);
    std::vector<UCHAR> oversized = mode->range;
    // A biSize near the 32-bit limit cannot fit any header; it is refused as a bad parameter
    // rather than treated as a mismatch.
    const DWORD biSize = 0xFFFFFFF0;
    std::memcpy(oversized.data() + offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader.bmiHeader.biSize), &biSize, 4);
    EXPECT_EQ(intersect(oversized), STATUS_INVALID_PARAMETER);
    // The untouched range matches, and with a zero-sized output the intersection answers with the
    // size it needs.
    EXPECT_EQ(intersect(mode->range), STATUS_BUFFER_OVERFLOW);  // the size query
}

// A control changed while no buffer is queued shows in every later frame.
TEST_F(StreamTest, ChangedPropertyShowsInTheNextFrames) {
    open("13200000");
    capture::CaptureStream& stream = run(640, 480);
    std::vector<capture::CaptureStream::Completed> held;
    // Taking every buffer and requeuing none leaves the pin with nothing queued while the control
    // changes; all of these frames were made before the change, with brightness 0.
    for (ULONG i = 0; i < stream.BufferCount(); ++i) {
        capture::CaptureStream::Completed frame;
        ASSERT_EQ(stream.Wait(10000, &frame), STATUS_SUCCESS);
        expectWholeFrame(frame, 640, 480, &properties());
        EXPECT_EQ(brightnessOf(frame.data), 0);
        held.push_back(frame);
    }
    // The set goes through the filter, yet the device's property block already holds the new value
    // before any buffer is queued again.
    ASSERT_EQ(setBrightness(rig_->Filter(), 37), STATUS_SUCCESS);
    EXPECT_EQ(properties().ProcAmp[KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS].Value, 37);
    // Requeuing the held buffers resumes capture; each later frame carries 37, and
    // expectWholeFrame also compares the whole block with the device's.
    for (const auto& frame : held) ASSERT_EQ(stream.Queue(frame.index, 0xEE), STATUS_SUCCESS);
    for (int i = 0; i < 4; ++i) {
        capture::CaptureStream::Completed frame;
        ASSERT_EQ(stream.Wait(10000, &frame), STATUS_SUCCESS);
        expectWholeFrame(frame, 640, 480, &properties());
        EXPECT_EQ(brightnessOf(frame.data), 37);
        ASSERT_EQ(stream.Queue(frame.index, 0xEE), STATUS_SUCCESS);
    }
}

// Clock callback: the time is whatever the LONGLONG its context points at holds, so every frame in
// the test is stamped 1234567890.
LONGLONG fixedTime(PVOID context) { return *static_cast<LONGLONG*>(context); }

TEST_F(StreamTest, PresentationTimeComesFromTheMasterClock) {
    open("13200000");
    stream_ = makeStream(640, 480);
    ASSERT_NE(stream_, nullptr);
    LONGLONG now = 1234567890;
    // The clock is set before RUN so the very first frame already takes its time from it.
    ASSERT_EQ(stream_->UseClock(fixedTime, &now), STATUS_SUCCESS);
    ASSERT_EQ(stream_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(stream_->QueueAll(), STATUS_SUCCESS);
    capture::CaptureStream::Completed frame;
    ASSERT_EQ(stream_->Wait(10000, &frame), STATUS_SUCCESS);
    expectWholeFrame(frame, 640, 480);
    EXPECT_EQ(frame.header.PresentationTime.Time, 1234567890);
    EXPECT_EQ(frame.header.PresentationTime.Numerator, 1u);
    EXPECT_EQ(frame.header.PresentationTime.Denominator, 1u);
    EXPECT_EQ(frame.header.OptionsFlags, 0x110u);
    // Duration equals the stream's frame interval, with a clock as without one.
    EXPECT_EQ(frame.header.Duration, stream_->Interval());
}

TEST_F(StreamTest, WithoutAClockPresentationTimeIsZero) {
    open("13200000");
    capture::CaptureStream& stream = run(640, 480);
    capture::CaptureStream::Completed frame;
    ASSERT_EQ(stream.Wait(10000, &frame), STATUS_SUCCESS);
    expectWholeFrame(frame, 640, 480);
    EXPECT_EQ(frame.header.PresentationTime.Time, 0);
    // Without a clock the option flags are zero as well.
    EXPECT_EQ(frame.header.OptionsFlags, 0u);
    EXPECT_EQ(frame.header.Duration, stream.Interval());
}

// Two applications: the second pin's ACQUIRE is refused until the first stops.
TEST_F(StreamTest, SecondApplicationAcquiresOnlyAfterTheFirstStops) {
    open("13200000");
    HANDLE other = nullptr;
    // A second filter handle on the same device stands for a second application.
    ASSERT_EQ(rig_->OpenFilter(&other), STATUS_SUCCESS);
    {
        stream_ = makeStream(640, 480);
        std::unique_ptr<capture::CaptureStream> second = makeStream(640, 480, other);
        ASSERT_NE(stream_, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(stream_->SetState(KSSTATE_ACQUIRE), STATUS_SUCCESS);
        // The second pin is refused from the moment the first reaches ACQUIRE, through RUN; only
        // the first pin's STOP frees the device.
        EXPECT_EQ(second->SetState(KSSTATE_ACQUIRE), STATUS_SHARING_VIOLATION);
        ASSERT_EQ(stream_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        EXPECT_EQ(second->SetState(KSSTATE_RUN), STATUS_SHARING_VIOLATION);
        ASSERT_EQ(stream_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
        ASSERT_EQ(second->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        ASSERT_EQ(second->QueueAll(), STATUS_SUCCESS);
        expectIncreasing(collect(*second, 640, 480, 3));
        // With the roles reversed, the running second pin now keeps the first one out.
        EXPECT_EQ(stream_->SetState(KSSTATE_ACQUIRE), STATUS_SHARING_VIOLATION);
    }
    // The first stream is destroyed, and the second has left scope, before the second filter
    // handle is closed.
    stream_.reset();
    EXPECT_EQ(KsCloseObject(other), STATUS_SUCCESS);
}

// A format change in STOP takes the new size, framing included; outside STOP
// it is refused.
TEST_F(StreamTest, FormatChangeInStopReframesThePin) {
    open("13200080");
    capture::CaptureStream& stream = run(640, 480);
    collect(stream, 640, 480, 2);
    std::vector<UCHAR> larger;
    ASSERT_EQ(capture::Intersect(rig_->Filter(), *capture::FindMode(modes_, 1280, 1024), 0, &larger), STATUS_SUCCESS);
    // While the pin runs, the format change is refused with STATUS_INVALID_DEVICE_STATE.
    EXPECT_EQ(KsSetPinDataFormat(stream.Pin(), reinterpret_cast<const KSDATAFORMAT*>(larger.data())),
              STATUS_INVALID_DEVICE_STATE);
    ASSERT_EQ(stream.SetState(KSSTATE_STOP), STATUS_SUCCESS);
    capture::CaptureStream::Completed flushed;
    // After STOP, waits out the buffers still outstanding so none is left on the pin when the
    // format changes; a wait that fails or times out also ends the loop.
    while (stream.Outstanding() && stream.Wait(5000, &flushed) == STATUS_SUCCESS) {
    }
    ASSERT_EQ(KsSetPinDataFormat(stream.Pin(), reinterpret_cast<const KSDATAFORMAT*>(larger.data())), STATUS_SUCCESS);
    KSALLOCATOR_FRAMING_EX framing;
    ASSERT_EQ(KsGetPinFraming(stream.Pin(), &framing), STATUS_SUCCESS);
    // The framing follows the new size: 1280 × 1024 + 1024 = 1311744 bytes; the buffers are
    // reallocated to that before RUN.
    EXPECT_EQ(framing.FramingItem[0].FramingRange.Range.MinFrameSize, 1280u * 1024 + 1024);
    stream.AllocateBuffers(3, framing.FramingItem[0].FramingRange.Range.MinFrameSize);
    ASSERT_EQ(stream.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(stream.QueueAll(0xEE), STATUS_SUCCESS);
    expectIncreasing(collect(stream, 1280, 1024, 3));
}

// Buffers larger than the framing take one frame each.
TEST_F(StreamTest, LargerBuffersTakeOneFrameEach) {
    open("13200080");
    stream_ = makeStream(1280, 1024);
    ASSERT_NE(stream_, nullptr);
    // Each buffer could hold two whole frames and 700 bytes more, yet expectWholeFrame checks
    // DataUsed against a single frame.
    stream_->AllocateBuffers(3, 2 * (1280 * 1024 + 1024) + 700);
    ASSERT_EQ(stream_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(stream_->QueueAll(0xEE), STATUS_SUCCESS);
    expectIncreasing(collect(*stream_, 1280, 1024, 5));
}

}  // namespace

namespace {

std::vector<std::string> identifiedCameras() {
    std::vector<std::string> names;
    // Only catalogue entries with a nonzero model code are taken.
    for (const sim::CameraEntry& entry : sim::Catalogue())
        if (entry.modelCode != 0) names.emplace_back(entry.name);
    return names;
}

class EveryListedRate : public StreamTest, public ::testing::WithParamInterface<std::string> {};

// What the pin lists for a size is what a client may ask for: every listed
// rate lies inside the range, the default is one of them, and the camera
// really runs at each (within its timing resolution).
TEST_P(EveryListedRate, LiesInTheRangeAndIsTheRateTheCameraRuns) {
    open(GetParam().c_str());
    for (const capture::PinMode& mode : modes_) {
        SCOPED_TRACE(std::to_string(mode.width) + "x" + std::to_string(mode.height));
        // Each mode must list at least one interval, and its default must be among them.
        ASSERT_FALSE(mode.intervals.empty());
        EXPECT_TRUE(std::find(mode.intervals.begin(), mode.intervals.end(), mode.defaultInterval) !=
                    mode.intervals.end())
            << "default interval " << mode.defaultInterval << " is not listed";
        for (const LONGLONG interval : mode.intervals) {
            SCOPED_TRACE("interval " + std::to_string(interval));
            EXPECT_GE(interval, mode.minInterval);
            EXPECT_LE(interval, mode.maxInterval);
            // A fresh stream for each interval, dropped at the end of the iteration; reaching
            // ACQUIRE is enough for the camera to run at that interval, checked to within 1%.
            std::unique_ptr<capture::CaptureStream> stream = makeStream(mode.width, mode.height, nullptr, interval);
            ASSERT_NE(stream, nullptr);
            ASSERT_EQ(stream->SetState(KSSTATE_ACQUIRE), STATUS_SUCCESS);
            EXPECT_NEAR((double)rig_->Camera().FrameInterval(), (double)interval, (double)interval * 0.01);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EveryListedRate, ::testing::ValuesIn(identifiedCameras()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return "Camera" + info.param; });

}  // namespace
