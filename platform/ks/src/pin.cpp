// Pins: creation from a connection request, the state machine, format
// changes, close, the connection and stream properties the class driver
// answers on a pin, and the reference clock a client hands a pin.
#include "internal.h"

#include <cstring>

namespace svks {
namespace {

// Tag shared by Clock and ReferenceClock allocations; PoolNew and every PoolDelete of these
// objects must use the same tag.
inline constexpr ULONG kTagClock = SvFourCC("KSck");

// Null when the IRP's file object is not a pin; each handler below then answers
// STATUS_INVALID_PARAMETER.
Pin* PinFromIrp(PIRP irp) {
    PKSPIN pin = KsGetPinFromIrp(irp);
    return pin ? PinOf(pin) : nullptr;
}

// Property handlers treat the output buffer length as the size of their data buffer, for GET and
// SET alike.
ULONG DataLength(PIRP irp) {
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}

// Offers the format to the pin's data ranges in order: SetDataFormat decides
// (STATUS_NO_MATCH moves on to the next range).
NTSTATUS OfferFormat(Pin* pin, PKSDATAFORMAT oldFormat) {
    // A range takes part only if DataRangeMatches accepts it, where GUID_NULL on either side
    // matches anything. Example: range 0 matches but SetDataFormat answers STATUS_NO_MATCH, range
    // 1 does not match, range 2 matches and succeeds, so the result is success. Without
    // SetDataFormat the first matching range accepts.
    const KSPIN_DESCRIPTOR_EX* descriptor = pin->pub.Descriptor;
    const KSPIN_DESCRIPTOR& d = descriptor->PinDescriptor;
    auto setFormat = descriptor->Dispatch ? descriptor->Dispatch->SetDataFormat : nullptr;
    for (ULONG i = 0; i < d.DataRangesCount; ++i) {
        const KSDATARANGE* range = d.DataRanges[i];
        if (!DataRangeMatches(*pin->pub.ConnectionFormat, *range)) continue;
        if (!setFormat) return STATUS_SUCCESS;
        NTSTATUS status = setFormat(&pin->pub, oldFormat, nullptr, range, nullptr);
        if (status != STATUS_NO_MATCH) return status;
    }
    return STATUS_NO_MATCH;
}

// Length is checked before FormatSize is read, so the header is known to fit. Only FormatSize
// bytes are copied. Example: length 64 with FormatSize 80 gives null. Null also means the
// allocation failed, so callers must tell the two apart themselves.
PKSDATAFORMAT CopyFormat(const KSDATAFORMAT* format, ULONG length) {
    if (length < sizeof(KSDATAFORMAT) || format->FormatSize < sizeof(KSDATAFORMAT) || format->FormatSize > length)
        return nullptr;
    auto* copy = static_cast<PKSDATAFORMAT>(ExAllocatePoolWithTag(NonPagedPool, format->FormatSize, kTagFormat));
    if (copy) std::memcpy(copy, format, format->FormatSize);
    return copy;
}

// Frees what the pin owns: bag items first, then the connection format, then its clock reference.
// Unregistering the file and removing the pin from the filter's list are left to the callers.
void DestroyPin(Pin* pin) {
    pin->bag.FreeAll();
    if (pin->pub.ConnectionFormat) ExFreePoolWithTag(pin->pub.ConnectionFormat, kTagFormat);
    if (pin->clock) ReleaseClock(pin->clock);
    PoolDelete(pin, kTagObject);
}

// --- KSPROPSETID_Connection and KSPROPSETID_Stream on a pin ----------------

NTSTATUS GetState(PIRP irp, PKSIDENTIFIER, PVOID data) {
    // Taking control waits out a SetPinState walk in progress, so the reply is the state that walk
    // ended in.
    Pin* pin = PinFromIrp(irp);
    if (!pin) return STATUS_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(pin->control);
    *static_cast<PKSSTATE>(data) = pin->pub.DeviceState;
    irp->IoStatus.Information = sizeof(KSSTATE);
    return STATUS_SUCCESS;
}

NTSTATUS SetState(PIRP irp, PKSIDENTIFIER, PVOID data) {
    Pin* pin = PinFromIrp(irp);
    if (!pin) return STATUS_INVALID_PARAMETER;
    // STOP through RUN are consecutive values, and SetPinState steps by one, so anything above RUN
    // is refused here.
    ULONG state = *static_cast<PULONG>(data);
    if (state > KSSTATE_RUN) return STATUS_INVALID_PARAMETER;
    return SetPinState(pin, static_cast<KSSTATE>(state));
}

NTSTATUS GetDataFormat(PIRP irp, PKSIDENTIFIER, PVOID data) {
    Pin* pin = PinFromIrp(irp);
    if (!pin) return STATUS_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(pin->control);
    // MinData is 0 for this item, so a zero-length buffer reaches here as a size query. Example:
    // FormatSize 88 with length 0 gives Information 88 and STATUS_BUFFER_OVERFLOW; length 40 gives
    // STATUS_BUFFER_TOO_SMALL; length 120 copies 88 bytes.
    ULONG size = pin->pub.ConnectionFormat->FormatSize;
    ULONG length = DataLength(irp);
    if (length == 0) {
        irp->IoStatus.Information = size;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (length < size) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(data, pin->pub.ConnectionFormat, size);
    irp->IoStatus.Information = size;
    return STATUS_SUCCESS;
}

NTSTATUS SetDataFormat(PIRP irp, PKSIDENTIFIER, PVOID data) {
    Pin* pin = PinFromIrp(irp);
    if (!pin) return STATUS_INVALID_PARAMETER;
    // The new format travels in the data buffer, so its length is the output buffer length.
    return SetPinFormat(pin, static_cast<const KSDATAFORMAT*>(data), DataLength(irp));
}

// The framing in the pin's current descriptor: what a client sizes its buffers by.
NTSTATUS GetFraming(PIRP irp, PKSIDENTIFIER, PVOID data) {
    Pin* pin = PinFromIrp(irp);
    if (!pin) return STATUS_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(pin->control);
    // Reply size is the header up to FramingItem plus one item per CountItems; with CountItems 2
    // that is offsetof(FramingItem) + 2 * sizeof(KS_FRAMING_ITEM). Missing or empty framing
    // answers STATUS_NOT_FOUND.
    const KSALLOCATOR_FRAMING_EX* framing = pin->pub.Descriptor->AllocatorFraming;
    if (!framing || framing->CountItems == 0) return STATUS_NOT_FOUND;
    ULONG size = (ULONG)(offsetof(KSALLOCATOR_FRAMING_EX, FramingItem) + framing->CountItems * sizeof(KS_FRAMING_ITEM));
    ULONG length = DataLength(irp);
    if (length == 0) {
        irp->IoStatus.Information = size;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (length < size) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(data, framing, size);
    irp->IoStatus.Information = size;
    return STATUS_SUCCESS;
}

// A null handle clears the master clock. An unknown handle fails before the pin is touched, so the
// current clock stays. The handle is read with memcpy, which makes no alignment demand on the
// buffer.
NTSTATUS SetMasterClock(PIRP irp, PKSIDENTIFIER, PVOID data) {
    Pin* pin = PinFromIrp(irp);
    if (!pin) return STATUS_INVALID_PARAMETER;
    HANDLE handle;
    std::memcpy(&handle, data, sizeof(handle));
    Clock* clock = nullptr;
    if (handle) {
        clock = ReferenceClockFromHandle(handle);
        if (!clock) return STATUS_INVALID_HANDLE;
    }
    Clock* old;
    {
        std::lock_guard<std::mutex> guard(pin->clockLock);
        old = pin->clock;
        pin->clock = clock;
    }
    // The old clock's reference is dropped after clockLock is released; this may free the Clock.
    if (old) ReleaseClock(old);
    return STATUS_SUCCESS;
}

// State has MinData sizeof(KSSTATE), so DispatchProperty answers size queries for it. The data
// format and framing items use MinData 0 so that zero-length queries reach their handlers, which
// report the needed size themselves.
const KSPROPERTY_ITEM kConnectionItems[] = {
    {.PropertyId = KSPROPERTY_CONNECTION_STATE, .GetPropertyHandler = GetState,
     .MinProperty = sizeof(KSPROPERTY), .MinData = sizeof(KSSTATE), .SetPropertyHandler = SetState},
    {.PropertyId = KSPROPERTY_CONNECTION_DATAFORMAT, .GetPropertyHandler = GetDataFormat,
     .MinProperty = sizeof(KSPROPERTY), .MinData = 0, .SetPropertyHandler = SetDataFormat},
    {.PropertyId = KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX, .GetPropertyHandler = GetFraming,
     .MinProperty = sizeof(KSPROPERTY), .MinData = 0},
};
// Set only: a GET finds no handler, and DispatchProperty answers STATUS_INVALID_DEVICE_REQUEST.
const KSPROPERTY_ITEM kStreamItems[] = {
    {.PropertyId = KSPROPERTY_STREAM_MASTERCLOCK, .MinProperty = sizeof(KSPROPERTY), .MinData = sizeof(HANDLE),
     .SetPropertyHandler = SetMasterClock},
};
const KSPROPERTY_SET kPinClassSets[] = {
    {.Set = &KSPROPSETID_Connection, .PropertiesCount = ARRAYSIZE(kConnectionItems), .PropertyItem = kConnectionItems},
    {.Set = &KSPROPSETID_Stream, .PropertiesCount = ARRAYSIZE(kStreamItems), .PropertyItem = kStreamItems},
};

// The interface a pin's minidriver gets for its master clock.
class ReferenceClock final : public IKsReferenceClock {
public:
    // The wrapper owns one Clock reference, taken in KsPinGetReferenceClockInterface, and its own
    // count starts at 1 for the caller. It keeps the Clock alive after the pin changes clocks or
    // closes.
    explicit ReferenceClock(Clock* clock) : m_clock(clock) {}
    // No other interfaces are offered; the output pointer is nulled so the caller never sees a
    // stale value.
    NTSTATUS QueryInterface(REFIID, PVOID* Interface) override {
        if (Interface) *Interface = nullptr;
        return STATUS_NOT_SUPPORTED;
    }
    ULONG AddRef() override { return (ULONG)__atomic_add_fetch(&m_references, 1, __ATOMIC_SEQ_CST); }
    ULONG Release() override {
        LONG left = __atomic_sub_fetch(&m_references, 1, __ATOMIC_SEQ_CST);
        // The last Release drops the Clock reference and frees the wrapper under kTagClock, the
        // tag it was allocated with.
        if (left == 0) {
            ReleaseClock(m_clock);
            PoolDelete(this, kTagClock);
        }
        return (ULONG)left;
    }
    // All time queries return the client's getTime value. The correlated forms add the interrupt
    // time as system time.
    LONGLONG GetTime() override { return m_clock->getTime(m_clock->context); }
    LONGLONG GetPhysicalTime() override { return GetTime(); }
    LONGLONG GetCorrelatedTime(LONGLONG* SystemTime) override {
        if (SystemTime) *SystemTime = (LONGLONG)KeQueryInterruptTime();
        return GetTime();
    }
    LONGLONG GetCorrelatedPhysicalTime(LONGLONG* SystemTime) override { return GetCorrelatedTime(SystemTime); }
    // Resolution and state are fixed: all ones, and always RUN.
    NTSTATUS GetResolution(PKSTIME Resolution) override {
        if (!Resolution) return STATUS_INVALID_PARAMETER;
        *Resolution = {1, 1, 1};
        return STATUS_SUCCESS;
    }
    NTSTATUS GetState(PKSSTATE State) override {
        if (!State) return STATUS_INVALID_PARAMETER;
        *State = KSSTATE_RUN;
        return STATUS_SUCCESS;
    }

private:
    Clock* m_clock;
    LONG m_references = 1;
};

}  // namespace

// The item stride is exactly sizeof(KSPROPERTY_ITEM), so ItemAt walks these arrays as plain
// arrays.
const KSAUTOMATION_TABLE kPinClassTable = {
    .PropertySetsCount = ARRAYSIZE(kPinClassSets),
    .PropertyItemSize = sizeof(KSPROPERTY_ITEM),
    .PropertySets = kPinClassSets,
};

NTSTATUS CreatePin(Filter* filter, PIRP irp, PFILE_OBJECT file, const KSPIN_CONNECT* connect, ULONG length) {
    // Holding filter->control makes the instance count and the final push_back one step against
    // other creations. Example: InstancesPossible 2 with two pins of this Id gives
    // STATUS_DEVICE_BUSY.
    std::lock_guard<std::mutex> guard(filter->control);
    // Read from the filter's current descriptor: the minidriver may have edited it.
    const KSPIN_DESCRIPTOR_EX* descriptor = PinDescriptorAt(filter->pub.Descriptor, connect->PinId);
    if (!descriptor) return STATUS_INVALID_PARAMETER;
    ULONG instances = 0;
    for (Pin* p : filter->pins) instances += p->pub.Id == connect->PinId;
    if (instances >= descriptor->InstancesPossible) return STATUS_DEVICE_BUSY;

    // The format is expected right after KSPIN_CONNECT; its length is whatever remains of the
    // request.
    auto* format = reinterpret_cast<const KSDATAFORMAT*>(connect + 1);
    Pin* pin = PoolNew<Pin>(kTagObject);
    auto* context = static_cast<FileContext*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(FileContext), kTagFile));
    // The format is copied only once the pin and its context exist. When both exist, a null copy
    // is reported as STATUS_INVALID_PARAMETER; otherwise the result is
    // STATUS_INSUFFICIENT_RESOURCES.
    PKSDATAFORMAT copy = pin && context ? CopyFormat(format, length - (ULONG)sizeof(KSPIN_CONNECT)) : nullptr;
    if (!pin || !context || !copy) {
        bool malformed = pin && context;
        PoolDelete(pin, kTagObject);
        if (context) ExFreePoolWithTag(context, kTagFile);
        return malformed ? STATUS_INVALID_PARAMETER : STATUS_INSUFFICIENT_RESOURCES;
    }
    pin->filter = filter;
    pin->file = context;
    PKSPIN ks = &pin->pub;
    ks->Descriptor = descriptor;
    ks->Bag = &pin->bag;
    ks->Context = filter->pub.Context;
    ks->Id = connect->PinId;
    ks->Communication = descriptor->PinDescriptor.Communication;
    ks->ConnectionIsExternal = TRUE;
    ks->ConnectionInterface = connect->Interface;
    ks->ConnectionMedium = connect->Medium;
    ks->ConnectionPriority = connect->Priority;
    ks->ConnectionFormat = copy;
    ks->StreamHeaderSize = sizeof(KSSTREAM_HEADER);
    ks->DataFlow = descriptor->PinDescriptor.DataFlow;
    ks->DeviceState = KSSTATE_STOP;
    ks->ClientState = KSSTATE_STOP;
    // The leading edge's Offset points at OffsetOut for output pins and at OffsetIn for all
    // others.
    pin->leadingEdge.pub.Pin = ks;
    pin->leadingEdge.pub.Offset =
        ks->DataFlow == KSPIN_DATAFLOW_OUT ? &pin->leadingEdge.pub.OffsetOut : &pin->leadingEdge.pub.OffsetIn;
    *context = {ObjectType::Pin, pin};
    file->FsContext = context;
    RegisterFile(file);  // KsGetPinFromIrp works inside Create

