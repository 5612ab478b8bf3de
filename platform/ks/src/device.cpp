// Driver initialisation, the KS device over the device stack, its Plug and
// Play handling, the device mutex, filter factories and the dispatch routines
// that route create, close and device-control requests to filters and pins.
#include "internal.h"

#include <algorithm>
#include <cstring>

namespace svks {
namespace {

// The device descriptor of each driver that called KsInitializeDriver.
std::mutex g_driversLock;
// One entry per driver object that called KsInitializeDriver, so a second call for the same driver
// replaces its descriptor instead of adding another entry. Every read and write of the list
// happens under g_driversLock.
std::vector<std::pair<PDRIVER_OBJECT, const KSDEVICE_DESCRIPTOR*>> g_drivers;

// A linear search under the lock. A driver that never called KsInitializeDriver gets null, which
// KsAddDevice turns into STATUS_INVALID_PARAMETER.
const KSDEVICE_DESCRIPTOR* DescriptorOf(PDRIVER_OBJECT driver) {
    std::lock_guard<std::mutex> guard(g_driversLock);
    for (auto& entry : g_drivers)
        if (entry.first == driver) return entry.second;
    return nullptr;
}

// The device extension holds exactly one Device* (KsAddDevice creates it with sizeof(Device*)). A
// null device object or extension yields null, which every dispatch entry point rejects before
// touching the device.
Device* DeviceFromObject(PDEVICE_OBJECT fdo) {
    return fdo && fdo->DeviceExtension ? *static_cast<Device**>(fdo->DeviceExtension) : nullptr;
}

// Information is left as the caller set it. The status is returned so a dispatch routine can end
// with "return CompleteIrp(...)", and the IRP must not be touched after this call.
NTSTATUS CompleteIrp(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Returning STATUS_MORE_PROCESSING_REQUIRED stops completion at this level, so ForwardAndWait can
// read the final status and CompleteIrp can finish the IRP a second time. The event is set only
// when the lower driver pended, because only then does the caller wait on it.
NTSTATUS OnForwarded(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    if (irp->PendingReturned) (void)KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;  // the IRP comes back to us
}

// Sends the IRP down the stack and waits for the lower devices to finish it.
NTSTATUS ForwardAndWait(Device* device, PIRP irp) {
    // The event lives on this stack frame. That is enough because the completion routine signals
    // it only in the pending case, and in that case this function blocks until it is signalled.
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    // The lower driver gets the same parameters, and our own stack location stays free to carry
    // the completion routine.
    IoCopyCurrentIrpStackLocationToNext(irp);
    // The three TRUE values run the routine on success, error and cancel, so control returns here
    // whatever the outcome.
    IoSetCompletionRoutine(irp, OnForwarded, &event, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(device->pub.NextDeviceObject, irp);
    if (status == STATUS_PENDING)
        (void)KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    // The final status is read from the IRP rather than from IoCallDriver, because after
    // STATUS_PENDING only the IRP holds the real result. The caller still owns the IRP and must
    // complete it.
    return irp->IoStatus.Status;
}

// No completion routine is set: ownership of the IRP passes to the lower driver, and its return
// value is passed back unchanged.
NTSTATUS ForwardAndForget(Device* device, PIRP irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(device->pub.NextDeviceObject, irp);
}

// Closes every filter of the factories that match, then destroys those
// factories. Filters still open on a client's handle are detached from it.
void DestroyFactories(Device* device, bool onlyFreeOnStop) {
    std::vector<Factory*> doomed;
    {
        std::lock_guard<std::mutex> guard(device->objectsLock);
        // Factories for which the lambda returns true stay in front of the partition point and are
        // kept. When stopping, a factory without KSCREATE_ITEM_FREEONSTOP is kept. With
        // onlyFreeOnStop false the lambda is always false, so every factory is destroyed.
        auto keep = std::stable_partition(device->factories.begin(), device->factories.end(), [&](Factory* f) {
            return onlyFreeOnStop && !(f->createItemFlags & KSCREATE_ITEM_FREEONSTOP);
        });
        // The doomed factories are moved out under the lock but destroyed only after it is
        // released. DestroyFactory locks the same non-recursive objectsLock, so calling it here
        // would deadlock.
        doomed.assign(keep, device->factories.end());
        device->factories.erase(keep, device->factories.end());
    }
    for (Factory* factory : doomed) DestroyFactory(factory);
}

void StopDevice(Device* device, PIRP irp) {
    // The Started check lets StopDevice run more than once: a REMOVE that follows a STOP, or a
    // device that never started, does not call the Stop callback or free factories again.
    if (!device->pub.Started) return;
    const KSDEVICE_DISPATCH* dispatch = device->pub.Descriptor->Dispatch;
    if (dispatch && dispatch->Stop) dispatch->Stop(&device->pub, irp);
    // Only factories marked KSCREATE_ITEM_FREEONSTOP go away on a stop. The rest survive until
    // IRP_MN_REMOVE_DEVICE.
    DestroyFactories(device, true);
    device->pub.Started = FALSE;
}

NTSTATUS DispatchPnp(Device* device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const KSDEVICE_DISPATCH* dispatch = device->pub.Descriptor->Dispatch;
    PKSDEVICE ks = &device->pub;
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE: {
        // The lower devices start first; the minidriver starts over them.
        NTSTATUS status = ForwardAndWait(device, irp);
        // If every lower driver left the IRP unhandled, the status is STATUS_NOT_SUPPORTED, and a
        // start is still allowed.
        if (status == STATUS_NOT_SUPPORTED) status = STATUS_SUCCESS;  // nobody below objected
        // The minidriver's Start runs only if the lower stack started. It receives the translated
        // resource list first and the raw list second.
        if (NT_SUCCESS(status) && dispatch && dispatch->Start)
            status = dispatch->Start(ks, irp, stack->Parameters.StartDevice.AllocatedResourcesTranslated,
                                     stack->Parameters.StartDevice.AllocatedResources);
        if (NT_SUCCESS(status)) {
            ks->Started = TRUE;
            // PostStart runs after Started is set, so it sees a started device. Its status becomes
            // the IRP's status.
            if (dispatch && dispatch->PostStart) status = dispatch->PostStart(ks);
        }
        return CompleteIrp(irp, status);
    }
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE: {
        // One case serves both queries; the minor code picks QueryStop or QueryRemove. A missing
        // callback counts as agreement.
        auto query = !dispatch ? nullptr
                     : stack->MinorFunction == IRP_MN_QUERY_STOP_DEVICE ? dispatch->QueryStop
                                                                        : dispatch->QueryRemove;
        NTSTATUS status = query ? query(ks, irp) : STATUS_SUCCESS;
        // A veto is completed here with the minidriver's status and never reaches the lower
        // drivers.
        if (!NT_SUCCESS(status)) return CompleteIrp(irp, status);
        // Before a query IRP passes down, its status must be set to success, or the stack would
        // read the query as refused.
        irp->IoStatus.Status = STATUS_SUCCESS;
        return ForwardAndForget(device, irp);
    }
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE: {
        auto cancel = !dispatch ? nullptr
                      : stack->MinorFunction == IRP_MN_CANCEL_STOP_DEVICE ? dispatch->CancelStop
                                                                          : dispatch->CancelRemove;
        // Cancel callbacks return nothing, so a cancel always succeeds and is always passed down.
        if (cancel) cancel(ks, irp);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return ForwardAndForget(device, irp);
    }
    case IRP_MN_STOP_DEVICE:
        StopDevice(device, irp);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return ForwardAndForget(device, irp);
    // Surprise removal only tells the minidriver. The device is not stopped here and factories
    // stay until IRP_MN_REMOVE_DEVICE.
    case IRP_MN_SURPRISE_REMOVAL:
        if (dispatch && dispatch->SurpriseRemoval) dispatch->SurpriseRemoval(ks, irp);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return ForwardAndForget(device, irp);
    case IRP_MN_REMOVE_DEVICE: {
        // The order is: stop if still started, run the Remove callback, destroy every factory and
        // its filters, pass the IRP down, then tear down this device.
        StopDevice(device, irp);
        if (dispatch && dispatch->Remove) dispatch->Remove(ks, irp);
        DestroyFactories(device, false);
        irp->IoStatus.Status = STATUS_SUCCESS;
        // Both pointers are copied out because ks lives inside Device, and PoolDelete frees it
        // before IoDeleteDevice and after IoDetachDevice still need these values.
        PDEVICE_OBJECT fdo = ks->FunctionalDeviceObject;
        PDEVICE_OBJECT next = ks->NextDeviceObject;
        NTSTATUS status = ForwardAndForget(device, irp);
        // Detaching only after forwarding lets the lower drivers receive the remove through
        // NextDeviceObject first.
        IoDetachDevice(next);
        device->bag.FreeAll();
        PoolDelete(device, kTagObject);
        IoDeleteDevice(fdo);
        return status;
    }
    // The IRP is waited on only when a callback wants to adjust the capabilities the lower drivers
    // filled in; otherwise it passes straight down.
    case IRP_MN_QUERY_CAPABILITIES:
        if (dispatch && dispatch->QueryCapabilities) {
            NTSTATUS status = ForwardAndWait(device, irp);
            if (NT_SUCCESS(status))
                status = dispatch->QueryCapabilities(
                    ks, irp, static_cast<PDEVICE_CAPABILITIES>(stack->Parameters.DeviceCapabilities.Capabilities));
            return CompleteIrp(irp, status);
        }
        return ForwardAndForget(device, irp);
    default:
        return ForwardAndForget(device, irp);
    }
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT fdo, PIRP irp) {
    Device* device = DeviceFromObject(fdo);
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    irp->IoStatus.Information = 0;
    // Information is cleared before any early exit, so a failed create reports zero bytes.
    if (!device || !file) return CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    // A create with no related file opens a filter. A create relative to a filter's file opens a
    // pin.
    if (!file->RelatedFileObject) return CompleteIrp(irp, CreateFilter(device, irp, file));

    // A pin: the related file is the filter, the name carries the connection.
    FileContext* parent = LiveFileContext(file->RelatedFileObject);
    // The related file must be a registered filter handle. A filter that has already been closed
    // under that handle answers STATUS_DEVICE_NOT_CONNECTED.
    if (!parent || parent->type != ObjectType::Filter) return CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    if (!parent->object) return CompleteIrp(irp, STATUS_DEVICE_NOT_CONNECTED);
    static const char16_t kPinName[] = u"{146F1A80-4791-11D0-A5D6-28DB04C10000}\\";
    // The prefix length in bytes drops the terminator: 39 characters, 80 bytes with it and 78
    // bytes without.
    const ULONG prefix = sizeof(kPinName) - sizeof(WCHAR);
    const UNICODE_STRING& name = file->FileName;
    // FileName.Length is in bytes, so a name shorter than the prefix plus one KSPIN_CONNECT is
    // rejected before anything is copied.
    if (!name.Buffer || name.Length < prefix + sizeof(KSPIN_CONNECT) ||
        std::memcmp(name.Buffer, kPinName, prefix) != 0)
        return CompleteIrp(irp, STATUS_INVALID_PARAMETER);
    // The connection follows the name unaligned: work on an aligned copy.
    ULONG length = name.Length - prefix;
    // The size is rounded up to whole ULONGLONGs for alignment. For example, 50 bytes of
    // connection data give 7 elements, or 56 bytes.
    std::vector<ULONGLONG> connect((length + 7) / 8);
    std::memcpy(connect.data(), reinterpret_cast<const UCHAR*>(name.Buffer) + prefix, length);
    // CreatePin gets the whole remaining length, so whatever follows the KSPIN_CONNECT in the name
    // travels with it.
    return CompleteIrp(irp, CreatePin(static_cast<Filter*>(parent->object), irp, file,
                                      reinterpret_cast<const KSPIN_CONNECT*>(connect.data()), length));
}

NTSTATUS DispatchClose(PDEVICE_OBJECT, PIRP irp) {
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    FileContext* context = file ? LiveFileContext(file) : nullptr;
    // A file object that is not registered, or has no context, is refused without touching
    // FsContext.
    if (!context) return CompleteIrp(irp, STATUS_INVALID_HANDLE);
    if (context->object) {
        if (context->type == ObjectType::Filter) CloseFilter(static_cast<Filter*>(context->object), irp);
        if (context->type == ObjectType::Clock) ReleaseClock(static_cast<Clock*>(context->object));
        if (context->type == ObjectType::Pin) {
            // The pin leaves its filter's list before it is closed, so a later CloseFilter never
            // reaches it a second time.
            RemovePinFromFilter(static_cast<Pin*>(context->object));
            ClosePin(static_cast<Pin*>(context->object), irp);
        }
    }
    // The file is unregistered before its context is freed, so LiveFileContext can never hand out
    // the freed memory.
    UnregisterFile(file);
    file->FsContext = nullptr;
    ExFreePoolWithTag(context, kTagFile);
    return CompleteIrp(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    FileContext* context = stack->FileObject ? LiveFileContext(stack->FileObject) : nullptr;
    irp->IoStatus.Information = 0;
    // Device control is refused on clock handles. Only filter and pin handles go further.
    if (!context || context->type == ObjectType::Clock) return CompleteIrp(irp, STATUS_INVALID_HANDLE);
    if (!context->object) return CompleteIrp(irp, STATUS_DEVICE_NOT_CONNECTED);

    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_KS_PROPERTY:
        if (context->type == ObjectType::Filter) {
            auto* filter = static_cast<Filter*>(context->object);
            // filter->control is held for the whole property call. CloseFilter takes the same lock
            // to detach the filter's pins.
            std::lock_guard<std::mutex> guard(filter->control);
            // The class table comes first: the pin and topology properties answered here are
            // looked up ahead of the minidriver's own table.
            const KSAUTOMATION_TABLE* tables[] = {&kFilterClassTable, filter->pub.Descriptor->AutomationTable};
            return CompleteIrp(irp, DispatchProperty(irp, tables, 2));
        } else {
            auto* pin = static_cast<Pin*>(context->object);
            const KSAUTOMATION_TABLE* tables[] = {&kPinClassTable, pin->pub.Descriptor->AutomationTable};
            return CompleteIrp(irp, DispatchProperty(irp, tables, 2));
        }
    case IOCTL_KS_READ_STREAM:
    case IOCTL_KS_WRITE_STREAM:
        if (context->type != ObjectType::Pin) return CompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST);
        // Both read and write stream requests go to QueueReadStream. Its status is returned
        // without CompleteIrp because the IRP may still be pending.
        return QueueReadStream(static_cast<Pin*>(context->object), irp);  // completes or pends the IRP
    default:
        return CompleteIrp(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

NTSTATUS DispatchPnpEntry(PDEVICE_OBJECT fdo, PIRP irp) {
    Device* device = DeviceFromObject(fdo);
    // A device object without a Device behind it completes the IRP itself rather than forwarding
    // it.
    if (!device) return CompleteIrp(irp, STATUS_NO_SUCH_DEVICE);
    return DispatchPnp(device, irp);
}

}  // namespace

void DestroyFactory(Factory* factory) {
    std::vector<Filter*> filters;
    {
        std::lock_guard<std::mutex> guard(factory->device->objectsLock);
        // The filter list is copied because CloseFilter takes objectsLock and erases from
        // factory->filters, which would invalidate an iterator over the live list.
        filters = factory->filters;
    }
    // There is no IRP here, so each filter's Close callback and its pins' close receive null.
    for (Filter* filter : filters) CloseFilter(filter, nullptr);
    factory->bag.FreeAll();
    PoolDelete(factory, kTagObject);
}

}  // namespace svks

using namespace svks;

NTSTATUS KsInitializeDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath,
                            const KSDEVICE_DESCRIPTOR* Descriptor) {
    UNREFERENCED_PARAMETER(RegistryPath);
    // A null driver or descriptor is refused before anything is registered or any dispatch slot
    // changes.
    if (!DriverObject || !Descriptor) return STATUS_INVALID_PARAMETER;
    {
        std::lock_guard<std::mutex> guard(g_driversLock);
        auto it = std::find_if(g_drivers.begin(), g_drivers.end(),
                               [&](const auto& entry) { return entry.first == DriverObject; });
        if (it != g_drivers.end())
            it->second = Descriptor;
        else
            g_drivers.emplace_back(DriverObject, Descriptor);
    }
    // The class driver takes over AddDevice and the four major functions it handles: PnP, create,
    // close and device control.
    DriverObject->DriverExtension->AddDevice = KsAddDevice;
    DriverObject->MajorFunction[IRP_MJ_PNP] = DispatchPnpEntry;
    DriverObject->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    DriverObject->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
    return STATUS_SUCCESS;
}

NTSTATUS KsAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject) {
    const KSDEVICE_DESCRIPTOR* descriptor = DescriptorOf(DriverObject);
    if (!descriptor || !PhysicalDeviceObject) return STATUS_INVALID_PARAMETER;

    PDEVICE_OBJECT fdo = nullptr;
    // The extension is just large enough for one Device* pointer. The real state lives in pool
    // memory.
    NTSTATUS status = IoCreateDevice(DriverObject, sizeof(Device*), nullptr, FILE_DEVICE_KS,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &fdo);
    if (!NT_SUCCESS(status)) return status;
    Device* device = PoolNew<Device>(kTagObject);
    if (!device) {
        IoDeleteDevice(fdo);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *static_cast<Device**>(fdo->DeviceExtension) = device;
    PKSDEVICE ks = &device->pub;
    ks->Descriptor = descriptor;
    ks->Bag = &device->bag;
    ks->FunctionalDeviceObject = fdo;
    ks->PhysicalDeviceObject = PhysicalDeviceObject;
    // NextDeviceObject is filled in even when attaching fails, so the unwinding below can tell
    // whether there is anything to detach.
    ks->NextDeviceObject = IoAttachDeviceToDeviceStack(fdo, PhysicalDeviceObject);
    ks->SystemPowerState = PowerSystemWorking;
    ks->DevicePowerState = PowerDeviceD0;
    if (!ks->NextDeviceObject) status = STATUS_NO_SUCH_DEVICE;

    const KSDEVICE_DISPATCH* dispatch = descriptor->Dispatch;
    // The minidriver's Add runs only once the device is attached, and it may still fail the whole
    // add.
    if (NT_SUCCESS(status) && dispatch && dispatch->Add) status = dispatch->Add(ks);
    // The error path undoes the steps in reverse: detach, free the bag, free the Device, delete
    // the device object.
    if (!NT_SUCCESS(status)) {
        if (ks->NextDeviceObject) IoDetachDevice(ks->NextDeviceObject);
        device->bag.FreeAll();
        PoolDelete(device, kTagObject);
        IoDeleteDevice(fdo);
        return status;
    }
    // The initializing flag is cleared only after every step has succeeded, so no request reaches
    // a half-built device.
    fdo->Flags &= ~(ULONG)DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

// The device mutex is a std::mutex: calls must be paired on the same thread and must not nest.
void KsAcquireDevice(PKSDEVICE Device) { DeviceOf(Device)->mutex.lock(); }
void KsReleaseDevice(PKSDEVICE Device) { DeviceOf(Device)->mutex.unlock(); }

PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT FunctionalDeviceObject) {
    Device* device = DeviceFromObject(FunctionalDeviceObject);
    return device ? &device->pub : nullptr;
}

NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT DeviceObject, const KSFILTER_DESCRIPTOR* Descriptor,
                               PCWSTR RefString, PVOID SecurityDescriptor, ULONG CreateItemFlags,
                               PVOID SleepCallback, PVOID WakeCallback, PKSFILTERFACTORY* FilterFactory) {
    UNREFERENCED_PARAMETER(SecurityDescriptor);
    UNREFERENCED_PARAMETER(SleepCallback);
    UNREFERENCED_PARAMETER(WakeCallback);
    Device* device = DeviceFromObject(DeviceObject);
    // SecurityDescriptor and the sleep and wake callbacks are accepted but ignored.
    if (!device || !Descriptor) return STATUS_INVALID_PARAMETER;
    Factory* factory = PoolNew<Factory>(kTagObject);
    if (!factory) return STATUS_INSUFFICIENT_RESOURCES;
    factory->device = device;
    factory->createItemFlags = CreateItemFlags;
    factory->pub.FilterDescriptor = Descriptor;
    factory->pub.Bag = &factory->bag;
    // The factory copies the device's Context as it is at this call; a later change to the
    // device's Context does not reach it.
    factory->pub.Context = device->pub.Context;
    // The reference string is copied without its terminator. A null RefString leaves it empty,
    // which then matches only an unnamed or bare-separator open.
    for (PCWSTR c = RefString; c && *c; ++c) factory->refString.push_back(*c);
    {
        std::lock_guard<std::mutex> guard(device->objectsLock);
        // New factories are appended. CreateFilter picks the first factory that matches, so an
        // unnamed open always gets the earliest one.
        device->factories.push_back(factory);
    }
    if (FilterFactory) *FilterFactory = &factory->pub;
    return STATUS_SUCCESS;
}

PKSDEVICE KsFilterFactoryGetDevice(PKSFILTERFACTORY FilterFactory) {
    return &reinterpret_cast<Factory*>(FilterFactory)->device->pub;
}
