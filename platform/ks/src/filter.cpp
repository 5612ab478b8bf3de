// Filters: creation from a factory, close, the pin properties the class
// driver answers on a filter (KSPROPSETID_Pin, data intersection included)
// and the object navigation calls.
#include "internal.h"

#include <cstring>

namespace svks {
namespace {

std::mutex g_filesLock;
// The registry of file objects this class driver owns. A handle's FsContext is trusted only while
// its file is listed here.
std::vector<PFILE_OBJECT> g_files;

bool NameMatches(const std::vector<WCHAR>& reference, const UNICODE_STRING& name) {
    // Length is in bytes, so it is halved to count characters. A null buffer counts as empty.
    ULONG length = name.Buffer ? name.Length / sizeof(WCHAR) : 0;
    // A leading separator is not part of the reference string.
    const WCHAR* text = name.Buffer;
    if (length && text[0] == u'\\') {
        ++text;
        --length;
    }
    if (length != reference.size()) return false;
    for (ULONG i = 0; i < length; ++i) {
        WCHAR a = text[i], b = reference[i];
        // Case folding covers only the ASCII letters a to z. For example, "\Capture" matches the
        // reference "CAPTURE", but letters outside ASCII must match exactly.
        if (a >= u'a' && a <= u'z') a = (WCHAR)(a - 32);
        if (b >= u'a' && b <= u'z') b = (WCHAR)(b - 32);
        if (a != b) return false;
    }
    return true;
}

// This works for pin handles too, since KsGetFilterFromIrp maps a pin to its parent filter.
Filter* FilterFromIrp(PIRP irp) { return FilterOf(KsGetFilterFromIrp(irp)); }

// The pin descriptor a KSP_PIN request addresses, from the filter's current descriptor.
const KSPIN_DESCRIPTOR_EX* RequestedPin(PIRP irp, PKSIDENTIFIER request) {
    Filter* filter = FilterFromIrp(irp);
    if (!filter) return nullptr;
    // The request is read as a KSP_PIN; each table item that uses this helper declares MinProperty
    // as sizeof(KSP_PIN). An out-of-range PinId gives null, and callers turn that into
    // STATUS_INVALID_PARAMETER.
    return PinDescriptorAt(filter->pub.Descriptor, reinterpret_cast<PKSP_PIN>(request)->PinId);
}

NTSTATUS ReturnUlong(PIRP irp, PVOID data, ULONG value) {
    *static_cast<PULONG>(data) = value;
    irp->IoStatus.Information = sizeof(ULONG);
    return STATUS_SUCCESS;
}

NTSTATUS GetPinTypes(PIRP irp, PKSIDENTIFIER, PVOID data) {
    Filter* filter = FilterFromIrp(irp);
    if (!filter) return STATUS_INVALID_PARAMETER;
    // The count of pin types is just the descriptor's count, so this handler needs only a plain
    // KSPROPERTY.
    return ReturnUlong(irp, data, filter->pub.Descriptor->PinDescriptorsCount);
}

NTSTATUS GetPinInstances(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request);
    if (!pin) return STATUS_INVALID_PARAMETER;
    ULONG id = reinterpret_cast<PKSP_PIN>(request)->PinId;
    ULONG current = 0;
    // Counts this filter's open pins that share the requested Id. For example, two open pins of
    // type 1 and InstancesPossible 3 reply {3, 2}.
    for (Pin* p : FilterFromIrp(irp)->pins) current += p->pub.Id == id;
    *static_cast<PKSPIN_CINSTANCES>(data) = {pin->InstancesPossible, current};
    irp->IoStatus.Information = sizeof(KSPIN_CINSTANCES);
    return STATUS_SUCCESS;
}

NTSTATUS GetPinDataFlow(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request);
    return pin ? ReturnUlong(irp, data, pin->PinDescriptor.DataFlow) : STATUS_INVALID_PARAMETER;
}

NTSTATUS GetPinCommunication(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request);
    return pin ? ReturnUlong(irp, data, pin->PinDescriptor.Communication) : STATUS_INVALID_PARAMETER;
}

