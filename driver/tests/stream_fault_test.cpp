// The transport under faults: reads of the wrong length, failed reads, reads
// with no frame queued, the camera going quiet in mid-frame at PAUSE, pool
// failures while acquiring and frame-node exhaustion, and start/stop cycles
// with property traffic beside them. Every case ends with whole frames or a
// clean stop, and nothing left in the pool.
#include "stream_rig.h"

#include <atomic>
#include <functional>
#include <thread>

namespace {

using sim::FrameFault;
using sim::FrameFaultKind;
using sim::ReadFault;
using sim::ReadFaultKind;

struct FaultCase {
    const char* name;
    LONG width;
    LONG height;
    std::function<void(sim::SimCamera&)> inject;
};

// A case prints as its name: test names stay the same from build to build.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }


class ReassemblyFaults : public StreamTest, public ::testing::WithParamInterface<FaultCase> {};

// After the fault the stream goes on with whole, ordered frames: no frame is
// ever delivered torn or shifted.
TEST_P(ReassemblyFaults, RestartTheFrameAndStreamOn) {
    const FaultCase& c = GetParam();
    open("13200080");
    capture::CaptureStream& stream = run(c.width, c.height);
    expectIncreasing(collect(stream, c.width, c.height, 2));
    c.inject(rig_->Camera());
    expectIncreasing(collect(stream, c.width, c.height, 6));
    EXPECT_EQ(stream.SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(freeTransfers(), 3u);
    EXPECT_TRUE(otherTransferListsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReassemblyFaults,
    ::testing::Values(
        // 640x480 in one chunk: a read of 307712 (a frame 512 bytes long) restarts it.
        FaultCase{"LongFrameOneChunk", 640, 480,
                  [](sim::SimCamera& cam) { cam.AddFault(FrameFault{FrameFaultKind::Long, 512, 0, 3}); }},
        // 1280x1024 in three chunks: 512000, 300000 restarts at chunk 0.
        FaultCase{"SplitReadThreeChunks", 1280, 1024,
                  [](sim::SimCamera& cam) {
                      cam.AddFault(ReadFault{ReadFaultKind::Split, STATUS_SUCCESS, 300000, 1, 2});
                  }},
        FaultCase{"ShortFrameThreeChunks", 1280, 1024,
                  [](sim::SimCamera& cam) {
                      cam.AddFault(ReadFault{ReadFaultKind::Short, STATUS_SUCCESS, 100000, 1, 1});
                  }},
        // A read that fails while a frame is half filled restarts that frame.
        FaultCase{"FailedReadThreeChunks", 1280, 1024,
                  [](sim::SimCamera& cam) {
                      cam.AddFault(ReadFault{ReadFaultKind::Fail, STATUS_UNSUCCESSFUL, 0, 1, 3});
                  }},
        FaultCase{"FailedReadOneChunk", 640, 480,
                  [](sim::SimCamera& cam) {
                      cam.AddFault(ReadFault{ReadFaultKind::Fail, STATUS_UNSUCCESSFUL, 0, 0, 2});
                  }},
        FaultCase{"DroppedFrames", 1280, 1024,
                  [](sim::SimCamera& cam) { cam.AddFault(FrameFault{FrameFaultKind::Drop, 0, 0, 2}); }}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A camera pulled out in mid-stream: the reads stop going round, every frame
// still queued comes back failed soon after, and the pin stops and closes
// cleanly with nothing left in the pool.
TEST_F(StreamTest, PulledOutCameraFailsTheQueuedFramesAndStopsReading) {
    open("13200080");
    capture::CaptureStream& stream = run(1280, 1024);
    expectIncreasing(collect(stream, 1280, 1024, 2));
    // Take every buffer back, let the camera send one more read and then go
    // quiet, and queue the buffers again: however late the pull comes, frames
    // are still queued. A frame takes three reads; with at most three
    // completed reads still on their way to the thread, at most one can be
    // finished.
    std::vector<capture::CaptureStream::Completed> held(stream.BufferCount());
    for (auto& frame : held) ASSERT_EQ(stream.Wait(10000, &frame), STATUS_SUCCESS);
    rig_->Camera().AddFault(ReadFault{ReadFaultKind::Hold, STATUS_SUCCESS, 0, 1, 0});
    for (const auto& frame : held) ASSERT_EQ(stream.Queue(frame.index, 0xEE), STATUS_SUCCESS);
    rig_->Camera().Unplug();
    EXPECT_EQ(rig_->Device().SurpriseRemove(), STATUS_SUCCESS);

    // Frames finished before the pull still arrive whole; from the first
    // failure on, every frame fails.
    size_t failed = 0;
    while (stream.Outstanding() != 0) {
        capture::CaptureStream::Completed frame;
        ASSERT_EQ(stream.Wait(10000, &frame), STATUS_SUCCESS) << "a queued frame never came back";
        if (failed == 0 && frame.status == STATUS_SUCCESS) continue;
        EXPECT_EQ(frame.status, STATUS_DEVICE_NOT_CONNECTED);
        EXPECT_EQ(frame.header.DataUsed, 0u);
        ++failed;
    }
    EXPECT_GT(failed, 0u);
    const ULONGLONG reads = rig_->Camera().Counters().bulkReadsCompleted;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rig_->Camera().Counters().bulkReadsCompleted, reads) << "reads still go round";
    EXPECT_EQ(rig_->Camera().PendingReads(), 0u);

    EXPECT_EQ(stream.SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(freeTransfers(), 3u);
    EXPECT_TRUE(otherTransferListsEmpty());
    EXPECT_EQ(stream.SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(context().ClaimFlag, 0);
}

// Frames that a client queues only after the camera is gone still come back
// failed, soon, rather than waiting for the client to stop the pin: no read
// is left whose completion would fail them.
TEST_F(StreamTest, FramesQueuedAfterThePullComeBackFailed) {
    open("13200080");
    stream_ = makeStream(640, 480);
    ASSERT_NE(stream_, nullptr);
    ASSERT_EQ(stream_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_TRUE(rig_->Camera().WaitForPendingReads(1, std::chrono::seconds(10)));
    rig_->Camera().Unplug();
    // Every read has come back failed and the transfer thread has taken each
    // one in. Until then a read the camera finished just before the pull may
    // still be on its way to the thread, and would rightly fill a frame.
    const size_t contexts = usb().CurrentLayout.TransfersInFlight;
    ASSERT_TRUE(eventually([&] { return freeTransfers() == contexts; })) << "the reads never all came back";
    ASSERT_EQ(rig_->Camera().PendingReads(), 0u);

    ASSERT_EQ(stream_->QueueAll(0xEE), STATUS_SUCCESS);
    size_t failed = 0;
    while (stream_->Outstanding() != 0) {
        capture::CaptureStream::Completed frame;
        ASSERT_EQ(stream_->Wait(10000, &frame), STATUS_SUCCESS) << "a frame queued after the pull never came back";
        EXPECT_EQ(frame.status, STATUS_DEVICE_NOT_CONNECTED);
        EXPECT_EQ(frame.header.DataUsed, 0u);
        ++failed;
    }
    EXPECT_GT(failed, 0u);
    EXPECT_EQ(stream_->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(stream_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

// An application that quits in mid-stream closes its running pin with frames
// still queued and half filled, with the camera there or pulled out: the pin
// steps down, the reads come back and nothing is left.
TEST_F(StreamTest, ClosingARunningPinWithFramesQueuedLeavesNothing) {
    for (const bool pulled : {false, true}) {
        SCOPED_TRACE(pulled ? "camera pulled out" : "camera present");
        open("13200080");
        capture::CaptureStream& stream = run(1280, 1024);
        ASSERT_TRUE(rig_->Camera().WaitForPendingReads(1, std::chrono::seconds(10)));
        if (pulled) rig_->Camera().Unplug();
        EXPECT_GT(stream.Outstanding(), 0u);
        EXPECT_EQ(stream.Close(), STATUS_SUCCESS);
        EXPECT_EQ(rig_->Camera().PendingReads(), 0u);
        EXPECT_EQ(context().ClaimFlag, 0);
        EXPECT_EQ(context().ClaimedPin, nullptr);
        TearDown();
    }
}

// Reads that complete while no frame is queued are dropped and resubmitted.
TEST_F(StreamTest, ReadsBeforeAnyFrameIsQueuedAreDropped) {
    open("30200100");
    stream_ = makeStream(2048, 1536);
    ASSERT_NE(stream_, nullptr);
    ASSERT_EQ(stream_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_TRUE(rig_->Camera().WaitForFramesSent(3, std::chrono::seconds(20)));
    EXPECT_EQ(stream_->Outstanding(), 0u);
    ASSERT_EQ(stream_->QueueAll(0xEE), STATUS_SUCCESS);
    expectIncreasing(collect(*stream_, 2048, 1536, 4));
}

// PAUSE while the camera is quiet in mid-frame: every frame given to the
// transport comes back empty and cancelled, every read has come back and
// every context is free when PAUSE returns; RUN streams again.
TEST_F(StreamTest, PauseWithHalfFilledFramesCancelsTheirClones) {
    open("30200100");
    capture::CaptureStream& stream = run(2048, 1536);
    expectIncreasing(collect(stream, 2048, 1536, 2));
    // Take every buffer back, let the camera send three more reads and then go
    // quiet, and hand the buffers to the transport again. A frame takes seven
    // reads; with at most three completed reads still on their way to the
    // thread, none can be finished.
    capture::CaptureStream::Completed held[3];
    for (auto& frame : held) ASSERT_EQ(stream.Wait(10000, &frame), STATUS_SUCCESS);
    rig_->Camera().AddFault(ReadFault{ReadFaultKind::Hold, STATUS_SUCCESS, 0, 3, 0});
    for (const auto& frame : held) ASSERT_EQ(stream.Queue(frame.index, 0xEE), STATUS_SUCCESS);
    ASSERT_TRUE(rig_->Camera().WaitForPendingReads(3, std::chrono::seconds(10)));

    ASSERT_EQ(stream.SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(rig_->Camera().PendingReads(), 0u);
    EXPECT_EQ(usb().PendingTransfers, 0);
    EXPECT_EQ(freeTransfers(), 3u);
    EXPECT_TRUE(otherTransferListsEmpty());
    EXPECT_TRUE(IsListEmpty(&usb().FrameList));
    for (ULONG i = 0; i < stream.BufferCount(); ++i) {
        capture::CaptureStream::Completed frame;
        ASSERT_EQ(stream.Wait(10000, &frame), STATUS_SUCCESS);
        EXPECT_EQ(frame.status, STATUS_CANCELLED);
        EXPECT_EQ(frame.header.DataUsed, 0u);
    }

    rig_->Camera().ClearFaults();
    ASSERT_EQ(stream.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(stream.QueueAll(0xEE), STATUS_SUCCESS);
    expectIncreasing(collect(stream, 2048, 1536, 3));
}

// Every allocation of ACQUIRE failing in turn: the pin stays in STOP without
// the claim and without leftovers, and ACQUIRE succeeds once nothing fails.
TEST_F(StreamTest, FailedAcquireRollsBackAndReleasesTheClaim) {
    open("13200080");
    stream_ = makeStream(1280, 1024);
    ASSERT_NE(stream_, nullptr);
    for (ULONG n = 0;; ++n) {
        SvPoolCheckpoint before;
        SvPoolInjectFailures({0, n, 1});
        const NTSTATUS status = stream_->SetState(KSSTATE_ACQUIRE);
        const ULONG injected = SvPoolInjectedFailures();
        SvPoolClearFailures();
        ASSERT_LT(n, 400u);
        if (NT_SUCCESS(status) && injected == 0) break;
        if (NT_SUCCESS(status)) {
            // A failure the window script or the clock lookup shrugs off.
            ASSERT_EQ(stream_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
        }
        EXPECT_EQ(context().ClaimFlag, 0) << "allocation " << n;
        EXPECT_EQ(usb().TransferThread, nullptr);
        EXPECT_TRUE(IsListEmpty(&usb().FreeTransfers));
        // A thread's object goes with the thread's own last reference, just
        // after the thread has signalled its end.
        (void)eventually([&] { return before.LiveBlocksSince(SvFourCC("Thre")) == 0; });  // checked below
        ASSERT_EQ(before.LiveBlocksSince(), 0u) << "allocation " << n << "\n" << before.LeakReport();
    }
    ASSERT_EQ(stream_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(stream_->QueueAll(0xEE), STATUS_SUCCESS);
    expectIncreasing(collect(*stream_, 1280, 1024, 2));
}

// With no frame node to be had the pin waits; the next completed frame or
// buffer arrival starts it again.
TEST_F(StreamTest, FrameNodeExhaustionMakesThePinWait) {
    open("13200080");
    stream_ = makeStream(640, 480);
    ASSERT_NE(stream_, nullptr);
    stream_->AllocateBuffers(4);
    ASSERT_EQ(stream_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    {
        // The first frame gets its node, the next two do not.
        SvPoolFailureScope scope({TagFrameNodes, 1, 2});
        for (ULONG i = 0; i < 3; ++i) ASSERT_EQ(stream_->Queue(i, 0xEE), STATUS_SUCCESS);
    }
    // That first frame's completion retries the waiting one.
    expectIncreasing(collect(*stream_, 640, 480, 4));
    {
        SvPoolFailureScope scope({TagFrameNodes, 0, SV_POOL_FAIL_ALWAYS});
        capture::CaptureStream::Completed frame;
        while (stream_->Outstanding() != 0) {
            ASSERT_EQ(stream_->Wait(10000, &frame), STATUS_SUCCESS);  // frames in flight finish
        }
        for (ULONG i = 0; i < 3; ++i) ASSERT_EQ(stream_->Queue(i, 0xEE), STATUS_SUCCESS);
        EXPECT_EQ(stream_->Wait(50, &frame), STATUS_TIMEOUT);
    }
    ASSERT_EQ(stream_->Queue(3, 0xEE), STATUS_SUCCESS);  // an arrival retries
    expectIncreasing(collect(*stream_, 640, 480, 4));
}

// Start/stop cycles with faults and with property requests running their
// scripts beside the stream's: frames stay whole, every stop is clean.
TEST_F(StreamTest, StartStopCyclesUnderFaultsAndPropertyTraffic) {
    open("13200080");
    stream_ = makeStream(1280, 1024);
    ASSERT_NE(stream_, nullptr);
    std::atomic<bool> done{false};
    HANDLE filter = rig_->Filter();
    std::thread controls([&] {
        for (LONG value = 0; !done.load(); value = (value + 1) % 64) {
            KSPROPERTY_VIDEOPROCAMP_S request = {};
            request.Property.Set = PROPSETID_VIDCAP_CAMERACONTROL;
            request.Property.Id = KSPROPERTY_CAMERACONTROL_EXPOSURE;
            request.Property.Flags = KSPROPERTY_TYPE_SET;
            request.Value = value;
            request.Flags = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
            (void)KsPropertyRequest(filter, &request, sizeof(request), &request, sizeof(request), nullptr);
        }
    });
    const std::function<void(sim::SimCamera&)> faults[] = {
        [](sim::SimCamera& cam) { cam.AddFault(ReadFault{ReadFaultKind::Hold, STATUS_SUCCESS, 0, 2, 0}); },
        [](sim::SimCamera& cam) { cam.AddFault(ReadFault{ReadFaultKind::Fail, STATUS_UNSUCCESSFUL, 0, 1, 2}); },
        [](sim::SimCamera& cam) { cam.AddFault(FrameFault{FrameFaultKind::NoData, 0, 1, 0}); },
        [](sim::SimCamera& cam) { cam.AddFault(ReadFault{ReadFaultKind::Split, STATUS_SUCCESS, 4096, 0, 3}); },
    };
    for (int cycle = 0; cycle < 8; ++cycle) {
        ASSERT_EQ(stream_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        ASSERT_EQ(stream_->QueueAll(0xEE), STATUS_SUCCESS);
        collect(*stream_, 1280, 1024, 1, false);
        faults[cycle % 4](rig_->Camera());
        ASSERT_EQ(stream_->SetState(cycle % 2 ? KSSTATE_PAUSE : KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(rig_->Camera().PendingReads(), 0u);
        rig_->Camera().ClearFaults();
        ASSERT_EQ(stream_->SetState(KSSTATE_STOP), STATUS_SUCCESS);
        capture::CaptureStream::Completed frame;
        while (stream_->Outstanding() != 0) ASSERT_EQ(stream_->Wait(10000, &frame), STATUS_SUCCESS);
        EXPECT_EQ(context().ClaimFlag, 0);
    }
    done = true;
    controls.join();
}

}  // namespace
