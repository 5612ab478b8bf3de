// Control requests: descriptors, configuration selection and the camera's
// vendor requests on its register files. Runs on the bus thread under m_.
#include "camera_impl.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// Vendor bRequest codes: 0x02 and 0x03 write and read a sensor register, 0x0A and 0x0B a bridge
// register; the register number travels in the URB's Index and a written byte in the low byte of
// Value.
constexpr UCHAR kSensorWrite = 0x02;
constexpr UCHAR kSensorRead = 0x03;
constexpr UCHAR kBridgeWrite = 0x0A;
constexpr UCHAR kBridgeRead = 0x0B;

// Reports a protocol stall: the URB gets the stall status, the transferred length is zeroed when a
// pointer is given, and the IRP fails with STATUS_UNSUCCESSFUL.
NTSTATUS Stall(PURB urb, ULONG* transferred) {
    urb->UrbHeader.Status = USBD_STATUS_STALL_PID;
    if (transferred) *transferred = 0;
    return STATUS_UNSUCCESSFUL;
}

// Used for a URB that is too short or has a null buffer with a nonzero length.
NTSTATUS Invalid(PURB urb) {
    urb->UrbHeader.Status = USBD_STATUS_INVALID_PARAMETER;
    return STATUS_INVALID_PARAMETER;
}

}  // namespace

// Only an IN bulk transfer on the handle handed out for the first pipe (the video endpoint), after
// a configuration was selected, with a full-size URB and a buffer unless the length is zero,
// counts as a video read.
bool SimCamera::Impl::IsVideoRead(PURB urb) const {
    const auto& t = urb->UrbBulkOrInterruptTransfer;
    return urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER &&
           urb->UrbHeader.Length >= sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER) && configured_ &&
           t.PipeHandle == &pipeHandles_[0] && (t.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0 &&
           (t.TransferBuffer != nullptr || t.TransferBufferLength == 0);
}

NTSTATUS SimCamera::Impl::ProcessControl(PURB urb) {
    // Every control request is counted, even one that then fails; each handler below fills the URB
    // status, appends one log entry and returns the IRP status.
    ++counters_.controlRequests;
    switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        return GetDescriptor(urb);
    case URB_FUNCTION_SELECT_CONFIGURATION:
        return SelectConfiguration(urb);
    case URB_FUNCTION_VENDOR_DEVICE:
        return VendorRequest(urb);
    default: {
        // Bulk transfers that are not video reads land here too: the camera has
        // nothing to say on its other endpoints.
        LoggedRequest e{.kind = RequestKind::Other, .request = static_cast<UCHAR>(urb->UrbHeader.Function)};
        NTSTATUS status;
        // Before configuration no pipe handle has been given out, so the status names the pipe
        // handle; afterwards the handle is known but the request is still refused, always with
        // zero bytes moved.
        if (urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
            urb->UrbBulkOrInterruptTransfer.TransferBufferLength = 0;
            urb->UrbHeader.Status = configured_ ? USBD_STATUS_INVALID_PARAMETER : USBD_STATUS_INVALID_PIPE_HANDLE;
            status = STATUS_INVALID_PARAMETER;
        } else {
            urb->UrbHeader.Status = USBD_STATUS_INVALID_URB_FUNCTION;
            status = STATUS_NOT_SUPPORTED;
        }
        e.status = status;
        log_.Append(e);
        return status;
    }
    }
}

