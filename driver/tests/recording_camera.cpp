/*
 * Builds a lower device that answers the driver's camera code and records everything that reaches
 * it. The constructor creates a driver object whose internal device control goes to
 * dispatchInternal, and a device whose extension points back at this camera. It then places that
 * device below the camera device and binds the script context. run() resets the context's stack,
 * pushes the arguments and starts the interpreter. Each vendor request a script sends arrives at
 * handle(), which logs it, applies failWith and then reads or writes the sensor or bridge array;
 * trace() renders the log through describe().
 */
#include "recording_camera.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <sim/request_log.h>

#include "scripts/assembler.h"

namespace {

// The double needs only the hardware-word operation of the device's table.
const UsbCameraDeviceOperations kHardwareWordOnly = [] {
    // Value-initialised, so every operation in the table except executeHardwareWord is null.
    UsbCameraDeviceOperations ops{};
    ops.executeHardwareWord = executeHardwareWord;
    return ops;
}();

// Uppercase hex padded with zeros to the given width, e.g. hex(0x12, 4) gives "0012"; 16 bytes
// hold any ULONG.
std::string hex(ULONG v, int digits) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

// A register write or read as the simulated camera logs it.
sim::LoggedRequest asLogged(UCHAR request, USHORT value, USHORT index) {
    sim::LoggedRequest logged;
    logged.kind = sim::RequestKind::Vendor;
    // Reads are device-to-host vendor requests (0xC0) and writes are host-to-device (0x40).
    logged.requestType = request == SensorReadRequest || request == BridgeReadRequest ? 0xC0 : 0x40;
    logged.request = request;
    logged.value = value;
    logged.index = index;
    return logged;
}

// Only requests of exactly the shape the camera protocol uses read as
// register traffic; any other shape shows every field.
std::string describe(const RecordedRequest& r) {
    const bool vendor = r.Function == URB_FUNCTION_VENDOR_DEVICE && r.ReservedBits == 0;
    const bool write = vendor && r.TransferFlags == 0 && r.Length == 0 && !r.HasBuffer;
    // Flags 3 is the in direction plus short-transfer-ok; a read asks for exactly one byte, with
    // wValue 0.
    const bool read = vendor && r.TransferFlags == 3 && r.Length == 1 && r.HasBuffer && r.Value == 0;
    // Shape and request code must agree: a read code sent with a write's shape falls through to
    // the full form.
    if ((write && (r.Request == SensorWriteRequest || r.Request == BridgeWriteRequest)) ||
        (read && (r.Request == SensorReadRequest || r.Request == BridgeReadRequest)))
        return sim::VendorTraffic({asLogged(r.Request, r.Value, r.Index)});
    return "URB(f=" + hex(r.Function, 4) + " t=" + hex(r.TransferFlags, 1) + " r=" + hex(r.Request, 2) +
           " v=" + hex(r.Value, 4) + " i=" + hex(r.Index, 4) + " n=" + std::to_string(r.Length) +
           (r.HasBuffer ? " buf" : "") + ")";
}

}  // namespace

RecordingCamera::RecordingCamera() {
    // A constructor cannot return a status, so setup failures throw.
    if (!NT_SUCCESS(SvIoCreateDriver(u"\\Driver\\RecordingCamera", nullptr, &driver_)))
        throw std::runtime_error("driver object");
    driver_->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = dispatchInternal;
    if (!NT_SUCCESS(IoCreateDevice(driver_, sizeof(RecordingCamera*), nullptr, FILE_DEVICE_UNKNOWN, 0,
                                   FALSE, &lower_)))
        throw std::runtime_error("device object");
    *static_cast<RecordingCamera**>(lower_->DeviceExtension) = this;
    lower_->Flags &= ~DO_DEVICE_INITIALIZING;

    ksDevice_.NextDeviceObject = lower_;
    device_.Operations = &kHardwareWordOnly;
    device_.KsDevice = &ksDevice_;
    device_.ScriptCtx = &context_;
    initializeRequestTemplate(&device_);
    (void)bindScriptContext(&context_, &device_);
}

// Deletes in the reverse order of creation: the device first, then its driver object.
RecordingCamera::~RecordingCamera() {
    IoDeleteDevice(lower_);
    SvIoDeleteDriver(driver_);
}