NTSTATUS GetPinNecessaryInstances(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request);
    return pin ? ReturnUlong(irp, data, pin->InstancesNecessary) : STATUS_INVALID_PARAMETER;
}

NTSTATUS GetPinCategory(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request);
    if (!pin) return STATUS_INVALID_PARAMETER;
    // A pin descriptor without a category answers STATUS_NOT_FOUND rather than a zero GUID.
    if (!pin->PinDescriptor.Category) return STATUS_NOT_FOUND;
    *static_cast<GUID*>(data) = *pin->PinDescriptor.Category;
    irp->IoStatus.Information = sizeof(GUID);
    return STATUS_SUCCESS;
}

// Rounds up to a multiple of 8. For example, 13 becomes 16 and 16 stays 16.
ULONG AlignUp8(ULONG value) { return (value + 7) & ~7u; }

// The filter's categories: how a client tells a capture device from others.
NTSTATUS GetCategories(PIRP irp, PKSIDENTIFIER, PVOID data) {
    Filter* filter = FilterFromIrp(irp);
    if (!filter) return STATUS_INVALID_PARAMETER;
    const KSFILTER_DESCRIPTOR* descriptor = filter->pub.Descriptor;
    // A null Categories array counts as zero categories, whatever CategoriesCount says.
    const ULONG count = descriptor->Categories ? descriptor->CategoriesCount : 0;
    const ULONG size = (ULONG)(sizeof(KSMULTIPLE_ITEM) + count * sizeof(GUID));
    const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    // An empty output buffer is a size query: Information carries the needed size with
    // STATUS_BUFFER_OVERFLOW. For example, two GUIDs need 8 + 32 = 40 bytes.
    if (length == 0) {
        irp->IoStatus.Information = size;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (length < size) return STATUS_BUFFER_TOO_SMALL;
    auto* header = static_cast<PKSMULTIPLE_ITEM>(data);
    header->Size = size;
    header->Count = count;
    if (count) std::memcpy(header + 1, descriptor->Categories, count * sizeof(GUID));
    irp->IoStatus.Information = size;
    return STATUS_SUCCESS;
}

// KSMULTIPLE_ITEM followed by the pin's data ranges, each 8-byte aligned.
NTSTATUS GetPinDataRanges(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request);
    if (!pin) return STATUS_INVALID_PARAMETER;
    const KSPIN_DESCRIPTOR& d = pin->PinDescriptor;
    // The size is summed in 64 bits so a large sum of ranges is caught before it is cast to ULONG.
    // For example, ranges of 60 and 64 bytes need 8 + 64 + 64 = 136 bytes.
    ULONGLONG size = sizeof(KSMULTIPLE_ITEM);
    for (ULONG i = 0; i < d.DataRangesCount; ++i) size += AlignUp8(d.DataRanges[i]->FormatSize);
    if (size > 0xFFFFFFFFull) return STATUS_INVALID_PARAMETER;
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    if (length == 0) {
        irp->IoStatus.Information = (ULONG)size;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (length < size) return STATUS_BUFFER_TOO_SMALL;
    auto* out = static_cast<PUCHAR>(data);
    KSMULTIPLE_ITEM header{(ULONG)size, d.DataRangesCount};
    std::memcpy(out, &header, sizeof(header));
    ULONG at = sizeof(KSMULTIPLE_ITEM);
    for (ULONG i = 0; i < d.DataRangesCount; ++i) {
        ULONG bytes = d.DataRanges[i]->FormatSize;
        std::memcpy(out + at, d.DataRanges[i], bytes);
        // The padding after each range is zeroed, so the reply carries no stale bytes between
        // ranges.
        std::memset(out + at + bytes, 0, AlignUp8(bytes) - bytes);
        at += AlignUp8(bytes);
    }
    irp->IoStatus.Information = (ULONG)size;
    return STATUS_SUCCESS;
}

// Data intersection: the caller's ranges in order, each against the pin's
// ranges in order; the first answer other than STATUS_NO_MATCH is the reply.
NTSTATUS GetPinDataIntersection(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    Filter* filter = FilterFromIrp(irp);
    const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request);
    if (!filter || !pin) return STATUS_INVALID_PARAMETER;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG propertyLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG dataLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    auto* items = reinterpret_cast<const UCHAR*>(request) + sizeof(KSP_PIN);
    KSMULTIPLE_ITEM header;
    // The caller's KSMULTIPLE_ITEM sits right after the KSP_PIN. The item's MinProperty guarantees
    // those bytes exist in the input.
    std::memcpy(&header, items, sizeof(header));
    // The list's Size must cover at least its own header and must fit in the input that follows
    // the KSP_PIN. Every offset check below is made against that Size.
    if (header.Size < sizeof(KSMULTIPLE_ITEM) || header.Size > propertyLength - sizeof(KSP_PIN))
        return STATUS_INVALID_PARAMETER;

    ULONG at = sizeof(KSMULTIPLE_ITEM);
    for (ULONG n = 0; n < header.Count; ++n) {
        // Before a range is read, the bytes left must hold a KSDATARANGE, and its FormatSize must
        // fit in what remains.
        if (header.Size - at < sizeof(KSDATARANGE)) return STATUS_INVALID_PARAMETER;
        auto* callerRange = reinterpret_cast<PKSDATARANGE>(const_cast<UCHAR*>(items) + at);
        if (callerRange->FormatSize < sizeof(KSDATARANGE) || callerRange->FormatSize > header.Size - at)
            return STATUS_INVALID_PARAMETER;
        const KSPIN_DESCRIPTOR& d = pin->PinDescriptor;
        for (ULONG i = 0; i < d.DataRangesCount; ++i) {
            PKSDATARANGE mine = d.DataRanges[i];
            if (!DataRangeMatches(*callerRange, *mine)) continue;
            ULONG size = 0;
            NTSTATUS status;
            if (pin->IntersectHandler) {
                // With an empty output buffer the handler gets null data, so it can report only
                // the size it needs.
                status = pin->IntersectHandler(&filter->pub, irp, reinterpret_cast<PKSP_PIN>(request), callerRange,
                                               mine, dataLength, dataLength ? data : nullptr, &size);
            } else {
                // Without a handler the pin's own range is the format.
                size = mine->FormatSize;
                status = dataLength == 0 ? STATUS_BUFFER_OVERFLOW
                         : dataLength < size ? STATUS_BUFFER_TOO_SMALL
                                             : (std::memcpy(data, mine, size), STATUS_SUCCESS);
            }
            if (status == STATUS_NO_MATCH) continue;
            // The size is reported on success and on overflow, so a size query learns how much to
            // allocate.
            if (NT_SUCCESS(status) || status == STATUS_BUFFER_OVERFLOW) irp->IoStatus.Information = size;
            return status;
        }
        ULONG step = AlignUp8(callerRange->FormatSize);
        // If an aligned step runs past Size, the loop ends and the reply becomes STATUS_NO_MATCH.
        if (step > header.Size - at) break;
        at += step;
    }
    return STATUS_NO_MATCH;
}

