// Inside the simulated camera: state shared by the dispatch routines (caller's
// thread), the cancel routine (canceller's thread) and the bus thread.
//
// Locking: one mutex `m_` guards everything below it. It is never held while
// an IRP is completed or while a frame is synthesised, and it is taken before
// the cancel spin lock, never after (the cancel routine drops the cancel spin
// lock before taking it).
#pragma once

#include <sim/camera.h>
#include <sim/scene.h>

#include <platform/usb.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

// A fault waiting for its trigger: `after` events pass first, then it hits
// `left` events (0 = every one).
template <class Fault>
struct Armed {
    Fault fault;
    ULONG after;
    ULONG left;
};

// One IRP to complete once the lock is dropped; a bulk read first gets its
// bytes of the frame written into its buffer.
struct Completion {
    PIRP irp;
    NTSTATUS status;
    std::shared_ptr<const SceneWriter> scene = nullptr;
    UCHAR* buffer = nullptr;
    ULONG offset = 0;  // frame bytes [offset, offset + length) go to buffer;
    ULONG length = 0;  // bytes past the picture (a long frame) are zeros
};

class SimCamera::Impl {
public:
    Impl(const CameraEntry& entry, const CameraOptions& options);
    ~Impl();

    NTSTATUS CreateObjects();
    void StartBus();
    void StopBus();
    void DeleteObjects();

    // Dispatch routines' work, on the caller's thread.
    NTSTATUS SubmitUrb(PIRP irp);
    void CancelRead(PIRP irp);

    // Public API (camera.h).
    void AddFault(const ControlFault& f);
    void AddFault(const ReadFault& f);
    void AddFault(const FrameFault& f);
    void ClearFaults();
    void Unplug();
    size_t PendingReadCount() const { return bulk_.size(); }  // under m_
    // Under m_: something the bus thread must look at has changed.
    void Poke() {
        ++events_;
        wake_.notify_one();
    }

    const CameraEntry entry_;
    const SensorFamily family_;
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT device_ = nullptr;
    RequestLog log_;

    mutable std::mutex m_;
    std::condition_variable wake_;              // the bus thread waits on it
    mutable std::condition_variable progress_;  // tests wait on it
    double timeScale_;
    RegisterFile regs_;
    CameraCounters counters_;
    bool unplugged_ = false;
    bool stopping_ = false;
    bool busDone_ = false;
    ULONGLONG events_ = 0;  // counts Poke()s, so no wake-up is lost while the bus works

private:
    // Bus thread (bus.cpp).
    void BusThread();
    void FailAll(std::vector<Completion>& done);
    void ServeBulk(std::vector<Completion>& done,
                   std::optional<std::chrono::steady_clock::time_point>& wakeAt);
    bool StartFrame(std::optional<std::chrono::steady_clock::time_point>& wakeAt);
    bool HoldDue();
    void ServeRead(PIRP irp, std::vector<Completion>& done);
    void Complete(const std::vector<Completion>& done);
    void EndFrame(bool sent);

    // Control requests (control.cpp); return the IRP's status.
    NTSTATUS ProcessControl(PURB urb);
    NTSTATUS GetDescriptor(PURB urb);
    NTSTATUS SelectConfiguration(PURB urb);
    NTSTATUS VendorRequest(PURB urb);
    bool IsVideoRead(PURB urb) const;

    const ConfigurationShape shape_;
    const std::array<UCHAR, 18> deviceDescriptor_;
    const std::vector<UCHAR> configuration_;

    std::deque<PIRP> control_;  // URBs served at once, in order
    std::deque<PIRP> bulk_;     // video reads waiting for data, in order
    std::vector<PIRP> cancelled_;
    std::vector<PIRP> cancelling_;  // taken off bulk_ while their canceller was on the way

    // Configuration: handles are addresses inside this object.
    bool configured_ = false;
    UCHAR configurationHandle_ = 0;
    UCHAR interfaceHandle_ = 0;
    std::array<UCHAR, 3> pipeHandles_{};  // one per endpoint, in descriptor order

    // The frame on the pipe.
    std::shared_ptr<const SceneWriter> scene_;
    bool frameActive_ = false;
    bool zeroLengthDue_ = false;  // the frame filled the last read exactly
    ULONG frameLength_ = 0;
    ULONG frameOffset_ = 0;
    ULONG frameIndex_ = 0;
    ULONG nextFrameIndex_ = 0;
    std::chrono::steady_clock::time_point nextFrameDue_{};

    std::vector<Armed<ControlFault>> controlFaults_;
    std::vector<Armed<ReadFault>> readFaults_;
    std::vector<Armed<FrameFault>> frameFaults_;
    bool noData_ = false;

    std::thread bus_;
};

// Counts one event against every matching fault; returns the one it hits.
template <class Fault, class Match>
std::optional<Fault> Trigger(std::vector<Armed<Fault>>& faults, Match match) {
    std::optional<Fault> hit;
    for (auto it = faults.begin(); it != faults.end();) {
        if (!match(it->fault)) {
            ++it;
        } else if (it->after > 0) {
            --it->after;
            ++it;
        } else if (!hit) {
            hit = it->fault;
            if (it->left > 0 && --it->left == 0)
                it = faults.erase(it);
            else
                ++it;
        } else {
            ++it;
        }
    }
    return hit;
}

}  // namespace sim
