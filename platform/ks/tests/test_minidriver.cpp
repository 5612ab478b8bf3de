/*
 * Implements a kernel-streaming capture minidriver for tests, plus helpers that load it on a bus
 * device and build pin-create requests. TestDevice loads the driver through TestMinidriverEntry,
 * adds it on TestBus's physical device and starts it. DeviceAdd and DeviceStart then attach a
 * context and create the filter factory. FilterCreate shapes the pin descriptor in a private copy,
 * and the pin routines negotiate formats, switch states and process frames. Every dispatch routine
 * reports into the shared g_knobs object: its atomics are read directly, while its vectors,
 * callback, last pin and property value are guarded by its mutex.
 */
#include "test_minidriver.h"

#include <cstring>

namespace kstest {
namespace {

// The single instance shared by all dispatch routines and by the tests through TestKnobs(); it is
// never reallocated, so pointers to it stay valid for the life of the module.
Knobs g_knobs;

// --- test bus ---------------------------------------------------------------
NTSTATUS BusDispatch(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

// Only IRP_MJ_PNP is routed here; this is enough for the bus device to answer the PnP traffic that
// adding and starting the device above it produce.
NTSTATUS BusEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->MajorFunction[IRP_MJ_PNP] = BusDispatch;
    return STATUS_SUCCESS;
}

// --- data ranges --------------------------------------------------------------
KS_DATARANGE_VIDEO MakeRange(LONG width, LONG height) {
    KS_DATARANGE_VIDEO r{};
    r.DataRange.FormatSize = sizeof(KS_DATARANGE_VIDEO);
    r.DataRange.SampleSize = (ULONG)(width * height);
    r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    r.DataRange.SubFormat = SUBTYPE_Test;
    r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    r.bFixedSizeSamples = TRUE;
    r.ConfigCaps.guid = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    r.ConfigCaps.InputSize = {width, height};
    // The header's AvgTimePerFrame equals the lower interval bound, so the default format uses the
    // range's shortest interval.
    r.ConfigCaps.MinFrameInterval = 333333;
    r.ConfigCaps.MaxFrameInterval = 833333;
    r.VideoInfoHeader.AvgTimePerFrame = 333333;
    r.VideoInfoHeader.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
    r.VideoInfoHeader.bmiHeader.biWidth = width;
    r.VideoInfoHeader.bmiHeader.biHeight = height;
    r.VideoInfoHeader.bmiHeader.biPlanes = 1;
    r.VideoInfoHeader.bmiHeader.biBitCount = 8;
    r.VideoInfoHeader.bmiHeader.biSizeImage = (DWORD)(width * height + 512);
    return r;
}

// Index 0 is 640x480 and index 1 is 320x240; TestRange returns these by index and expects 0 or 1.
const KS_DATARANGE_VIDEO kRanges[] = {MakeRange(640, 480), MakeRange(320, 240)};
// These addresses become the pin's DataRanges. PinSetDataFormat compares its range argument
// against kRangeList[0] by pointer, so firstRangeAnswer applies only when the class driver passes
// this exact address.
const PKSDATARANGE kRangeList[] = {(PKSDATARANGE)&kRanges[0].DataRange, (PKSDATARANGE)&kRanges[1].DataRange};

// --- device -----------------------------------------------------------------
void FreeContext(PVOID context) {
    ++g_knobs.bagFrees;
    ExFreePoolWithTag(context, kTagContext);
}

// Returns zeroed nonpaged memory tagged kTagContext, or null. The zeroing matters for PinState:
// its clock must start null so that the STOP branch of PinSetDeviceState skips Release.
PVOID NewContext(SIZE_T size) {
    PVOID context = ExAllocatePoolWithTag(NonPagedPool, size, kTagContext);
    if (context) RtlZeroMemory(context, size);
    return context;
}

extern const KSFILTER_DESCRIPTOR kFilterDescriptor;

// Gives the device a 16-byte context owned by its object bag. If the bag refuses the item, the
// context is freed here directly and bagFrees is not bumped, because the bag will never run
// FreeContext for it.
NTSTATUS DeviceAdd(PKSDEVICE device) {
    PVOID context = NewContext(16);
    if (!context) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = KsAddItemToObjectBag(device->Bag, context, FreeContext);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(context, kTagContext);
        return status;
    }
    device->Context = context;
    return STATUS_SUCCESS;
}

// Creates the filter factory from kFilterDescriptor while holding the device mutex. A device
// already marked Started returns success without creating a second factory.
// KSCREATE_ITEM_FREEONSTOP frees the factory's create item on stop, so a later start creates it
// again.
NTSTATUS DeviceStart(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST) {
    if (device->Started) return STATUS_SUCCESS;
    KsAcquireDevice(device);
    NTSTATUS status = KsCreateFilterFactory(device->FunctionalDeviceObject, &kFilterDescriptor, nullptr, nullptr,
                                            KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, nullptr);
    KsReleaseDevice(device);
    return status;
}

// --- filter -----------------------------------------------------------------
NTSTATUS FilterCreate(PKSFILTER filter, PIRP irp) {
    if (KsGetFilterFromIrp(irp) != filter) return STATUS_INVALID_PARAMETER;
    PVOID context = NewContext(32);
    if (!context) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = KsAddItemToObjectBag(filter->Bag, context, FreeContext);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(context, kTagContext);
        return status;
    }
    filter->Context = context;
    // Private copies of the descriptors, as a minidriver does to shape its pin.
    status = KsEdit(filter, &filter->Descriptor, kTagEdit);
    // The pin array can be edited only once the descriptor itself is private, because KsEditSized
    // replaces the PinDescriptors pointer inside that copy; equal new and old sizes copy exactly
    // one KSPIN_DESCRIPTOR_EX.
    if (NT_SUCCESS(status))
        status = KsEditSized(filter, &((PKSFILTER_DESCRIPTOR)filter->Descriptor)->PinDescriptors,
                             sizeof(KSPIN_DESCRIPTOR_EX), sizeof(KSPIN_DESCRIPTOR_EX), kTagEdit);
    if (!NT_SUCCESS(status)) return status;
    // Only the first pin is shaped, which is all kPins holds. The flag keeps Process from being
    // called outside RUN, alongside the gate that PinCreate closes.
    auto* pin = (PKSPIN_DESCRIPTOR_EX)filter->Descriptor->PinDescriptors;
    pin->Flags = KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;
    // The two ranges exist only in this filter's copy; kPins itself keeps zero ranges.
    pin->PinDescriptor.DataRangesCount = ARRAYSIZE(kRangeList);
    pin->PinDescriptor.DataRanges = kRangeList;
    return g_knobs.filterCreateStatus.load();
}

