// The user-mode client: handles are file objects, every request is an IRP
// sent to the top of the device stack with the wire structures as its buffers.
#include <platform/ksclient.h>

#include "internal.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>

namespace svks {
namespace {

// Clock objects never reach the class driver; they are built and torn down locally.
enum class Kind { Filter, Pin, Clock };

// One per handle. A HANDLE is the address of this object, which is also the address of its file
// member.
struct ClientObject {
    FILE_OBJECT file{};  // first: a handle is the file object's address
    Kind kind;
    // Reference taken by IoGetAttachedDeviceReference and dropped in DeleteObject; null for
    // clocks.
    PDEVICE_OBJECT top = nullptr;  // referenced
    // Backing store for file.FileName; it must outlive the create request that reads it.
    std::vector<UCHAR> name;

    // Pins: completed read requests waiting to be collected.
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<KS_COMPLETED_BUFFERS> completed;
    // Reads whose completion routine has not run yet; KsCancelBuffers walks this list.
    std::vector<struct PendingRead*> pending;
    // Incremented on queueing and decremented on collection or refusal. It therefore also counts
    // completed reads that have not been collected.
    ULONG outstanding = 0;
};
static_assert(offsetof(ClientObject, file) == 0);

ClientObject* ObjectOf(HANDLE handle) { return static_cast<ClientObject*>(handle); }

// Returning STATUS_MORE_PROCESSING_REQUIRED stops the I/O manager's completion, so SendRequest can
// still read IoStatus and free the IRP itself.
NTSTATUS OnRequestDone(PDEVICE_OBJECT, PIRP, PVOID context) {
    (void)KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;  // the IRP is ours to free
}

// Sends one request synchronously. The wait does not depend on IoCallDriver's return value,
// because the completion routine is set for success, error and cancel and so always signals the
// event.
NTSTATUS SendRequest(ClientObject* object, UCHAR major, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                     ULONG outputLength, ULONG_PTR* information) {
    if (information) *information = 0;
    PIRP irp = IoAllocateIrp(object->top->StackSize, FALSE);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    irp->RequestorMode = UserMode;
    irp->UserBuffer = output;
    // A request completed without its status set reads as STATUS_NOT_SUPPORTED.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->FileObject = &object->file;
    // Create and close carry everything in the file object, so only device control fills in
    // parameters.
    if (major == IRP_MJ_DEVICE_CONTROL) {
        next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
        next->Parameters.DeviceIoControl.InputBufferLength = inputLength;
        next->Parameters.DeviceIoControl.IoControlCode = code;
        // The input buffer is passed as a raw pointer and the output in UserBuffer; no system
        // buffer is made.
        next->Parameters.DeviceIoControl.Type3InputBuffer = input;
    }
    // The event lives on this stack frame; the wait below keeps it valid until the completion
    // routine has signalled it.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, OnRequestDone, &done, TRUE, TRUE, TRUE);
    (void)IoCallDriver(object->top, irp);  // the final status is read from the IRP
    (void)KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    NTSTATUS status = irp->IoStatus.Status;
    if (information) *information = irp->IoStatus.Information;
    IoFreeIrp(irp);
    return status;
}

// One read request of a pin. Its IRP lives as long as the request: a
// canceller may still hold it after the completion came back.
struct PendingRead {
    ClientObject* pin;
    PVOID tag;
    PKSSTREAM_HEADER headers;
    ULONG count;
    PIRP irp;
    // Set only when the class driver completes without pending; otherwise stays STATUS_PENDING.
    NTSTATUS immediate;
    // Starts at 2: the submitter and the completion. KsCancelBuffers adds one for each IoCancelIrp
    // call.
    std::atomic<int> references;  // the submitter, the completion, cancellers
};

// The last reference frees both the IRP and the record, so the IRP stays valid while any canceller
// still holds it.
void Release(PendingRead* read) {
    if (read->references.fetch_sub(1) != 1) return;
    IoFreeIrp(read->irp);
    delete read;
}

// PendingReturned separates a request the class driver queued from one it completed synchronously.
// Only queued ones are handed to KsWaitForCompletedBuffers; a synchronous completion's status goes
// back to the submitter instead.
NTSTATUS OnReadDone(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* read = static_cast<PendingRead*>(context);
    ClientObject* pin = read->pin;
    {
        std::lock_guard<std::mutex> guard(pin->lock);
        std::erase(pin->pending, read);
        if (irp->PendingReturned)
            pin->completed.push_back({read->tag, irp->IoStatus.Status, read->headers, read->count});
        else
            read->immediate = irp->IoStatus.Status;  // refused on the spot: the submitter reports it
    }
    // Notifies after unlocking so that woken waiters do not block on the mutex at once.
    pin->arrived.notify_all();
    Release(read);
    return STATUS_MORE_PROCESSING_REQUIRED;  // the IRP goes with its request
}

// Each object takes its own device reference, so a pin keeps the stack referenced even if its
// filter is deleted first.
ClientObject* NewObject(Kind kind, PDEVICE_OBJECT device) {
    auto* object = new ClientObject;
    object->kind = kind;
    object->file.Type = 5;  // IO_TYPE_FILE
    object->file.Size = sizeof(FILE_OBJECT);
    object->top = device ? IoGetAttachedDeviceReference(device) : nullptr;
    object->file.DeviceObject = object->top;
    return object;
}

// Drops the device reference and the storage; this does not send a close.
void DeleteObject(ClientObject* object) {
    if (object->top) (void)ObDereferenceObject(object->top);
    delete object;
}

// Default time source for clocks created with a NULL GetTime.
LONGLONG InterruptTime(PVOID) { return (LONGLONG)KeQueryInterruptTime(); }

}  // namespace
}  // namespace svks

