// The value property sets: VideoProcAmp, CameraControl and the camera-control
// extension set. Each property's current value and mode live in the
// PropertyBlock; a set runs the property's automatic-mode script when the mode
// changes and its set script on manual values, a get in automatic mode asks
// the camera through the get script.
//
// The three sets differ in two rules only (see ValueSet): whether the mode a
// request asks for is cut down to the property's capabilities, and whether a
// manual value equal to the stored one is sent to the camera again.
//
// Scripts run on the device's one ScriptContext. Every handler holds the
// context's run lock from the moment it reads an entry until it has stored
// the result, so the entry, the camera and the data stack never see two
// requests (or a request and the transport) interleaved.
#include "properties/camera_properties.h"

#include "properties/property_handlers.h"
#include "properties/property_requests.h"
#include "scripts/runner.h"

namespace {

// How one value set is served.
struct ValueSet {
    const GUID* Set;
    PropertyScriptTable* ModelBlock::*Scripts;  // the run-time slots, by property id
    const ModelList<PropertyEntryDesc>* ModelTable::*Entries;  // the model's entries
    ULONG BlockOffset;        // first PropertyEntry of the set in the PropertyBlock
    bool ApplyCapabilities;   // the mode asked for is cut to the capabilities
    bool ResendEqualValues;   // a manual value equal to the stored one runs again
};

const ValueSet ProcAmpSet = {
    .Set = &PROPSETID_VIDCAP_VIDEOPROCAMP,
    .Scripts = &ModelBlock::ProcAmpScripts,
    .Entries = &ModelTable::VideoProcAmp,
    .BlockOffset = offsetof(PropertyBlock, ProcAmp),
    .ApplyCapabilities = false,
    .ResendEqualValues = false,
};
const ValueSet CameraControlSet = {
    .Set = &PROPSETID_VIDCAP_CAMERACONTROL,
    .Scripts = &ModelBlock::CameraControlScripts,
    .Entries = &ModelTable::CameraControl,
    .BlockOffset = offsetof(PropertyBlock, CameraControl),
    .ApplyCapabilities = true,
    .ResendEqualValues = false,
};
const ValueSet ExtCameraControlSet = {
    .Set = &PROPSETID_ExtCameraControl,
    .Scripts = &ModelBlock::ExtCameraControlScripts,
    .Entries = &ModelTable::ExtCameraControl,
    .BlockOffset = offsetof(PropertyBlock, ExtCameraControl),
    .ApplyCapabilities = true,
    .ResendEqualValues = true,
};

// Each slot count equals its set's entry count in the block, so a valid slot
// always has an entry.
static_assert(ProcAmpSlotCount == ProcAmpPropertyCount);
static_assert(CameraControlSlotCount == CameraControlPropertyCount);
static_assert(ExtCameraControlSlotCount == ExtCameraControlPropertyCount);

PropertyEntry& entryOf(const ValueSet& set, const PropertyTarget& target, ULONG id) {
    auto* first = reinterpret_cast<PropertyEntry*>(reinterpret_cast<PUCHAR>(target.Model->Properties) +
                                                   set.BlockOffset);
    return first[id];
}

// The script in a slot field, with its word count. The block keeps only the
// address of each copy; the count comes from the model's own entry, so the
// interpreter is bounded by the script's real end. False when the field holds
// no script (0 or -1).
bool slotScriptOf(const ValueSet& set, const PropertyTarget& target, ULONG id,
                  ScriptField PropertyEntryDesc::*field, ULONG_PTR slotValue, DeviceScript* script) {
    const ULONG* words = slotScript(slotValue);
    const ModelTable* table = words ? findModelTable(target.Model->ModelCode) : nullptr;
    if (!table) return false;
    const ModelList<PropertyEntryDesc>& entries = *(table->*set.Entries);
    for (ULONG i = 0; i < entries.Count; ++i) {
        const PropertyEntryDesc& entry = entries.Items[i];
        if ((ULONG)entry.PropertyId != id) continue;
        const ScriptField& source = entry.*field;
        if (source.WordCount <= 0) return false;
        *script = {(ULONG)source.WordCount, words};
        return true;
    }
    return false;
}

// Runs a slot's script, if it has one, with at most one argument and at most
// one result. The caller holds the run lock; the status is not reported (a
// script that fails inside a handler does not fail the request). Returns
// whether a script ran.
bool runSlotScript(const ValueSet& set, const PropertyTarget& target, ULONG id,
                   ScriptField PropertyEntryDesc::*field, ULONG_PTR slotValue, const LONG* argument,
                   LONG* result) {
    DeviceScript script;
    if (!slotScriptOf(set, target, id, field, slotValue, &script)) return false;
    (void)runDeviceScriptLocked(target.Scripts, &script, argument, argument ? 1 : 0, result);  // see above
    return true;
}

// The common start of get and set: the target, the data buffer's size and
// the property's slot.
NTSTATUS openValueRequest(const ValueSet& set, PIRP Irp, PKSIDENTIFIER Request,
                          PropertyTarget* target, const PropertyScriptSlot** slot) {
    NTSTATUS status = findPropertyTarget(Irp, Request, *set.Set, target);
    if (!NT_SUCCESS(status)) return status;
    if (propertyDataLength(Irp) < sizeof(KSPROPERTY_VIDEOPROCAMP_S)) return STATUS_BUFFER_TOO_SMALL;
    // The class driver routes only the ids the model lists; an id past the
    // table would index outside the block.
    *slot = (target->Model->*set.Scripts)->slot(Request->Id);
    return *slot ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS getValueProperty(const ValueSet& set, PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    PropertyTarget target;
    const PropertyScriptSlot* slot = nullptr;
    const NTSTATUS status = openValueRequest(set, Irp, Request, &target, &slot);
    if (!NT_SUCCESS(status)) return status;

    const ULONG id = Request->Id;
    PropertyEntry& entry = entryOf(set, target, id);
    auto* reply = static_cast<PKSPROPERTY_VIDEOPROCAMP_S>(Data);
    ScriptContextLock lock(target.Scripts);
    if (readPropertyFlags(entry) & PropertyFlagAuto) {
        // The camera decides the value while in automatic mode: ask it. What
        // the run leaves on top is stored even when the run failed.
        LONG reading = 0;
        if (runSlotScript(set, target, id, &PropertyEntryDesc::Get, slot->Get, nullptr, &reading))
            writePropertyValue(entry, (SHORT)reading);
    }
    reply->Value = readPropertyValue(entry);
    reply->Flags = readPropertyFlags(entry);
    reply->Capabilities = slot->Capabilities;
    Irp->IoStatus.Information = sizeof(KSPROPERTY_VIDEOPROCAMP_S);
    return STATUS_SUCCESS;
}

NTSTATUS setValueProperty(const ValueSet& set, PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    PropertyTarget target;
    const PropertyScriptSlot* slot = nullptr;
    const NTSTATUS status = openValueRequest(set, Irp, Request, &target, &slot);
    if (!NT_SUCCESS(status)) return status;

    auto* request = static_cast<PKSPROPERTY_VIDEOPROCAMP_S>(Data);
    ULONG flags = request->Flags & (PropertyFlagAuto | PropertyFlagManual);
    if (flags == (PropertyFlagAuto | PropertyFlagManual)) return STATUS_INVALID_PARAMETER;
    if (flags == 0) {
        // No mode given means manual; the caller sees the mode it got.
        flags = PropertyFlagManual;
        request->Flags = PropertyFlagManual;
    }
    if (set.ApplyCapabilities) {
        flags &= slot->Capabilities;
        if (flags == 0) return STATUS_INVALID_PARAMETER;
    }
    const LONG value = request->Value;

    const ULONG id = Request->Id;
    PropertyEntry& entry = entryOf(set, target, id);
    ScriptContextLock lock(target.Scripts);
    if (flags != readPropertyFlags(entry)) {
        const LONG automatic = (LONG)(flags & PropertyFlagAuto);
        runSlotScript(set, target, id, &PropertyEntryDesc::AutoMode, slot->AutoMode, &automatic, nullptr);
        writePropertyFlags(entry, (USHORT)flags);
    }
    if ((flags & PropertyFlagManual) &&
        (set.ResendEqualValues || value != (LONG)readPropertyValue(entry))) {
        runSlotScript(set, target, id, &PropertyEntryDesc::Set, slot->Set, &value, nullptr);
        writePropertyValue(entry, (SHORT)value);
    }
    return STATUS_SUCCESS;
}

// The camera I/O and physical I/O sets have items but nothing behind them.
NTSTATUS refuseIoProperty(const GUID& set, PIRP Irp, PKSIDENTIFIER Request) {
    PropertyTarget target;
    const NTSTATUS status = findPropertyTarget(Irp, Request, set, &target);
    return NT_SUCCESS(status) ? STATUS_INVALID_PARAMETER : status;
}

}  // namespace

NTSTATUS findPropertyTarget(PIRP Irp, PKSIDENTIFIER Request, const GUID& Set, PropertyTarget* Target) {
    if (!IsEqualGUID(Request->Set, Set)) return STATUS_NOT_IMPLEMENTED;
    PKSFILTER filter = KsGetFilterFromIrp(Irp);
    if (!filter) return STATUS_INVALID_PARAMETER;
    CameraDeviceContext* device = deviceContextOfFilter(filter);
    // A filter exists only once its device has started, so these are always
    // there; a request that finds them missing is refused all the same.
    if (!device || !device->Model || !device->Scripts) return STATUS_INVALID_PARAMETER;
    *Target = {.Device = device, .Model = device->Model, .Scripts = device->Scripts};
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI videoProcAmpGetHandler(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    return getValueProperty(ProcAmpSet, Irp, Request, Data);
}
NTSTATUS NTAPI videoProcAmpSetHandler(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    return setValueProperty(ProcAmpSet, Irp, Request, Data);
}
NTSTATUS NTAPI cameraControlGetHandler(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    return getValueProperty(CameraControlSet, Irp, Request, Data);
}
NTSTATUS NTAPI cameraControlSetHandler(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    return setValueProperty(CameraControlSet, Irp, Request, Data);
}
NTSTATUS NTAPI extCameraControlGetHandler(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    return getValueProperty(ExtCameraControlSet, Irp, Request, Data);
}
NTSTATUS NTAPI extCameraControlSetHandler(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    return setValueProperty(ExtCameraControlSet, Irp, Request, Data);
}

NTSTATUS NTAPI extCameraIOHandler(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    UNREFERENCED_PARAMETER(Data);
    return refuseIoProperty(PROPSETID_ExtCameraIO, Irp, Request);
}
NTSTATUS NTAPI extPhisicalIOHandler(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    UNREFERENCED_PARAMETER(Data);
    return refuseIoProperty(PROPSETID_ExtPhisicalIO, Irp, Request);
}
