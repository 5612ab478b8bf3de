// Streaming: processing triggers and the gate, the completion rule with
// clones held and released from other threads, cancellation at PAUSE,
// flushing at STOP, and one stream end to end.
#include "ks_fixture.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

namespace kstest {
namespace {

constexpr LONG kWidth = 320;
constexpr LONG kHeight = 240;
// 320 × 240 + 1024 = 77824 bytes per buffer; one byte less is refused by the pin's framing check
// below.
constexpr ULONG kBufferBytes = kWidth * kHeight + 1024;

// Creates a 320 × 240 pin in SetUp. m_pin is the handle the client-side calls take; m_ks is the
// minidriver-side PKSPIN the fixture's knobs recorded.
class KsStreamTest : public KsFixture {
protected:
    void SetUp() override {
        KsFixture::SetUp();
        ASSERT_EQ(CreatePin(kWidth, kHeight), STATUS_SUCCESS);
        m_ks = TestKnobs().lastPin;
    }

    // Buffers and headers live in deques because emplace_back there leaves earlier elements in
    // place, so the addresses already handed to KsQueueBuffers stay valid while more are queued.
    NTSTATUS Queue(ULONG tag, ULONG extent = kBufferBytes) {
        m_buffers.emplace_back(extent, 0xEE);
        KSSTREAM_HEADER& header = m_headers.emplace_back();
        header = {};
        header.Size = sizeof(KSSTREAM_HEADER);
        header.FrameExtent = extent;
        header.Data = m_buffers.back().data();
        // The tag travels as the request's context pointer and comes back in Collect.
        return KsQueueBuffers(m_pin, &header, 1, reinterpret_cast<PVOID>((ULONG_PTR)tag));
    }

    // Collects one completed request: {tag, status, DataUsed}.
    struct Done {
        ULONG tag;
        NTSTATUS status;
        ULONG used;
    };
    // If the wait fails (for example STATUS_TIMEOUT), returns tag 0xFFFFFFFF with the wait's
    // status, so tests can expect a timeout through the same struct.
    Done Collect(ULONG timeoutMs = 5000) {
        KS_COMPLETED_BUFFERS done{};
        NTSTATUS status = KsWaitForCompletedBuffers(m_pin, timeoutMs, &done);
        if (status != STATUS_SUCCESS) return {0xFFFFFFFF, status, 0};
        return {(ULONG)(ULONG_PTR)done.Tag, done.Status, done.Headers->DataUsed};
    }

    // What a transfer thread does with the oldest clone: fill it and let it go.
    static bool FillOldest(PKSPIN pin, UCHAR value, NTSTATUS status = STATUS_SUCCESS) {
        PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin);
        if (!clone) return false;
        ULONG bytes = static_cast<PinContext*>(clone->Context)->frameBytes;
        std::memset(clone->OffsetOut.Data, value, bytes);
        clone->StreamHeader->DataUsed = bytes;
        if (status != STATUS_SUCCESS) (void)KsStreamPointerSetStatusCode(clone, status);
        KsStreamPointerDelete(clone);
        return true;
    }

    // Walks the clone chain from the first clone, so the count is the number of frames Process has
    // taken and not yet released.
    ULONG Clones() {
        ULONG count = 0;
        for (PKSSTREAM_POINTER p = KsPinGetFirstCloneStreamPointer(m_ks); p; p = KsStreamPointerGetNextClone(p)) ++count;
        return count;
    }

