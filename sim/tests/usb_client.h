// A small USB function-driver side for the camera's tests: sends URBs down
// with IoCallDriver the way the camera driver does (a built internal
// device-control IRP with an event for control requests, reusable IRPs with a
// completion routine for bulk reads).
#pragma once

#include <platform/kernel.h>
#include <platform/usb.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sim::test {

// Synchronous URB submission: waits when the bus answers STATUS_PENDING.
inline NTSTATUS SubmitUrbSync(PDEVICE_OBJECT target, PURB urb) {
    // The event and the status block live on this stack frame, so the function must not return
    // while the IRP is pending.
    KEVENT event;
    IO_STATUS_BLOCK iosb{};
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    // The TRUE argument builds an internal device-control IRP, the kind a USB bus driver takes
    // URBs on; the I/O manager frees the IRP when it completes.
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, target, nullptr, 0, nullptr, 0, TRUE,
                                             &event, &iosb);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    // The URB travels in Argument1 of the next stack location, which is the one the target driver
    // reads.
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
    NTSTATUS status = IoCallDriver(target, irp);
    if (status == STATUS_PENDING) {
        (void)KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);  // no time-out: cannot fail
        // When the call did not pend, the status IoCallDriver returned is already final; only a
        // pended request needs the status block.
        status = iosb.Status;
    }
    return status;
}

// Wraps one target device object and sends it descriptor requests, vendor register reads and
// writes, and configuration selection, each submitted synchronously. The last USBD status and the
// selected handles stay in the object for later queries.
class UsbClient {
public:
    explicit UsbClient(PDEVICE_OBJECT target) : target_(target) {}

    NTSTATUS GetDescriptor(UCHAR type, UCHAR index, void* buffer, ULONG length, ULONG* got = nullptr) {
        URB urb{};
        UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), type, index, 0, buffer,
                                     nullptr, length, nullptr);
        const NTSTATUS status = SubmitUrbSync(target_, &urb);
        // On return the bus has set TransferBufferLength to the bytes actually delivered, which
        // may be fewer than length.
        if (got) *got = urb.UrbControlDescriptorRequest.TransferBufferLength;
        // The USBD status is kept even when the request failed, so LastUsbdStatus can explain an
        // NTSTATUS error.
        lastUsbd_ = urb.UrbHeader.Status;
        return status;
    }

    // in selects a device-to-host transfer that may end short; value and index carry the request's
    // two 16-bit fields.
    NTSTATUS Vendor(bool in, UCHAR request, USHORT value, USHORT index, UCHAR* buffer, ULONG length) {
        URB urb{};
        UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                              in ? (USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK) : 0, 0, request, value,
                              index, buffer, nullptr, length, nullptr);
        const NTSTATUS status = SubmitUrbSync(target_, &urb);
        lastUsbd_ = urb.UrbHeader.Status;
        return status;
    }

    // The register number travels in index and the written byte in value; reads pass the register
    // in index and receive one byte.
    NTSTATUS WriteSensor(UCHAR reg, UCHAR value) { return Vendor(false, 0x02, value, reg, nullptr, 0); }
    NTSTATUS WriteBridge(UCHAR reg, UCHAR value) { return Vendor(false, 0x0A, value, reg, nullptr, 0); }
    NTSTATUS ReadSensor(UCHAR reg, UCHAR* value) { return Vendor(true, 0x03, 0, reg, value, 1); }
    NTSTATUS ReadBridge(UCHAR reg, UCHAR* value) { return Vendor(true, 0x0B, 0, reg, value, 1); }

    // Reads the configuration and selects it; fills the pipes of interface 0.
    NTSTATUS Configure(std::vector<USBD_PIPE_INFORMATION>* pipes = nullptr) {
        UCHAR head[9];
        NTSTATUS status = GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, head, sizeof head);
        if (!NT_SUCCESS(status)) return status;
        // Bytes 2 and 3 of the configuration descriptor hold its total length, low byte first; for
        // example, 0x20 and 0x01 give 288 bytes.
        config_.resize(head[2] | (head[3] << 8));
        // config_ is a member, so the full descriptor stays allocated after Configure returns.
        status = GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, config_.data(), static_cast<ULONG>(config_.size()));
        if (!NT_SUCCESS(status)) return status;
        auto* cd = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config_.data());
        // The second entry stays zero and ends the list that USBD_CreateConfigurationRequestEx
        // reads.
        USBD_INTERFACE_LIST_ENTRY list[2] = {};
        // Searches for interface 0 with alternate setting 0, ignoring class, subclass and
        // protocol.
        list[0].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(cd, cd, 0, 0, -1, -1, -1);
        if (!list[0].InterfaceDescriptor) return STATUS_INVALID_PARAMETER;
        PURB urb = USBD_CreateConfigurationRequestEx(cd, list);
        if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
        status = SubmitUrbSync(target_, urb);
        if (NT_SUCCESS(status)) {
            // The interface information lives inside the configuration URB, so it is read here,
            // before ExFreePool releases the URB.
            PUSBD_INTERFACE_INFORMATION info = list[0].Interface;
            videoPipe_ = nullptr;
            for (ULONG i = 0; i < info->NumberOfPipes; ++i) {
                if (pipes) pipes->push_back(info->Pipes[i]);
                // A bulk pipe whose endpoint address has bit 7 set is an IN pipe; if several
                // match, the last one becomes the video pipe.
                if (info->Pipes[i].PipeType == UsbdPipeTypeBulk && (info->Pipes[i].EndpointAddress & 0x80))
                    videoPipe_ = info->Pipes[i].PipeHandle;
            }
            configurationHandle_ = urb->UrbSelectConfiguration.ConfigurationHandle;
        }
        // The URB is freed on success and on failure alike.
        ExFreePool(urb);
        return status;
    }

    USBD_PIPE_HANDLE VideoPipe() const { return videoPipe_; }
    USBD_CONFIGURATION_HANDLE ConfigurationHandle() const { return configurationHandle_; }
    USBD_STATUS LastUsbdStatus() const { return lastUsbd_; }
    PDEVICE_OBJECT Target() const { return target_; }

