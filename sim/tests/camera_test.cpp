// The camera as a device: descriptors, configuration, vendor requests and
// bulk reads, all through IoCallDriver.
#include "camera_fixture.h"

namespace sim {
namespace {

// Plugged with the interrupt endpoint, so the configuration holds one interface and two 7-byte
// endpoints: 9 + 9 + 7 * 2 = 32 bytes, the wTotalLength checked below.
TEST_F(CameraTest, AnswersDeviceAndConfigurationDescriptors) {
    Plug("20150180", {.configuration = {.interrupt = true}});
    USB_DEVICE_DESCRIPTOR dd{};
    ULONG got = 0;
    ASSERT_EQ(client_->GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, &dd, sizeof dd, &got), STATUS_SUCCESS);
    EXPECT_EQ(got, 18u);
    EXPECT_EQ(dd.bDescriptorType, 1);
    EXPECT_EQ(dd.idVendor, 0x8020);
    EXPECT_EQ(dd.idProduct, 0xEF10);
    EXPECT_EQ(dd.bcdDevice, 0x8000);

    USB_CONFIGURATION_DESCRIPTOR head{};
    // Asking for only the 9-byte header first yields wTotalLength, the size the whole
    // configuration needs.
    ASSERT_EQ(client_->GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, &head, 9, &got), STATUS_SUCCESS);
    EXPECT_EQ(got, 9u);
    EXPECT_EQ(head.wTotalLength, 9 + 9 + 7 * 2);
    // Ten spare bytes filled with 0xEE act as a sentinel: if the camera wrote past the
    // configuration, whole[got] would no longer be 0xEE.
    std::vector<UCHAR> whole(head.wTotalLength + 10, 0xEE);
    ASSERT_EQ(client_->GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, whole.data(),
                                     static_cast<ULONG>(whole.size()), &got),
              STATUS_SUCCESS);
    EXPECT_EQ(got, head.wTotalLength);  // never more than the configuration holds
    EXPECT_EQ(whole[got], 0xEE);

    // No string descriptors, no second configuration.
    UCHAR buf[64];
    // The string descriptor request fails as a stall; the request for configuration index 1 below
    // must fail too.
    EXPECT_FALSE(NT_SUCCESS(client_->GetDescriptor(USB_STRING_DESCRIPTOR_TYPE, 0, buf, sizeof buf)));
    EXPECT_EQ(client_->LastUsbdStatus(), USBD_STATUS_STALL_PID);
    EXPECT_FALSE(NT_SUCCESS(client_->GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 1, buf, sizeof buf)));

    // Five GetDescriptor entries, the two failures included: device, configuration header, whole
    // configuration, string and configuration 1. log[0].value is 0x0100 because wValue holds the
    // descriptor type (1, device) in its high byte and the index (0) in its low byte.
    const auto log = camera_->Log().Entries(RequestKind::GetDescriptor);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].value, 0x0100);
    EXPECT_EQ(log[1].asked, 9u);
    EXPECT_EQ(log[1].delivered, 9u);
}

// With bulk-out and interrupt endpoints, three pipes come back in descriptor order: bulk IN 0x82
// with 512-byte packets, bulk OUT 0x01 and interrupt IN 0x83. Each must get its own non-null
// handle, and VideoPipe must be the 0x82 one.
TEST_F(CameraTest, SelectConfigurationFillsInterfaceAndEveryPipe) {
    Plug("13300180", {.configuration = {.bulkOut = true, .interrupt = true}});
    std::vector<USBD_PIPE_INFORMATION> pipes;
    ASSERT_EQ(client_->Configure(&pipes), STATUS_SUCCESS);
    EXPECT_NE(client_->ConfigurationHandle(), nullptr);
    ASSERT_EQ(pipes.size(), 3u);
    EXPECT_EQ(pipes[0].EndpointAddress, 0x82);
    EXPECT_EQ(pipes[0].PipeType, UsbdPipeTypeBulk);
    EXPECT_EQ(pipes[0].MaximumPacketSize, 512);
    EXPECT_EQ(pipes[1].EndpointAddress, 0x01);
    EXPECT_EQ(pipes[1].PipeType, UsbdPipeTypeBulk);
    EXPECT_EQ(pipes[2].EndpointAddress, 0x83);
    EXPECT_EQ(pipes[2].PipeType, UsbdPipeTypeInterrupt);
    EXPECT_NE(pipes[0].PipeHandle, pipes[1].PipeHandle);
    EXPECT_NE(pipes[1].PipeHandle, pipes[2].PipeHandle);
    for (const auto& p : pipes) EXPECT_NE(p.PipeHandle, nullptr);
    EXPECT_EQ(client_->VideoPipe(), pipes[0].PipeHandle);
}

