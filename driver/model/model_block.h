// The ModelBlock: one non-paged pool block per device, built at device start
// from the model's table, holding the device record, the PropertyBlock, every
// Kernel Streaming descriptor of the filter and run-time copies of the scripts.
// Nothing in it is reallocated; after the build only the PropertyBlock and the
// user registers change.
#pragma once

#include <ntddk.h>
#include <windef.h>

#include "ddk_gaps.h"

#include <unknown.h>
#include <ks.h>
#include <ksmedia.h>

#include "model/frame_layout.h"
#include "model/model_table.h"
#include "pool_tag.h"
#include "properties/property_block.h"

// Pool tag of the block: the four characters blank, "L", "C", "I".
constexpr ULONG ModelBlockTag = PoolTag(" LCI");

constexpr ULONG FrameHeaderBytes = 512;  // room for the PropertyBlock in each frame

struct FrameLayoutList {
    ULONG Count;
    FrameLayout* Layouts;
};

// The rate list kept beside each data range for the frame-rate query.
struct FormatRateList {
    ULONG Count;
    ULONG Rates[MaxFormatRates];  // 1/100 frames per second, offered order
};
static_assert(sizeof(FormatRateList) == 68);

struct DataRangeList {
    ULONG Count;
    PKSDATARANGE* Ranges;         // Count + 1 entries, the last one null
    FormatRateList** RateLists;   // Count + 1 entries, the last one null
};

struct PropertyItemList {
    ULONG Count;
    KSPROPERTY_ITEM* Items;
};

// Answer to basic-support and default-value requests of one value property:
// a stepped range and a default.
struct PropertyValueDescription {
    KSPROPERTY_VALUES Values;
    KSPROPERTY_MEMBERSLIST Lists[2];
    KSPROPERTY_STEPPING_LONG Range;
    LONG Default;
};

// Script fields of a run-time slot hold the address of the script's copy in
// the block, or a plain value: 0 = not supported, -1 = supported without a
// script. Either plain value means there is nothing to run.
constexpr ULONG_PTR ScriptSlotNone = 0;
constexpr ULONG_PTR ScriptSlotNoScript = ~(ULONG_PTR)0;

inline const ULONG* slotScript(ULONG_PTR field) {
    return (field == ScriptSlotNone || field == ScriptSlotNoScript) ? nullptr
                                                                    : (const ULONG*)field;
}

// Capabilities of a slot: 1 = automatic mode possible, 2 = manual set possible.
constexpr ULONG PropertyCapabilityAuto = 1;
constexpr ULONG PropertyCapabilityManual = 2;

struct PropertyScriptSlot {
    ULONG_PTR Get;
    ULONG_PTR Set;
    ULONG_PTR AutoMode;
    ULONG Capabilities;
};

// {count, then one slot per property id}; ids the model does not list stay zero.
struct alignas(8) PropertyScriptTable {
    ULONG Count;
    PropertyScriptSlot* slots() { return reinterpret_cast<PropertyScriptSlot*>(this + 1); }
    const PropertyScriptSlot* slots() const {
        return reinterpret_cast<const PropertyScriptSlot*>(this + 1);
    }
    // The slot of a property id, or null past the table.
    const PropertyScriptSlot* slot(ULONG id) const { return id < Count ? &slots()[id] : nullptr; }
};

// The two-field form kept for the two I/O sets. (VideoControl keeps the full
// slot form, with no automatic mode, since the USB device holds its table
// beside the three value sets'.)
struct ShortScriptSlot {
    ULONG_PTR Get;
    ULONG_PTR Set;
};

struct alignas(8) ShortScriptTable {
    ULONG Count;
    ShortScriptSlot* slots() { return reinterpret_cast<ShortScriptSlot*>(this + 1); }
};

// Slot counts of the run-time tables, by property id.
constexpr ULONG ProcAmpSlotCount = ProcAmpPropertyCount;                    // ids 0-13
constexpr ULONG CameraControlSlotCount = CameraControlPropertyCount;        // ids 0-19
constexpr ULONG ExtCameraControlSlotCount = ExtCameraControlPropertyCount;  // ids 0-4
constexpr ULONG VideoControlSlotCount = 4;             // ids 0-3
constexpr ULONG ExtCameraIOSlotCount = 3;
constexpr ULONG ExtPhisicalIOSlotCount = 4;

