// buildModelDescriptors: one pool block per device with every descriptor of
// the model's filter, sized exactly before it is allocated.
//
// Each piece has one builder that runs twice: without an output it only
// reports the piece's size, with an output it writes the piece and reports the
// same size. Pieces that point into earlier pieces take the addresses from the
// block header, which the write pass fills in block order.
#include "model/model_block.h"

#include <ntddk.h>

#include "properties/property_requests.h"


namespace {

// Rounds up to the next multiple of 8, so 13 becomes 16 and 16 stays 16. Every piece size passes
// through it, so each piece starts 8-aligned relative to the block base.
constexpr SIZE_T alignUp(SIZE_T n) { return (n + 7) & ~(SIZE_T)7; }

// Lays the parts of one piece out; in the size pass `base` is null and nothing
// is written, so each builder runs the same code in both passes.
class PieceWriter {
public:
    // Offsets start at zero for each piece, so alignment inside take is relative to the piece's
    // start. It matches the block's real alignment only because buildPieces hands each builder an
    // 8-aligned start.
    explicit PieceWriter(PUCHAR base) : base_(base) {}
    template <typename T>
    T* take(SIZE_T count = 1) {
        // Rounds the offset up to T's alignment, a power of two, before reserving. At offset 4, a
        // take of an 8-aligned type moves to 8 first. The padding is counted the same way in both
        // passes.
        offset_ = (offset_ + alignof(T) - 1) & ~(alignof(T) - 1);
        // In the size pass no address is formed and null comes back. The offset still advances by
        // count elements, so both passes walk identical offsets and reach identical sizes. A count
        // of zero reserves nothing but still aligns.
        T* at = base_ ? reinterpret_cast<T*>(base_ + offset_) : nullptr;
        offset_ += sizeof(T) * count;
        return at;
    }
    // Builders test this, not their returned pointers, before writing. ctx.Block and ctx.Routines
    // are null in the same pass, so no builder may touch them unless this holds.
    bool writing() const { return base_ != nullptr; }
    // The size is rounded to 8 so the next piece starts aligned. buildPieces sums these, and
    // buildModelDescriptors compares the two passes' totals.
    SIZE_T size() const { return alignUp(offset_); }

private:
    PUCHAR base_;
    SIZE_T offset_ = 0;
};

// Copies a script of `count` words into the piece; returns the copy's address.
const ULONG* copyScript(PieceWriter& w, const ULONG* words, ULONG count) {
    // Reserves count words even in the size pass, so the copy's bytes count toward the piece. The
    // memory copy itself happens only when an address came back.
    ULONG* copy = w.take<ULONG>(count);
    if (copy) RtlCopyMemory(copy, words, count * sizeof(ULONG));
    return copy;
}

// A script field as a run-time slot holds it: the copy's address, or the plain value.
ULONG_PTR slotField(PieceWriter& w, const ScriptField& field) {
    // A field with words becomes the address of its copy inside this piece. One without words
    // keeps its plain value, which slotScript reads as 0 for not supported or all bits set for
    // supported without a script. Either way a nonzero result means the property is supported.
    if (field.WordCount > 0) return (ULONG_PTR)copyScript(w, field.Words, (ULONG)field.WordCount);
    return (ULONG_PTR)field.PlainValue;
}

// Passed to every builder. As each piece is written, its address is stored in Block, so later
// builders can read earlier pieces' addresses from there.
struct BuildContext {
    const ModelTable* Table;
    ModelBlock* Block;                // null in the size pass
    const FilterRoutines* Routines;   // null in the size pass
};

// --- transport record and pin flags ------------------------------------------

SIZE_T buildTransport(BuildContext& ctx, PUCHAR out, const ModelTable& table) {
    PieceWriter w(out);
    // The block keeps its own copies of the transport record and pin flags rather than pointers
    // into the model table.
    ModelTransportRecord* transport = w.take<ModelTransportRecord>();
    ModelPinFlags* pinFlags = w.take<ModelPinFlags>();
    if (w.writing()) {
        *transport = *table.Transport;
        *pinFlags = *table.PinFlags;
        ctx.Block->Transport = transport;
        ctx.Block->PinFlags = pinFlags;
    }
    return w.size();
}

// --- frame layouts -----------------------------------------------------------

SIZE_T buildFrameLayouts(BuildContext& ctx, PUCHAR out, const ModelList<FrameLayoutEntry>& list) {
    PieceWriter w(out);
    FrameLayoutList* header = w.take<FrameLayoutList>();
    // The header and the layout array share one piece, with the array right after the header at
    // FrameLayout's alignment.
    FrameLayout* layouts = w.take<FrameLayout>(list.Count);
    if (w.writing()) {
        header->Count = list.Count;
        header->Layouts = layouts;
        for (ULONG i = 0; i < list.Count; ++i) {
            const FrameLayoutEntry& e = list.Items[i];
            // Widening Width to ULONG first makes the product unsigned 32-bit. Two USHORTs alone
            // would be promoted to int and multiply as signed.
            const ULONG pixels = (ULONG)e.Width * e.Height;
            FrameLayout& l = layouts[i];
            l.Width = e.Width;
            l.Height = e.Height;
            l.FrameBytes = pixels + FrameHeaderBytes;
            l.ChunkBytes = e.ChunkBytes;
            // The last chunk takes what the full chunks leave of the pixel data, without the
            // header. Example: 640 x 480 gives 307200 pixels and FrameBytes 307712. With
            // ChunkBytes 65536 and ChunkCount 5, LastChunkBytes = 307200 - 65536 x 4 = 45056.
            l.LastChunkBytes = pixels - e.ChunkBytes * (ULONG)(e.ChunkCount - 1);
            l.HeaderBytes = FrameHeaderBytes;
            l.ChunkCount = e.ChunkCount;
            l.TransfersInFlight = e.TransfersInFlight;
            l.AllocatorFrames = e.AllocatorFrames;
        }
        // Published only after every layout is filled, so a reader of the header sees complete
        // entries.
        ctx.Block->FrameLayouts = header;
    }
    return w.size();
}

// --- sets with value ranges: descriptions and items --------------------------
// VideoProcAmp, CameraControl and ExtCameraControl answer BASICSUPPORT with a
// range and a default, so each item carries a value description.

void describeValues(PropertyValueDescription& d, const PropertyEntryDesc& e) {
    d.Values.PropTypeSet.Set = KSPROPTYPESETID_General;
    d.Values.PropTypeSet.Id = VT_I4;
    d.Values.PropTypeSet.Flags = 0;
    // Two member lists: a stepped range for basic-support requests and a single value flagged as
    // the default.
    d.Values.MembersListCount = 2;
    // The description points into itself: MembersList at Lists, and each list's Members at Range
    // or Default. It is valid only where it was written, which holds because the block is never
    // moved.
    d.Values.MembersList = d.Lists;
    d.Lists[0].MembersHeader.MembersFlags = KSPROPERTY_MEMBER_STEPPEDRANGES;
    d.Lists[0].MembersHeader.MembersSize = sizeof(KSPROPERTY_STEPPING_LONG);
    d.Lists[0].MembersHeader.MembersCount = 1;
    d.Lists[0].MembersHeader.Flags = 0;
    d.Lists[0].Members = &d.Range;
    d.Lists[1].MembersHeader.MembersFlags = KSPROPERTY_MEMBER_VALUES;
    d.Lists[1].MembersHeader.MembersSize = sizeof(LONG);
    d.Lists[1].MembersHeader.MembersCount = 1;
    d.Lists[1].MembersHeader.Flags = KSPROPERTY_MEMBER_FLAG_DEFAULT;
    d.Lists[1].Members = &d.Default;
    // Step is stored unsigned as the stepping delta, while minimum and maximum keep their signs.
    d.Range.SteppingDelta = (ULONG)e.Step;
    d.Range.Reserved = 0;
    d.Range.Bounds.SignedMinimum = e.Minimum;
    d.Range.Bounds.SignedMaximum = e.Maximum;
    d.Default = e.Default;
}

struct ValueSetPiece {
    PropertyValueDescription** Values;
    PropertyItemList** Items;
    PFNKSHANDLER Get;
    PFNKSHANDLER Set;
};

SIZE_T buildValueSet(BuildContext& ctx, PUCHAR out, const ModelList<PropertyEntryDesc>& list,
                     ValueSetPiece (*piece)(const BuildContext&)) {
    PieceWriter w(out);
    // Value descriptions come first, then the item-list header, then the items. Each item's Values
    // pointer reaches back into the first array.
    PropertyValueDescription* values = w.take<PropertyValueDescription>(list.Count);
    PropertyItemList* header = w.take<PropertyItemList>();
    KSPROPERTY_ITEM* items = w.take<KSPROPERTY_ITEM>(list.Count);
    if (w.writing()) {
        // The piece function is called only when writing, since it dereferences ctx.Block and
        // ctx.Routines, which are both null in the size pass.
        const ValueSetPiece p = piece(ctx);
        header->Count = list.Count;
        header->Items = items;
        for (ULONG i = 0; i < list.Count; ++i) {
            describeValues(values[i], list.Items[i]);
            KSPROPERTY_ITEM& item = items[i];
            item.PropertyId = (ULONG)list.Items[i].PropertyId;
            item.GetPropertyHandler = p.Get;
            // All three value sets take the VIDEOPROCAMP_S size as the minimum for both request
            // and data.
            item.MinProperty = sizeof(KSPROPERTY_VIDEOPROCAMP_S);
            item.MinData = sizeof(KSPROPERTY_VIDEOPROCAMP_S);
            item.SetPropertyHandler = p.Set;
            // Item i answers its value queries from description i, so the two arrays must stay in
            // the same list order.
            item.Values = &values[i].Values;
        }
        *p.Values = values;
        *p.Items = header;
    }
    return w.size();
}

// Each of the three piece functions names one set's two header fields and its get and set
// handlers. This lets buildValueSet serve all three sets unchanged.
ValueSetPiece procAmpPiece(const BuildContext& ctx) {
    ModelBlock& b = *ctx.Block;
    return {&b.ProcAmpValues, &b.ProcAmpItems, ctx.Routines->VideoProcAmpGet, ctx.Routines->VideoProcAmpSet};
}
ValueSetPiece cameraControlPiece(const BuildContext& ctx) {
    ModelBlock& b = *ctx.Block;
    return {&b.CameraControlValues, &b.CameraControlItems, ctx.Routines->CameraControlGet,
            ctx.Routines->CameraControlSet};
}
ValueSetPiece extCameraControlPiece(const BuildContext& ctx) {
    ModelBlock& b = *ctx.Block;
    return {&b.ExtCameraControlValues, &b.ExtCameraControlItems, ctx.Routines->ExtCameraControlGet,
            ctx.Routines->ExtCameraControlSet};
}

// --- sets without value ranges: items only ----------------------------------
// VideoControl and the two IO sets have nothing to describe.

struct ShortItemShape {
    ULONG MinProperty;
    ULONG MinData;
    PFNKSHANDLER Get;
    PFNKSHANDLER Set;
};

// VideoControl: CAPS, ACTUAL_FRAME_RATE, FRAME_RATES, MODE.
ShortItemShape videoControlShape(const FilterRoutines& r, ULONG id) {
    // Ids 0 to 2 are get-only. FRAME_RATES declares no minimum data size because its reply length
    // varies with the rate list.
    switch (id) {
    case 0: return {sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S), sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S), r.VideoControlGet, nullptr};
    case 1: return {sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S),
                    sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S), r.VideoControlGet, nullptr};
    case 2: return {sizeof(KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S), 0, r.VideoControlGet, nullptr};  // any reply size
    // Covers MODE, id 3, and any other id a model lists. It is the only shape with a set handler.
    default: return {sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S), sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S), r.VideoControlGet,
                     r.VideoControlSet};
    }
}
ShortItemShape cameraIOShape(const FilterRoutines& r, ULONG id) {
    // Shaped as the value sets' request (id 1) or the {a, b} form (the others).
    const ULONG size = id == 1 ? sizeof(EXT_CAMERACONTROL_S) : sizeof(EXT_CAMERAINFO_S);
    // Get and set both route to the one ExtCameraIO handler.
    return {size, size, r.ExtCameraIO, r.ExtCameraIO};
}
ShortItemShape phisicalIOShape(const FilterRoutines& r, ULONG) {
    // The id is ignored: every PhisicalIO item has the same size and handler for get and set.
    return {sizeof(EXT_CAMERAINFO_S), sizeof(EXT_CAMERAINFO_S), r.ExtPhisicalIO, r.ExtPhisicalIO};
}