// The items whose replies are variable-length declare MinData 0 and check the output length
// themselves.
const KSPROPERTY_ITEM kPinItems[] = {
    {.PropertyId = KSPROPERTY_PIN_CINSTANCES, .GetPropertyHandler = GetPinInstances,
     .MinProperty = sizeof(KSP_PIN), .MinData = sizeof(KSPIN_CINSTANCES)},
    {.PropertyId = KSPROPERTY_PIN_CTYPES, .GetPropertyHandler = GetPinTypes,
     .MinProperty = sizeof(KSPROPERTY), .MinData = sizeof(ULONG)},
    {.PropertyId = KSPROPERTY_PIN_DATAFLOW, .GetPropertyHandler = GetPinDataFlow,
     .MinProperty = sizeof(KSP_PIN), .MinData = sizeof(ULONG)},
    {.PropertyId = KSPROPERTY_PIN_DATARANGES, .GetPropertyHandler = GetPinDataRanges,
     .MinProperty = sizeof(KSP_PIN), .MinData = 0},
    {.PropertyId = KSPROPERTY_PIN_DATAINTERSECTION, .GetPropertyHandler = GetPinDataIntersection,
     .MinProperty = sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM), .MinData = 0},
    {.PropertyId = KSPROPERTY_PIN_COMMUNICATION, .GetPropertyHandler = GetPinCommunication,
     .MinProperty = sizeof(KSP_PIN), .MinData = sizeof(ULONG)},
    {.PropertyId = KSPROPERTY_PIN_NECESSARYINSTANCES, .GetPropertyHandler = GetPinNecessaryInstances,
     .MinProperty = sizeof(KSP_PIN), .MinData = sizeof(ULONG)},
    {.PropertyId = KSPROPERTY_PIN_CATEGORY, .GetPropertyHandler = GetPinCategory,
     .MinProperty = sizeof(KSP_PIN), .MinData = sizeof(GUID)},
};
const KSPROPERTY_ITEM kTopologyItems[] = {
    {.PropertyId = KSPROPERTY_TOPOLOGY_CATEGORIES, .GetPropertyHandler = GetCategories,
     .MinProperty = sizeof(KSPROPERTY), .MinData = 0},
};
const KSPROPERTY_SET kFilterClassSets[] = {
    {.Set = &KSPROPSETID_Pin, .PropertiesCount = ARRAYSIZE(kPinItems), .PropertyItem = kPinItems},
    {.Set = &KSPROPSETID_Topology, .PropertiesCount = ARRAYSIZE(kTopologyItems), .PropertyItem = kTopologyItems},
};

}  // namespace