// The malformed shape declares two interfaces, but its wTotalLength of 9 + 9 + 7 = 25 covers only
// one interface with a single endpoint.
TEST_F(CameraTest, MalformedConfigurationDeclaresAnInterfaceItLacks) {
    Plug("13200000", {.configuration = {.malformed = true}});
    USB_CONFIGURATION_DESCRIPTOR head{};
    ASSERT_EQ(client_->GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, &head, 9), STATUS_SUCCESS);
    EXPECT_EQ(head.bNumInterfaces, 2);
    EXPECT_EQ(head.wTotalLength, 9 + 9 + 7);
    // A request with room for the one interface there is does not cover what
    // the descriptor declares: the camera refuses it rather than read past it.
    EXPECT_EQ(client_->Configure(), STATUS_INVALID_PARAMETER);
    // The refusal is logged with the same status the caller saw.
    EXPECT_EQ(camera_->Log().Entries(RequestKind::SelectConfiguration).at(0).status, STATUS_INVALID_PARAMETER);
}

// No Configure call here, so the camera has handed out no pipe handles; the address of a local
// byte is passed as the pipe handle. The read must fail both as an IRP and at the URB level.
TEST_F(CameraTest, BulkReadsNeedTheConfiguredVideoPipe) {
    Plug("13200000");
    URB urb{};
    UCHAR buf[16];
    UCHAR dummy = 0;
    UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), &dummy, buf, nullptr,
                                           sizeof buf, USBD_TRANSFER_DIRECTION_IN, nullptr);
    EXPECT_EQ(test::SubmitUrbSync(camera_->DeviceObject(), &urb), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);
}

// A write goes out as request 0x02 with bmRequestType 0x40 and no data stage, carrying the data
// byte in wValue and the register in wIndex. A read is request 0x03 with bmRequestType 0xC0 and a
// one-byte data stage.
TEST_F(CameraTest, VendorRequestsReadBackRegistersAndLogTheirSetup) {
    Plug("13200080");
    UCHAR v = 0;
    ASSERT_EQ(client_->WriteSensor(0x10, 0x5C), STATUS_SUCCESS);
    ASSERT_EQ(client_->ReadSensor(0x10, &v), STATUS_SUCCESS);
    EXPECT_EQ(v, 0x5C);
    ASSERT_EQ(client_->WriteBridge(0x0F, 0x01), STATUS_SUCCESS);
    ASSERT_EQ(client_->ReadBridge(0x0F, &v), STATUS_SUCCESS);
    EXPECT_EQ(v, 0x01);
    // Register 0x0A reads 0x96 here although nothing wrote it.
    ASSERT_EQ(client_->ReadSensor(0x0A, &v), STATUS_SUCCESS);
    EXPECT_EQ(v, 0x96);
    ASSERT_EQ(client_->WriteSensor(0x0B, 0x00), STATUS_SUCCESS);  // accepted, ignored
    ASSERT_EQ(client_->ReadSensor(0x0B, &v), STATUS_SUCCESS);
    // 0x0B still reads 0xB1, so the write of 0x00 above did not reach it.
    EXPECT_EQ(v, 0xB1);
    ASSERT_EQ(client_->WriteSensor(0x12, 0x80), STATUS_SUCCESS);  // sensor reset
    ASSERT_EQ(client_->ReadSensor(0x10, &v), STATUS_SUCCESS);
    // After the reset, 0x10 reads 0x43 instead of the 0x5C written above.
    EXPECT_EQ(v, 0x43);
    EXPECT_EQ(camera_->BridgeRegister(0x0F), 0x01);  // the bridge keeps its state

    // Unknown requests, wrong directions and registers past 0xFF stall.
    EXPECT_FALSE(NT_SUCCESS(client_->Vendor(true, 0x04, 0, 0, &v, 1)));
    // Like unknown request 0x04 above, the write request 0x02 sent as a read and a write with
    // 0x110 in wIndex must fail. Only the last call's USBD status is checked.
    EXPECT_FALSE(NT_SUCCESS(client_->Vendor(true, 0x02, 0, 0x10, &v, 1)));
    EXPECT_FALSE(NT_SUCCESS(client_->Vendor(false, 0x02, 0x12, 0x110, nullptr, 0)));
    EXPECT_EQ(client_->LastUsbdStatus(), USBD_STATUS_STALL_PID);

    // Only the first two vendor entries are checked: WriteSensor(0x10, 0x5C) and the
    // ReadSensor(0x10) after it.
    const auto log = camera_->Log().Entries(RequestKind::Vendor);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].requestType, 0x40);
    EXPECT_EQ(log[0].request, 0x02);
    EXPECT_EQ(log[0].value, 0x5C);
    EXPECT_EQ(log[0].index, 0x10);
    EXPECT_EQ(log[0].asked, 0u);
    EXPECT_EQ(log[1].requestType, 0xC0);
    EXPECT_EQ(log[1].request, 0x03);
    EXPECT_EQ(log[1].asked, 1u);
    EXPECT_EQ(log[1].delivered, 1u);
}