// Takes the caller's writer so buildIOItems can place two item lists in one piece. The returned
// size is the writer's running total, not just this list's part.
SIZE_T buildShortItems(PieceWriter& w, const BuildContext& ctx, const ModelList<PropertyEntryShort>& list,
                       ShortItemShape (*shape)(const FilterRoutines&, ULONG), PropertyItemList** slot) {
    PropertyItemList* header = w.take<PropertyItemList>();
    KSPROPERTY_ITEM* items = w.take<KSPROPERTY_ITEM>(list.Count);
    if (w.writing()) {
        header->Count = list.Count;
        header->Items = items;
        for (ULONG i = 0; i < list.Count; ++i) {
            const ULONG id = (ULONG)list.Items[i].PropertyId;
            // Called only while writing, because shape functions dereference the routines, which
            // are null in the size pass.
            const ShortItemShape s = shape(*ctx.Routines, id);
            items[i].PropertyId = id;
            items[i].GetPropertyHandler = s.Get;
            items[i].MinProperty = s.MinProperty;
            items[i].MinData = s.MinData;
            items[i].SetPropertyHandler = s.Set;
        }
        *slot = header;
    }
    return w.size();
}

SIZE_T buildVideoControlItems(BuildContext& ctx, PUCHAR out, const ModelTable& table) {
    PieceWriter w(out);
    // The target slot is null in the size pass, where ctx.Block is null. buildShortItems never
    // writes through it then.
    return buildShortItems(w, ctx, *table.VideoControl, videoControlShape,
                           ctx.Block ? &ctx.Block->VideoControlItems : nullptr);
}

