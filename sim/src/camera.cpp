// The camera's driver and device objects, its dispatch and cancel routines,
// and the API that tests and tools use.
#include "camera_impl.h"

#include <algorithm>

#include <atomic>
#include <string>

namespace sim {

namespace {

// Sets up a driver object and one device object whose extension holds a pointer back to the Impl,
// so the dispatch and cancel routines can reach it. Internal device control IRPs go to SubmitUrb,
// which queues video reads on bulk_ and everything else on control_ for the bus thread. Cancelled
// reads return through CancelRead to cancelled_, and a PnP surprise removal becomes Unplug. Create
// builds the objects before starting the bus thread, and the destructor stops that thread before
// deleting them. Every SimCamera accessor takes the camera lock m_, and changes that the bus must
// act on call Poke.
SimCamera::Impl* ImplOf(PDEVICE_OBJECT device) {
    return *static_cast<SimCamera::Impl**>(device->DeviceExtension);
}

NTSTATUS DispatchInternalDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
    return ImplOf(device)->SubmitUrb(irp);
}

// A bus driver completes the Plug and Play requests of its device objects.
// A surprise removal says the camera has left the bus: from then on every
// request fails as it would for a pulled-out camera.
NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
    if (IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_SURPRISE_REMOVAL) ImplOf(device)->Unplug();
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

void CancelRoutine(PDEVICE_OBJECT device, PIRP irp) {
    // The cancel spin lock is released before CancelRead takes m_, so the two locks are never held
    // together on this path.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    ImplOf(device)->CancelRead(irp);
}

// Used for IRPs that never reach the bus queues: malformed submissions, requests after the bus
// thread has ended, and reads cancelled after that.
void CompleteNow(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

}  // namespace

SimCamera::Impl::Impl(const CameraEntry& entry, const CameraOptions& options)
    : entry_(entry),
      family_(FamilyOfChip(entry.chipId)),
      timeScale_(options.timeScale),
      regs_(entry.chipId),
      shape_(options.configuration),
      deviceDescriptor_(DeviceDescriptor(entry)),
      configuration_(ConfigurationDescriptor(options.configuration)) {}

// The bus thread is joined first, so no completion is running when the device and driver objects
// are deleted.
SimCamera::Impl::~Impl() {
    StopBus();
    DeleteObjects();
}

NTSTATUS SimCamera::Impl::CreateObjects() {
    // Each camera in the process gets its own driver name: the first is "\Driver\SimCamera0", the
    // next "\Driver\SimCamera1".
    static std::atomic<int> serial{0};
    const std::string name = "\\Driver\\SimCamera" + std::to_string(serial++);
    // A byte-by-byte widening, which is correct only because the name is ASCII.
    const std::u16string wide(name.begin(), name.end());
    NTSTATUS status = SvIoCreateDriver(wide.c_str(), nullptr, &driver_);
    if (!NT_SUCCESS(status)) return status;
    driver_->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalDeviceControl;
    driver_->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    // The extension holds just one Impl pointer, which is filled in right after creation and read
    // back by ImplOf.
    status = IoCreateDevice(driver_, sizeof(Impl*), nullptr, FILE_DEVICE_USB, 0, FALSE, &device_);
    if (!NT_SUCCESS(status)) {
        // driver_ stays set, so the destructor's DeleteObjects still deletes the driver when
        // Create gives up.
        device_ = nullptr;
        return status;
    }
    *static_cast<Impl**>(device_->DeviceExtension) = this;
    device_->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

void SimCamera::Impl::DeleteObjects() {
    if (device_) IoDeleteDevice(device_);
    if (driver_) SvIoDeleteDriver(driver_);
    device_ = nullptr;
    driver_ = nullptr;
}

void SimCamera::Impl::StartBus() { bus_ = std::thread([this] { BusThread(); }); }

// Setting unplugged_ makes the bus thread's next pass fail every queued IRP through FailAll. The
// pass after that finds nothing to complete, sees stopping_, exits and sets busDone_.
void SimCamera::Impl::StopBus() {
    if (!bus_.joinable()) return;
    {
        std::lock_guard guard(m_);
        stopping_ = true;
        unplugged_ = true;
        Poke();
    }
    bus_.join();
}

NTSTATUS SimCamera::Impl::SubmitUrb(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    auto* urb = static_cast<PURB>(stack->Parameters.Others.Argument1);
    // Only a URB submission with a header at least as long as _URB_HEADER is queued; anything else
    // is completed here with STATUS_INVALID_PARAMETER.
    if (stack->Parameters.DeviceIoControl.IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB || urb == nullptr ||
        urb->UrbHeader.Length < sizeof(_URB_HEADER)) {
        CompleteNow(irp, STATUS_INVALID_PARAMETER);
        return STATUS_INVALID_PARAMETER;
    }
    std::unique_lock lk(m_);
    // busDone_ is set only after the bus thread has left its loop, so no thread is left to
    // complete the IRP; it is completed here, outside the lock.
    if (busDone_) {
        lk.unlock();
        urb->UrbHeader.Status = USBD_STATUS_DEVICE_GONE;
        CompleteNow(irp, STATUS_DEVICE_NOT_CONNECTED);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    // The IRP is marked pending before it is queued, because the bus thread may complete it as
    // soon as the lock is released.
    IoMarkIrpPending(irp);
    urb->UrbHeader.Status = USBD_STATUS_PENDING;
    // Video reads can wait indefinitely, so they get a cancel routine; a read already cancelled
    // goes straight to cancelled_. Control requests get no cancel routine because the bus serves
    // them on its next pass.
    if (IsVideoRead(urb)) {
        KIRQL irql;
        IoAcquireCancelSpinLock(&irql);
        if (irp->Cancel) {
            IoReleaseCancelSpinLock(irql);
            cancelled_.push_back(irp);
        } else {
            IoSetCancelRoutine(irp, CancelRoutine);
            IoReleaseCancelSpinLock(irql);
            bulk_.push_back(irp);
        }
    } else {
        control_.push_back(irp);
    }
    Poke();
    // This wakes WaitForPendingReads, whose count includes the read just queued.
    progress_.notify_all();
    lk.unlock();
    return STATUS_PENDING;
}

void SimCamera::Impl::CancelRead(PIRP irp) {
    std::unique_lock lk(m_);
    // There are three cases: the read is still queued, the bus has moved it to cancelling_ after
    // losing the cancel routine, or neither holds and there is nothing to do.
    auto queued = std::find(bulk_.begin(), bulk_.end(), irp);
    if (queued != bulk_.end()) {
        bulk_.erase(queued);
    } else {
        // The bus took it just as IoCancelIrp took the cancel routine; it left
        // the completion to us, since IoCancelIrp still reads the IRP.
        auto taken = std::find(cancelling_.begin(), cancelling_.end(), irp);
        if (taken == cancelling_.end()) return;
        cancelling_.erase(taken);
    }
    LoggedRequest e{.kind = RequestKind::BulkRead, .requestType = 0x80,
                    .asked = URB_FROM_IRP(irp)->UrbBulkOrInterruptTransfer.TransferBufferLength,
                    .status = STATUS_CANCELLED};
    log_.Append(e);
    // The read completes with no data and a cancelled URB status, whoever completes it.
    URB_FROM_IRP(irp)->UrbBulkOrInterruptTransfer.TransferBufferLength = 0;
    URB_FROM_IRP(irp)->UrbHeader.Status = USBD_STATUS_CANCELED;
    // The bus thread counts cancelled reads as it drains cancelled_, so a read completed here is
    // counted here instead.
    if (busDone_) {
        // No bus thread left to hand it to.
        ++counters_.bulkReadsCancelled;
        lk.unlock();
        CompleteNow(irp, STATUS_CANCELLED);
        return;
    }
    cancelled_.push_back(irp);
    Poke();
}

void SimCamera::Impl::AddFault(const ControlFault& f) {
    std::lock_guard guard(m_);
    // Each plan keeps its own after and left counters copied from the fault, so its triggers count
    // from this moment.
    controlFaults_.push_back({f, f.after, f.count});
}

void SimCamera::Impl::AddFault(const ReadFault& f) {
    std::lock_guard guard(m_);
    readFaults_.push_back({f, f.after, f.count});
}

void SimCamera::Impl::AddFault(const FrameFault& f) {
    {
        std::lock_guard guard(m_);
        // Dropping every frame for ever would spin the bus: at least one, at most `count`.
        const ULONG left = f.kind == FrameFaultKind::Drop && f.count == 0 ? 1 : f.count;
        frameFaults_.push_back({f, f.after, left});
        Poke();
    }
}

void SimCamera::Impl::ClearFaults() {
    {
        std::lock_guard guard(m_);
        controlFaults_.clear();
        readFaults_.clear();
        frameFaults_.clear();
        // Clearing also ends a NoData frame fault or a Hold read fault, both of which set noData_.
        // Poke lets the bus resume serving the waiting reads.
        noData_ = false;
        Poke();
    }
}

void SimCamera::Impl::Unplug() {
    {
        std::lock_guard guard(m_);
        unplugged_ = true;
        Poke();
    }
}

// ---------------------------------------------------------------------------

SimCamera::SimCamera(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SimCamera::~SimCamera() = default;

std::unique_ptr<SimCamera> SimCamera::Create(const CameraEntry& entry, const CameraOptions& options) {
    auto impl = std::make_unique<Impl>(entry, options);
    if (!NT_SUCCESS(impl->CreateObjects())) return nullptr;
    impl->StartBus();
    return std::unique_ptr<SimCamera>(new SimCamera(std::move(impl)));
}

PDEVICE_OBJECT SimCamera::DeviceObject() const { return impl_->device_; }
const CameraEntry& SimCamera::Entry() const { return impl_->entry_; }

void SimCamera::SetTimeScale(double scale) {
    {
        std::lock_guard guard(impl_->m_);
        // A negative scale becomes 0. StartFrame then ignores nextFrameDue_, so frames come as
        // fast as reads arrive.
        impl_->timeScale_ = scale < 0 ? 0 : scale;
        impl_->Poke();
    }
}

void SimCamera::AddFault(const ControlFault& fault) { impl_->AddFault(fault); }
void SimCamera::AddFault(const ReadFault& fault) { impl_->AddFault(fault); }
void SimCamera::AddFault(const FrameFault& fault) { impl_->AddFault(fault); }
void SimCamera::ClearFaults() { impl_->ClearFaults(); }
RequestLog& SimCamera::Log() { return impl_->log_; }

CameraCounters SimCamera::Counters() const {
    std::lock_guard guard(impl_->m_);
    return impl_->counters_;
}

UCHAR SimCamera::SensorRegister(UCHAR reg) const {
    std::lock_guard guard(impl_->m_);
    return impl_->regs_.Sensor(reg);
}

UCHAR SimCamera::BridgeRegister(UCHAR reg) const {
    std::lock_guard guard(impl_->m_);
    return impl_->regs_.Bridge(reg);
}

std::optional<FrameSize> SimCamera::Window() const {
    std::lock_guard guard(impl_->m_);
    return DecodeWindow(impl_->family_, impl_->regs_);
}

LONGLONG SimCamera::FrameInterval() const {
    std::lock_guard guard(impl_->m_);
    const std::optional<FrameSize> size = DecodeWindow(impl_->family_, impl_->regs_);
    // Returns 0 when the sensor registers select no known window.
    return size ? sim::FrameInterval(impl_->family_, *size, impl_->regs_) : 0;
}

bool SimCamera::Streaming() const {
    std::lock_guard guard(impl_->m_);
    return impl_->regs_.Streaming();
}

size_t SimCamera::PendingReads() const {
    std::lock_guard guard(impl_->m_);
    return impl_->PendingReadCount();
}

bool SimCamera::WaitForPendingReads(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lk(impl_->m_);
    // progress_ is signalled by SubmitUrb and after each batch of bus completions. The wait
    // returns false when the timeout passes first.
    return impl_->progress_.wait_for(lk, timeout, [&] { return impl_->PendingReadCount() >= count; });
}

bool SimCamera::WaitForFramesSent(ULONGLONG count, std::chrono::milliseconds timeout) const {
    std::unique_lock lk(impl_->m_);
    return impl_->progress_.wait_for(lk, timeout, [&] { return impl_->counters_.framesSent >= count; });
}

void SimCamera::Unplug() { impl_->Unplug(); }

bool SimCamera::Unplugged() const {
    std::lock_guard guard(impl_->m_);
    return impl_->unplugged_;
}

}  // namespace sim
