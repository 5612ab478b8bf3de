// Each fault plan does what it says.
#include "camera_fixture.h"

namespace sim {
namespace {

using FaultTest = CameraTest;

// The stall plan matches request 0x03, the sensor read, on register 0x0A only, and fires once. The
// stalled read returns STATUS_UNSUCCESSFUL without touching the caller's byte, and the same read
// then succeeds.
TEST_F(FaultTest, StalledOrFailedVendorRequestsTransferNothing) {
    Plug("13200000");
    camera_->AddFault(ControlFault{.kind = ControlFaultKind::Stall, .request = 0x03, .index = 0x0A});
    UCHAR v = 0x77;
    EXPECT_EQ(client_->ReadSensor(0x0B, &v), STATUS_SUCCESS);  // another register: untouched by the plan
    v = 0x77;
    EXPECT_EQ(client_->ReadSensor(0x0A, &v), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(client_->LastUsbdStatus(), USBD_STATUS_STALL_PID);
    EXPECT_EQ(v, 0x77);  // the caller's byte keeps its earlier contents
    EXPECT_EQ(client_->ReadSensor(0x0A, &v), STATUS_SUCCESS);  // only once
    EXPECT_EQ(v, 0x96);

    // Fail the second and third writes of any kind with a chosen status.
    camera_->AddFault(ControlFault{.kind = ControlFaultKind::Fail, .status = STATUS_IO_TIMEOUT, .request = {}, .index = {}, .after = 1, .count = 2});
    // With after = 1 and count = 2, the first write passes, the next two fail whether sensor or
    // bridge, and the fourth passes again.
    EXPECT_EQ(client_->WriteSensor(0x10, 1), STATUS_SUCCESS);
    EXPECT_EQ(client_->WriteSensor(0x10, 2), STATUS_IO_TIMEOUT);
    EXPECT_EQ(client_->WriteBridge(0x02, 3), STATUS_IO_TIMEOUT);
    EXPECT_EQ(client_->WriteSensor(0x10, 4), STATUS_SUCCESS);
    EXPECT_EQ(camera_->SensorRegister(0x10), 4);
    EXPECT_EQ(camera_->BridgeRegister(0x02), 0);  // a failed write changes nothing

    // Seven vendor entries, failures included: three sensor reads and four writes. Entry 1 is the
    // stalled read with nothing delivered, and entry 4 is the first failed write.
    const auto log = camera_->Log().Entries(RequestKind::Vendor);
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[1].status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(log[1].delivered, 0u);
    EXPECT_EQ(log[4].status, STATUS_IO_TIMEOUT);
}

// The second read fails with no bytes and its buffer untouched. The camera abandons frame 0 and
// starts frame 1 on the next read, so reads 2 to 4 carry 512000 + 512000 + 286720 = 1310720 bytes,
// one whole 1280x1024 frame, and only that frame counts as sent.
TEST_F(FaultTest, FailedReadLeavesTheBufferAndRestartsAtTheNextFrame) {
    Stream("13200000", 1280, 1024);
    camera_->AddFault(ReadFault{.kind = ReadFaultKind::Fail, .status = STATUS_DEVICE_DATA_ERROR, .after = 1});
    std::vector<ULONG> got;
    for (size_t i = 0; i < 5; ++i) {
        reader_->Submit(512000);
        ASSERT_TRUE(reader_->Wait(i));
        got.push_back((*reader_)[i].got);
    }
    EXPECT_EQ(got, (std::vector<ULONG>{512000, 0, 512000, 512000, 286720}));
    EXPECT_EQ((*reader_)[1].status, STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ((*reader_)[1].buffer[0], 0xCD);
    const std::vector<UCHAR> frame = Assemble(2, 5);
    EXPECT_TRUE(VerifyFrame(frame.data(), {1280, 1024}, false));
    EXPECT_EQ(ReadStamp(frame.data(), {1280, 1024}, false)->frameIndex, 1u);
    EXPECT_EQ(camera_->Counters().framesSent, 1u);
}

TEST_F(FaultTest, ShortSplitAndLongReads) {
    struct Case {
        const char* what;
        ULONG width, height, chunk;
        ReadFault read;
        FrameFault frame;
        std::vector<ULONG> lengths;
        size_t goodFrom, goodTo;  // the reads of an intact frame
    };
    // Worked numbers: for short, 1280x1024 needs 1310720 bytes but read 1 stops at 300000, so
    // reads 2 to 4 hold the next frame. For split, 100000 + 207200 = 307200. For long, 307200 +
    // 512 = 307712 fills the read exactly, so read 2 holds a normal frame.
    const Case cases[] = {
        // 512000, 300000: the frame is cut short; the next read starts a new one.
        {"short", 1280, 1024, 512000, {.kind = ReadFaultKind::Short, .bytes = 300000, .after = 1}, {},
         {512000, 300000, 512000, 512000, 286720}, 2, 5},
        // The frame comes in two pieces; nothing is lost.
        {"split", 640, 480, 307712, {.kind = ReadFaultKind::Split, .bytes = 100000}, {}, {100000, 207200, 307200}, 0, 2},
        // 512 bytes too many: the read fills up and a zero-length read ends the frame.
        {"long", 640, 480, 307712, {}, {.kind = FrameFaultKind::Long, .bytes = 512}, {307712, 0, 307200}, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream("13200000", c.width, c.height);
        // Each case sets one plan: the frame fault when it has a byte count, otherwise the read
        // fault.
        if (c.frame.bytes) camera_->AddFault(c.frame);
        else camera_->AddFault(c.read);
        EXPECT_EQ(ReadLengths(c.chunk, c.lengths.size(), 1), c.lengths);
        const std::vector<UCHAR> frame = Assemble(c.goodFrom, c.goodTo);
        ASSERT_EQ(frame.size(), c.width * c.height);
        EXPECT_TRUE(VerifyFrame(frame.data(), {c.width, c.height}, false));
        reader_.reset();
        camera_.reset();
    }
}

// Frames 1 and 2 are built but dropped, so the second read gets frame 3: four frames made, two
// dropped, two sent.
TEST_F(FaultTest, DroppedFramesAreMadeButNeverDelivered) {
    Stream("13200000", 640, 480);
    camera_->AddFault(FrameFault{.kind = FrameFaultKind::Drop, .after = 1, .count = 2});
    ReadLengths(307712, 2, 1);
    EXPECT_EQ(ReadStamp((*reader_)[0].buffer.data(), {640, 480}, false)->frameIndex, 0u);
    EXPECT_EQ(ReadStamp((*reader_)[1].buffer.data(), {640, 480}, false)->frameIndex, 3u);
    const CameraCounters c = camera_->Counters();
    EXPECT_EQ(c.framesProduced, 4u);
    EXPECT_EQ(c.framesDropped, 2u);
    EXPECT_EQ(c.framesSent, 2u);
}

// After the first frame no data comes, so reads 1 and 2 stay pending until cancelled. Once the
// plan is cleared, a new read, index 3, gets a full frame again.
TEST_F(FaultTest, NoDataKeepsReadsPendingUntilCancelled) {
    Stream("13200000", 640, 480);
    camera_->AddFault(FrameFault{.kind = FrameFaultKind::NoData, .after = 1});
    for (int i = 0; i < 3; ++i) reader_->Submit(307712);
    ASSERT_TRUE(reader_->Wait(0));
    EXPECT_EQ((*reader_)[0].got, 307200u);
    ASSERT_TRUE(camera_->WaitForPendingReads(2, std::chrono::seconds(5)));
    (void)reader_->Cancel(2);
    (void)reader_->Cancel(1);
    ASSERT_TRUE(reader_->WaitAll());
    EXPECT_EQ((*reader_)[1].status, STATUS_CANCELLED);
    EXPECT_EQ((*reader_)[2].status, STATUS_CANCELLED);
    camera_->ClearFaults();
    reader_->Submit(307712);
    ASSERT_TRUE(reader_->Wait(3));
    EXPECT_EQ((*reader_)[3].got, 307200u);
}

// The hold stops the camera after the first read, and the other two stay pending. Once it is
// cleared they finish the same frame, so reads 0 to 2 form one intact 1280x1024 frame rather than
// a restart.
TEST_F(FaultTest, HoldStopsTheCameraInMidFrameUntilCleared) {
    Stream("13200000", 1280, 1024);
    camera_->AddFault(ReadFault{.kind = ReadFaultKind::Hold, .after = 1});
    for (int i = 0; i < 3; ++i) reader_->Submit(512000);
    ASSERT_TRUE(reader_->Wait(0));
    ASSERT_TRUE(camera_->WaitForPendingReads(2, std::chrono::seconds(5)));
    EXPECT_EQ(camera_->Counters().bulkReadsCompleted, 1u);
    camera_->ClearFaults();
    ASSERT_TRUE(reader_->WaitAll());
    EXPECT_EQ((*reader_)[2].got, 286720u);
    const std::vector<UCHAR> frame = Assemble(0, 3);
    EXPECT_TRUE(VerifyFrame(frame.data(), {1280, 1024}, false));
}

// Runs twice. In one pass the Unplug plan removes the camera after the first frame; in the other,
// the NoData plan holds reads pending and Unplug is called. Either way reads 1 and 2 fail with no
// bytes, and a later sensor read fails with USBD_STATUS_DEVICE_GONE and leaves the caller's byte.
TEST_F(FaultTest, SurpriseRemovalFailsPendingAndLaterRequests) {
    for (bool planned : {true, false}) {
        SCOPED_TRACE(planned ? "planned" : "called");
        Stream("30200100", 1024, 190);
        camera_->AddFault(FrameFault{.kind = planned ? FrameFaultKind::Unplug : FrameFaultKind::NoData, .after = 1});
        for (int i = 0; i < 3; ++i) reader_->Submit(195072);
        ASSERT_TRUE(reader_->Wait(0));
        // 1024x190 is 194560 bytes, less than the 195072 asked, so one short read carries the
        // frame.
        EXPECT_EQ((*reader_)[0].got, 194560u);
        if (!planned) {
            ASSERT_TRUE(camera_->WaitForPendingReads(2, std::chrono::seconds(5)));
            camera_->Unplug();
        }
        ASSERT_TRUE(reader_->WaitAll());
        for (size_t i = 1; i < 3; ++i) {
            EXPECT_EQ((*reader_)[i].status, STATUS_DEVICE_NOT_CONNECTED);
            EXPECT_EQ((*reader_)[i].got, 0u);
        }
        UCHAR v = 0x55;
        EXPECT_EQ(client_->ReadSensor(0x0A, &v), STATUS_DEVICE_NOT_CONNECTED);
        EXPECT_EQ(client_->LastUsbdStatus(), USBD_STATUS_DEVICE_GONE);
        EXPECT_EQ(v, 0x55);
        EXPECT_TRUE(camera_->Unplugged());
        reader_.reset();
        camera_.reset();
    }
}

}  // namespace
}  // namespace sim
