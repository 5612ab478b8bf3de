// The simulated camera on its USB bus: a physical device object that answers
// the URBs a USB function driver sends it, for tests and tools only (the
// driver reaches it solely through IoCallDriver and never includes this).
//
//   auto cam = sim::SimCamera::Create(*sim::FindCamera("13200080"));
//   driver->AddDevice(cam->DeviceObject(), &device);   // Plug and Play stand-in
//
// The device object belongs to a driver object of its own. It handles
// IRP_MJ_INTERNAL_DEVICE_CONTROL with IOCTL_INTERNAL_USB_SUBMIT_URB (the URB
// in Parameters.Others.Argument1): get-descriptor, select-configuration,
// vendor requests and bulk IN reads; it completes IRP_MJ_PNP with success
// (IRP_MN_SURPRISE_REMOVAL also unplugs the camera).
// Every URB is marked pending and completed on the camera's own bus thread
// at DISPATCH_LEVEL, in order, with no lock of the camera held; bulk reads
// wait for data and can be cancelled at any moment (STATUS_CANCELLED).
//
// Thread-safety: every method may be called from any thread.
#pragma once

#include <platform/base.h>
#include <platform/kernel.h>

#include <sim/catalogue.h>
#include <sim/descriptors.h>
#include <sim/faults.h>
#include <sim/request_log.h>
#include <sim/sensor_model.h>

#include <chrono>
#include <memory>
#include <optional>

namespace sim {

struct CameraOptions {
    ConfigurationShape configuration;
    // How long a frame takes relative to the interval the timing registers
    // give: 1 = real time, 0 = as fast as the host allows.
    double timeScale = 0.0;
};

struct CameraCounters {
    ULONGLONG framesProduced = 0;      // frames the sensor made, dropped ones included
    ULONGLONG framesSent = 0;          // frames whose every byte went out on the pipe
    ULONGLONG framesDropped = 0;       // made while no read was pending (fault plan)
    ULONGLONG bulkReadsCompleted = 0;  // with data, a zero-length packet or an error
    ULONGLONG bulkReadsCancelled = 0;
    ULONGLONG bytesSent = 0;
    ULONGLONG controlRequests = 0;     // every URB but bulk reads
};

class SimCamera {
public:
    // Makes the camera, its driver object and device object, and starts its bus
    // thread. nullptr when the kernel stand-in refuses an object.
    static std::unique_ptr<SimCamera> Create(const CameraEntry& entry, const CameraOptions& options = {});

    // Fails whatever is still queued with STATUS_DEVICE_NOT_CONNECTED, stops the
    // bus thread and deletes the device and driver objects. The driver above must
    // have been removed first.
    ~SimCamera();
    SimCamera(const SimCamera&) = delete;
    SimCamera& operator=(const SimCamera&) = delete;

    // The physical device object: the lower device of the driver's stack.
    PDEVICE_OBJECT DeviceObject() const;
    const CameraEntry& Entry() const;

    void SetTimeScale(double scale);

    // Fault plans; triggers count from the moment a fault is added.
    void AddFault(const ControlFault& fault);
    void AddFault(const ReadFault& fault);
    void AddFault(const FrameFault& fault);
    void ClearFaults();

    RequestLog& Log();
    CameraCounters Counters() const;

    // The register files as the camera holds them now.
    UCHAR SensorRegister(UCHAR reg) const;
    UCHAR BridgeRegister(UCHAR reg) const;
    // The window the sensor registers select, and the frame interval (100 ns).
    std::optional<FrameSize> Window() const;
    LONGLONG FrameInterval() const;
    bool Streaming() const;

    // Bulk reads queued and not yet completed.
    size_t PendingReads() const;
    // Waits until at least `count` bulk reads are pending; false on time-out.
    bool WaitForPendingReads(size_t count, std::chrono::milliseconds timeout) const;
    // Waits until the camera has sent `count` frames in all; false on time-out.
    bool WaitForFramesSent(ULONGLONG count, std::chrono::milliseconds timeout) const;

    // Surprise removal: everything pending and every later URB fails with
    // STATUS_DEVICE_NOT_CONNECTED (USBD_STATUS_DEVICE_GONE).
    void Unplug();
    bool Unplugged() const;

    class Impl;

private:
    explicit SimCamera(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