// The class-wide table for filters. DispatchDeviceControl looks it up ahead of the minidriver's
// own table.
const KSAUTOMATION_TABLE kFilterClassTable = {
    .PropertySetsCount = ARRAYSIZE(kFilterClassSets),
    .PropertyItemSize = sizeof(KSPROPERTY_ITEM),
    .PropertySets = kFilterClassSets,
};

const KSPIN_DESCRIPTOR_EX* PinDescriptorAt(const KSFILTER_DESCRIPTOR* descriptor, ULONG id) {
    if (!descriptor || id >= descriptor->PinDescriptorsCount) return nullptr;
    // A PinDescriptorSize larger than KSPIN_DESCRIPTOR_EX lets the minidriver use longer records
    // per pin. A smaller value, zero included, falls back to the plain struct size.
    SIZE_T stride = descriptor->PinDescriptorSize >= sizeof(KSPIN_DESCRIPTOR_EX) ? descriptor->PinDescriptorSize
                                                                                 : sizeof(KSPIN_DESCRIPTOR_EX);
    return reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(reinterpret_cast<const UCHAR*>(descriptor->PinDescriptors) +
                                                        stride * id);
}

void RegisterFile(PFILE_OBJECT file) {
    std::lock_guard<std::mutex> guard(g_filesLock);
    g_files.push_back(file);
}

void UnregisterFile(PFILE_OBJECT file) {
    std::lock_guard<std::mutex> guard(g_filesLock);
    for (auto it = g_files.begin(); it != g_files.end(); ++it)
        if (*it == file) {
            // Only the first matching entry is removed, and a file that is not listed is ignored.
            g_files.erase(it);
            return;
        }
}

FileContext* LiveFileContext(HANDLE handle) {
    std::lock_guard<std::mutex> guard(g_filesLock);
    for (PFILE_OBJECT file : g_files)
        if (file == handle) return static_cast<FileContext*>(file->FsContext);
    return nullptr;
}

FileContext* FileContextOf(PIRP irp) {
    PIO_STACK_LOCATION stack = irp ? IoGetCurrentIrpStackLocation(irp) : nullptr;
    return stack && stack->FileObject ? LiveFileContext(stack->FileObject) : nullptr;
}

