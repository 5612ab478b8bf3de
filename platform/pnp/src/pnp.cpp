// The Plug and Play manager.
#include <platform/pnp.h>
#include <platform/text.h>

#include <dlfcn.h>

namespace {

// Returning STATUS_MORE_PROCESSING_REQUIRED halts completion here, so the IRP stays valid after
// the event fires: SendPnpIrp can still read IoStatus.Status and then free the IRP itself.
NTSTATUS SignalDone(PDEVICE_OBJECT, PIRP, PVOID Context) {
    KeSetEvent(static_cast<PKEVENT>(Context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;  // the IRP is ours again
}

// Turns a module path into a service name: it keeps the text after the last '/' (or the whole path
// when there is none), drops a leading "lib" and cuts at the first dot. For example,
// "/x/libfoo.so.1" becomes "foo".
std::u16string BaseName(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.rfind("lib", 0) == 0) name.erase(0, 3);
    if (const size_t dot = name.find('.'); dot != std::string::npos) name.erase(dot);
    return SvUtf8ToUtf16(name);
}

}  // namespace

// Builds the PnpDriver and only moves it into *driver on success, so the caller's pointer stays
// untouched when SvIoCreateDriver fails; that status is returned as is.
NTSTATUS PnpDriver::Create(PDRIVER_INITIALIZE entry, std::u16string_view serviceName, void* module,
                           std::unique_ptr<PnpDriver>* driver) {
    std::unique_ptr<PnpDriver> created(new PnpDriver);
    created->m_module = module;
    const std::u16string name = u"\\Driver\\" + std::u16string(serviceName);
    const NTSTATUS status = SvIoCreateDriver(name.c_str(), entry, &created->m_driverObject);
    if (!NT_SUCCESS(status)) return status;  // the module is closed by the caller
    // The registry path is read back from the driver extension's ServiceKeyName instead of being
    // built here, so RegistryPath() returns whatever the driver object was given.
    created->m_registryPath = std::u16string(SvUnicodeStringView(created->m_driverObject->DriverExtension->ServiceKeyName));
    *driver = std::move(created);
    return STATUS_SUCCESS;
}

NTSTATUS PnpDriver::Load(const std::string& ModulePath, std::unique_ptr<PnpDriver>* Driver) {
    // RTLD_NOW resolves every import at load, so a module with a missing symbol fails here rather
    // than at its first call. RTLD_LOCAL keeps each module's DriverEntry out of the global symbol
    // namespace, so several loaded drivers do not clash.
    void* module = dlopen(ModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return STATUS_DLL_NOT_FOUND;
    auto* entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(module, "DriverEntry"));
    if (!entry) {
        dlclose(module);
        return STATUS_PROCEDURE_NOT_FOUND;
    }
    const NTSTATUS status = Create(entry, BaseName(ModulePath), module, Driver);
    if (!NT_SUCCESS(status)) dlclose(module);
    return status;
}

NTSTATUS PnpDriver::FromEntry(PDRIVER_INITIALIZE DriverEntry, std::u16string_view ServiceName,
                              std::unique_ptr<PnpDriver>* Driver) {
    // A null entry is rejected before any driver object exists.
    if (!DriverEntry) return STATUS_INVALID_PARAMETER;
    return Create(DriverEntry, ServiceName, nullptr, Driver);
}

// Order matters: DriverUnload runs while the driver object still exists, and dlclose comes last
// because DriverUnload's code lives in the module.
PnpDriver::~PnpDriver() {
    if (m_devices != 0) SvBugCheck("PnpDriver destroyed while devices of it remain");
    if (m_driverObject) {
        if (m_driverObject->DriverUnload) m_driverObject->DriverUnload(m_driverObject);
        SvIoDeleteDriver(m_driverObject);
    }
    if (m_module) dlclose(m_module);
}

// Holds the driver-wide lock, so no Start, Stop or Remove of another device of this driver runs
// during AddDevice.
NTSTATUS PnpDriver::AddDevice(PDEVICE_OBJECT PhysicalDeviceObject, std::unique_ptr<PnpDevice>* Device) {
    std::lock_guard<std::mutex> lock(m_operationLock);
    const PDRIVER_ADD_DEVICE add = m_driverObject->DriverExtension->AddDevice;
    if (!add) return STATUS_NOT_SUPPORTED;
    // Snapshot of what sits directly above the PDO. If nothing was attached (NULL) and the driver
    // then attaches its FDO, AttachedDevice changes to the FDO and that becomes m_fdo. If the
    // driver attaches nothing, the two values match and m_fdo is NULL.
    const PDEVICE_OBJECT before = PhysicalDeviceObject->AttachedDevice;
    const NTSTATUS status = add(m_driverObject, PhysicalDeviceObject);
    if (!NT_SUCCESS(status)) return status;
    // The driver's FDO is whatever it attached right above the PDO.
    PDEVICE_OBJECT fdo = PhysicalDeviceObject->AttachedDevice != before ? PhysicalDeviceObject->AttachedDevice : nullptr;
    Device->reset(new PnpDevice(this, PhysicalDeviceObject, fdo));
    // The count is changed only under m_operationLock; the PnpDriver destructor bug-checks when it
    // is not zero.
    ++m_devices;
    return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
PnpDevice::PnpDevice(PnpDriver* driver, PDEVICE_OBJECT pdo, PDEVICE_OBJECT fdo)
    : m_driver(driver), m_pdo(pdo), m_fdo(fdo) {}

// Remove takes m_operationLock itself, so the lock for the count is taken only after it returns;
// std::mutex is not recursive, and holding it across the call would deadlock.
PnpDevice::~PnpDevice() {
    if (m_state != State::Removed) (void)Remove();  // the status cannot stop a removal
    std::lock_guard<std::mutex> lock(m_driver->m_operationLock);
    --m_driver->m_devices;
}

// Returns the highest device attached to the PDO without taking a reference, unlike SendPnpIrp.
PDEVICE_OBJECT PnpDevice::TopOfStack() const { return IoGetAttachedDevice(m_pdo); }

NTSTATUS PnpDevice::SendPnpIrp(UCHAR minor, PCM_RESOURCE_LIST raw, PCM_RESOURCE_LIST translated) {
    // The reference keeps the top device object alive until the release after the wait, even when
    // a remove makes the driver delete it during dispatch.
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(m_pdo);
    // The top device's StackSize gives one stack location per device below it and itself, e.g. 2
    // for an FDO over a PDO.
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    if (!irp) {
        ObDereferenceObject(top);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // PnP IRPs start as STATUS_NOT_SUPPORTED, so a driver that does not handle a minor passes it
    // on unchanged and the final status shows whether anyone handled it.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    // A fresh IRP has no current location for the sender, so the parameters go in the next one,
    // which becomes the top device's current location.
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_PNP;
    stack->MinorFunction = minor;
    if (minor == IRP_MN_START_DEVICE) {
        stack->Parameters.StartDevice.AllocatedResources = raw;
        stack->Parameters.StartDevice.AllocatedResourcesTranslated = translated;
    }
    KEVENT done;
    // A notification event stays signalled once set, so the wait returns even when completion
    // happened before the wait began.
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // The three TRUEs run SignalDone on success, error and cancel alike, so the wait below always
    // ends.
    IoSetCompletionRoutine(irp, SignalDone, &done, TRUE, TRUE, TRUE);
    const NTSTATUS returned = IoCallDriver(top, irp);
    // The completion routine runs before the dispatch returns or later on
    // another thread; either way the event says the IRP is back.
    (void)returned;
    (void)KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);  // no time-out
    // The status must be read before IoFreeIrp releases the IRP.
    const NTSTATUS status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    ObDereferenceObject(top);
    return status;
}

NTSTATUS PnpDevice::Start(PCM_RESOURCE_LIST AllocatedResources, PCM_RESOURCE_LIST AllocatedResourcesTranslated) {
    std::lock_guard<std::mutex> lock(m_driver->m_operationLock);
    // The state is checked under the lock, so two threads cannot both pass the check and send
    // overlapping IRPs. A failed start leaves Added or Stopped as it was.
    if (m_state != State::Added && m_state != State::Stopped) return STATUS_INVALID_DEVICE_STATE;
    const NTSTATUS status = SendPnpIrp(IRP_MN_START_DEVICE, AllocatedResources, AllocatedResourcesTranslated);
    if (NT_SUCCESS(status)) m_state = State::Started;
    return status;
}

NTSTATUS PnpDevice::Stop() {
    std::lock_guard<std::mutex> lock(m_driver->m_operationLock);
    if (m_state != State::Started) return STATUS_INVALID_DEVICE_STATE;
    const NTSTATUS status = SendPnpIrp(IRP_MN_STOP_DEVICE, nullptr, nullptr);
    if (NT_SUCCESS(status)) m_state = State::Stopped;
    return status;
}

NTSTATUS PnpDevice::SurpriseRemove() {
    std::lock_guard<std::mutex> lock(m_driver->m_operationLock);
    if (m_state == State::SurpriseRemoved || m_state == State::Removed) return STATUS_INVALID_DEVICE_STATE;
    const NTSTATUS status = SendPnpIrp(IRP_MN_SURPRISE_REMOVAL, nullptr, nullptr);
    // The state changes whatever the drivers answered, so a failed surprise removal still leaves
    // only Remove allowed.
    m_state = State::SurpriseRemoved;
    return status;
}

NTSTATUS PnpDevice::Remove() {
    std::lock_guard<std::mutex> lock(m_driver->m_operationLock);
    if (m_state == State::Removed) return STATUS_INVALID_DEVICE_STATE;
    const NTSTATUS status = SendPnpIrp(IRP_MN_REMOVE_DEVICE, nullptr, nullptr);
    m_state = State::Removed;
    // After a remove, FunctionalDeviceObject() returns NULL, so a caller never sees a deleted FDO.
    m_fdo = nullptr;  // the driver deleted it
    return status;
}