// --- pin --------------------------------------------------------------------
struct PinState {
    IKsReferenceClock* clock;
};

// Mirrors FilterCreate for the pin: it checks the IRP and attaches a bag-owned PinState as
// pin->Context. It then makes private copies of the descriptor and of its framing and sizes the
// framing from the connection format. It closes the gate so Process waits for PinSetDeviceState to
// open it on RUN, records the pin, and returns pinCreateStatus last.
NTSTATUS PinCreate(PKSPIN pin, PIRP irp) {
    if (KsGetPinFromIrp(irp) != pin) return STATUS_INVALID_PARAMETER;
    auto* state = static_cast<PinState*>(NewContext(sizeof(PinState)));
    if (!state) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = KsAddItemToObjectBag(pin->Bag, state, FreeContext);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(state, kTagContext);
        return status;
    }
    pin->Context = state;
    // AllocatorFraming is a pointer inside the descriptor, so the descriptor must be private
    // before its framing can be replaced by a private copy.
    status = KsEdit(pin, &pin->Descriptor, kTagEdit);
    if (NT_SUCCESS(status)) status = KsEdit(pin, &pin->Descriptor->AllocatorFraming, kTagEdit);
    if (!NT_SUCCESS(status)) return status;
    auto* format = reinterpret_cast<PKS_DATAFORMAT_VIDEOINFOHEADER>(pin->ConnectionFormat);
    auto* framing = (PKSALLOCATOR_FRAMING_EX)pin->Descriptor->AllocatorFraming;
    // Each buffer is biSizeImage plus 512. For TestFormat(640, 480), biSizeImage is 307712, so
    // bytes is 308224.
    ULONG bytes = format->VideoInfoHeader.bmiHeader.biSizeImage + 512;
    // Three frames, with both ranges pinned to one size (minimum and maximum equal to bytes,
    // stepping 0). This replaces kFraming's two frames of 8192 bytes in this pin's copy.
    framing->FramingItem[0].Frames = 3;
    framing->FramingItem[0].PhysicalRange = {bytes, bytes, 0};
    framing->FramingItem[0].FramingRange.Range = {bytes, bytes, 0};
    KsGateTurnInputOff(KsPinGetAndGate(pin));  // processing waits for RUN
    {
        std::lock_guard<std::mutex> guard(g_knobs.lock);
        // The pin is recorded even when pinCreateStatus then makes the create fail.
        g_knobs.lastPin = pin;
    }
    return g_knobs.pinCreateStatus.load();
}