// Frame ends with the chunk sizes of the driver's layout table.
struct Boundary {
    const char* camera;
    // chunk is the length each read asks for; a frame of width * height bytes fills whole chunks
    // and ends with a shorter read.
    ULONG width, height, chunk;
    std::vector<ULONG> frame;  // lengths of one frame's reads
};

// Worked case: 1280x1024 is 1310720 bytes. Two 512000-byte reads carry 1024000, and the third
// returns the remaining 286720, which is less than asked and so marks the frame's end. When chunk
// exceeds the frame, as 307712 against 640x480 = 307200, the frame fits in one short read.
TEST_F(CameraTest, EveryFrameEndsInAShortRead) {
    const Boundary cases[] = {
        {"13200000", 640, 480, 307712, {307200}},
        {"13200000", 1280, 1024, 512000, {512000, 512000, 286720}},
        {"13200080", 1280, 960, 512000, {512000, 512000, 204800}},
        {"13200080", 1024, 768, 512000, {512000, 274432}},
        {"13300180", 800, 600, 480512, {480000}},
        {"20100000", 1600, 1200, 512000, {512000, 512000, 512000, 384000}},
        {"30200180", 1920, 1200, 491520, {491520, 491520, 491520, 491520, 337920}},
        {"30200180", 1024, 510, 307200, {307200, 215040}},
        {"30200180", 1024, 190, 195072, {194560}},
        // A frame that ends on a read boundary is closed by a zero-length read.
        {"13200000", 640, 480, 153600, {153600, 153600, 0}},
    };
    for (const Boundary& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        // Stream plugs a new camera for each case, so frame numbering and counters start again
        // from zero.
        Stream(c.camera, c.width, c.height);
        const size_t n = c.frame.size();
        // ReadLengths submits no more than 2 * n reads, so the camera sends exactly two frames, as
        // framesSent checks.
        const std::vector<ULONG> lengths = ReadLengths(c.chunk, 2 * n);
        std::vector<ULONG> expected = c.frame;
        expected.insert(expected.end(), c.frame.begin(), c.frame.end());
        EXPECT_EQ(lengths, expected);
        for (size_t f = 0; f < 2; ++f) {
            // Reads f*n up to (f+1)*n make up frame f, and its stamp must carry index f: frames
            // are numbered from 0 in the order sent.
            const std::vector<UCHAR> frame = Assemble(f * n, (f + 1) * n);
            ASSERT_EQ(frame.size(), c.width * c.height);
            std::string why;
            EXPECT_TRUE(VerifyFrame(frame.data(), {c.width, c.height}, camera_->Entry().monochrome, &why)) << why;
            EXPECT_EQ(ReadStamp(frame.data(), {c.width, c.height}, false)->frameIndex, f);
        }
        EXPECT_EQ(camera_->Counters().framesSent, 2u);
        // Every read has completed by now, so the reader is released with nothing pending before
        // its camera goes.
        reader_.reset();
        camera_.reset();
    }
}