SIZE_T buildIOItems(BuildContext& ctx, PUCHAR out, const ModelTable& table) {
    PieceWriter w(out);
    // This call's returned size is dropped. The second call reports the shared writer's total,
    // which covers both lists.
    buildShortItems(w, ctx, *table.ExtCameraIO, cameraIOShape,
                    ctx.Block ? &ctx.Block->ExtCameraIOItems : nullptr);
    return buildShortItems(w, ctx, *table.ExtPhisicalIO, phisicalIOShape,
                           ctx.Block ? &ctx.Block->ExtPhisicalIOItems : nullptr);
}

// --- property sets and automation table --------------------------------------

// The filter has no methods, events or nodes; their item strides are only
// carried, with the sizes the descriptors have always declared.
constexpr ULONG MethodOrEventItemSize = 24;
constexpr ULONG NodeDescriptorSize = 16;

// No fast-I/O handlers for any set; all requests go through the item handlers.
void setOf(KSPROPERTY_SET& set, const GUID* guid, ULONG count, const KSPROPERTY_ITEM* items) {
    set.Set = guid;
    set.PropertiesCount = count;
    set.PropertyItem = items;
    set.FastIoCount = 0;
    set.FastIoTable = nullptr;
}

SIZE_T buildPropertySets(BuildContext& ctx, PUCHAR out, const ModelTable&) {
    PieceWriter w(out);
    KSPROPERTY_SET* sets = w.take<KSPROPERTY_SET>(ModelPropertySetCount);
    KSAUTOMATION_TABLE* automation = w.take<KSAUTOMATION_TABLE>();
    if (w.writing()) {
        // Reads the item lists that earlier pieces published. buildPieces must run this piece
        // after all five item pieces, or these pointers would still be zero.
        const ModelBlock& b = *ctx.Block;
        setOf(sets[0], &PROPSETID_VIDCAP_VIDEOPROCAMP, b.ProcAmpItems->Count, b.ProcAmpItems->Items);
        setOf(sets[1], &PROPSETID_VIDCAP_CAMERACONTROL, b.CameraControlItems->Count,
              b.CameraControlItems->Items);
        setOf(sets[2], &PROPSETID_VIDCAP_VIDEOCONTROL, b.VideoControlItems->Count,
              b.VideoControlItems->Items);
        setOf(sets[3], &PROPSETID_ExtCameraControl, b.ExtCameraControlItems->Count,
              b.ExtCameraControlItems->Items);
        setOf(sets[4], &PROPSETID_ExtCameraIO, b.ExtCameraIOItems->Count, b.ExtCameraIOItems->Items);
        const FilterRoutines& r = *ctx.Routines;
        // Sets 5 and 7 take their items from Routines, the same in every model, rather than from
        // the block.
        setOf(sets[5], &PROPSETID_ExtCameraInfo, r.CameraInfoItemCount, r.CameraInfoItems);
        setOf(sets[6], &PROPSETID_ExtPhisicalIO, b.ExtPhisicalIOItems->Count,
              b.ExtPhisicalIOItems->Items);
        setOf(sets[7], &PROPSETID_ZuExtKTZ2CameraControl, r.FacadeItemCount, r.FacadeItems);
        // Sets stay in the fixed order above. The count comes from ModelPropertySetCount, which
        // must match the eight assignments.
        automation->PropertySetsCount = ModelPropertySetCount;
        automation->PropertyItemSize = sizeof(KSPROPERTY_ITEM);
        automation->PropertySets = sets;
        automation->MethodSetsCount = 0;
        automation->MethodItemSize = MethodOrEventItemSize;
        automation->MethodSets = nullptr;
        automation->EventSetsCount = 0;
        automation->EventItemSize = MethodOrEventItemSize;
        automation->EventSets = nullptr;
        ctx.Block->PropertySets = sets;
        ctx.Block->AutomationTable = automation;
    }
    return w.size();
}