// Records every call, including those about to fail. A format is accepted only if its FormatSize
// covers a video-info format and its width and height equal the range's. A non-null old format,
// meaning a change rather than the initial format, is allowed only while the pin is stopped.
// Example: a 320x240 format against kRangeList[0] gives STATUS_NO_MATCH, and against kRangeList[1]
// on a stopped pin it succeeds.
NTSTATUS PinSetDataFormat(PKSPIN pin, PKSDATAFORMAT old, PKSMULTIPLE_ITEM, const KSDATARANGE* range,
                          const KSATTRIBUTE_LIST*) {
    {
        std::lock_guard<std::mutex> guard(g_knobs.lock);
        g_knobs.setFormatCalls.emplace_back(old != nullptr, range);
        // The guard releases the lock on this early return, and the forced answer is taken before
        // the size checks below.
        if (range == kRangeList[0] && g_knobs.firstRangeAnswer != STATUS_SUCCESS) return g_knobs.firstRangeAnswer;
    }
    auto* format = reinterpret_cast<PKS_DATAFORMAT_VIDEOINFOHEADER>(pin->ConnectionFormat);
    auto* mine = reinterpret_cast<const KS_DATARANGE_VIDEO*>(range);
    if (pin->ConnectionFormat->FormatSize < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER) ||
        format->VideoInfoHeader.bmiHeader.biWidth != mine->VideoInfoHeader.bmiHeader.biWidth ||
        format->VideoInfoHeader.bmiHeader.biHeight != mine->VideoInfoHeader.bmiHeader.biHeight)
        return STATUS_NO_MATCH;
    if (old && pin->DeviceState != KSSTATE_STOP) return STATUS_INVALID_DEVICE_STATE;
    return STATUS_SUCCESS;
}

// Drains the pin's clones. Each one gets zero data used and STATUS_CANCELLED before deletion, so
// its frame carries no data. The loop runs until no clone is left, which includes clones another
// thread has not yet filled.
void CancelClones(PKSPIN pin) {
    while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin)) {
        clone->StreamHeader->DataUsed = 0;
        (void)KsStreamPointerSetStatusCode(clone, STATUS_CANCELLED);
        KsStreamPointerDelete(clone);
    }
}

// Logs every transition, then fails entry to the state equal to failTransitionTo. This check comes
// before any branch, so a failed transition leaves the clock and gate untouched. STOP to ACQUIRE
// fetches the reference clock, and RUN opens the gate and asks for processing. RUN to PAUSE closes
// the gate and cancels outstanding clones, and entering STOP with a clock releases it.
NTSTATUS PinSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from) {
    {
        std::lock_guard<std::mutex> guard(g_knobs.lock);
        g_knobs.transitions.push_back({to, from});
    }
    if ((int)to == g_knobs.failTransitionTo.load()) return STATUS_UNSUCCESSFUL;
    auto* state = static_cast<PinState*>(pin->Context);
    if (to == KSSTATE_ACQUIRE && from == KSSTATE_STOP) {
        // A failed lookup sets clock to null, so that the STOP branch will not call Release on it.
        if (!NT_SUCCESS(KsPinGetReferenceClockInterface(pin, &state->clock))) state->clock = nullptr;
    } else if (to == KSSTATE_RUN) {
        KsGateTurnInputOn(KsPinGetAndGate(pin));
        // TRUE requests an asynchronous attempt, so Process is scheduled rather than run inside
        // this state change.
        KsPinAttemptProcessing(pin, TRUE);
    } else if (to == KSSTATE_PAUSE && from == KSSTATE_RUN) {
        // The gate is closed before the clones are cancelled, so no new processing is triggered
        // while they are drained.
        KsGateTurnInputOff(KsPinGetAndGate(pin));
        CancelClones(pin);
    } else if (to == KSSTATE_STOP && state->clock) {
        state->clock->Release();
        state->clock = nullptr;
    }
    return STATUS_SUCCESS;
}

