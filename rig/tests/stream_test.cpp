// The capture pin's KS side with the real driver and the simulated camera:
// whole frames stamped against the master clock, every buffer kept queued,
// start/stop cycles and stops with reads pending giving every buffer back.
#include "ks_stream.h"
#include "proxy_fixture.h"

#include <condition_variable>
#include <cstring>
#include <deque>

namespace svproxy {
namespace {

// Lends a fixed set of buffers and records what comes back.
class TestClient final : public KsStreamClient {
public:
    // Every buffer starts free; its index in buffers_ is the cookie passed back and forth with the
    // stream.
    TestClient(ULONG count, ULONG bytes) : buffers_(count, Bytes(bytes)) {
        for (ULONG i = 0; i < count; ++i) free_.push_back(i);
    }
    bool GetBuffer(bool wait, PVOID* data, ULONG* size, PVOID* cookie) override {
        std::unique_lock<std::mutex> guard(lock_);
        // wait_for gives up after 20 ms, so the free_ check below decides the result either way.
        if (wait) changed_.wait_for(guard, std::chrono::milliseconds(20), [this] { return !free_.empty(); });
        if (free_.empty()) return false;
        const ULONG index = free_.front();
        free_.pop_front();
        *data = buffers_[index].data();
        *size = (ULONG)buffers_[index].size();
        *cookie = reinterpret_cast<PVOID>((ULONG_PTR)index);
        return true;
    }
    void Deliver(PVOID cookie, const KsFrame& frame) override {
        const ULONG index = (ULONG)(ULONG_PTR)cookie;
        std::lock_guard<std::mutex> guard(lock_);
        frames_.push_back(frame);
        // Keeps the first 512 bytes of the latest delivered frame (the property block), so every
        // buffer must be at least 512 bytes long.
        firstBytes_.assign(buffers_[index].begin(), buffers_[index].begin() + 512);
        giveBack(index);
    }
    // A buffer returned unfilled is counted and freed again like a delivered one.
    void Recycle(PVOID cookie) override {
        std::lock_guard<std::mutex> guard(lock_);
        ++recycled_;
        giveBack((ULONG)(ULONG_PTR)cookie);
    }
    void StreamFailed(NTSTATUS status) override {
        std::lock_guard<std::mutex> guard(lock_);
        failure_ = status;
        // Waiters are woken, but WaitFrames goes on waiting until its frame count is met or its
        // time runs out.
        changed_.notify_all();
    }

    bool WaitFrames(size_t count) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return frames_.size() >= count; });
    }
    std::vector<KsFrame> Frames() {
        std::lock_guard<std::mutex> guard(lock_);
        return frames_;
    }
    size_t FreeCount() {
        std::lock_guard<std::mutex> guard(lock_);
        return free_.size();
    }
    Bytes FirstBytes() {
        std::lock_guard<std::mutex> guard(lock_);
        return firstBytes_;
    }

private:
    void giveBack(ULONG index) {
        free_.push_back(index);
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Bytes> buffers_;
    std::deque<ULONG> free_;
    std::vector<KsFrame> frames_;
    Bytes firstBytes_;
    ULONG recycled_ = 0;
    NTSTATUS failure_ = STATUS_SUCCESS;
};

// Each call returns the current time and advances it by 1000, so the clock reads 5000000, 5001000,
// … starting from now_'s initial value.
LONGLONG TestClock(PVOID context) { return static_cast<std::atomic<LONGLONG>*>(context)->fetch_add(1000); }

