// End-to-end streaming through the class driver's client with the simulated
// camera: a fixture that starts the driver (linked in, so tests reach its
// contexts) over a camera, creates capture pins, collects frames and checks
// the pool once everything is gone.
#pragma once

#include <gtest/gtest.h>

#include <platform/ksclient.h>
#include <sim/scene.h>

#include <testing/camera_rig.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ks/device.h"
#include "model/model_block.h"
#include "usb/camera_device.h"

// Polls Condition until it holds; false only if it still fails after a bound
// that is there to end a hang, not to time anything.
template <typename Condition>
bool eventually(Condition condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class StreamTest : public ::testing::Test {
protected:
    void TearDown() override {
        SvPoolClearFailures();
        stream_.reset();
        rig_.reset();
        if (checkpoint_) {
            // A thread's object goes with the thread's own last reference,
            // just after the thread has signalled its end.
            (void)eventually([&] { return checkpoint_->LiveBlocksSince(SvFourCC("Thre")) == 0; });  // checked below
            EXPECT_EQ(checkpoint_->LiveBlocksSince(), 0u) << checkpoint_->LeakReport();
        }
    }

    // Starts the camera and the driver; every block allocated from here on
    // must be gone at the end of the test.
    void open(const char* camera, const sim::CameraOptions& options = {}) {
        checkpoint_ = std::make_unique<SvPoolCheckpoint>();
        const sim::CameraEntry* entry = sim::FindCamera(camera);
        ASSERT_NE(entry, nullptr) << camera;
        monochrome_ = entry->monochrome;
        ASSERT_EQ(capture::CameraRig::Open(*entry, options, {.modulePath = {}, .entry = DriverEntry}, &rig_), STATUS_SUCCESS);
        ASSERT_EQ(rig_->Modes(&modes_), STATUS_SUCCESS);
    }

    std::unique_ptr<capture::CaptureStream> makeStream(LONG width, LONG height, HANDLE filter = nullptr,
                                                       LONGLONG interval = 0) {
        const capture::PinMode* mode = capture::FindMode(modes_, width, height);
        EXPECT_NE(mode, nullptr) << width << "x" << height;
        if (!mode) return nullptr;
        std::unique_ptr<capture::CaptureStream> stream;
        const NTSTATUS status =
            capture::CaptureStream::Create(filter ? filter : rig_->Filter(), *mode, interval, &stream);
        EXPECT_EQ(status, STATUS_SUCCESS);
        return stream;
    }
    // The fixture's own stream, made and run.
    capture::CaptureStream& run(LONG width, LONG height) {
        stream_ = makeStream(width, height);
        EXPECT_NE(stream_, nullptr);
        EXPECT_EQ(stream_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        EXPECT_EQ(stream_->QueueAll(0xEE), STATUS_SUCCESS);
        return *stream_;
    }

    CameraDeviceContext& context() {
        return *static_cast<CameraDeviceContext*>(
            KsGetDeviceForDeviceObject(rig_->Device().FunctionalDeviceObject())->Context);
    }
    UsbCameraDevice& usb() { return *context().UsbDevice; }
    PropertyBlock& properties() { return *context().Model->Properties; }

    // The transfer contexts in the device's free list, counted under its lock:
    // the transfer thread may be moving them.
    size_t freeTransfers() {
        size_t n = 0;
        KIRQL irql;
        KeAcquireSpinLock(&usb().FreeTransfersLock, &irql);
        for (PLIST_ENTRY e = usb().FreeTransfers.Flink; e != &usb().FreeTransfers; e = e->Flink) ++n;
        KeReleaseSpinLock(&usb().FreeTransfersLock, irql);
        return n;
    }
    bool otherTransferListsEmpty() {
        return IsListEmpty(&usb().SubmittedTransfers) && IsListEmpty(&usb().CompletedTransfers);
    }

    // A completed frame that is whole: DataUsed, the property block it was
    // given, and every sample as the camera made it. Returns the camera's
    // frame index.
    ULONG expectWholeFrame(const capture::CaptureStream::Completed& frame, LONG width, LONG height,
                           const PropertyBlock* block = nullptr) {
        EXPECT_EQ(frame.status, STATUS_SUCCESS);
        EXPECT_EQ(frame.header.DataUsed, (ULONG)(width * height + 512));
        if (block) {
            EXPECT_EQ(std::memcmp(frame.data, block, sizeof(PropertyBlock)), 0);
        }
        std::string why;
        const sim::FrameSize size{(ULONG)width, (ULONG)height};
        EXPECT_TRUE(sim::VerifyFrame(frame.data + 512, size, monochrome_, &why)) << why;
        auto stamp = sim::ReadStamp(frame.data + 512, size, monochrome_);
        return stamp ? stamp->frameIndex : 0xFFFFFFFF;
    }

    // Collects frames, checking each and requeuing its buffer, until Count
    // whole ones came; returns their camera indices.
    // CompareBlock: the frames carry the device's PropertyBlock as it is now
    // (off while another thread changes controls).
    std::vector<ULONG> collect(capture::CaptureStream& stream, LONG width, LONG height, size_t count,
                               bool compareBlock = true) {
        std::vector<ULONG> indices;
        while (indices.size() < count) {
            capture::CaptureStream::Completed frame;
            const NTSTATUS status = stream.Wait(10000, &frame);
            EXPECT_EQ(status, STATUS_SUCCESS);
            if (status != STATUS_SUCCESS) break;
            indices.push_back(expectWholeFrame(frame, width, height, compareBlock ? &properties() : nullptr));
            EXPECT_EQ(stream.Queue(frame.index, 0xEE), STATUS_SUCCESS);
        }
        return indices;
    }

    std::unique_ptr<SvPoolCheckpoint> checkpoint_;
    std::unique_ptr<capture::CameraRig> rig_;
    std::vector<capture::PinMode> modes_;
    std::unique_ptr<capture::CaptureStream> stream_;
    bool monochrome_ = false;
};

inline void expectIncreasing(const std::vector<ULONG>& indices) {
    for (size_t i = 1; i < indices.size(); ++i) EXPECT_LT(indices[i - 1], indices[i]) << "frame " << i;
}