// --- data ranges and rate lists ----------------------------------------------

void describeRange(KS_DATARANGE_VIDEO& r, const FormatEntry& f) {
    // The row count is the height's magnitude. biHeight below keeps the sign the table gives.
    const ULONG rows = (ULONG)(f.Height < 0 ? -f.Height : f.Height);
    const ULONG pixels = f.Width * rows;
    r.DataRange.FormatSize = sizeof(KS_DATARANGE_VIDEO);
    r.DataRange.Flags = 0;
    r.DataRange.SampleSize = pixels;
    r.DataRange.Reserved = 0;
    r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    r.DataRange.SubFormat = f.Subtype;
    r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    r.bFixedSizeSamples = TRUE;
    r.bTemporalCompression = FALSE;
    r.StreamDescriptionFlags = 0;
    r.MemoryAllocationFlags = 0;

    KS_VIDEO_STREAM_CONFIG_CAPS& c = r.ConfigCaps;
    c.guid = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    c.VideoStandard = 0;
    c.InputSize = {(LONG)f.Width, (LONG)rows};
    c.MinCroppingSize = {(LONG)f.MinCroppingSize[0], (LONG)f.MinCroppingSize[1]};
    c.MaxCroppingSize = {(LONG)f.MaxCroppingSize[0], (LONG)f.MaxCroppingSize[1]};
    c.CropGranularityX = (int)f.CropGranularity[0];
    c.CropGranularityY = (int)f.CropGranularity[1];
    c.CropAlignX = (int)f.CropAlign[0];
    c.CropAlignY = (int)f.CropAlign[1];
    c.MinOutputSize = {(LONG)f.MinOutputSize[0], (LONG)f.MinOutputSize[1]};
    c.MaxOutputSize = {(LONG)f.MaxOutputSize[0], (LONG)f.MaxOutputSize[1]};
    c.OutputGranularityX = (int)f.OutputGranularity[0];
    c.OutputGranularityY = (int)f.OutputGranularity[1];
    c.StretchTapsX = c.StretchTapsY = c.ShrinkTapsX = c.ShrinkTapsY = 0;
    // Rates are 1/100 frames per second; intervals are 100-ns units.
    c.MinFrameInterval = 1000000000LL / f.MaxRate;
    c.MaxFrameInterval = 1000000000LL / f.MinRate;
    // Only the low 16 bits of BitCount are taken, both here and for biBitCount.
    const ULONGLONG bitsPerFrame = (ULONGLONG)pixels * (f.BitCount & 0xFFFF);
    // Example: 640 x 480 at 8 bits is 2457600 bits per frame. At MaxRate 3000 that gives 2457600 x
    // 3000 / 100 = 73728000 bits per second.
    c.MinBitsPerSecond = (LONG)(bitsPerFrame * f.MinRate / 100);
    c.MaxBitsPerSecond = (LONG)(bitsPerFrame * f.MaxRate / 100);

    KS_VIDEOINFOHEADER& v = r.VideoInfoHeader;
    v.rcSource = {0, 0, (LONG)f.Width, (LONG)rows};
    v.rcTarget = {0, 0, 0, 0};
    v.dwBitRate = (DWORD)c.MaxBitsPerSecond;
    v.dwBitErrorRate = 0;
    // The default time per frame is the minimum interval, the model's fastest rate.
    v.AvgTimePerFrame = c.MinFrameInterval;
    v.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
    v.bmiHeader.biWidth = (LONG)f.Width;
    v.bmiHeader.biHeight = f.Height;
    v.bmiHeader.biPlanes = 1;
    v.bmiHeader.biBitCount = (WORD)(f.BitCount & 0xFFFF);
    v.bmiHeader.biCompression = f.FourCC;
    // The image size includes the per-frame header bytes, while the data range's SampleSize above
    // counts pixels only.
    v.bmiHeader.biSizeImage = pixels + FrameHeaderBytes;
    v.bmiHeader.biXPelsPerMeter = 0;
    v.bmiHeader.biYPelsPerMeter = 0;
    v.bmiHeader.biClrUsed = 0;
    v.bmiHeader.biClrImportant = 0;
}

