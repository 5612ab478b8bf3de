// A USB device with descriptors a test writes byte by byte, for the paths the
// simulated camera never takes: malformed descriptors and failing descriptor
// requests. It answers get-descriptor and select-configuration (filling the
// pipes from the endpoint descriptors that follow each interface) and
// completes every IRP at once on the caller's thread.
#pragma once

#include <platform/kernel.h>
#include <platform/usb.h>

#include <cstring>
#include <vector>

class FakeUsbBus {
public:
    std::vector<UCHAR> deviceDescriptor;
    std::vector<UCHAR> configuration;
    // Request number (0 = first URB) that fails, with its status; -1 = none.
    int failRequest = -1;
    NTSTATUS failStatus = STATUS_UNSUCCESSFUL;
    // Bytes the device sends at most for a configuration request (short replies).
    ULONG configurationReplyLimit = 0xFFFFFFFF;
    // A second configuration reply that differs from the first (wTotalLength changes).
    std::vector<UCHAR> secondConfiguration;
    int requests = 0;
    int configurationReads = 0;

    FakeUsbBus() {
        (void)SvIoCreateDriver(u"\\Driver\\FakeUsbBus", initDriver, &driver_);
        (void)IoCreateDevice(driver_, sizeof(FakeUsbBus*), nullptr, FILE_DEVICE_USB, 0, FALSE, &device_);
        *static_cast<FakeUsbBus**>(device_->DeviceExtension) = this;
        device_->Flags &= ~DO_DEVICE_INITIALIZING;
    }
    ~FakeUsbBus() {
        IoDeleteDevice(device_);
        SvIoDeleteDriver(driver_);
    }
    PDEVICE_OBJECT device() const { return device_; }

    // An 18-byte device descriptor of the camera's identity.
    static std::vector<UCHAR> cameraDeviceDescriptor(USHORT product = 0xEF10, USHORT bcd = 0x8000) {
        return {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64, 0x20, 0x80, (UCHAR)product, (UCHAR)(product >> 8),
                (UCHAR)bcd, (UCHAR)(bcd >> 8), 0, 0, 0, 1};
    }

    // A configuration of `interfaces` declared interfaces, holding the given
    // interface descriptors, each followed by its endpoints {address, attributes}.
    struct Interface {
        UCHAR number;
        UCHAR declaredEndpoints;
        std::vector<std::pair<UCHAR, UCHAR>> endpoints;
    };
    static std::vector<UCHAR> makeConfiguration(UCHAR declaredInterfaces, const std::vector<Interface>& list) {
        std::vector<UCHAR> c = {9, 2, 0, 0, declaredInterfaces, 1, 0, 0x80, 50};
        for (const Interface& i : list) {
            c.insert(c.end(), {9, 4, i.number, 0, i.declaredEndpoints, 0xFF, 0, 0, 0});
            for (auto [address, attributes] : i.endpoints)
                c.insert(c.end(), {7, 5, address, attributes, 0x00, 0x02, 0});
        }
        c[2] = (UCHAR)c.size();
        c[3] = (UCHAR)(c.size() >> 8);
        return c;
    }

private:
    static NTSTATUS initDriver(PDRIVER_OBJECT driver, PUNICODE_STRING) {
        driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = dispatch;
        return STATUS_SUCCESS;
    }

    static NTSTATUS dispatch(PDEVICE_OBJECT device, PIRP irp) {
        auto* self = *static_cast<FakeUsbBus**>(device->DeviceExtension);
        const NTSTATUS status = self->handle(URB_FROM_IRP(irp));
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }

    NTSTATUS handle(PURB urb) {
        const int number = requests++;
        if (number == failRequest) return failStatus;
        switch (urb->UrbHeader.Function) {
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
            auto& r = urb->UrbControlDescriptorRequest;
            std::vector<UCHAR>* source = &deviceDescriptor;
            ULONG limit = 0xFFFFFFFF;
            if (r.DescriptorType == USB_CONFIGURATION_DESCRIPTOR_TYPE) {
                source = (configurationReads++ > 0 && !secondConfiguration.empty()) ? &secondConfiguration
                                                                                      : &configuration;
                limit = configurationReplyLimit;
            }
            ULONG n = std::min<ULONG>(r.TransferBufferLength, (ULONG)source->size());
            n = std::min(n, limit);
            std::memcpy(r.TransferBuffer, source->data(), n);
            r.TransferBufferLength = n;
            return STATUS_SUCCESS;
        }
        case URB_FUNCTION_SELECT_CONFIGURATION: {
            auto& s = urb->UrbSelectConfiguration;
            auto* info = &s.Interface;
            auto* end = reinterpret_cast<UCHAR*>(urb) + urb->UrbHeader.Length;
            while (reinterpret_cast<UCHAR*>(info) < end) {
                fillPipes(s.ConfigurationDescriptor, info);
                info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<UCHAR*>(info) + info->Length);
            }
            return STATUS_SUCCESS;
        }
        default:
            return STATUS_SUCCESS;
        }
    }

    void fillPipes(PUSB_CONFIGURATION_DESCRIPTOR config, PUSBD_INTERFACE_INFORMATION info) {
        auto* bytes = reinterpret_cast<UCHAR*>(config);
        ULONG at = config->bLength, pipe = 0;
        bool inside = false;
        while (at + 2 <= config->wTotalLength && bytes[at] >= 2) {
            if (bytes[at + 1] == USB_INTERFACE_DESCRIPTOR_TYPE) inside = bytes[at + 2] == info->InterfaceNumber;
            if (bytes[at + 1] == USB_ENDPOINT_DESCRIPTOR_TYPE && inside && pipe < info->NumberOfPipes) {
                USBD_PIPE_INFORMATION& p = info->Pipes[pipe++];
                p.EndpointAddress = bytes[at + 2];
                p.PipeType = (USBD_PIPE_TYPE)(bytes[at + 3] & 3);
                p.MaximumPacketSize = 512;
                p.PipeHandle = &p;
            }
            at += bytes[at];
        }
        info->InterfaceHandle = info;
    }

    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT device_ = nullptr;
};