TEST_F(CameraTest, ReadsCompleteInOrderOnTheBusThreadAtDispatchLevel) {
    // 640x480 is 307200 bytes. With 100000-byte reads, each frame takes three full reads and a
    // short 7200-byte fourth, so 12 reads cover three frames, with six in flight at once.
    Stream("13201000", 640, 480);
    const std::vector<ULONG> lengths = ReadLengths(100000, 12, 6);
    EXPECT_EQ(lengths, (std::vector<ULONG>{100000, 100000, 100000, 7200, 100000, 100000, 100000, 7200, 100000,
                                           100000, 100000, 7200}));
    // Reads must complete in the order submitted, all on one thread other than the test's, at
    // DISPATCH_LEVEL.
    std::vector<size_t> order = reader_->CompletionOrder();
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
    for (size_t i = 0; i < reader_->Count(); ++i) {
        EXPECT_NE((*reader_)[i].thread, std::this_thread::get_id());
        EXPECT_EQ((*reader_)[i].thread, (*reader_)[0].thread);
        EXPECT_EQ((*reader_)[i].irql, DISPATCH_LEVEL);
    }
    // One BulkRead entry per read. Entry 3 asked for 100000 but delivered 7200, and entry 4 starts
    // frame 1, the second frame, which reads 4 to 8 assemble.
    const auto log = camera_->Log().Entries(RequestKind::BulkRead);
    ASSERT_EQ(log.size(), 12u);
    EXPECT_EQ(log[3].asked, 100000u);
    EXPECT_EQ(log[3].delivered, 7200u);
    EXPECT_EQ(log[4].frame, 1u);
    const std::vector<UCHAR> frame = Assemble(4, 8);
    EXPECT_TRUE(VerifyFrame(frame.data(), {640, 480}, true));
}

TEST_F(CameraTest, NothingFlowsWithoutTheStreamingBitOrAKnownWindow) {
    // Writing 0x01 to bridge register 0x0F, in place of Stream's 0x03, stops the data. The read is
    // confirmed pending at the camera before the window changes.
    Stream("13200000", 640, 480);
    ASSERT_EQ(client_->WriteBridge(0x0F, 0x01), STATUS_SUCCESS);
    reader_->Submit(307712);
    ASSERT_TRUE(camera_->WaitForPendingReads(1, std::chrono::seconds(5)));
    ASSERT_EQ(client_->WriteSensor(0x32, 0x00), STATUS_SUCCESS);  // a window the sensor does not know
    ASSERT_EQ(client_->WriteBridge(0x0F, 0x03), STATUS_SUCCESS);
    ASSERT_EQ(client_->WriteBridge(0x0F, 0x03), STATUS_SUCCESS);  // the bus has looked again
    // With an unknown window, writing 0x03 again produces no frame: the read stays pending and
    // framesProduced stays 0.
    EXPECT_EQ(camera_->PendingReads(), 1u);
    EXPECT_EQ(camera_->Counters().framesProduced, 0u);
    // Restoring the window alone, with 0x0F already at 0x03, lets the pending read finish with a
    // full 307200-byte frame.
    ASSERT_EQ(client_->WriteSensor(0x32, 0x0F), STATUS_SUCCESS);  // back to 640x480
    ASSERT_TRUE(reader_->Wait(0));
    EXPECT_EQ((*reader_)[0].got, 307200u);
}