// The model's eight device scripts, copied into the block: {count, then one
// {word count, words} pair per script pointing at the copy}.
struct DeviceScriptTable {
    ULONG Count;  // DeviceScriptCount
    DeviceScript Scripts[DeviceScriptCount];
};

constexpr ULONG ModelPropertySetCount = 8;

// Header of the block: the device record, then the pieces that follow it.
struct ModelBlock {
    ULONG VendorId;
    ULONG ProductId;
    ULONG Revision;
    ULONG ModelCode;
    WCHAR SerialNumber[16];
    ULONG UserRegisters[UserRegisterCount];

    ModelTransportRecord* Transport;
    ModelPinFlags* PinFlags;
    FrameLayoutList* FrameLayouts;
    PropertyValueDescription* ProcAmpValues;
    PropertyItemList* ProcAmpItems;
    PropertyValueDescription* CameraControlValues;
    PropertyItemList* CameraControlItems;
    PropertyItemList* VideoControlItems;
    PropertyValueDescription* ExtCameraControlValues;
    PropertyItemList* ExtCameraControlItems;
    PropertyItemList* ExtCameraIOItems;
    PropertyItemList* ExtPhisicalIOItems;
    KSPROPERTY_SET* PropertySets;  // ModelPropertySetCount sets
    KSAUTOMATION_TABLE* AutomationTable;
    DataRangeList* DataRanges;
    KSALLOCATOR_FRAMING_EX* AllocatorFraming;
    KSPIN_DESCRIPTOR_EX* PinDescriptor;
    GUID* Categories;  // two
    KSFILTER_DESCRIPTOR* FilterDescriptor;
    DeviceScriptTable* DeviceScripts;
    PropertyScriptTable* ProcAmpScripts;
    PropertyScriptTable* CameraControlScripts;
    PropertyScriptTable* VideoControlScripts;
    PropertyScriptTable* ExtCameraControlScripts;
    ShortScriptTable* ExtCameraIOScripts;
    ShortScriptTable* ExtPhisicalIOScripts;

    PropertyBlock* Properties;  // the 512 bytes right after this header
};

// What the built descriptors route to, handed in by the Kernel Streaming
// level so that the model names none of it: the filter's and the capture
// pin's dispatch, the pin's intersect handler, the handlers of the property
// sets whose items the model builds, and the item arrays of the two sets that
// are the same in every model.
struct FilterRoutines {
    const KSFILTER_DISPATCH* FilterDispatch;
    const KSPIN_DISPATCH* CapturePinDispatch;
    PFNKSINTERSECTHANDLEREX CapturePinIntersect;
    PFNKSHANDLER VideoProcAmpGet;
    PFNKSHANDLER VideoProcAmpSet;
    PFNKSHANDLER CameraControlGet;
    PFNKSHANDLER CameraControlSet;
    PFNKSHANDLER VideoControlGet;
    PFNKSHANDLER VideoControlSet;  // MODE only
    PFNKSHANDLER ExtCameraControlGet;
    PFNKSHANDLER ExtCameraControlSet;
    PFNKSHANDLER ExtCameraIO;      // refuses get and set alike
    PFNKSHANDLER ExtPhisicalIO;    // the same
    const KSPROPERTY_ITEM* CameraInfoItems;
    ULONG CameraInfoItemCount;
    const KSPROPERTY_ITEM* FacadeItems;
    ULONG FacadeItemCount;
};

// Builds the block of a model code (its table is chosen with the low four bits
// cleared), its descriptors routed to Routines. Returns null when the code
// has no table or the pool is exhausted; the caller owns the block (pool
// free). Runs at passive level.
ModelBlock* buildModelDescriptors(ULONG modelCode, const FilterRoutines& Routines);

// Size the block of a table would take; what the size pass computes.
SIZE_T modelBlockSize(const ModelTable& table);