// The camera's way: clone each frame with a context and move the leading
// edge past it; another thread fills and completes the clones.
NTSTATUS CloneEveryFrame(PKSPIN pin) {
    PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
    if (!edge) return STATUS_PENDING;
    NTSTATUS status = STATUS_SUCCESS;
    while (NT_SUCCESS(status)) {
        PKSSTREAM_POINTER clone = nullptr;
        status = KsStreamPointerClone(edge, nullptr, sizeof(PinContext), &clone);
        if (!NT_SUCCESS(status)) {
            // A failed clone unlocks the edge without ejecting it, leaving the current frame at
            // the edge for a later Process call.
            KsStreamPointerUnlock(edge, FALSE);
            return status;
        }
        auto* context = static_cast<PinContext*>(clone->Context);
        // The clone covers the frame's whole remaining output. Advancing by that count moves the
        // edge onto the next frame: a fresh 308224-byte frame gives frameBytes 308224.
        ULONG bytes = edge->OffsetOut.Remaining;
        context->frameBytes = bytes;
        // This release store follows the frameBytes write, so a transfer thread that reads
        // published with acquire sees frameBytes; that thread must not touch the clone before
        // published is 1.
        context->published.store(1, std::memory_order_release);
        status = KsStreamPointerAdvanceOffsets(edge, 0, bytes, FALSE);
    }
    return status == STATUS_DEVICE_NOT_READY ? STATUS_SUCCESS : status;
}

// Counts concurrent entries so that tests can see whether Process ever ran on two threads at once.
// The callback is copied under the lock and run outside it, so a test can swap it while streaming
// without blocking processing. With no callback set, CloneEveryFrame runs.
NTSTATUS PinProcess(PKSPIN pin) {
    int now = ++g_knobs.processConcurrency;
    int seen = g_knobs.processMaxConcurrency.load();
    // compare_exchange_weak reloads seen on failure, so the loop stops once the stored maximum is
    // at least now. With now 2 and seen 1 it stores 2; if another thread stored 3 first, seen
    // becomes 3 and the loop ends.
    while (now > seen && !g_knobs.processMaxConcurrency.compare_exchange_weak(seen, now)) {
    }
    ++g_knobs.processCalls;
    std::function<NTSTATUS(PKSPIN)> process;
    {
        std::lock_guard<std::mutex> guard(g_knobs.lock);
        process = g_knobs.process;
    }
    NTSTATUS status = process ? process(pin) : CloneEveryFrame(pin);
    --g_knobs.processConcurrency;
    return status;
}