using namespace svks;

// Example: a 3-character ReferenceString gives FileName.Length 6 and MaximumLength 8. The extra
// zeroed WCHAR terminates the name. The 0xFFFE limit keeps Length within a USHORT.
NTSTATUS KsOpenFilter(PDEVICE_OBJECT Device, PCWSTR ReferenceString, PHANDLE Filter) {
    if (!Device || !Filter) return STATUS_INVALID_PARAMETER;
    *Filter = nullptr;
    ClientObject* object = NewObject(Kind::Filter, Device);
    ULONG length = 0;
    while (ReferenceString && ReferenceString[length]) ++length;
    if (length * sizeof(WCHAR) > 0xFFFE) {
        DeleteObject(object);
        return STATUS_INVALID_PARAMETER;
    }
    object->name.resize(length * sizeof(WCHAR) + sizeof(WCHAR));
    if (length) std::memcpy(object->name.data(), ReferenceString, length * sizeof(WCHAR));
    object->file.FileName.Buffer = reinterpret_cast<PWSTR>(object->name.data());
    object->file.FileName.Length = (USHORT)(length * sizeof(WCHAR));
    object->file.FileName.MaximumLength = (USHORT)object->name.size();
    NTSTATUS status = SendRequest(object, IRP_MJ_CREATE, 0, nullptr, 0, nullptr, 0, nullptr);
    // On failure the object and its device reference are dropped, and *Filter stays NULL.
    if (!NT_SUCCESS(status)) {
        DeleteObject(object);
        return status;
    }
    *Filter = object;
    return status;
}

// The pin's name is the fixed prefix (without its terminator) followed by the raw KSPIN_CONNECT
// and format bytes, padded to an even length. Example: ConnectLength 75 gives bytes 76, and the
// pad byte is zero from assign.
NTSTATUS KsCreatePinHandle(HANDLE Filter, const KSPIN_CONNECT* Connect, ULONG ConnectLength, PHANDLE Pin) {
    if (!Filter || !Connect || !Pin) return STATUS_INVALID_PARAMETER;
    *Pin = nullptr;
    static const char16_t kPinName[] = u"{146F1A80-4791-11D0-A5D6-28DB04C10000}\\";
    const ULONG prefix = sizeof(kPinName) - sizeof(WCHAR);
    ULONG bytes = (ConnectLength + 1) & ~1u;
    if (ConnectLength < sizeof(KSPIN_CONNECT) || prefix + bytes > 0xFFFE) return STATUS_INVALID_PARAMETER;
    ClientObject* parent = ObjectOf(Filter);
    ClientObject* object = NewObject(Kind::Pin, parent->top);
    object->name.assign(prefix + bytes, 0);
    std::memcpy(object->name.data(), kPinName, prefix);
    std::memcpy(object->name.data() + prefix, Connect, ConnectLength);
    object->file.FileName.Buffer = reinterpret_cast<PWSTR>(object->name.data());
    object->file.FileName.Length = (USHORT)(prefix + bytes);
    object->file.FileName.MaximumLength = (USHORT)(prefix + bytes);
    // Links the pin's file object to its filter's, through which the class driver finds the parent
    // filter.
    object->file.RelatedFileObject = &parent->file;
    NTSTATUS status = SendRequest(object, IRP_MJ_CREATE, 0, nullptr, 0, nullptr, 0, nullptr);
    if (!NT_SUCCESS(status)) {
        DeleteObject(object);
        return status;
    }
    *Pin = object;
    return status;
}

