// The USB side of device start: the synchronous request every control
// transfer uses, the descriptor reads and the configuration selection.
//
// Everything read from the device is checked before it is walked: a
// descriptor shorter than it claims, a configuration whose wTotalLength does
// not cover what it declares, or an interface with more endpoints than its
// descriptors hold is refused with STATUS_DEVICE_DATA_ERROR rather than read
// past what the device sent.
#include <ntddk.h>
#include <usbdi.h>
// <usbdlib.h> declares C routines without a C++ guard.
extern "C" {
#include <usbdlib.h>
}

#include "ks/device.h"
#include "usb/operation_table.h"

namespace {

constexpr ULONG LastInterfaceNumber = 255;

// Reads a descriptor of `type` into `buffer`; the reply must fill it.
NTSTATUS readDescriptor(UsbCameraDevice* Device, PURB Urb, UCHAR Type, PVOID Buffer, ULONG Length) {
    RtlZeroMemory(Urb, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST));
    UsbBuildGetDescriptorRequest(Urb, (USHORT)sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST), Type, 0,
                                 0, Buffer, nullptr, Length, nullptr);
    const NTSTATUS status = submitUrbSync(Device, Urb);
    if (!NT_SUCCESS(status)) return status;
    if (Urb->UrbControlDescriptorRequest.TransferBufferLength < Length)
        return STATUS_DEVICE_DATA_ERROR;  // fewer bytes than the descriptor needs
    return status;
}

// Every descriptor of the configuration lies inside wTotalLength, and every
// interface is followed by at least the endpoint descriptors it declares.
bool configurationIsWellFormed(const USB_CONFIGURATION_DESCRIPTOR* Config) {
    const auto* bytes = reinterpret_cast<const UCHAR*>(Config);
    const ULONG total = Config->wTotalLength;
    if (Config->bLength < sizeof(USB_CONFIGURATION_DESCRIPTOR) || Config->bLength > total ||
        Config->bNumInterfaces == 0)
        return false;
    LONG endpointsOwed = 0;  // endpoints the current interface still has to show
    for (ULONG at = Config->bLength; at < total;) {
        if (total - at < sizeof(USB_COMMON_DESCRIPTOR)) return false;
        const auto* d = reinterpret_cast<const USB_COMMON_DESCRIPTOR*>(bytes + at);
        if (d->bLength < sizeof(USB_COMMON_DESCRIPTOR) || d->bLength > total - at) return false;
        if (d->bDescriptorType == USB_INTERFACE_DESCRIPTOR_TYPE) {
            if (endpointsOwed > 0 || d->bLength < sizeof(USB_INTERFACE_DESCRIPTOR)) return false;
            endpointsOwed = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(d)->bNumEndpoints;
        } else if (d->bDescriptorType == USB_ENDPOINT_DESCRIPTOR_TYPE) {
            if (d->bLength < sizeof(USB_ENDPOINT_DESCRIPTOR)) return false;
            --endpointsOwed;
        }
        at += d->bLength;
    }
    return endpointsOwed <= 0;
}

// Records a pipe in the class it belongs to; a later pipe of a class replaces
// an earlier one.
void classifyPipe(UsbCameraDevice* Device, PUSBD_PIPE_INFORMATION Pipe) {
    if (Pipe->PipeType != UsbdPipeTypeBulk)
        Device->OtherPipe = Pipe;
    else if (Pipe->EndpointAddress & USB_ENDPOINT_DIRECTION_MASK)
        Device->BulkInPipe = Pipe;  // the video pipe
    else
        Device->BulkOutPipe = Pipe;
}