// Matches only a full video range whose ConfigCaps are byte-identical to the pin's range, such as
// one from TestRange. A zero buffer is a size query, answered with the needed size and
// STATUS_BUFFER_OVERFLOW; a nonzero buffer below that size is refused. The result takes the major
// format, subtype and specifier from the pin's range, and the video header from the caller's, with
// SampleSize set to that header's biSizeImage.
NTSTATUS PinIntersect(PVOID, PIRP, PKSP_PIN, PKSDATARANGE callerRange, PKSDATARANGE descriptorRange, ULONG bufferSize,
                      PVOID data, PULONG dataSize) {
    ++g_knobs.intersectCalls;
    auto* caller = reinterpret_cast<PKS_DATARANGE_VIDEO>(callerRange);
    auto* mine = reinterpret_cast<PKS_DATARANGE_VIDEO>(descriptorRange);
    if (callerRange->FormatSize < sizeof(KS_DATARANGE_VIDEO) ||
        std::memcmp(&caller->ConfigCaps, &mine->ConfigCaps, sizeof(KS_VIDEO_STREAM_CONFIG_CAPS)) != 0)
        return STATUS_NO_MATCH;
    ULONG size = sizeof(KS_DATAFORMAT_VIDEOINFOHEADER);
    if (bufferSize == 0) {
        *dataSize = size;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (bufferSize < size) return STATUS_BUFFER_TOO_SMALL;
    auto* format = static_cast<PKS_DATAFORMAT_VIDEOINFOHEADER>(data);
    std::memcpy(&format->DataFormat, &mine->DataRange, sizeof(KSDATAFORMAT));
    format->DataFormat.FormatSize = size;
    format->VideoInfoHeader = caller->VideoInfoHeader;
    format->DataFormat.SampleSize = format->VideoInfoHeader.bmiHeader.biSizeImage;
    *dataSize = size;
    return STATUS_SUCCESS;
}

// --- properties ---------------------------------------------------------------
struct ValueRequest {
    KSPROPERTY Property;
    LONG Value;
    ULONG Flags;
    ULONG Capabilities;
    ULONG Reserved;
};
static_assert(sizeof(ValueRequest) == 40);

// Writes the reply into the output buffer: propValue, plus fixed Flags and Capabilities of 2. It
// reports all 40 bytes as returned. The same handler serves kPropRangeOnly.
NTSTATUS GetValue(PIRP irp, PKSIDENTIFIER, PVOID data) {
    auto* reply = static_cast<ValueRequest*>(data);
    {
        std::lock_guard<std::mutex> guard(g_knobs.lock);
        // propValue is a LONGLONG, and the cast keeps only its low 32 bits.
        reply->Value = (LONG)g_knobs.propValue;
    }
    reply->Flags = 2;
    reply->Capabilities = 2;
    irp->IoStatus.Information = sizeof(ValueRequest);
    return STATUS_SUCCESS;
}

// Accepts a set only when the IRP resolves to a filter, then stores the request's Value; GetValue
// returns it until another set or Reset, which restores 20.
NTSTATUS SetValue(PIRP irp, PKSIDENTIFIER, PVOID data) {
    if (!KsGetFilterFromIrp(irp)) return STATUS_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(g_knobs.lock);
    g_knobs.propValue = static_cast<ValueRequest*>(data)->Value;
    return STATUS_SUCCESS;
}

// Get-only item with no value description, always returning the same ULONG.
NTSTATUS GetReadOnly(PIRP irp, PKSIDENTIFIER, PVOID data) {
    *static_cast<PULONG>(data) = 0x1234;
    irp->IoStatus.Information = sizeof(ULONG);
    return STATUS_SUCCESS;
}

// Answers its own size query because its MinData is 0. A zero output length returns
// STATUS_BUFFER_OVERFLOW with Information 12. A length from 1 to 11 fails, and 12 or more receives
// exactly 12 bytes of 0x5A.
NTSTATUS GetSized(PIRP irp, PKSIDENTIFIER, PVOID data) {
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    if (length == 0) {
        irp->IoStatus.Information = 12;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (length < 12) return STATUS_BUFFER_TOO_SMALL;
    std::memset(data, 0x5A, 12);
    irp->IoStatus.Information = 12;
    return STATUS_SUCCESS;
}

// Stepping delta 5 over bounds -10 to 90.
const KSPROPERTY_STEPPING_LONG kValueRange = {5, 0, {{-10, 90}}};
const LONG kValueDefault = 20;
// The range entry comes first, so kRangeOnlyDescription, which counts one member of this same
// array, gets the range without the default of 20.
const KSPROPERTY_MEMBERSLIST kValueMembers[] = {
    {.MembersHeader = {KSPROPERTY_MEMBER_STEPPEDRANGES, sizeof(KSPROPERTY_STEPPING_LONG), 1, 0},
     .Members = &kValueRange},
    {.MembersHeader = {KSPROPERTY_MEMBER_VALUES, sizeof(LONG), 1, KSPROPERTY_MEMBER_FLAG_DEFAULT},
     .Members = &kValueDefault},
};
const KSPROPERTY_VALUES kValueDescription = {
    .PropTypeSet = {{{KSPROPTYPESETID_General, VT_I4, 0}}},
    .MembersListCount = ARRAYSIZE(kValueMembers),
    .MembersList = kValueMembers,
};

const KSPROPERTY_VALUES kRangeOnlyDescription = {
    .PropTypeSet = {{{KSPROPTYPESETID_General, VT_I4, 0}}},
    .MembersListCount = 1,
    .MembersList = kValueMembers,
};

// MinProperty and MinData are the smallest input and output buffers accepted before a handler
// runs. Only kPropValue has a set handler.
const KSPROPERTY_ITEM kTestItems[] = {
    {.PropertyId = kPropValue, .GetPropertyHandler = GetValue, .MinProperty = sizeof(ValueRequest),
     .MinData = sizeof(ValueRequest), .SetPropertyHandler = SetValue, .Values = &kValueDescription},
    {.PropertyId = kPropReadOnly, .GetPropertyHandler = GetReadOnly, .MinProperty = sizeof(KSPROPERTY),
     .MinData = sizeof(ULONG)},
    {.PropertyId = kPropSized, .GetPropertyHandler = GetSized, .MinProperty = sizeof(KSPROPERTY), .MinData = 0},
    {.PropertyId = kPropRangeOnly, .GetPropertyHandler = GetValue, .MinProperty = sizeof(ValueRequest),
     .MinData = sizeof(ValueRequest), .Values = &kRangeOnlyDescription},
};
const KSPROPERTY_SET kTestSets[] = {
    {.Set = &PROPSETID_Test, .PropertiesCount = ARRAYSIZE(kTestItems), .PropertyItem = kTestItems},
};
const KSAUTOMATION_TABLE kFilterAutomation = {
    .PropertySetsCount = ARRAYSIZE(kTestSets),
    .PropertyItemSize = sizeof(KSPROPERTY_ITEM),
    .PropertySets = kTestSets,
};

// --- descriptors ----------------------------------------------------------------
const KSALLOCATOR_FRAMING_EX kFraming = {
    1, 0, {1, 1, 0}, 0,
    {{KSMEMORY_TYPE_KERNEL_NONPAGED, GUID_NULL, 0, 0,
      KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY | KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY, 2, {31}, 0,
      {0, 0xFFFFFFFF, 1}, {{8192, 8192, 1}, 0, 0}}},
};

// There is no close handler; PinState is freed through the pin's bag.
const KSPIN_DISPATCH kPinDispatch = {
    .Create = PinCreate,
    .Process = PinProcess,
    .SetDataFormat = PinSetDataFormat,
    .SetDeviceState = PinSetDeviceState,
};

// The descriptor ships with no data ranges: the filter's Create fills them in
// its private copy, so pins must be read from the filter's current descriptor.
const KSPIN_DESCRIPTOR_EX kPins[] = {{
    .Dispatch = &kPinDispatch,
    .PinDescriptor = {.DataFlow = KSPIN_DATAFLOW_OUT, .Communication = KSPIN_COMMUNICATION_BOTH,
                      .Category = &PIN_CATEGORY_CAPTURE, .Name = &PIN_CATEGORY_CAPTURE},
    .InstancesPossible = 1,
    .InstancesNecessary = 1,
    .AllocatorFraming = &kFraming,
    .IntersectHandler = PinIntersect,
}};

const KSFILTER_DISPATCH kFilterDispatch = {.Create = FilterCreate};
const GUID kCategories[] = {KSCATEGORY_VIDEO, KSCATEGORY_CAPTURE};

// Template for the factory made in DeviceStart; FilterCreate then gives each filter its own copy
// of this descriptor and of its pin array.
const KSFILTER_DESCRIPTOR kFilterDescriptor = {
    .Dispatch = &kFilterDispatch,
    .AutomationTable = &kFilterAutomation,
    .Version = KSFILTER_DESCRIPTOR_VERSION,
    .ReferenceGuid = &KSNAME_Filter,
    .PinDescriptorsCount = ARRAYSIZE(kPins),
    .PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX),
    .PinDescriptors = kPins,
    .CategoriesCount = ARRAYSIZE(kCategories),
    .Categories = kCategories,
};

const KSDEVICE_DISPATCH kDeviceDispatch = {.Add = DeviceAdd, .Start = DeviceStart};
// No filter descriptors are listed, so no factory exists until DeviceStart creates one from
// kFilterDescriptor.
const KSDEVICE_DESCRIPTOR kDeviceDescriptor = {
    .Dispatch = &kDeviceDispatch,
    .FilterDescriptorsCount = 0,
    .FilterDescriptors = nullptr,
    .Version = KSDEVICE_DESCRIPTOR_VERSION,
};

}  // namespace

