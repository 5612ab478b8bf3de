// A recording double for the camera below the driver: a lower device object
// that answers the four vendor requests from two 256-byte register files and
// logs every request it receives. With it the driver's own hardware-word path
// (executeHardwareWord -> sendVendorRequest -> IoCallDriver) runs unchanged,
// and tests assert the exact traffic of a script.
//
// The log reads as the simulated camera's traffic does (sim::VendorTraffic):
// "S12=80" sensor write (register 0x12, value 0x80), "S?0A" sensor read,
// "B0F=01" / "B?0F" the bridge; anything else, "URB(...)" with every field. A write shows the low byte of wValue, which is
// all the camera takes: read-modify-write scripts mask with 16-bit constants,
// so the high byte carries whatever the reused stack entry held; requests()
// has the whole wValue.
#pragma once

#include <platform/kernel.h>
#include <platform/ks.h>
#include <platform/usb.h>

#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "scripts/assembler.h"
#include "usb/camera_device.h"

struct RecordedRequest {
    USHORT Function;
    ULONG TransferFlags;
    UCHAR Request;
    UCHAR ReservedBits;
    USHORT Value;
    USHORT Index;
    ULONG Length;
    bool HasBuffer;
    std::vector<UCHAR> Data;  // what a host-to-device request carried
};

class RecordingCamera {
public:
    RecordingCamera();
    ~RecordingCamera();
    RecordingCamera(const RecordingCamera&) = delete;
    RecordingCamera& operator=(const RecordingCamera&) = delete;

    // Runs a script on the device's context the way every caller does:
    // reset, push the arguments (first deepest), run.
    NTSTATUS run(const DeviceScript& script, std::initializer_list<LONG> args = {});
    NTSTATUS run(const ULONG* words, ULONG count, std::initializer_list<LONG> args = {});
    LONG pop() { return popScriptResult(&context_); }
    std::vector<LONG> stack() const;

    // The requests since the last clearLog, as one space-separated trace.
    std::string trace() const;
    const std::vector<RecordedRequest>& requests() const { return log_; }
    void clearLog() { log_.clear(); }

    std::array<UCHAR, 256> sensor{};
    std::array<UCHAR, 256> bridge{};
    // When set, every request fails with this status and transfers nothing.
    NTSTATUS failWith = STATUS_SUCCESS;
    // Bytes a read returns (the request may ask for more).
    ULONG replyBytes = 1;
    // Keep at most this many requests (a looping script may send many).
    size_t logLimit = 100000;

    ScriptContext& context() { return context_; }
    UsbCameraDevice& device() { return device_; }

private:
    static NTSTATUS dispatchInternal(PDEVICE_OBJECT DeviceObject, PIRP Irp);
    NTSTATUS handle(PURB urb);

    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT lower_ = nullptr;
    KSDEVICE ksDevice_{};
    UsbCameraDevice device_{};
    ScriptContext context_{};
    std::vector<RecordedRequest> log_;
};

// The trace of a list of sensor writes, e.g. {{0x12, 0x80}} -> "S12=80".
std::string sensorWriteTrace(std::span<const RegisterWrite> writes);