// Clocks are undone locally; other objects get IRP_MJ_CLOSE. DeleteObject runs in both cases, even
// when the close fails, so the handle is invalid after return.
NTSTATUS KsCloseObject(HANDLE Object) {
    if (!Object) return STATUS_INVALID_HANDLE;
    ClientObject* object = ObjectOf(Object);
    NTSTATUS status = STATUS_SUCCESS;
    if (object->kind == Kind::Clock) {
        auto* context = static_cast<FileContext*>(object->file.FsContext);
        UnregisterFile(&object->file);
        ReleaseClock(static_cast<Clock*>(context->object));
        ExFreePoolWithTag(context, kTagFile);
    } else {
        status = SendRequest(object, IRP_MJ_CLOSE, 0, nullptr, 0, nullptr, 0, nullptr);
    }
    DeleteObject(object);
    return status;
}

NTSTATUS KsPropertyRequest(HANDLE Object, PVOID Property, ULONG PropertyLength, PVOID Data, ULONG DataLength,
                           PULONG BytesReturned) {
    if (!Object) return STATUS_INVALID_HANDLE;
    // A clock has no device stack to send to.
    if (ObjectOf(Object)->kind == Kind::Clock) return STATUS_INVALID_DEVICE_REQUEST;
    ULONG_PTR information = 0;
    NTSTATUS status = SendRequest(ObjectOf(Object), IRP_MJ_DEVICE_CONTROL, IOCTL_KS_PROPERTY, Property,
                                  PropertyLength, Data, DataLength, &information);
    if (BytesReturned) *BytesReturned = (ULONG)information;
    return status;
}

// The first request has no data buffer and returns only the size; the second fills Sets. Example:
// 48 bytes gives *Count 3. Capacity 2 then fails with STATUS_BUFFER_TOO_SMALL, and *Count still
// tells the caller the size needed.
NTSTATUS KsEnumeratePropertySets(HANDLE Object, GUID* Sets, ULONG Capacity, PULONG Count) {
    if (!Count) return STATUS_INVALID_PARAMETER;
    KSPROPERTY property{};
    property.Set = GUID_NULL;
    property.Flags = KSPROPERTY_TYPE_SETSUPPORT;
    ULONG bytes = 0;
    NTSTATUS status = KsPropertyRequest(Object, &property, sizeof(property), nullptr, 0, &bytes);
    // STATUS_BUFFER_OVERFLOW is the normal reply to a size query and is not treated as a failure.
    if (status != STATUS_BUFFER_OVERFLOW && !NT_SUCCESS(status)) return status;
    *Count = bytes / sizeof(GUID);
    if (Capacity == 0 || bytes == 0) return STATUS_SUCCESS;
    if (Capacity < *Count || !Sets) return STATUS_BUFFER_TOO_SMALL;
    return KsPropertyRequest(Object, &property, sizeof(property), Sets, bytes, &bytes);
}

