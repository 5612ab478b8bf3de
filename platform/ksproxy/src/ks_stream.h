// A capture pin's KS side: the KS pin created with the connection format,
// its states stepped one at a time (STOP, ACQUIRE, PAUSE, RUN), and the I/O
// thread that, while the pin is paused or running, keeps every buffer the
// client can lend queued on the KS pin, hands each frame that completes
// whole to the client stamped (presentation time in stream time against the
// master clock, DataUsed as the actual length, a discontinuity after a gap)
// and gives back every buffer that completes empty, failed or cancelled.
//
// Threads: the control calls (Pause, Run, Stop, destruction) come from one
// thread at a time (the filter's state changes); the client's callbacks run
// on the I/O thread. Stop cancels every queued buffer and returns only once
// each has come back to the client.
//
// Ownership: a KsStream owns its KS pin handle, its clock handle and its I/O
// thread; the buffers are the client's, lent from GetBuffer to Deliver or
// Recycle. The filter handle it was made on must outlive it.
#pragma once

#include "ks_object.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace svproxy {

struct KsFrame {
    ULONG dataUsed = 0;
    bool timeValid = false;
    REFERENCE_TIME start = 0;  // stream time: presentation time less the run's start
    REFERENCE_TIME stop = 0;   // start plus the frame's duration
    bool discontinuity = false;
};

class KsStreamClient {
public:
    // A buffer to queue: false when none is free now (Wait false) or none
    // will come (stopping). Cookie comes back with Deliver or Recycle.
    virtual bool GetBuffer(bool wait, PVOID* data, ULONG* size, PVOID* cookie) = 0;
    // A whole frame. The buffer is the client's again.
    virtual void Deliver(PVOID cookie, const KsFrame& frame) = 0;
    // A buffer that holds no frame to deliver.
    virtual void Recycle(PVOID cookie) = 0;
    // The device is gone or the pin failed while streaming; called once per
    // pause, after which nothing is queued until the next Stop.
    virtual void StreamFailed(NTSTATUS status) = 0;

protected:
    ~KsStreamClient() = default;
};

class KsStream {
public:
    // Creates KS pin PinId on the filter with Format (a KSDATAFORMAT and its
    // specifier's data).
    [[nodiscard]] static NTSTATUS Create(const KsFilter& filter, ULONG pinId, const Bytes& format,
                                         std::unique_ptr<KsStream>* stream);
    ~KsStream();  // stops and closes the KS pin
    KsStream(const KsStream&) = delete;
    KsStream& operator=(const KsStream&) = delete;

    HANDLE Pin() const { return pin_; }
    // Frames and bytes per frame the KS pin's framing asks for.
    ULONG FrameCount() const { return frames_; }
    ULONG FrameBytes() const { return frameBytes_; }

    // Stopped -> paused: the master clock (null: none), ACQUIRE, PAUSE and
    // the I/O thread; running -> paused: PAUSE. The first failing step's
    // status; a failed start leaves the pin stopped.
    [[nodiscard]] NTSTATUS Pause(KsStreamClient* client, PFN_KS_CLOCK_TIME clock, PVOID clockContext);
    // Paused -> running; StreamStart is the graph time that stream time 0 is.
    [[nodiscard]] NTSTATUS Run(REFERENCE_TIME streamStart);
    // To STOP from any state; every buffer is back with the client after it.
    void Stop();

private:
    KsStream() = default;
    void IoThread();
    void TakeCompletion(const KS_COMPLETED_BUFFERS& done);

    HANDLE pin_ = nullptr;
    HANDLE clock_ = nullptr;
    ULONG frames_ = 0;
    ULONG frameBytes_ = 0;
    KSSTATE state_ = KSSTATE_STOP;

    KsStreamClient* client_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};
    std::atomic<REFERENCE_TIME> streamStart_{0};
    std::atomic<bool> gap_{true};  // the next delivered frame follows a gap
    // Headers of the queued buffers, owned by the I/O thread.
    struct Slot {
        KSSTREAM_HEADER header;
        PVOID cookie;
    };
    std::vector<std::unique_ptr<Slot>> slots_;
};

// True for the statuses that mean the device has gone.
bool IsDeviceGone(NTSTATUS status);

}  // namespace svproxy