class KsStreamTest : public ProxyDeviceTest {
protected:
    // The stream is destroyed before the base class resets the filter it was created from and
    // checks the pool.
    void TearDown() override {
        stream_.reset();
        ProxyDeviceTest::TearDown();
    }
    void Open(const char* camera, LONG width, LONG height) {
        Plug(camera);
        std::vector<KsPinDescription> pins;
        ASSERT_EQ(filter_->Pins(&pins), STATUS_SUCCESS);
        const Bytes* range = nullptr;
        // Only the first sizeof(KS_DATARANGE_VIDEO) bytes of each range are copied; when several
        // ranges match the size, the last one wins.
        for (const Bytes& r : pins[0].dataRanges) {
            KS_DATARANGE_VIDEO video;
            std::memcpy(&video, r.data(), sizeof(video));
            if (video.VideoInfoHeader.bmiHeader.biWidth == width && video.VideoInfoHeader.bmiHeader.biHeight == height)
                range = &r;
        }
        ASSERT_NE(range, nullptr);
        Bytes format;
        // Intersecting pin 0 with the chosen range gives the format bytes the stream is created
        // with.
        ASSERT_EQ(filter_->Intersect(0, *range, &format), STATUS_SUCCESS);
        ASSERT_EQ(KsStream::Create(*filter_, 0, format, &stream_), STATUS_SUCCESS);
        // Sizing the client from the stream gives exactly as many buffers as the stream keeps
        // queued, each large enough for a frame.
        client_ = std::make_unique<TestClient>(stream_->FrameCount(), stream_->FrameBytes());
    }

    std::unique_ptr<KsStream> stream_;
    std::unique_ptr<TestClient> client_;
    std::atomic<LONGLONG> now_{5000000};
};

TEST_F(KsStreamTest, DeliversWholeFramesStampedAgainstTheClockWithTheBlockFirst) {
    Open("30200180", 2048, 1536);
    EXPECT_EQ(stream_->FrameCount(), 3u);
    // Each buffer is 512 bytes larger than the data a frame fills, as the dataUsed check below
    // shows.
    EXPECT_EQ(stream_->FrameBytes(), 2048u * 1536 + 1024);
    ASSERT_EQ(stream_->Pause(client_.get(), TestClock, &now_), STATUS_SUCCESS);
    ASSERT_EQ(stream_->Run(5000000), STATUS_SUCCESS);
    ASSERT_TRUE(client_->WaitFrames(4));
    stream_->Stop();
    const std::vector<KsFrame> frames = client_->Frames();
    ASSERT_GE(frames.size(), 4u);
    EXPECT_TRUE(frames[0].discontinuity);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].dataUsed, 2048u * 1536 + 512) << i;
        EXPECT_TRUE(frames[i].timeValid);
        EXPECT_GE(frames[i].start, 0);
        EXPECT_GT(frames[i].stop, frames[i].start);
        if (i) {
            EXPECT_FALSE(frames[i].discontinuity) << i;
            EXPECT_GT(frames[i].start, frames[i - 1].start) << i;
        }
    }
    // The property block heads the frame: word 0 is 0, Brightness {0, manual}.
    const Bytes block = client_->FirstBytes();
    ULONG word0, brightness;
    std::memcpy(&word0, block.data(), 4);
    std::memcpy(&brightness, block.data() + 4, 4);
    EXPECT_EQ(word0, 0u);
    EXPECT_EQ(brightness, 0x00020000u);
    // After Stop all three buffers are back with the client.
    EXPECT_EQ(client_->FreeCount(), 3u);
}

TEST_F(KsStreamTest, StartStopCyclesAndStopsWithReadsPendingGiveEveryBufferBack) {
    Open("13200080", 640, 480);
    // The cycle's remainder by 3 picks the case: 0 runs and waits for a new frame (cycles 0, 3, 6,
    // 9), 1 runs and stops at once, and 2 only pauses and never runs (cycles 2, 5, 8, 11).
    for (int cycle = 0; cycle < 12; ++cycle) {
        ASSERT_EQ(stream_->Pause(client_.get(), TestClock, &now_), STATUS_SUCCESS);
        if (cycle % 3 != 2) {
            ASSERT_EQ(stream_->Run(0), STATUS_SUCCESS);
        }
        if (cycle % 3 == 0) {
            // Waits for one frame beyond those already delivered, so each waiting cycle gets a
            // fresh frame.
            ASSERT_TRUE(client_->WaitFrames(client_->Frames().size() + 1));
        }
        // Otherwise the stop comes with reads still pending on the bus.
        stream_->Stop();
        // Every buffer must be back with the client, and the pin must report none outstanding.
        ASSERT_EQ(client_->FreeCount(), stream_->FrameCount()) << cycle;
        EXPECT_EQ(KsOutstandingBuffers(stream_->Pin()), 0u);
    }
}

}  // namespace
}  // namespace svproxy