// Builds and submits the select-configuration request, then keeps the first
// interface's information and pipes.
NTSTATUS selectConfiguration(UsbCameraDevice* Device) {
    PUSB_CONFIGURATION_DESCRIPTOR config = Device->ConfigurationDescriptor;
    const ULONG wanted = config->bNumInterfaces;
    auto* list = (PUSBD_INTERFACE_LIST_ENTRY)ExAllocatePoolWithTag(
        NonPagedPool, sizeof(USBD_INTERFACE_LIST_ENTRY) * (wanted + 1), TagInterfaceInfo);
    if (!list) return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(list, sizeof(USBD_INTERFACE_LIST_ENTRY) * (wanted + 1));

    NTSTATUS status = STATUS_SUCCESS;
    PURB urb = nullptr;
    ULONG listed = 0;
    // A configuration that declares more interfaces than it holds would keep
    // this walk going forever: interface numbers end at 255.
    for (ULONG number = 0; listed < wanted && number <= LastInterfaceNumber; ++number) {
        PUSB_INTERFACE_DESCRIPTOR found =
            USBD_ParseConfigurationDescriptorEx(config, config, (LONG)number, 0, -1, -1, -1);
        if (found) list[listed++].InterfaceDescriptor = found;
    }
    if (listed < wanted) status = STATUS_DEVICE_DATA_ERROR;

    if (NT_SUCCESS(status)) {
        urb = USBD_CreateConfigurationRequestEx(config, list);
        if (!urb) status = STATUS_INSUFFICIENT_RESOURCES;
    }
    ULONG pipeCount = 0;
    if (NT_SUCCESS(status)) {
        PUSBD_INTERFACE_INFORMATION first = list[0].Interface;
        pipeCount = first->NumberOfPipes;
        for (ULONG i = 0; i < pipeCount; ++i) first->Pipes[i].MaximumTransferSize = 0xFFFFFFFF;
        status = submitUrbSync(Device, urb);
    }
    if (NT_SUCCESS(status)) {
        PUSBD_INTERFACE_INFORMATION first = list[0].Interface;
        const USHORT size = GET_USBD_INTERFACE_SIZE(pipeCount);
        // The bus fills pipes in place; it must not claim more than the request made room for.
        if (first->NumberOfPipes != pipeCount || first->Length != size)
            status = STATUS_DEVICE_DATA_ERROR;
    }
    if (NT_SUCCESS(status)) {
        PUSBD_INTERFACE_INFORMATION first = list[0].Interface;
        auto* info = (PUSBD_INTERFACE_INFORMATION)ExAllocatePoolWithTag(NonPagedPool, first->Length,
                                                                        TagInterfaceInfo);
        if (!info) status = STATUS_INSUFFICIENT_RESOURCES;
        if (info) {
            RtlCopyMemory(info, first, first->Length);
            Device->InterfaceInformation = info;
        }
        if (info && pipeCount > 0) {
            auto* pipes = (PUSBD_PIPE_INFORMATION)ExAllocatePoolWithTag(
                NonPagedPool, sizeof(USBD_PIPE_INFORMATION) * pipeCount, TagPipeInfo);
            if (!pipes) {
                status = STATUS_INSUFFICIENT_RESOURCES;
            } else {
                RtlCopyMemory(pipes, first->Pipes, sizeof(USBD_PIPE_INFORMATION) * pipeCount);
                Device->Pipes = pipes;
                for (ULONG i = 0; i < pipeCount; ++i) classifyPipe(Device, &pipes[i]);
            }
        }
        if (NT_SUCCESS(status)) Device->PipeCount = pipeCount;
    }
    ExFreePoolWithTag(list, TagInterfaceInfo);
    if (urb) ExFreePool(urb);
    return status;
}

}  // namespace

NTSTATUS configureUsbDevice(UsbCameraDevice* Device, PIRP Irp, PCM_RESOURCE_LIST Resources) {
    UNREFERENCED_PARAMETER(Irp);
    UNREFERENCED_PARAMETER(Resources);

    auto* urb = (PURB)ExAllocatePoolWithTag(NonPagedPool, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST),
                                            TagDescriptorRequest);
    if (!urb) return STATUS_INSUFFICIENT_RESOURCES;

    NTSTATUS status = STATUS_SUCCESS;
    auto* deviceDescriptor = (PUSB_DEVICE_DESCRIPTOR)ExAllocatePoolWithTag(
        NonPagedPool, sizeof(USB_DEVICE_DESCRIPTOR), TagDeviceDescriptor);
    if (!deviceDescriptor) status = STATUS_INSUFFICIENT_RESOURCES;
    if (NT_SUCCESS(status)) {
        status = readDescriptor(Device, urb, USB_DEVICE_DESCRIPTOR_TYPE, deviceDescriptor,
                                sizeof(USB_DEVICE_DESCRIPTOR));
        if (NT_SUCCESS(status))
            Device->DeviceDescriptor = deviceDescriptor;
        else
            ExFreePoolWithTag(deviceDescriptor, TagDeviceDescriptor);
    }

    // The first nine bytes say how long the whole configuration is.
    USHORT totalLength = 0;
    if (NT_SUCCESS(status)) {
        auto* head = (PUSB_CONFIGURATION_DESCRIPTOR)ExAllocatePoolWithTag(
            NonPagedPool, sizeof(USB_CONFIGURATION_DESCRIPTOR), TagConfigDescriptor);
        if (!head) status = STATUS_INSUFFICIENT_RESOURCES;
        if (head) {
            status = readDescriptor(Device, urb, USB_CONFIGURATION_DESCRIPTOR_TYPE, head,
                                    sizeof(USB_CONFIGURATION_DESCRIPTOR));
            if (NT_SUCCESS(status)) totalLength = head->wTotalLength;
            ExFreePoolWithTag(head, TagConfigDescriptor);
        }
        if (NT_SUCCESS(status) && totalLength < sizeof(USB_CONFIGURATION_DESCRIPTOR))
            status = STATUS_DEVICE_DATA_ERROR;
    }
    if (NT_SUCCESS(status)) {
        auto* config = (PUSB_CONFIGURATION_DESCRIPTOR)ExAllocatePoolWithTag(NonPagedPool, totalLength,
                                                                           TagConfigDescriptor);
        if (!config) status = STATUS_INSUFFICIENT_RESOURCES;
        if (config) {
            status = readDescriptor(Device, urb, USB_CONFIGURATION_DESCRIPTOR_TYPE, config, totalLength);
            // The second reply must repeat the length the first one announced.
            if (NT_SUCCESS(status) &&
                (config->wTotalLength != totalLength || !configurationIsWellFormed(config)))
                status = STATUS_DEVICE_DATA_ERROR;
            if (NT_SUCCESS(status)) {
                Device->ConfigurationDescriptor = config;
                status = selectConfiguration(Device);
                if (NT_SUCCESS(status)) Device->Configured = 1;
            } else {
                ExFreePoolWithTag(config, TagConfigDescriptor);
            }
        }
    }
    ExFreePoolWithTag(urb, TagDescriptorRequest);
    return status;
}