// Entry point handed to PnpDriver::FromEntry. KsInitializeDriver sets up the class driver's
// dispatch, which later calls DeviceAdd and DeviceStart through kDeviceDispatch.
extern "C" NTSTATUS TestMinidriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
    return KsInitializeDriver(DriverObject, RegistryPath, &kDeviceDescriptor);
}

// The atomics are reset without the lock, and the vectors, callback, last pin and property value
// under it. propValue returns to 20, the same as kValueDefault.
void Knobs::Reset() {
    filterCreateStatus = STATUS_SUCCESS;
    pinCreateStatus = STATUS_SUCCESS;
    // -1 equals no KSSTATE value, so no transition fails.
    failTransitionTo = -1;
    bagFrees = 0;
    intersectCalls = 0;
    processCalls = 0;
    processConcurrency = 0;
    processMaxConcurrency = 0;
    std::lock_guard<std::mutex> guard(lock);
    transitions.clear();
    setFormatCalls.clear();
    firstRangeAnswer = STATUS_SUCCESS;
    process = nullptr;
    lastPin = nullptr;
    propValue = 20;
}

Knobs& TestKnobs() { return g_knobs; }

// Creates the bus driver and one unnamed device object that serves as the physical device.
// Clearing DO_DEVICE_INITIALIZING marks it ready for drivers layered above it. On any failure
// m_pdo stays null, and TestDevice then passes that null to AddDevice.
TestBus::TestBus() {
    if (!NT_SUCCESS(SvIoCreateDriver(u"\\Driver\\KsTestBus", BusEntry, &m_driver))) return;
    if (!NT_SUCCESS(IoCreateDevice(m_driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &m_pdo))) m_pdo = nullptr;
    if (m_pdo) m_pdo->Flags &= ~(ULONG)DO_DEVICE_INITIALIZING;
}

