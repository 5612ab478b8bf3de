// The hardware-word path: script words with the top bit set become USB vendor
// control requests, submitted synchronously to the lower device object.
#include "usb/camera_device.h"

#include <ntddk.h>
#include <windef.h>

#include "ddk_gaps.h"

#include <unknown.h>
#include <ks.h>
#include <ksmedia.h>

namespace {

// The 12-byte header as three little-endian script words.
ScriptRequestHeader decodeRequestHeader(const ULONG* h) {
    ScriptRequestHeader header;
    header.Function = (USHORT)(h[0] & 0xFFFF);
    header.TransferFlags = (USHORT)(h[0] >> 16);
    header.Request = (UCHAR)(h[1] & 0xFF);
    header.Reserved = (UCHAR)((h[1] >> 8) & 0xFF);
    header.Value = (USHORT)(h[1] >> 16);
    header.Index = (USHORT)(h[2] & 0xFFFF);
    header.Length = (USHORT)(h[2] >> 16);
    return header;
}

ULONG wordsFor(ULONG bytes) { return (bytes + 3) / 4; }

// Words 0x80-0x82: a request from the inline header.
NTSTATUS inlineRequest(UsbCameraDevice* Device, ScriptContext* c, ULONG hw) {
    const ULONG p = c->WordIndex;
    const ULONG* h = scriptWordsAt(c, p + 1, 3);
    if (h == nullptr) return STATUS_UNSUCCESSFUL;
    ScriptRequestHeader header = decodeRequestHeader(h);
    const ULONG dataWords = wordsFor(header.Length);
    PVOID buffer = nullptr;

    if (hw == HwReadToStack) {
        // The reply lands in freshly reserved entries, lowest byte of the new
        // top first; bytes the device does not send keep their old contents.
        if (c->DataStackIndex > ScriptDataStackDepth || c->DataStackIndex < dataWords)
            return STATUS_UNSUCCESSFUL;
        c->DataStackIndex = (USHORT)(c->DataStackIndex - dataWords);
        if (header.Length != 0) buffer = &c->DataStack[c->DataStackIndex];
        c->WordIndex = (USHORT)(p + 4);
    } else {
        const ULONG* data = scriptWordsAt(c, p + 4, dataWords);
        if (data == nullptr) return STATUS_UNSUCCESSFUL;
        // The inline data is the script itself, which is constant: a request
        // that would have the device write into it is refused.
        if ((header.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0) return STATUS_UNSUCCESSFUL;
        if (hw == HwWriteTopValue) {
            if (c->DataStackIndex >= ScriptDataStackDepth) return STATUS_UNSUCCESSFUL;
            header.Value = (USHORT)(c->DataStack[c->DataStackIndex] & 0xFFFF);  // T stays
        }
        if (header.Length != 0) buffer = const_cast<ULONG*>(data);
        c->WordIndex = (USHORT)(p + 4 + dataWords);
    }
    (void)sendVendorRequest(Device, &header, buffer);  // a failed request does not stop the script
    return STATUS_SUCCESS;
}

// Words 0x8A and 0x8B: the template request with the data stack from T upward
// as its buffer.
NTSTATUS templateRequest(UsbCameraDevice* Device, ScriptContext* c, ULONG hw, ULONG u) {
    ScriptRequestHeader& t = Device->RequestTemplate;
    t.TransferFlags = hw == HwTemplateIn ? (USHORT)(USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK)
                                         : (USHORT)USBD_TRANSFER_DIRECTION_OUT;
    t.Request = (UCHAR)(u & 0xFF);
    PVOID buffer = nullptr;
    if (t.Length != 0) {
        if (c->DataStackIndex > ScriptDataStackDepth ||
            (ULONG)t.Length > (ULONG)(ScriptDataStackDepth - c->DataStackIndex) * sizeof(LONG))
            return STATUS_UNSUCCESSFUL;
        buffer = &c->DataStack[c->DataStackIndex];
    }
    c->WordIndex = (USHORT)(c->WordIndex + 1);
    (void)sendVendorRequest(Device, &t, buffer);  // a failed request does not stop the script
    return STATUS_SUCCESS;
}

}  // namespace

VOID initializeRequestTemplate(UsbCameraDevice* Device) {
    RtlZeroMemory(&Device->RequestTemplate, sizeof(Device->RequestTemplate));
    Device->RequestTemplate.Function = URB_FUNCTION_VENDOR_DEVICE;
}

NTSTATUS executeHardwareWord(UsbCameraDevice* Device) {
    ScriptContext* c = Device->ScriptCtx;
    if (c == nullptr) return STATUS_UNSUCCESSFUL;
    const ULONG* word = scriptWordsAt(c, c->WordIndex, 1);
    if (word == nullptr) return STATUS_UNSUCCESSFUL;
    const ULONG hw = scriptOpcodeOf(*word);
    const ULONG u = scriptUnsignedImmediate(*word);
    ScriptRequestHeader& t = Device->RequestTemplate;

    switch (hw) {
    case HwReadToStack:
    case HwWriteInline:
    case HwWriteTopValue:
        return inlineRequest(Device, c, hw);
    case HwTemplateIn:
    case HwTemplateOut:
        return templateRequest(Device, c, hw, u);
    case HwSetFunction: t.Function = (USHORT)u; break;
    case HwSetValue: t.Value = (USHORT)u; break;
    case HwSetIndex: t.Index = (USHORT)u; break;
    case HwSetLength: t.Length = (USHORT)u; break;
    case HwSetValueFromTop:
    case HwSetIndexFromTop:
    case HwSetLengthFromTop: {
        if (c->DataStackIndex >= ScriptDataStackDepth) return STATUS_UNSUCCESSFUL;
        const USHORT v = (USHORT)(c->DataStack[c->DataStackIndex++] & 0xFFFF);
        if (hw == HwSetValueFromTop) t.Value = v;
        else if (hw == HwSetIndexFromTop) t.Index = v;
        else t.Length = v;
        break;
    }
    default:  // 0x8C-0xFF mean nothing
        return STATUS_UNSUCCESSFUL;
    }
    c->WordIndex = (USHORT)(c->WordIndex + 1);
    return STATUS_SUCCESS;
}

NTSTATUS sendVendorRequest(UsbCameraDevice* Device, const ScriptRequestHeader* Header, PVOID Buffer) {
    URB urb;
    RtlZeroMemory(&urb, sizeof(urb));
    UsbBuildVendorRequest(&urb, Header->Function,
                          (USHORT)sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          Header->TransferFlags, 0, Header->Request, Header->Value, Header->Index,
                          Buffer, nullptr, Header->Length, nullptr);
    return submitUrbSync(Device, &urb);
}

NTSTATUS submitUrbSync(UsbCameraDevice* Device, PURB Urb) {
    PDEVICE_OBJECT lower = Device->KsDevice->NextDeviceObject;
    KEVENT done;
    IO_STATUS_BLOCK ioStatus;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, lower, nullptr, 0,
                                             nullptr, 0, TRUE, &done, &ioStatus);
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = Urb;
    NTSTATUS status = IoCallDriver(lower, irp);
    if (status == STATUS_PENDING) {
        (void)KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);  // no time-out
        status = ioStatus.Status;
    }
    return status;
}