// Any IOCTL other than URB submission fails with STATUS_INVALID_DEVICE_REQUEST. Every IRP is
// completed here, and its status matches the returned one.
NTSTATUS RecordingCamera::dispatchInternal(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    RecordingCamera* self = *static_cast<RecordingCamera**>(DeviceObject->DeviceExtension);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    NTSTATUS status = STATUS_INVALID_DEVICE_REQUEST;
    if (stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_INTERNAL_USB_SUBMIT_URB)
        status = self->handle(URB_FROM_IRP(Irp));
    Irp->IoStatus.Status = status;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS RecordingCamera::handle(PURB urb) {
    auto& v = urb->UrbControlVendorClassRequest;
    RecordedRequest r{urb->UrbHeader.Function, v.TransferFlags, v.Request, v.RequestTypeReservedBits,
                      v.Value, v.Index, v.TransferBufferLength, v.TransferBuffer != nullptr, {}};
    // Only host-to-device data is copied; a read's buffer is not filled yet at this point.
    if ((v.TransferFlags & USBD_TRANSFER_DIRECTION_IN) == 0 && v.TransferBuffer != nullptr) {
        const UCHAR* data = static_cast<const UCHAR*>(v.TransferBuffer);
        r.Data.assign(data, data + v.TransferBufferLength);
    }
    // Requests past logLimit are still served but are not recorded.
    if (log_.size() < logLimit) log_.push_back(r);
    // The request is logged before this check, so traces also show failed traffic.
    if (!NT_SUCCESS(failWith)) {
        v.TransferBufferLength = 0;
        urb->UrbHeader.Status = USBD_STATUS_STALL_PID;
        return failWith;
    }
    const UCHAR reg = (UCHAR)v.Index;
    switch (v.Request) {
    // Only the low byte of wValue is stored in the register.
    case SensorWriteRequest: sensor[reg] = (UCHAR)v.Value; break;
    case BridgeWriteRequest: bridge[reg] = (UCHAR)v.Value; break;
    case SensorReadRequest:
    case BridgeReadRequest:
        if ((v.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0 && v.TransferBuffer != nullptr) {
            // Returns the smaller of the requested length and replyBytes; with the defaults, a
            // 4-byte read gets 1 byte.
            const ULONG n = v.TransferBufferLength < replyBytes ? v.TransferBufferLength : replyBytes;
            const auto& file = v.Request == SensorReadRequest ? sensor : bridge;
            for (ULONG k = 0; k < n; ++k)
                static_cast<UCHAR*>(v.TransferBuffer)[k] = file[(reg + k) & 0xFF];
            v.TransferBufferLength = n;
        }
        break;
    default: break;
    }
    urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
    return STATUS_SUCCESS;
}

NTSTATUS RecordingCamera::run(const DeviceScript& script, std::initializer_list<LONG> args) {
    return run(script.Words, script.WordCount, args);
}

// Resetting first stops leftovers from a previous run from showing through.
NTSTATUS RecordingCamera::run(const ULONG* words, ULONG count, std::initializer_list<LONG> args) {
    resetScriptStack(&context_);
    for (LONG a : args) pushScriptArgument(&context_, a);
    return runDeviceScript(&context_, words, count);
}

std::vector<LONG> RecordingCamera::stack() const {
    std::vector<LONG> s;
    // Entries from DataStackIndex up to the depth are live, so the vector runs top first; an empty
    // stack gives an empty vector.
    for (ULONG i = context_.DataStackIndex; i < ScriptDataStackDepth; ++i) s.push_back(context_.DataStack[i]);
    return s;
}

std::string RecordingCamera::trace() const {
    std::string t;
    for (const RecordedRequest& r : log_) {
        if (!t.empty()) t += ' ';
        t += describe(r);
    }
    return t;
}

// Uses the same formatter as trace(), so expected and recorded strings compare exactly.
std::string sensorWriteTrace(std::span<const RegisterWrite> writes) {
    std::vector<sim::LoggedRequest> requests;
    for (const RegisterWrite& w : writes) requests.push_back(asLogged(SensorWriteRequest, w.Value, w.Register));
    return sim::VendorTraffic(requests);
}