SIZE_T buildDataRanges(BuildContext& ctx, PUCHAR out, const ModelList<FormatEntry>& list) {
    PieceWriter w(out);
    DataRangeList* header = w.take<DataRangeList>();
    // Both pointer arrays get one extra entry for the null that ends them.
    PKSDATARANGE* ranges = w.take<PKSDATARANGE>(list.Count + 1);
    FormatRateList** rateLists = w.take<FormatRateList*>(list.Count + 1);
    KS_DATARANGE_VIDEO* videoRanges = w.take<KS_DATARANGE_VIDEO>(list.Count);
    FormatRateList* rates = w.take<FormatRateList>(list.Count);
    if (w.writing()) {
        header->Count = list.Count;
        header->Ranges = ranges;
        header->RateLists = rateLists;
        for (ULONG i = 0; i < list.Count; ++i) {
            const FormatEntry& f = list.Items[i];
            describeRange(videoRanges[i], f);
            rates[i].Count = f.RateCount;
            // Copies all MaxFormatRates entries whatever RateCount says. Readers must stop at
            // Count.
            for (ULONG k = 0; k < MaxFormatRates; ++k) rates[i].Rates[k] = f.Rates[k];
            ranges[i] = &videoRanges[i].DataRange;
            rateLists[i] = &rates[i];
        }
        ranges[list.Count] = nullptr;
        rateLists[list.Count] = nullptr;
        ctx.Block->DataRanges = header;
    }
    return w.size();
}