// Bridge value 0x01 is set before the reads go out, so all three wait at the camera. Cancelling
// the middle one must leave the other two pending.
TEST_F(CameraTest, PendingReadsCompleteCancelledWhenCancelled) {
    Stream("13200000", 640, 480);
    ASSERT_EQ(client_->WriteBridge(0x0F, 0x01), STATUS_SUCCESS);  // no data comes
    for (int i = 0; i < 3; ++i) reader_->Submit(307712);
    ASSERT_TRUE(camera_->WaitForPendingReads(3, std::chrono::seconds(5)));
    EXPECT_TRUE(reader_->Cancel(1));
    ASSERT_TRUE(reader_->Wait(1));
    EXPECT_EQ((*reader_)[1].status, STATUS_CANCELLED);
    EXPECT_EQ((*reader_)[1].got, 0u);
    // The cancelled read's buffer still starts with 0xCD, so the camera wrote nothing into it.
    EXPECT_EQ((*reader_)[1].buffer[0], 0xCD);
    EXPECT_EQ(camera_->PendingReads(), 2u);
    // The others still carry data in their order once streaming starts.
    ASSERT_EQ(client_->WriteBridge(0x0F, 0x03), STATUS_SUCCESS);
    ASSERT_TRUE(reader_->Wait(2));
    EXPECT_EQ((*reader_)[0].got, 307200u);
    EXPECT_EQ((*reader_)[2].got, 307200u);
    EXPECT_EQ(camera_->Counters().bulkReadsCancelled, 1u);
    EXPECT_FALSE(reader_->Cancel(0));  // completed: nothing to cancel
}

// Cancelling every other read while frames flow races with completion: a read may finish before
// its cancel lands. So Cancel's result is ignored and each read's status decides. Cancelled reads
// carry no bytes, and the completed and cancelled counters must add up to the 60 submitted.
TEST_F(CameraTest, CancellingWhileStreamingReturnsEveryReadExactlyOnce) {
    Stream("13200000", 1280, 1024);
    for (int i = 0; i < 60; ++i) reader_->Submit(512000);
    for (size_t i = 0; i < 60; i += 2) (void)reader_->Cancel(i);
    ASSERT_TRUE(reader_->WaitAll());
    size_t cancelled = 0;
    for (size_t i = 0; i < reader_->Count(); ++i) {
        const auto& r = (*reader_)[i];
        if (r.status == STATUS_CANCELLED) {
            ++cancelled;
            EXPECT_EQ(r.got, 0u);
        } else {
            EXPECT_EQ(r.status, STATUS_SUCCESS);
        }
    }
    const CameraCounters c = camera_->Counters();
    EXPECT_EQ(c.bulkReadsCancelled, cancelled);
    EXPECT_EQ(c.bulkReadsCompleted + c.bulkReadsCancelled, 60u);
}

// After 0x01 is written to sensor register 0x13, register 0x10 is read after each one-read frame
// and must differ from frame to frame.
TEST_F(CameraTest, AutomaticExposureMovesBetweenFrames) {
    Stream("13300000", 640, 480);
    ASSERT_EQ(client_->WriteSensor(0x13, 0x01), STATUS_SUCCESS);
    std::vector<UCHAR> seen;
    for (int f = 0; f < 3; ++f) {
        ReadLengths(307712, 1, 1);
        UCHAR v = 0;
        ASSERT_EQ(client_->ReadSensor(0x10, &v), STATUS_SUCCESS);
        seen.push_back(v);
        // A new reader each time because ReadLengths waits on indices starting at 0; the old one
        // has no pending reads when replaced.
        reader_ = std::make_unique<BulkReader>(camera_->DeviceObject(), client_->VideoPipe());
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
}

// At time scale 1000 the first frame still goes at once, but the second read stays pending. A
// sensor write in between does not release it; only setting the scale back to 0 lets the held
// frame through.
TEST_F(CameraTest, TimeScaleHoldsTheNextFrameUntilItIsDue) {
    Stream("13200000", 640, 480);
    camera_->SetTimeScale(1000.0);  // minutes per frame
    reader_->Submit(307712);
    ASSERT_TRUE(reader_->Wait(0));  // the first frame goes at once
    reader_->Submit(307712);
    ASSERT_TRUE(camera_->WaitForPendingReads(1, std::chrono::seconds(5)));
    ASSERT_EQ(client_->WriteSensor(0x00, 0x10), STATUS_SUCCESS);
    EXPECT_EQ(camera_->PendingReads(), 1u);
    camera_->SetTimeScale(0);
    ASSERT_TRUE(reader_->Wait(1));
    EXPECT_EQ((*reader_)[1].got, 307200u);
}

}  // namespace
}  // namespace sim