    // The format is settled before the minidriver's Create runs, so Create sees an accepted
    // connection format. The pin joins the filter's list only after both succeed, so no other path
    // sees a half-made pin.
    NTSTATUS status = OfferFormat(pin, nullptr);
    if (NT_SUCCESS(status) && descriptor->Dispatch && descriptor->Dispatch->Create)
        status = descriptor->Dispatch->Create(ks, irp);
    if (!NT_SUCCESS(status)) {
        UnregisterFile(file);
        file->FsContext = nullptr;
        ExFreePoolWithTag(context, kTagFile);
        DestroyPin(pin);  // items the minidriver added go with the pin
        return status;
    }
    filter->pins.push_back(pin);
    return STATUS_SUCCESS;
}

// Walks down one state at a time and ignores the minidriver's answers. Example: RUN goes to PAUSE,
// then ACQUIRE, then STOP, in three SetDeviceState calls. Each step runs under the processing
// mutex, and DeviceState is written under processLock, as in SetPinState.
void ClosePin(Pin* pin, PIRP irp) {
    {
        // Step down to STOP; the pin goes whatever the minidriver answers.
        std::lock_guard<std::mutex> guard(pin->control);
        auto setState = pin->pub.Descriptor->Dispatch ? pin->pub.Descriptor->Dispatch->SetDeviceState : nullptr;
        while (pin->pub.DeviceState != KSSTATE_STOP) {
            KSSTATE from = pin->pub.DeviceState;
            KSSTATE to = static_cast<KSSTATE>(from - 1);
            AcquireProcessingMutex(pin);
            if (setState) (void)setState(&pin->pub, to, from);  // a refusal cannot keep a closing pin
            {
                std::lock_guard<std::mutex> process(pin->processLock);
                pin->pub.DeviceState = to;
            }
            ReleaseProcessingMutex(pin);
        }
        pin->pub.ClientState = KSSTATE_STOP;
    }
    // Order matters: Process must be idle before frames and clones are flushed, and Close comes
    // only after pending handovers have finished.
    WaitProcessingIdle(pin);
    FlushQueue(pin, true);
    WaitHandovers(pin);  // a cancel routine about to complete a request still needs the pin
    if (pin->pub.Descriptor->Dispatch && pin->pub.Descriptor->Dispatch->Close)
        (void)pin->pub.Descriptor->Dispatch->Close(&pin->pub, irp);
    // Marks the file context detached instead of freeing it, so later lookups through the handle
    // find no object.
    pin->file->object = nullptr;
    DestroyPin(pin);
}

// Linear search under the filter's control; a pin that is not listed is ignored.
void RemovePinFromFilter(Pin* pin) {
    std::lock_guard<std::mutex> guard(pin->filter->control);
    auto& pins = pin->filter->pins;
    for (auto it = pins.begin(); it != pins.end(); ++it)
        if (*it == pin) {
            pins.erase(it);
            return;
        }
}

NTSTATUS SetPinState(Pin* pin, KSSTATE target) {
    NTSTATUS status = STATUS_SUCCESS;
    {
        std::lock_guard<std::mutex> guard(pin->control);
        // ClientState takes the target before the walk begins. Example: STOP to PAUSE steps STOP
        // to ACQUIRE, which opens the queue, then ACQUIRE to PAUSE. If ACQUIRE to PAUSE is
        // refused, DeviceState and ClientState stay ACQUIRE and the error is returned. Without
        // SetDeviceState, every step succeeds.
        pin->pub.ClientState = target;
        auto setState = pin->pub.Descriptor->Dispatch ? pin->pub.Descriptor->Dispatch->SetDeviceState : nullptr;
        // One adjacent transition at a time; a refused step leaves the pin
        // in the state it had before that step.
        while (pin->pub.DeviceState != target) {
            KSSTATE from = pin->pub.DeviceState;
            KSSTATE to = static_cast<KSSTATE>(from < target ? from + 1 : from - 1);
            // Process never runs while the minidriver changes state, so a
            // buffer that arrives meanwhile waits for the state it ends in.
            AcquireProcessingMutex(pin);
            if (setState) status = setState(&pin->pub, to, from);
            if (NT_SUCCESS(status)) {
                std::lock_guard<std::mutex> process(pin->processLock);
                pin->pub.DeviceState = to;
            }
            ReleaseProcessingMutex(pin);
            if (!NT_SUCCESS(status)) break;
            // Reaching STOP returns queued frames to the client but keeps clones (dropClones
            // false), unlike ClosePin.
            if (to == KSSTATE_STOP) {
                WaitProcessingIdle(pin);
                FlushQueue(pin, false);  // queued frames go back to the client
            } else if (from == KSSTATE_STOP) {
                std::lock_guard<std::mutex> queue(pin->queueLock);
                pin->queueOpen = true;
            }
        }
        if (!NT_SUCCESS(status)) pin->pub.ClientState = pin->pub.DeviceState;
    }
    // Frames queued before RUN, and triggers that the processing mutex held
    // back, are processed now if the pin may process.
    TriggerProcessing(pin);
    return status;
}

NTSTATUS SetPinFormat(Pin* pin, const KSDATAFORMAT* format, ULONG length) {
    std::lock_guard<std::mutex> guard(pin->control);
    PKSDATAFORMAT copy = CopyFormat(format, length);
    // Re-checks the length to decide whether a null copy was a bad request or a failed allocation.
    if (!copy) return length < sizeof(KSDATAFORMAT) || format->FormatSize > length ? STATUS_INVALID_PARAMETER
                                                                                   : STATUS_INSUFFICIENT_RESOURCES;
    // The minidriver sees the new format as the connection format while it
    // decides; a refusal restores the old one.
    PKSDATAFORMAT old = pin->pub.ConnectionFormat;
    pin->pub.ConnectionFormat = copy;
    NTSTATUS status = OfferFormat(pin, old);
    // Whichever format ends up unused is freed: the old one on acceptance, the new copy on
    // refusal.
    PKSDATAFORMAT drop = NT_SUCCESS(status) ? old : copy;
    if (!NT_SUCCESS(status)) pin->pub.ConnectionFormat = old;
    ExFreePoolWithTag(drop, kTagFormat);
    return status;
}

Clock* ReferenceClockFromHandle(HANDLE handle) {
    // Only a live file object whose context is a clock and not detached qualifies. The reference
    // added here belongs to the caller, who drops it with ReleaseClock.
    FileContext* context = LiveFileContext(handle);
    if (!context || context->type != ObjectType::Clock || !context->object) return nullptr;
    auto* clock = static_cast<Clock*>(context->object);
    __atomic_add_fetch(&clock->references, 1, __ATOMIC_SEQ_CST);
    return clock;
}

void ReleaseClock(Clock* clock) {
    // Whoever drops the count to zero frees the Clock; the client's handle holds one reference and
    // each user holds one more.
    if (__atomic_sub_fetch(&clock->references, 1, __ATOMIC_SEQ_CST) == 0) PoolDelete(clock, kTagClock);
}

Clock* CreateClock(LONGLONG (*getTime)(PVOID), PVOID context) {
    // The count starts at 1 from Clock's initializer, the creator's reference.
    Clock* clock = PoolNew<Clock>(kTagClock);
    if (clock) {
        clock->getTime = getTime;
        clock->context = context;
    }
    return clock;
}

}  // namespace svks

using namespace svks;

NTSTATUS KsPinGetReferenceClockInterface(PKSPIN Pin, PIKSREFERENCECLOCK* Interface) {
    // Interface is nulled first, so every failure leaves it null.
    if (!Pin || !Interface) return STATUS_INVALID_PARAMETER;
    *Interface = nullptr;
    svks::Pin* pin = PinOf(Pin);
    // clockLock keeps pin->clock from being swapped or released between the read and the new
    // reference. Each call makes a separate wrapper; with no master clock set, the call returns
    // STATUS_UNSUCCESSFUL.
    std::lock_guard<std::mutex> guard(pin->clockLock);
    if (!pin->clock) return STATUS_UNSUCCESSFUL;
    auto* clock = PoolNew<ReferenceClock>(kTagClock, pin->clock);
    if (!clock) return STATUS_INSUFFICIENT_RESOURCES;
    __atomic_add_fetch(&pin->clock->references, 1, __ATOMIC_SEQ_CST);
    *Interface = clock;
    return STATUS_SUCCESS;
}