    PKSPIN m_ks = nullptr;
    std::deque<std::vector<UCHAR>> m_buffers;
    std::deque<KSSTREAM_HEADER> m_headers;
};

TEST_F(KsStreamTest, ProcessRunsOnlyInRunWithTheGateOpen) {
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    ASSERT_EQ(Queue(1), STATUS_PENDING);
    // The buffer is pending while the pin is paused, and Process has not been called.
    EXPECT_EQ(TestKnobs().processCalls, 0);  // PAUSE: the pin processes in RUN only

    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(TestKnobs().processCalls, 1);  // the frame queued before RUN
    EXPECT_EQ(Clones(), 1u);

    PKSGATE gate = KsPinGetAndGate(m_ks);
    KsGateTurnInputOff(gate);
    ASSERT_EQ(Queue(2), STATUS_PENDING);
    // With the gate's input turned off the attempt does not call Process; turning it back on lets
    // the next attempt take frame 2.
    KsPinAttemptProcessing(m_ks, TRUE);
    EXPECT_EQ(TestKnobs().processCalls, 1);  // gate closed
    KsGateTurnInputOn(gate);
    KsPinAttemptProcessing(m_ks, TRUE);
    EXPECT_EQ(TestKnobs().processCalls, 2);
    EXPECT_EQ(Clones(), 2u);
    KsPinAttemptProcessing(m_ks, TRUE);
    EXPECT_EQ(TestKnobs().processCalls, 2);  // nothing left at the leading edge
}

TEST_F(KsStreamTest, TriggersDuringProcessCauseOneMoreRunNeverAConcurrentOne) {
    std::atomic<int> runs{0};
    {
        // The knob is replaced under the knobs' lock because Process reads it from whichever
        // thread triggers processing.
        std::lock_guard<std::mutex> guard(TestKnobs().lock);
        TestKnobs().process = [&runs](PKSPIN pin) {
            if (++runs == 1) {
                // The inner thread is joined inside Process, so its two attempts must return
                // without waiting for the running Process, or the join would never finish; they
                // collapse into one extra run afterwards, making runs 2.
                std::thread other([pin] {
                    KsPinAttemptProcessing(pin, TRUE);
                    KsPinAttemptProcessing(pin, TRUE);
                });
                other.join();
            }
            // Returning STATUS_PENDING leaves the frames queued, so each later trigger still finds
            // a frame and calls Process.
            return STATUS_PENDING;  // leaves the frames queued
        };
    }
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(Queue(1), STATUS_PENDING);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(TestKnobs().processMaxConcurrency, 1);
    ASSERT_EQ(Queue(2), STATUS_PENDING);  // the next trigger
    EXPECT_EQ(runs, 3);

    // Many threads attempting at once still never overlap.
    std::vector<std::thread> threads;
    // 4 threads × 200 attempts each; the knobs record the highest number of Process calls in
    // flight at once, which must stay 1.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([this] {
            for (int n = 0; n < 200; ++n) KsPinAttemptProcessing(m_ks, TRUE);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(TestKnobs().processMaxConcurrency, 1);
}

// A buffer arriving on one thread while another pauses the pin: Process and
// the minidriver's state change never overlap, and no frame is taken by the
// minidriver after the pin has left RUN.
TEST_F(KsStreamTest, ABufferArrivingDuringPauseIsNotProcessedOnceThePinLeftRun) {
    std::atomic<bool> pausing{false};
    std::atomic<bool> inProcess{false};
    std::atomic<bool> overlapped{false};
    {
        std::lock_guard<std::mutex> guard(TestKnobs().lock);
        // Process is entered on the arrival thread through Queue; it waits for the pause to begin
        // and then sleeps 30 ms, so the state change reaches the pin while Process is still
        // running.
        TestKnobs().process = [&](PKSPIN pin) {
            inProcess = true;
            // Give the pausing thread every chance to reach the minidriver.
            while (!pausing) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // Take the frame as a camera does: a clone, the leading edge past it.
            PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
            if (edge) {
                PKSSTREAM_POINTER clone = nullptr;
                // The clone records the whole remaining output as its frame, and the leading edge
                // is advanced past it, taking the frame as a camera would.
                if (NT_SUCCESS(KsStreamPointerClone(edge, nullptr, sizeof(PinContext), &clone))) {
                    static_cast<PinContext*>(clone->Context)->frameBytes = edge->OffsetOut.Remaining;
                    (void)KsStreamPointerAdvanceOffsets(edge, 0, edge->OffsetOut.Remaining, FALSE);
                }
                KsStreamPointerUnlock(edge, FALSE);
            }
            inProcess = false;
            return STATUS_SUCCESS;
        };
    }
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_RUN), STATUS_SUCCESS);
    std::thread arrival([this] { EXPECT_EQ(Queue(1), STATUS_PENDING); });
    while (!inProcess) std::this_thread::yield();
    // For about 100 ms after pausing begins, checks whether Process is running while the last
    // recorded transition is PAUSE; either case counts as an overlap.
    std::thread watch([&] {
        while (pausing.load() == false) std::this_thread::yield();
        for (int i = 0; i < 100; ++i) {
            {
                std::lock_guard<std::mutex> guard(TestKnobs().lock);
                if (inProcess && TestKnobs().transitions.back().to == KSSTATE_PAUSE) overlapped = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    pausing = true;
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    arrival.join();
    watch.join();
    EXPECT_FALSE(overlapped);
    // The clone Process made must not survive PAUSE, and request 1 comes back cancelled.
    EXPECT_EQ(Clones(), 0u);  // the PAUSE step cancelled whatever Process took
    Done d = Collect();
    EXPECT_EQ(d.tag, 1u);
    EXPECT_EQ(d.status, STATUS_CANCELLED);
}

TEST_F(KsStreamTest, FramesCompleteInOrderOnceTheLeadingEdgeHasPassedAndNoCloneHoldsThem) {
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_RUN), STATUS_SUCCESS);
    // In RUN each queued frame is cloned at once, so three buffers give three clones.
    for (ULONG tag = 1; tag <= 3; ++tag) ASSERT_EQ(Queue(tag), STATUS_PENDING);
    ASSERT_EQ(Clones(), 3u);

    // The second frame is done first, on another thread: it waits for the first.
    PKSSTREAM_POINTER first = KsPinGetFirstCloneStreamPointer(m_ks);
    PKSSTREAM_POINTER second = KsStreamPointerGetNextClone(first);
    // Releasing frame 2 first, on another thread, does not complete it: frames complete in order,
    // and frame 1 is still held.
    std::thread([&] {
        std::memset(second->OffsetOut.Data, 2, 10);
        second->StreamHeader->DataUsed = 10;
        KsStreamPointerDelete(second);
    }).join();
    EXPECT_EQ(Collect(50).status, STATUS_TIMEOUT);

    std::thread([this] { EXPECT_TRUE(FillOldest(m_ks, 1)); }).join();
    Done a = Collect(), b = Collect();
    EXPECT_EQ(a.tag, 1u);
    // Frame 1 reports the full frameBytes FillOldest wrote, and frame 2 the 10 bytes set by hand.
    EXPECT_EQ(a.used, kWidth * kHeight + 1024u);
    EXPECT_EQ(b.tag, 2u);
    EXPECT_EQ(b.used, 10u);
    // The byte written through the clone is in the client's own buffer for tag 2.
    EXPECT_EQ(m_buffers[1][0], 2);

    // A status set on the clone before it is released is the status the request completes with.
    std::thread([this] { EXPECT_TRUE(FillOldest(m_ks, 3, STATUS_DEVICE_DATA_ERROR)); }).join();
    Done c = Collect();
    EXPECT_EQ(c.tag, 3u);
    EXPECT_EQ(c.status, STATUS_DEVICE_DATA_ERROR);
}

TEST_F(KsStreamTest, PauseCancelsHeldFramesAndStopReturnsTheQueuedOnes) {
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(Queue(1), STATUS_PENDING);
    ASSERT_EQ(Queue(2), STATUS_PENDING);
    PKSSTREAM_POINTER half = KsPinGetFirstCloneStreamPointer(m_ks);
    // Data already written before PAUSE does not survive: cancelled requests report DataUsed 0.
    half->StreamHeader->DataUsed = 100;  // half filled when the pin pauses

    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    for (ULONG tag = 1; tag <= 2; ++tag) {
        Done d = Collect();
        EXPECT_EQ(d.tag, tag);
        EXPECT_EQ(d.status, STATUS_CANCELLED);
        EXPECT_EQ(d.used, 0u);
    }
    ASSERT_EQ(Queue(3), STATUS_PENDING);
    ASSERT_EQ(Queue(4), STATUS_PENDING);
    // Buffers queued while paused are neither processed nor completed.
    EXPECT_EQ(Collect(20).status, STATUS_TIMEOUT);  // held while paused
    // STOP returns the queued buffers in order; only the last one's status is checked as
    // cancelled.
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(Collect().tag, 3u);
    Done last = Collect();
    EXPECT_EQ(last.tag, 4u);
    EXPECT_EQ(last.status, STATUS_CANCELLED);
    EXPECT_EQ(KsOutstandingBuffers(m_pin), 0u);

    EXPECT_EQ(Queue(5), STATUS_INVALID_DEVICE_STATE);  // a stopped pin takes no buffers
}

TEST_F(KsStreamTest, BuffersSmallerThanTheFramingAreRefused) {
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    // One byte under the framing size is refused at queue time.
    EXPECT_EQ(Queue(1, kBufferBytes - 1), STATUS_BUFFER_TOO_SMALL);
    KSSTREAM_HEADER header{};
    // A header whose Size is short of KSSTREAM_HEADER is refused before anything is queued.
    header.Size = sizeof(header) - 4;
    EXPECT_EQ(KsQueueBuffers(m_pin, &header, 1, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(KsOutstandingBuffers(m_pin), 0u);
}

TEST_F(KsStreamTest, ClosingAPinWithHeldFramesReturnsThemAll) {
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(Queue(1), STATUS_PENDING);
    ASSERT_EQ(Queue(2), STATUS_PENDING);
    {
        std::lock_guard<std::mutex> guard(TestKnobs().lock);
        // Makes the minidriver's PAUSE transition fail, so closing the pin has to return frames
        // the minidriver still holds through clones.
        TestKnobs().failTransitionTo = KSSTATE_PAUSE;  // the minidriver would keep its clones
    }
    EXPECT_EQ(KsCloseObject(m_pin), STATUS_SUCCESS);
    // Cleared so teardown does not close the pin a second time.
    m_pin = nullptr;  // pool accounting at teardown shows nothing was left
}

TEST_F(KsStreamTest, CancelledRequestsComeBackCancelledOnceNothingHoldsTheirFrames) {
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    ASSERT_EQ(Queue(1), STATUS_PENDING);
    ASSERT_EQ(Queue(2), STATUS_PENDING);
    // In PAUSE no clone holds the frames, so both cancelled requests complete at once, in order.
    EXPECT_EQ(KsCancelBuffers(m_pin), 2u);
    for (ULONG tag = 1; tag <= 2; ++tag) {
        Done d = Collect();
        EXPECT_EQ(d.tag, tag);
        EXPECT_EQ(d.status, STATUS_CANCELLED);
    }

    // Frames held by clones wait for the minidriver to let them go.
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(Queue(3), STATUS_PENDING);
    ASSERT_EQ(Queue(4), STATUS_PENDING);
    ASSERT_EQ(Clones(), 2u);
    // Cancel still counts both, but neither completes while a clone holds its frame.
    EXPECT_EQ(KsCancelBuffers(m_pin), 2u);
    EXPECT_EQ(Collect(20).status, STATUS_TIMEOUT);
    std::thread([this] { EXPECT_TRUE(FillOldest(m_ks, 3)); }).join();
    Done held = Collect();
    EXPECT_EQ(held.tag, 3u);
    // A frame the minidriver filled after the cancel still comes back cancelled.
    EXPECT_EQ(held.status, STATUS_CANCELLED);
    std::thread([this] { EXPECT_TRUE(FillOldest(m_ks, 4)); }).join();
    EXPECT_EQ(Collect().tag, 4u);
    // With nothing outstanding, a cancel finds no requests.
    EXPECT_EQ(KsCancelBuffers(m_pin), 0u);
}

// Cancels racing with a transfer thread that fills and releases frames: every
// request comes back exactly once, with its data or cancelled.
TEST_F(KsStreamTest, CancelsRacingWithCompletionsReturnEveryRequestOnce) {
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_RUN), STATUS_SUCCESS);
    std::atomic<bool> stop{false};
    std::thread transfer([&] {
        while (!stop) {
            PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(m_ks);
            // Skips clones whose PinContext is not yet marked published; the acquire load makes
            // the fields written before that mark visible to this thread.
            if (!clone || !static_cast<PinContext*>(clone->Context)->published.load(std::memory_order_acquire)) {
                std::this_thread::yield();
                continue;
            }
            clone->StreamHeader->DataUsed = 1;
            KsStreamPointerDelete(clone);
        }
    });
    for (int round = 0; round < 40; ++round) {
        for (ULONG tag = 0; tag < 3; ++tag) ASSERT_EQ(Queue(tag), STATUS_PENDING);
        (void)KsCancelBuffers(m_pin);
        bool seen[3] = {};
        for (int n = 0; n < 3; ++n) {
            Done d = Collect();
            ASSERT_LT(d.tag, 3u);
            EXPECT_FALSE(seen[d.tag]);
            seen[d.tag] = true;
            EXPECT_TRUE(d.status == STATUS_SUCCESS || d.status == STATUS_CANCELLED) << d.status;
        }
        // All three requests of the round are back, so their buffers and headers are dropped
        // before the next round reuses tags 0 to 2.
        m_buffers.clear();
        m_headers.clear();
    }
    stop = true;
    transfer.join();
    EXPECT_EQ(KsOutstandingBuffers(m_pin), 0u);
}

// Returns the current value and adds 10, so successive reads from 1000 give 1000, 1010, 1020 and
// so on, strictly increasing as the presentation time check requires.
LONGLONG StreamTime(PVOID context) { return static_cast<std::atomic<LONGLONG>*>(context)->fetch_add(10); }

// PnP start, a client that intersects, creates the pin, gives it a clock,
// streams through a transfer thread of the minidriver's kind, stops, closes,
// and the device stops and goes with nothing left in the pool.
TEST_F(KsStreamTest, StreamsEndToEnd) {
    std::atomic<LONGLONG> now{1000};
    HANDLE clock = nullptr;
    ASSERT_EQ(KsCreateMasterClock(StreamTime, &now, &clock), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinMasterClock(m_pin, clock), STATUS_SUCCESS);
    // The handle is closed here, yet the transfer thread still reads the clock through the pin
    // below.
    ASSERT_EQ(KsCloseObject(clock), STATUS_SUCCESS);
    KSALLOCATOR_FRAMING_EX framing{};
    // The framing supplies the frame count and the maximum frame size used for every buffer.
    ASSERT_EQ(KsGetPinFraming(m_pin, &framing), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_RUN), STATUS_SUCCESS);

    std::atomic<bool> stop{false};
    std::thread transfer([&] {
        IKsReferenceClock* ref = nullptr;
        ASSERT_EQ(KsPinGetReferenceClockInterface(m_ks, &ref), STATUS_SUCCESS);
        UCHAR frame = 0;
        while (!stop) {
            PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(m_ks);
            if (!clone || !static_cast<PinContext*>(clone->Context)->published.load(std::memory_order_acquire)) {
                std::this_thread::yield();
                continue;
            }
            ULONG bytes = static_cast<PinContext*>(clone->Context)->frameBytes;
            std::memset(clone->OffsetOut.Data, ++frame, bytes);
            clone->StreamHeader->DataUsed = bytes;
            // Each frame is stamped with the reference clock's time and marked with valid time and
            // duration.
            clone->StreamHeader->PresentationTime = {ref->GetTime(), 1, 1};
            clone->StreamHeader->OptionsFlags |=
                KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
            KsStreamPointerDelete(clone);
            // After a frame is released, an attempt lets Process clone the next queued frame.
            KsPinAttemptProcessing(m_ks, TRUE);
        }
        ref->Release();
    });

    const ULONG frames = framing.FramingItem[0].Frames;
    const ULONG bytes = framing.FramingItem[0].FramingRange.Range.MaxFrameSize;
    std::vector<std::vector<UCHAR>> buffers(frames, std::vector<UCHAR>(bytes));
    std::vector<KSSTREAM_HEADER> headers(frames);
    auto queue = [&](ULONG i) {
        headers[i] = {};
        headers[i].Size = sizeof(KSSTREAM_HEADER);
        headers[i].FrameExtent = bytes;
        headers[i].Data = buffers[i].data();
        return KsQueueBuffers(m_pin, &headers[i], 1, reinterpret_cast<PVOID>((ULONG_PTR)i));
    };
    // Tags are the buffer indices, so each completed buffer can be found and queued again.
    for (ULONG i = 0; i < frames; ++i) ASSERT_EQ(queue(i), STATUS_PENDING);
    LONGLONG lastTime = 0;
    for (UCHAR expected = 1; expected <= 30; ++expected) {
        KS_COMPLETED_BUFFERS done{};
        ASSERT_EQ(KsWaitForCompletedBuffers(m_pin, 5000, &done), STATUS_SUCCESS);
        ULONG i = (ULONG)(ULONG_PTR)done.Tag;
        EXPECT_EQ(done.Status, STATUS_SUCCESS);
        EXPECT_EQ(done.Headers->DataUsed, bytes);
        // The transfer thread fills frame n with the byte n, so the first and last bytes of the
        // nth completion show both order and full coverage.
        EXPECT_EQ(buffers[i][0], expected);
        EXPECT_EQ(buffers[i][bytes - 1], expected);
        EXPECT_GT(done.Headers->PresentationTime.Time, lastTime);
        lastTime = done.Headers->PresentationTime.Time;
        // Requeuing each completed buffer keeps all frames buffers in flight over 30 completions.
        ASSERT_EQ(queue(i), STATUS_PENDING);
    }
    // The transfer thread ends before PAUSE cancels the clones it would fill.
    stop = true;
    transfer.join();
    // STOP cancels whatever is still queued; the loop drains these completions until none is
    // outstanding.
    ASSERT_EQ(KsSetPinState(m_pin, KSSTATE_STOP), STATUS_SUCCESS);
    while (KsOutstandingBuffers(m_pin)) {
        KS_COMPLETED_BUFFERS done{};
        ASSERT_EQ(KsWaitForCompletedBuffers(m_pin, 5000, &done), STATUS_SUCCESS);
    }
    EXPECT_EQ(KsCloseObject(m_pin), STATUS_SUCCESS);
    m_pin = nullptr;
    EXPECT_EQ(KsCloseObject(m_filter), STATUS_SUCCESS);
    m_filter = nullptr;
    // After PnP stop, opening a filter on the device is refused.
    EXPECT_EQ(m_device->Pnp().Stop(), STATUS_SUCCESS);
    HANDLE filter = nullptr;
    EXPECT_EQ(KsOpenFilter(m_device->Pdo(), nullptr, &filter), STATUS_INVALID_DEVICE_STATE);
}

}  // namespace
}  // namespace kstest
