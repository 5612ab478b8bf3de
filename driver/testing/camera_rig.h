// A user-mode capture client over the Kernel Streaming stand-in: a simulated
// camera on its bus with the camera driver started over it (the Plug and Play
// stand-in), the filter opened, the capture pin's formats read, and pins
// created, stepped through their states and fed with buffers the way an
// application's capture graph does it. The driver's end-to-end tests and the
// driver benchmark stream through it (the tools go through rig/ and the
// proxy instead).
//
//   std::unique_ptr<capture::CameraRig> rig;
//   capture::CameraRig::Open(*sim::FindCamera("13200080"), {}, {.entry = DriverEntry}, &rig);
//   std::vector<capture::PinMode> modes;  rig->Modes(&modes);
//   std::unique_ptr<capture::CaptureStream> stream;
//   capture::CaptureStream::Create(rig->Filter(), modes[1], 0, &stream);
//   stream->SetState(KSSTATE_RUN);  stream->QueueAll();  stream->Wait(5000, &frame) ...
//
// Ownership: a CameraRig owns its camera, driver, device and first filter
// handle; a CaptureStream owns its pin handle, clock handle and buffers, and
// must be destroyed before the rig whose filter it was made on.
#pragma once

#include <platform/ksclient.h>
#include <platform/pnp.h>
#include <sim/camera.h>

#include <memory>
#include <string>
#include <vector>

namespace capture {

// One format of the capture pin.
struct PinMode {
    ULONG rangeIndex = 0;
    LONG width = 0;
    LONG height = 0;
    GUID subtype = {};
    LONGLONG minInterval = 0;        // 100-ns units
    LONGLONG maxInterval = 0;
    LONGLONG defaultInterval = 0;    // the range's AvgTimePerFrame
    std::vector<LONGLONG> intervals; // the frame-rate query's answer, offered order
    std::vector<UCHAR> range;        // the KS_DATARANGE_VIDEO as the pin reports it
};

// Where the driver's DriverEntry comes from: a module to load (the deliverable
// SorvineCam) or an entry point linked into the caller.
struct DriverSource {
    std::string modulePath;
    PDRIVER_INITIALIZE entry = nullptr;
};

class CameraRig {
public:
    // Makes the camera, loads and starts the driver over it and opens its filter.
    [[nodiscard]] static NTSTATUS Open(const sim::CameraEntry& camera, const sim::CameraOptions& options,
                                       const DriverSource& driver, std::unique_ptr<CameraRig>* rig);
    // Closes the filter, removes the device, unloads the driver, then the camera.
    ~CameraRig();
    CameraRig(const CameraRig&) = delete;
    CameraRig& operator=(const CameraRig&) = delete;

    sim::SimCamera& Camera() { return *camera_; }
    PnpDevice& Device() { return *device_; }
    HANDLE Filter() const { return filter_; }

    // Another application's filter on the same device; the caller closes it.
    [[nodiscard]] NTSTATUS OpenFilter(HANDLE* filter);
    // The capture pin's formats, in the pin's order.
    [[nodiscard]] NTSTATUS Modes(std::vector<PinMode>* modes);

private:
    CameraRig() = default;
    std::unique_ptr<sim::SimCamera> camera_;
    std::unique_ptr<PnpDriver> driver_;
    std::unique_ptr<PnpDevice> device_;
    HANDLE filter_ = nullptr;
};

// The mode of a picture size, or null.
const PinMode* FindMode(const std::vector<PinMode>& modes, LONG width, LONG height);

// The format the filter's intersection gives for the mode's range, asking for
// Interval (0: the range's default).
[[nodiscard]] NTSTATUS Intersect(HANDLE filter, const PinMode& mode, LONGLONG interval, std::vector<UCHAR>* format);

// One capture pin and its buffers.
class CaptureStream {
public:
    // Intersects the mode's range, asking for Interval (0: the range's
    // default), and creates the pin with the resulting format. The pin's
    // framing decides the buffers: as many as it asks for, of its frame size.
    [[nodiscard]] static NTSTATUS Create(HANDLE filter, const PinMode& mode, LONGLONG interval,
                                         std::unique_ptr<CaptureStream>* stream);
    // Steps the pin down to STOP, collects its buffers and closes it.
    ~CaptureStream();
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    HANDLE Pin() const { return pin_; }
    // The format the intersection gave (KS_DATAFORMAT_VIDEOINFOHEADER).
    const std::vector<UCHAR>& Format() const { return format_; }
    const KSALLOCATOR_FRAMING_EX& Framing() const { return framing_; }
    ULONG BufferBytes() const { return bufferBytes_; }
    ULONG BufferCount() const { return (ULONG)buffers_.size(); }
    LONGLONG Interval() const { return interval_; }

    // A master clock whose time is Time(Context) (null: interrupt time);
    // set it before ACQUIRE.
    [[nodiscard]] NTSTATUS UseClock(PFN_KS_CLOCK_TIME time, PVOID context);
    [[nodiscard]] NTSTATUS SetState(KSSTATE state);
    // Closes the pin as it stands, without stepping it down first, as an
    // application that quits in mid-stream does; its queued buffers go with it.
    NTSTATUS Close();

    // Replaces the buffers: Count of Bytes each (0: the framing's size).
    void AllocateBuffers(ULONG count, ULONG bytes = 0);
    // Queues buffer Index (one read request); its bytes are set to Fill first.
    [[nodiscard]] NTSTATUS Queue(ULONG index, int fill = -1);
    [[nodiscard]] NTSTATUS QueueAll(int fill = -1);

    struct Completed {
        ULONG index = 0;
        NTSTATUS status = STATUS_SUCCESS;
        KSSTREAM_HEADER header = {};
        const UCHAR* data = nullptr;  // the buffer, valid until it is queued again
    };
    // Waits for the next completed buffer; STATUS_TIMEOUT when none came.
    [[nodiscard]] NTSTATUS Wait(ULONG timeoutMs, Completed* done);
    ULONG Outstanding() const;

private:
    CaptureStream() = default;
    HANDLE pin_ = nullptr;
    HANDLE clock_ = nullptr;
    std::vector<UCHAR> format_;
    KSALLOCATOR_FRAMING_EX framing_ = {};
    ULONG bufferBytes_ = 0;
    LONGLONG interval_ = 0;
    std::vector<std::vector<UCHAR>> buffers_;
    std::vector<KSSTREAM_HEADER> headers_;
};

}  // namespace capture