// Layout: KSP_PIN, then a KSMULTIPLE_ITEM whose Size covers itself and the ranges, then each range
// padded to 8 bytes. Example: ranges of 68 and 72 bytes take 72 each. The sum is kept in 64 bits
// so that an overflow past ULONG is caught.
NTSTATUS KsIntersectDataRanges(HANDLE Filter, ULONG PinId, const KSDATARANGE* const* Ranges, ULONG RangeCount,
                               PVOID Data, ULONG DataLength, PULONG BytesReturned) {
    if (!Ranges && RangeCount) return STATUS_INVALID_PARAMETER;
    ULONGLONG size = sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM);
    for (ULONG i = 0; i < RangeCount; ++i) size += (Ranges[i]->FormatSize + 7ull) & ~7ull;
    if (size > 0xFFFFFFFFull) return STATUS_INVALID_PARAMETER;
    // ULONGLONG elements give 8-byte alignment and zero the padding between ranges.
    std::vector<ULONGLONG> buffer((size_t)(size + 7) / 8, 0);  // 8-byte aligned
    auto* bytes = reinterpret_cast<PUCHAR>(buffer.data());
    auto* request = reinterpret_cast<PKSP_PIN>(bytes);
    request->Property.Set = KSPROPSETID_Pin;
    request->Property.Id = KSPROPERTY_PIN_DATAINTERSECTION;
    request->Property.Flags = KSPROPERTY_TYPE_GET;
    request->PinId = PinId;
    KSMULTIPLE_ITEM header{(ULONG)(size - sizeof(KSP_PIN)), RangeCount};
    std::memcpy(bytes + sizeof(KSP_PIN), &header, sizeof(header));
    SIZE_T at = sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM);
    for (ULONG i = 0; i < RangeCount; ++i) {
        std::memcpy(bytes + at, Ranges[i], Ranges[i]->FormatSize);
        at += (Ranges[i]->FormatSize + 7u) & ~7u;
    }
    return KsPropertyRequest(Filter, bytes, (ULONG)size, Data, DataLength, BytesReturned);
}

NTSTATUS KsGetPinState(HANDLE Pin, PKSSTATE State) {
    KSPROPERTY property{};
    property.Set = KSPROPSETID_Connection;
    property.Id = KSPROPERTY_CONNECTION_STATE;
    property.Flags = KSPROPERTY_TYPE_GET;
    return KsPropertyRequest(Pin, &property, sizeof(property), State, sizeof(KSSTATE), nullptr);
}

NTSTATUS KsSetPinState(HANDLE Pin, KSSTATE State) {
    KSPROPERTY property{};
    property.Set = KSPROPSETID_Connection;
    property.Id = KSPROPERTY_CONNECTION_STATE;
    property.Flags = KSPROPERTY_TYPE_SET;
    return KsPropertyRequest(Pin, &property, sizeof(property), &State, sizeof(State), nullptr);
}

NTSTATUS KsSetPinDataFormat(HANDLE Pin, const KSDATAFORMAT* Format) {
    if (!Format) return STATUS_INVALID_PARAMETER;
    KSPROPERTY property{};
    property.Set = KSPROPSETID_Connection;
    property.Id = KSPROPERTY_CONNECTION_DATAFORMAT;
    property.Flags = KSPROPERTY_TYPE_SET;
    // The length sent is FormatSize, so any specifier data following the KSDATAFORMAT goes with
    // it.
    return KsPropertyRequest(Pin, &property, sizeof(property), const_cast<KSDATAFORMAT*>(Format), Format->FormatSize,
                             nullptr);
}

NTSTATUS KsGetPinFraming(HANDLE Pin, KSALLOCATOR_FRAMING_EX* Framing) {
    KSPROPERTY property{};
    property.Set = KSPROPSETID_Connection;
    property.Id = KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX;
    property.Flags = KSPROPERTY_TYPE_GET;
    return KsPropertyRequest(Pin, &property, sizeof(property), Framing, sizeof(*Framing), nullptr);
}

// The header stride is taken from the first header's Size, so all Count headers must share it. The
// read is entered in pending and outstanding before IoCallDriver, so a completion that runs at
// once finds it.
NTSTATUS KsQueueBuffers(HANDLE Pin, PKSSTREAM_HEADER Headers, ULONG Count, PVOID Tag) {
    if (!Pin || !Headers || Count == 0 || Headers->Size < sizeof(KSSTREAM_HEADER)) return STATUS_INVALID_PARAMETER;
    ClientObject* pin = ObjectOf(Pin);
    if (pin->kind != Kind::Pin) return STATUS_INVALID_HANDLE;
    PIRP irp = IoAllocateIrp(pin->top->StackSize, FALSE);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    auto* read = new PendingRead{pin, Tag, Headers, Count, irp, STATUS_PENDING, {2}};
    irp->RequestorMode = UserMode;
    irp->UserBuffer = Headers;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    next->FileObject = &pin->file;
    next->Parameters.DeviceIoControl.OutputBufferLength = Headers->Size * Count;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_KS_READ_STREAM;
    IoSetCompletionRoutine(irp, OnReadDone, read, TRUE, TRUE, TRUE);
    {
        std::lock_guard<std::mutex> guard(pin->lock);
        ++pin->outstanding;
        pin->pending.push_back(read);
    }
    NTSTATUS status = IoCallDriver(pin->top, irp);
    // When the class driver does not pend, OnReadDone has already run and stored immediate. The
    // counter is undone, and a non-pending success is reported as STATUS_UNSUCCESSFUL, because no
    // frames will come back.
    if (status != STATUS_PENDING) {
        // The class driver refused the request before queueing it.
        NTSTATUS refused = read->immediate;
        {
            std::lock_guard<std::mutex> guard(pin->lock);
            --pin->outstanding;
        }
        Release(read);
        return NT_SUCCESS(refused) ? STATUS_UNSUCCESSFUL : refused;
    }
    // Drops the submitter's reference; the completion holds the other one.
    Release(read);
    return STATUS_PENDING;
}