NTSTATUS SimCamera::Impl::GetDescriptor(PURB urb) {
    auto& r = urb->UrbControlDescriptorRequest;
    // The entry mirrors the setup packet: bmRequestType 0x80 is device-to-host, wValue carries the
    // type in its high byte and the index in its low byte, and wIndex the language id.
    LoggedRequest e{.kind = RequestKind::GetDescriptor, .requestType = 0x80, .request = r.DescriptorType,
                    .value = static_cast<USHORT>((r.DescriptorType << 8) | r.Index), .index = r.LanguageId,
                    .asked = r.TransferBufferLength};
    const UCHAR* source = nullptr;
    size_t size = 0;
    if (r.DescriptorType == USB_DEVICE_DESCRIPTOR_TYPE && r.Index == 0) {
        source = deviceDescriptor_.data();
        size = deviceDescriptor_.size();
    } else if (r.DescriptorType == USB_CONFIGURATION_DESCRIPTOR_TYPE && r.Index == 0) {
        source = configuration_.data();
        size = configuration_.size();
    }
    NTSTATUS status;
    // Validation comes first, so a short URB is reported invalid even for a descriptor the camera
    // does not have.
    if (urb->UrbHeader.Length < sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST) ||
        (r.TransferBuffer == nullptr && r.TransferBufferLength != 0)) {
        status = Invalid(urb);
    } else if (!source) {
        status = Stall(urb, &r.TransferBufferLength);  // no strings, one configuration
    } else {
        // A short request gets a prefix: asking 9 bytes of a 39-byte configuration returns the
        // 9-byte header, asking 255 returns all 39.
        const ULONG n = static_cast<ULONG>(std::min<size_t>(size, r.TransferBufferLength));
        std::memcpy(r.TransferBuffer, source, n);
        r.TransferBufferLength = n;
        e.delivered = n;
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
        status = STATUS_SUCCESS;
    }
    e.status = status;
    log_.Append(e);
    return status;
}

NTSTATUS SimCamera::Impl::SelectConfiguration(PURB urb) {
    auto& s = urb->UrbSelectConfiguration;
    LoggedRequest e{.kind = RequestKind::SelectConfiguration};
    NTSTATUS status = STATUS_SUCCESS;
    // The URB must reach at least the Interface field; a null descriptor then needs nothing more.
    if (urb->UrbHeader.Length < offsetof(_URB_SELECT_CONFIGURATION, Interface)) {
        status = Invalid(urb);
    } else if (s.ConfigurationDescriptor == nullptr) {
        // With configured_ false, IsVideoRead refuses every read until a configuration is selected
        // again.
        configured_ = false;  // back to the unconfigured state
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
    } else {
        // One interface entry per interface the caller's descriptor declares,
        // back to back, all inside the URB. Our configuration has interface 0
        // with alternate setting 0 only.
        const std::vector<EndpointShape> eps = Endpoints(shape_);
        auto* at = reinterpret_cast<UCHAR*>(&s.Interface);
        const UCHAR* end = reinterpret_cast<UCHAR*>(urb) + urb->UrbHeader.Length;
        const UCHAR declared = s.ConfigurationDescriptor->bNumInterfaces;
        // Walks the caller's interface entries, each advanced by its own Length; with zero
        // declared interfaces the loop is skipped and the configuration is still selected.
        for (UCHAR i = 0; i < declared && NT_SUCCESS(status); ++i) {
            auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(at);
            const size_t head = offsetof(USBD_INTERFACE_INFORMATION, Pipes);
            // Each entry's header and full Length must lie inside the URB, it must name interface
            // 0, alternate 0, have room for every pipe, and be the first: a descriptor declaring
            // two interfaces fails at the second. On failure configured_ keeps its earlier value.
            if (at + head > end || info->Length < head || at + info->Length > end ||
                info->InterfaceNumber != 0 || info->AlternateSetting != 0 ||
                info->Length < GET_USBD_INTERFACE_SIZE(eps.size()) || i > 0) {
                status = Invalid(urb);
                break;
            }
            // 0xFF matches the vendor-specific class bytes of the configuration descriptor.
            info->Class = 0xFF;
            info->SubClass = 0xFF;
            info->Protocol = 0xFF;
            info->InterfaceHandle = &interfaceHandle_;
            info->NumberOfPipes = static_cast<ULONG>(eps.size());
            for (size_t p = 0; p < eps.size(); ++p) {
                USBD_PIPE_INFORMATION& pipe = info->Pipes[p];
                pipe.MaximumPacketSize = eps[p].maxPacket;
                pipe.EndpointAddress = eps[p].address;
                pipe.Interval = eps[p].interval;
                pipe.PipeType = eps[p].attributes == USB_ENDPOINT_TYPE_INTERRUPT ? UsbdPipeTypeInterrupt
                                                                                  : UsbdPipeTypeBulk;
                // Handles are addresses of pipeHandles_ elements, so pipe p is &pipeHandles_[p];
                // IsVideoRead recognises the video pipe by &pipeHandles_[0].
                pipe.PipeHandle = &pipeHandles_[p];
            }
            at += info->Length;
        }
        if (NT_SUCCESS(status)) {
            s.ConfigurationHandle = &configurationHandle_;
            configured_ = true;
            urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
        }
    }
    e.status = status;
    log_.Append(e);
    return status;
}