NTSTATUS CreateFilter(Device* device, PIRP irp, PFILE_OBJECT file) {
    // No filter can be opened until IRP_MN_START_DEVICE has succeeded.
    if (!device->pub.Started) return STATUS_INVALID_DEVICE_STATE;
    Factory* factory = nullptr;
    {
        std::lock_guard<std::mutex> guard(device->objectsLock);
        // An unnamed open takes the first factory. A named open needs a reference-string match.
        bool unnamed = !file->FileName.Buffer || file->FileName.Length == 0;
        for (Factory* f : device->factories)
            if (unnamed || NameMatches(f->refString, file->FileName)) {
                factory = f;
                break;
            }
    }
    if (!factory) return STATUS_NOT_FOUND;

    Filter* filter = PoolNew<Filter>(kTagObject);
    auto* context = static_cast<FileContext*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(FileContext), kTagFile));
    if (!filter || !context) {
        PoolDelete(filter, kTagObject);
        if (context) ExFreePoolWithTag(context, kTagFile);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    filter->factory = factory;
    filter->file = context;
    filter->pub.Descriptor = factory->pub.FilterDescriptor;
    filter->pub.Bag = &filter->bag;
    filter->pub.Context = factory->pub.Context;
    *context = {ObjectType::Filter, filter};
    file->FsContext = context;
    RegisterFile(file);  // KsGetFilterFromIrp works inside Create

    const KSFILTER_DISPATCH* dispatch = filter->pub.Descriptor->Dispatch;
    NTSTATUS status = dispatch && dispatch->Create ? dispatch->Create(&filter->pub, irp) : STATUS_SUCCESS;
    // On failure the steps are undone in reverse, and the filter never joins the factory's list.
    if (!NT_SUCCESS(status)) {
        UnregisterFile(file);
        file->FsContext = nullptr;
        ExFreePoolWithTag(context, kTagFile);
        filter->bag.FreeAll();  // whatever Create put in the bag goes with it
        PoolDelete(filter, kTagObject);
        return status;
    }
    std::lock_guard<std::mutex> guard(device->objectsLock);
    // The filter is listed only after its Create succeeds, so DestroyFactory never sees a filter
    // that failed to open.
    factory->filters.push_back(filter);
    return STATUS_SUCCESS;
}

void CloseFilter(Filter* filter, PIRP irp) {
    std::vector<Pin*> pins;
    {
        std::lock_guard<std::mutex> guard(filter->control);
        // The pin list is emptied under the lock and the pins are closed outside it, so no pin is
        // closed twice.
        pins.swap(filter->pins);
    }
    // Pins close before the filter's Close callback, which therefore runs on a filter with no
    // pins.
    for (Pin* pin : pins) ClosePin(pin, nullptr);
    const KSFILTER_DISPATCH* dispatch = filter->pub.Descriptor->Dispatch;
    // The IRP is null when DestroyFactory does the closing.
    if (dispatch && dispatch->Close) (void)dispatch->Close(&filter->pub, irp);
    {
        Device* device = filter->factory->device;
        std::lock_guard<std::mutex> guard(device->objectsLock);
        auto& list = filter->factory->filters;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (*it == filter) {
                list.erase(it);
                break;
            }
    }
    filter->file->object = nullptr;  // a handle still open now answers "not connected"
    filter->bag.FreeAll();
    PoolDelete(filter, kTagObject);
}

}  // namespace svks

using namespace svks;

PKSFILTERFACTORY KsFilterGetParentFilterFactory(PKSFILTER Filter) { return &FilterOf(Filter)->factory->pub; }
PKSDEVICE KsFilterGetDevice(PKSFILTER Filter) { return &FilterOf(Filter)->factory->device->pub; }
PKSFILTER KsPinGetParentFilter(PKSPIN Pin) { return &PinOf(Pin)->filter->pub; }
PKSDEVICE KsPinGetDevice(PKSPIN Pin) { return KsFilterGetDevice(KsPinGetParentFilter(Pin)); }

PKSFILTER KsGetFilterFromIrp(PIRP Irp) {
    FileContext* context = FileContextOf(Irp);
    if (!context || !context->object) return nullptr;
    // A pin handle gives its parent filter. A clock handle, or one whose object is already gone,
    // gives null.
    if (context->type == ObjectType::Filter) return &static_cast<Filter*>(context->object)->pub;
    if (context->type == ObjectType::Pin) return &static_cast<Pin*>(context->object)->filter->pub;
    return nullptr;
}

PKSPIN KsGetPinFromIrp(PIRP Irp) {
    FileContext* context = FileContextOf(Irp);
    // Only a live pin handle gives a pin; filter and clock handles give null.
    if (!context || !context->object || context->type != ObjectType::Pin) return nullptr;
    return &static_cast<Pin*>(context->object)->pub;
}