// An extra reference taken under the lock keeps each IRP alive against a racing completion.
// IoCancelIrp is called unlocked, because a cancel can complete the IRP at once and OnReadDone
// takes pin->lock.
ULONG KsCancelBuffers(HANDLE Pin) {
    if (!Pin) return 0;
    ClientObject* pin = ObjectOf(Pin);
    std::vector<PendingRead*> reads;
    {
        std::lock_guard<std::mutex> guard(pin->lock);
        for (PendingRead* read : pin->pending) {
            ++read->references;
            reads.push_back(read);
        }
    }
    ULONG cancelled = 0;
    for (PendingRead* read : reads) {
        cancelled += IoCancelIrp(read->irp) ? 1 : 0;
        Release(read);
    }
    return cancelled;
}

// A TimeoutMs of 0 only polls. The predicate guards against spurious wakeups. Collecting a request
// ends its count in outstanding.
NTSTATUS KsWaitForCompletedBuffers(HANDLE Pin, ULONG TimeoutMs, PKS_COMPLETED_BUFFERS Completed) {
    if (!Pin || !Completed) return STATUS_INVALID_PARAMETER;
    ClientObject* pin = ObjectOf(Pin);
    std::unique_lock<std::mutex> guard(pin->lock);
    auto ready = [pin] { return !pin->completed.empty(); };
    if (TimeoutMs == 0xFFFFFFFF)
        pin->arrived.wait(guard, ready);
    else if (!pin->arrived.wait_for(guard, std::chrono::milliseconds(TimeoutMs), ready))
        return STATUS_TIMEOUT;
    *Completed = pin->completed.front();
    pin->completed.pop_front();
    --pin->outstanding;
    return STATUS_SUCCESS;
}

// Includes requests that have completed but have not yet been collected.
ULONG KsOutstandingBuffers(HANDLE Pin) {
    ClientObject* pin = ObjectOf(Pin);
    std::lock_guard<std::mutex> guard(pin->lock);
    return pin->outstanding;
}

// The clock handle is a local file object whose FsContext holds a clock FileContext. On failure,
// whichever of the two allocations succeeded is released.
NTSTATUS KsCreateMasterClock(PFN_KS_CLOCK_TIME GetTime, PVOID Context, PHANDLE Clock) {
    if (!Clock) return STATUS_INVALID_PARAMETER;
    *Clock = nullptr;
    svks::Clock* clock = CreateClock(GetTime ? GetTime : InterruptTime, Context);
    auto* context = static_cast<FileContext*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(FileContext), kTagFile));
    if (!clock || !context) {
        if (clock) ReleaseClock(clock);
        if (context) ExFreePoolWithTag(context, kTagFile);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *context = {ObjectType::Clock, clock};
    ClientObject* object = NewObject(Kind::Clock, nullptr);
    object->file.FsContext = context;
    RegisterFile(&object->file);
    *Clock = object;
    return STATUS_SUCCESS;
}

// The handle value itself is the property data; a NULL Clock removes the pin's master clock.
NTSTATUS KsSetPinMasterClock(HANDLE Pin, HANDLE Clock) {
    KSPROPERTY property{};
    property.Set = KSPROPSETID_Stream;
    property.Id = KSPROPERTY_STREAM_MASTERCLOCK;
    property.Flags = KSPROPERTY_TYPE_SET;
    HANDLE value = Clock;
    return KsPropertyRequest(Pin, &property, sizeof(property), &value, sizeof(value), nullptr);
}