// --- framing, pin, categories, filter ----------------------------------------

SIZE_T buildFilterDescriptors(BuildContext& ctx, PUCHAR out, const ModelTable& table) {
    PieceWriter w(out);
    // Framing, pin, categories and filter follow one another in this piece. Each later one points
    // at an earlier one.
    KSALLOCATOR_FRAMING_EX* framing = w.take<KSALLOCATOR_FRAMING_EX>();
    KSPIN_DESCRIPTOR_EX* pin = w.take<KSPIN_DESCRIPTOR_EX>();
    GUID* categories = w.take<GUID>(2);
    KSFILTER_DESCRIPTOR* filter = w.take<KSFILTER_DESCRIPTOR>();
    if (w.writing()) {
        ModelBlock& b = *ctx.Block;
        framing->CountItems = 1;
        framing->PinFlags = 0;
        framing->OutputCompression.RatioNumerator = 1;
        framing->OutputCompression.RatioDenominator = 1;
        framing->OutputCompression.RatioConstantMargin = 0;
        framing->PinWeight = 0;
        KS_FRAMING_ITEM& item = framing->FramingItem[0];
        item.MemoryType = KSMEMORY_TYPE_KERNEL_NONPAGED;
        item.BusType = GUID{};  // no bus type
        item.MemoryFlags = 0;
        item.BusFlags = 0;
        item.Flags = KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY | KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY;
        item.Frames = 2;
        item.FileAlignment = 31;
        item.MemoryTypeWeight = 0;
        item.PhysicalRange = {.MinFrameSize = 0, .MaxFrameSize = 0xFFFFFFFF, .Stepping = 1};
        item.FramingRange.Range = {.MinFrameSize = 8192, .MaxFrameSize = 8192, .Stepping = 1};
        item.FramingRange.InPlaceWeight = 0;
        item.FramingRange.NotInPlaceWeight = 0;

        // The pin's dispatch and intersect handler come from Routines. The model supplies only its
        // flags and data ranges.
        pin->Dispatch = ctx.Routines->CapturePinDispatch;
        pin->AutomationTable = nullptr;
        KSPIN_DESCRIPTOR& d = pin->PinDescriptor;
        d.InterfacesCount = 0;
        d.Interfaces = nullptr;
        d.MediumsCount = 0;
        d.Mediums = nullptr;
        // Reads the data ranges published by buildDataRanges, which buildPieces runs before this
        // piece.
        d.DataRangesCount = b.DataRanges->Count;
        d.DataRanges = b.DataRanges->Ranges;
        d.DataFlow = KSPIN_DATAFLOW_OUT;
        d.Communication = KSPIN_COMMUNICATION_BOTH;
        d.Category = &PINNAME_VIDEO_CAPTURE;
        d.Name = &PINNAME_VIDEO_CAPTURE;
        // Flags are taken from the model table itself; the block's PinFlags piece holds a copy of
        // the same record.
        pin->Flags = table.PinFlags->PinFlags;
        // One capture pin instance may exist, and one must exist.
        pin->InstancesPossible = 1;
        pin->InstancesNecessary = 1;
        pin->AllocatorFraming = framing;
        pin->IntersectHandler = ctx.Routines->CapturePinIntersect;

        categories[0] = KSCATEGORY_VIDEO;
        categories[1] = KSCATEGORY_CAPTURE;

        filter->Dispatch = ctx.Routines->FilterDispatch;
        // The automation table built by buildPropertySets, which buildPieces runs earlier.
        filter->AutomationTable = b.AutomationTable;
        filter->Version = KSFILTER_DESCRIPTOR_VERSION;
        filter->Flags = 0;
        filter->ReferenceGuid = &KSNAME_Filter;
        filter->PinDescriptorsCount = 1;
        filter->PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
        filter->PinDescriptors = pin;
        filter->CategoriesCount = 2;
        filter->Categories = categories;
        filter->NodeDescriptorsCount = 0;
        filter->NodeDescriptorSize = NodeDescriptorSize;
        filter->NodeDescriptors = nullptr;
        filter->ConnectionsCount = 0;
        filter->Connections = nullptr;
        filter->ComponentId = nullptr;

        b.AllocatorFraming = framing;
        b.PinDescriptor = pin;
        b.Categories = categories;
        b.FilterDescriptor = filter;
    }
    return w.size();
}