NTSTATUS SimCamera::Impl::VendorRequest(PURB urb) {
    auto& r = urb->UrbControlVendorClassRequest;
    const bool in = (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
    // 0xC0 and 0x40 are vendor requests to the device, IN and OUT.
    LoggedRequest e{.kind = RequestKind::Vendor, .requestType = static_cast<UCHAR>(in ? 0xC0 : 0x40),
                    .request = r.Request, .value = r.Value, .index = r.Index, .asked = r.TransferBufferLength};
    NTSTATUS status = STATUS_SUCCESS;
    // Trigger runs before any validation, so every vendor request, malformed or not, counts
    // against matching faults; a fault with neither request nor index set matches all of them.
    const std::optional<ControlFault> fault = Trigger(controlFaults_, [&](const ControlFault& f) {
        return (!f.request || *f.request == r.Request) && (!f.index || *f.index == r.Index);
    });
    // A write code sent IN, a read code sent OUT, or any other code leaves known false and stalls.
    const bool known = (r.Request == kSensorWrite || r.Request == kBridgeWrite) ? !in
                       : (r.Request == kSensorRead || r.Request == kBridgeRead) ? in
                                                                                 : false;
    if (urb->UrbHeader.Length < sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST) ||
        (r.TransferBuffer == nullptr && r.TransferBufferLength != 0)) {
        status = Invalid(urb);
    } else if (fault && fault->kind == ControlFaultKind::Stall) {
        status = Stall(urb, &r.TransferBufferLength);
    } else if (fault) {
        urb->UrbHeader.Status = USBD_STATUS_DEV_NOT_RESPONDING;
        r.TransferBufferLength = 0;
        status = fault->status;
    } else if (!known || r.Index > 0xFF || (in && r.TransferBufferLength < 1)) {
        status = Stall(urb, &r.TransferBufferLength);
    } else {
        const auto reg = static_cast<UCHAR>(r.Index);
        const auto value = static_cast<UCHAR>(r.Value & 0xFF);
        switch (r.Request) {
        case kSensorWrite:
            regs_.WriteSensor(reg, value);
            break;
        case kBridgeWrite: {
            // Comparing Streaming before and after the write catches both edges of the streaming
            // state.
            const bool was = regs_.Streaming();
            regs_.WriteBridge(reg, value);
            if (was && !regs_.Streaming()) {
                // The bridge stops at once; a frame in progress is lost.
                if (frameActive_) EndFrame(false);
            } else if (!was && regs_.Streaming()) {
                // Marks the first frame of the new stream as due now.
                nextFrameDue_ = std::chrono::steady_clock::now();
            }
            break;
        }
        case kSensorRead:
        case kBridgeRead:
            // A read always returns exactly one byte: an 8-byte buffer reports 1 byte transferred.
            static_cast<UCHAR*>(r.TransferBuffer)[0] =
                r.Request == kSensorRead ? regs_.Sensor(reg) : regs_.Bridge(reg);
            r.TransferBufferLength = 1;
            break;
        }
        // Writes report the length asked, which this path leaves unchanged.
        e.delivered = in ? 1 : r.TransferBufferLength;
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
    }
    e.status = status;
    log_.Append(e);
    return status;
}

}  // namespace sim