private:
    PDEVICE_OBJECT target_;
    std::vector<UCHAR> config_;
    USBD_PIPE_HANDLE videoPipe_ = nullptr;
    USBD_CONFIGURATION_HANDLE configurationHandle_ = nullptr;
    USBD_STATUS lastUsbd_ = 0;
};

// Bulk IN reads in flight, completed through a completion routine that keeps
// the IRP (STATUS_MORE_PROCESSING_REQUIRED), as the driver's transport does.
class BulkReader {
public:
    // One bulk read: its URB and buffer, its IRP, and the results that the completion routine
    // records under the reader's lock.
    struct Read {
        BulkReader* owner = nullptr;
        PIRP irp = nullptr;
        URB urb{};
        std::vector<UCHAR> buffer;
        bool done = false;
        NTSTATUS status = STATUS_PENDING;
        ULONG got = 0;
        // The thread and IRQL at which the completion routine ran.
        std::thread::id thread;
        KIRQL irql = 0;
    };

    BulkReader(PDEVICE_OBJECT target, USBD_PIPE_HANDLE pipe) : target_(target), pipe_(pipe) {}
    // Completed keeps every IRP instead of letting it finish, so the IRPs allocated in Submit are
    // freed only here.
    ~BulkReader() {
        for (auto& r : reads_)
            if (r->irp) IoFreeIrp(r->irp);
    }

    // Submits a read of `length` bytes (buffer pre-filled with 0xCD); returns its number.
    size_t Submit(ULONG length) {
        auto r = std::make_unique<Read>();
        r->owner = this;
        r->buffer.assign(length, 0xCD);
        // The IRP gets as many stack locations as the target device needs; no location of its own
        // is used here.
        r->irp = IoAllocateIrp(target_->StackSize, FALSE);
        UsbBuildInterruptOrBulkTransferRequest(&r->urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), pipe_,
                                               length ? r->buffer.data() : nullptr, nullptr, length,
                                               USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(r->irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        // The stack location is filled by hand with the same internal device-control code and URB
        // argument that SubmitUrbSync's built IRP carries.
        next->Parameters.Others.Argument1 = &r->urb;
        IoSetCompletionRoutine(r->irp, &BulkReader::Completed, r.get(), TRUE, TRUE, TRUE);
        // Each Read is allocated on its own, so its address, used as the completion context, stays
        // valid when reads_ grows.
        Read* raw = r.get();
        {
            std::lock_guard guard(lock_);
            // The read is listed before IoCallDriver because Completed may run at once on another
            // thread and looks up the read's index in reads_.
            reads_.push_back(std::move(r));
        }
        const NTSTATUS status = IoCallDriver(target_, raw->irp);
        // A bulk read is expected to pend rather than complete inside IoCallDriver.
        EXPECT_EQ(status, STATUS_PENDING);
        return reads_.size() - 1;
    }

    bool Cancel(size_t i) { return IoCancelIrp(reads_[i]->irp) != FALSE; }

    // Waits until read i completed; false after a few seconds.
    bool Wait(size_t i) {
        std::unique_lock lk(lock_);
        // The predicate is checked under the lock, so a completion that came before the wait is
        // not missed; the call returns false after ten seconds without completion.
        return changed_.wait_for(lk, std::chrono::seconds(10), [&] { return reads_[i]->done; });
    }
    bool WaitAll() {
        for (size_t i = 0; i < reads_.size(); ++i)
            if (!Wait(i)) return false;
        return true;
    }

    const Read& operator[](size_t i) const { return *reads_[i]; }
    size_t Count() const { return reads_.size(); }
    // Read numbers in the order they completed.
    std::vector<size_t> CompletionOrder() {
        std::lock_guard guard(lock_);
        return order_;
    }

private:
    // Records the outcome under the reader's lock, appends the read's index to order_, wakes the
    // waiters and keeps the IRP so that the destructor can free it.
    static NTSTATUS Completed(PDEVICE_OBJECT, PIRP irp, PVOID context) {
        auto* r = static_cast<Read*>(context);
        BulkReader* self = r->owner;
        std::lock_guard guard(self->lock_);
        r->status = irp->IoStatus.Status;
        // The bus writes the delivered byte count back into the URB's TransferBufferLength.
        r->got = r->urb.UrbBulkOrInterruptTransfer.TransferBufferLength;
        r->thread = std::this_thread::get_id();
        r->irql = KeGetCurrentIrql();
        r->done = true;
        for (size_t i = 0; i < self->reads_.size(); ++i)
            if (self->reads_[i].get() == r) self->order_.push_back(i);
        self->changed_.notify_all();
        return STATUS_MORE_PROCESSING_REQUIRED;
    }

    PDEVICE_OBJECT target_;
    USBD_PIPE_HANDLE pipe_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Read>> reads_;
    std::vector<size_t> order_;
};

}  // namespace sim::test