// --- device scripts ----------------------------------------------------------

SIZE_T buildDeviceScripts(BuildContext& ctx, PUCHAR out, const DeviceScriptList& list) {
    PieceWriter w(out);
    DeviceScriptTable* header = w.take<DeviceScriptTable>();
    // The header is null in the size pass. The loop still runs there so each script's words are
    // counted.
    if (header) header->Count = list.Count;
    // At most DeviceScriptCount scripts are copied, the size of the table's Scripts array.
    for (ULONG i = 0; i < list.Count && i < DeviceScriptCount; ++i) {
        const ULONG* copy = copyScript(w, list.Scripts[i].Words, list.Scripts[i].WordCount);
        if (header) header->Scripts[i] = {list.Scripts[i].WordCount, copy};
    }
    if (w.writing()) ctx.Block->DeviceScripts = header;
    return w.size();
}

// --- run-time script tables --------------------------------------------------

// The PropertyBlock entries of a value set, where each listed property's
// initial value and mode go; null for VideoControl, which has none.
PropertyEntry* entriesOf(ModelBlock& b, PropertyScriptTable* ModelBlock::*table) {
    // Chooses the PropertyBlock array by comparing member pointers, so only the three value-set
    // tables get initial entries.
    if (table == &ModelBlock::ProcAmpScripts) return b.Properties->ProcAmp;
    if (table == &ModelBlock::CameraControlScripts) return b.Properties->CameraControl;
    if (table == &ModelBlock::ExtCameraControlScripts) return b.Properties->ExtCameraControl;
    return nullptr;
}

const ScriptField& autoModeOf(const PropertyEntryDesc& e) { return e.AutoMode; }
const ScriptField& autoModeOf(const PropertyEntryShort&) {
    static const ScriptField none = {.WordCount = 0, .PlainValue = ScriptFieldUnsupported};
    return none;
}
LONG defaultOf(const PropertyEntryDesc& e) { return e.Default; }
LONG defaultOf(const PropertyEntryShort&) { return 0; }

// For each entry in table order: copy its scripts into the table's tail, fill
// the slot of its id, and set its initial PropertyBlock entry.
template <typename Entry>
SIZE_T buildScriptTable(BuildContext& ctx, PUCHAR out, const ModelList<Entry>& list,
                        ULONG slotCount, PropertyScriptTable* ModelBlock::*field) {
    PieceWriter w(out);
    PropertyScriptTable* table = w.take<PropertyScriptTable>();
    PropertyScriptSlot* slots = w.take<PropertyScriptSlot>(slotCount);
    // Fetched only while writing, since entriesOf reads ctx.Block. It stays null for VideoControl
    // as well.
    PropertyEntry* entries = w.writing() ? entriesOf(*ctx.Block, field) : nullptr;
    if (table) table->Count = slotCount;
    for (ULONG i = 0; i < list.Count; ++i) {
        const Entry& e = list.Items[i];
        // Scripts are copied before the id check below. An entry with an out-of-range id still
        // takes the same bytes in both passes, and its copy just goes unreferenced.
        const ULONG_PTR get = slotField(w, e.Get);
        const ULONG_PTR set = slotField(w, e.Set);
        const ULONG_PTR autoMode = slotField(w, autoModeOf(e));
        const ULONG id = (ULONG)e.PropertyId;
        if (!w.writing() || id >= slotCount) continue;
        if (entries) {
            // Stored as SHORT, so only the low 16 bits of the default survive; 128 stays 128.
            entries[id].Value = (SHORT)defaultOf(e);
            // Any nonzero auto-mode field, including the all-bits plain value, starts the property
            // in automatic mode.
            entries[id].Flags = autoMode != 0 ? PropertyFlagAuto : PropertyFlagManual;
        }
        // Capabilities follow the fields. An auto-mode copy with Set 0 gives 1, and both present
        // give 3. Ids the model omits keep the zero slot from the block's initial clearing.
        slots[id] = {.Get = get,
                     .Set = set,
                     .AutoMode = autoMode,
                     .Capabilities = (autoMode != 0 ? PropertyCapabilityAuto : 0u) |
                                     (set != 0 ? PropertyCapabilityManual : 0u)};
    }
    if (w.writing()) ctx.Block->*field = table;
    return w.size();
}