// Deletes the device before its driver, the reverse of creation.
TestBus::~TestBus() {
    if (m_pdo) IoDeleteDevice(m_pdo);
    if (m_driver) SvIoDeleteDriver(m_driver);
}

const KS_DATARANGE_VIDEO& TestRange(ULONG index) { return kRanges[index]; }

// Builds the format that PinIntersect would produce against a range of this size, except that the
// subtype is the caller's choice. SampleSize is width*height+512, equal to the header's
// biSizeImage, just as PinIntersect sets it.
KS_DATAFORMAT_VIDEOINFOHEADER TestFormat(LONG width, LONG height, const GUID& subtype) {
    KS_DATAFORMAT_VIDEOINFOHEADER format{};
    format.DataFormat.FormatSize = sizeof(format);
    format.DataFormat.SampleSize = (ULONG)(width * height + 512);
    format.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    format.DataFormat.SubFormat = subtype;
    format.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    format.VideoInfoHeader = MakeRange(width, height).VideoInfoHeader;
    return format;
}

// Lays out a pin-create request: KSPIN_CONNECT followed immediately by the format, with standard
// interface and medium and normal priority. The peer handle stays null from zero-initialization.
std::vector<UCHAR> PinConnect(const KS_DATAFORMAT_VIDEOINFOHEADER& format, ULONG pinId) {
    KSPIN_CONNECT connect{};
    connect.Interface.Set = KSINTERFACESETID_Standard;
    connect.Medium.Set = KSMEDIUMSETID_Standard;
    connect.PinId = pinId;
    connect.Priority = {KSPRIORITY_NORMAL, 1};
    std::vector<UCHAR> bytes(sizeof(connect) + sizeof(format));
    std::memcpy(bytes.data(), &connect, sizeof(connect));
    std::memcpy(bytes.data() + sizeof(connect), &format, sizeof(format));
    return bytes;
}

// Each step runs only if the previous one succeeded, and the first failing status is kept in
// m_status.
TestDevice::TestDevice() {
    m_status = PnpDriver::FromEntry(TestMinidriverEntry, u"KsTest", &m_driver);
    if (NT_SUCCESS(m_status)) m_status = m_driver->AddDevice(m_bus.Pdo(), &m_device);
    if (NT_SUCCESS(m_status)) m_status = m_device->Start();
}

// Members are destroyed in reverse order after Remove: device, then driver, then bus.
TestDevice::~TestDevice() { Remove(); }

// Removes the device if one exists, then drops it. A second call, such as the destructor's after a
// test's own Remove, finds m_device null and does nothing.
void TestDevice::Remove() {
    if (m_device) (void)m_device->Remove();
    m_device.reset();
}

}  // namespace kstest