SIZE_T buildShortScriptTable(BuildContext& ctx, PUCHAR out, const ModelList<PropertyEntryShort>& list,
                             ULONG slotCount, ShortScriptTable* ModelBlock::*field) {
    PieceWriter w(out);
    ShortScriptTable* table = w.take<ShortScriptTable>();
    ShortScriptSlot* slots = w.take<ShortScriptSlot>(slotCount);
    if (table) table->Count = slotCount;
    for (ULONG i = 0; i < list.Count; ++i) {
        const PropertyEntryShort& e = list.Items[i];
        const ULONG_PTR get = slotField(w, e.Get);
        const ULONG_PTR set = slotField(w, e.Set);
        // Ids outside the table are skipped after their scripts were already counted and copied,
        // which keeps both passes the same size.
        if (w.writing() && (ULONG)e.PropertyId < slotCount) slots[e.PropertyId] = {get, set};
    }
    if (w.writing()) ctx.Block->*field = table;
    return w.size();
}

// Runs every piece builder in block order (the sections above follow it);
// in the size pass `base` is null.
SIZE_T buildPieces(BuildContext& ctx, PUCHAR base) {
    const ModelTable& t = *ctx.Table;
    // The first piece starts after the header, rounded to 8, and the PropertyBlock that follows
    // it.
    SIZE_T offset = alignUp(sizeof(ModelBlock)) + sizeof(PropertyBlock);
    // Each builder gets its start address, or null in the size pass. Its returned size moves the
    // offset to the next piece.
    auto piece = [&](auto builder, const auto& list, auto... extra) {
        offset += builder(ctx, base ? base + offset : nullptr, list, extra...);
    };
    // The order matters: property sets read the item lists, the filter descriptors read the data
    // ranges and automation table, and the write pass publishes addresses in exactly this order.
    piece(buildTransport, t);
    piece(buildFrameLayouts, *t.FrameLayouts);
    piece(buildValueSet, *t.VideoProcAmp, procAmpPiece);
    piece(buildValueSet, *t.CameraControl, cameraControlPiece);
    piece(buildVideoControlItems, t);
    piece(buildValueSet, *t.ExtCameraControl, extCameraControlPiece);
    piece(buildIOItems, t);
    piece(buildPropertySets, t);
    piece(buildDataRanges, *t.Formats);
    piece(buildFilterDescriptors, t);
    piece(buildDeviceScripts, *t.DeviceScripts);
    // Script tables fill initial PropertyBlock entries through block->Properties. That pointer is
    // set before the write pass begins.
    piece(buildScriptTable<PropertyEntryDesc>, *t.VideoProcAmp, ProcAmpSlotCount,
          &ModelBlock::ProcAmpScripts);
    piece(buildScriptTable<PropertyEntryDesc>, *t.CameraControl, CameraControlSlotCount,
          &ModelBlock::CameraControlScripts);
    piece(buildScriptTable<PropertyEntryShort>, *t.VideoControl, VideoControlSlotCount,
          &ModelBlock::VideoControlScripts);
    piece(buildScriptTable<PropertyEntryDesc>, *t.ExtCameraControl, ExtCameraControlSlotCount,
          &ModelBlock::ExtCameraControlScripts);
    piece(buildShortScriptTable, *t.ExtCameraIO, ExtCameraIOSlotCount,
          &ModelBlock::ExtCameraIOScripts);
    piece(buildShortScriptTable, *t.ExtPhisicalIO, ExtPhisicalIOSlotCount,
          &ModelBlock::ExtPhisicalIOScripts);
    // In the size pass this total is the block size. In the write pass it must equal that size.
    return offset;
}

}  // namespace

SIZE_T modelBlockSize(const ModelTable& table) {
    // Block and routines are null, which tells each builder through its writer to compute sizes
    // only.
    BuildContext ctx{&table, nullptr, nullptr};
    return buildPieces(ctx, nullptr);
}

ModelBlock* buildModelDescriptors(ULONG modelCode, const FilterRoutines& Routines) {
    const ModelTable* table = findModelTable(modelCode);
    if (!table) return nullptr;

    const SIZE_T size = modelBlockSize(*table);
    auto* base = (PUCHAR)ExAllocatePoolWithTag(NonPagedPool, size, ModelBlockTag);
    if (!base) return nullptr;
    // Zeroing is needed because unlisted ids rely on zero slots, meaning not supported, and on
    // zero PropertyBlock entries. Builders never write those.
    RtlZeroMemory(base, size);

    auto* block = reinterpret_cast<ModelBlock*>(base);
    // Set before the write pass, since buildScriptTable writes each value property's initial value
    // and mode through it.
    block->Properties = reinterpret_cast<PropertyBlock*>(base + alignUp(sizeof(ModelBlock)));
    BuildContext ctx{table, block, &Routines};
    // A mismatch means the two passes took different paths, so the block is freed rather than
    // returned.
    if (buildPieces(ctx, base) != size) {  // the two passes disagree: never hand out a short block
        ExFreePoolWithTag(base, ModelBlockTag);
        return nullptr;
    }
    return block;
}
