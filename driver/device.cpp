// Driver entry, device dispatch and device start.
//
// Everything a device owns (its context, the USB device object, the script
// context, the bootstrap copy and the model block) hangs in the KS device's
// object bag and goes with the device; Stop frees nothing itself.
#include "device.h"

#include <platform/usb.h>

#include "device_scripts.h"
#include "model_block.h"
#include "script_interpreter.h"
#include "usb_camera_device.h"

namespace {

UNICODE_STRING RegistryPathCopy;  // kept for the driver's life; nothing reads it

// Zeroing the string after freeing means a second call finds a null Buffer and frees nothing.
void freeRegistryPathCopy() {
    if (RegistryPathCopy.Buffer) ExFreePoolWithTag(RegistryPathCopy.Buffer, TagRegistryPath);
    RegistryPathCopy = {};
}

VOID driverUnload(PDRIVER_OBJECT DriverObject) {
    UNREFERENCED_PARAMETER(DriverObject);
    freeRegistryPathCopy();
}

// Forwards a finished frame to the pin that holds the claim; with no claimant the frame is
// dropped. Both sink routines return TRUE in every case.
BOOLEAN deviceFrameDone(PVOID Sink, ULONG ByteCount) {
    auto* context = static_cast<CameraDeviceContext*>(Sink);
    FrameSink* pin = context->ClaimedPin;
    if (pin) pin->Operations->FrameDone(pin, ByteCount);
    return TRUE;
}

BOOLEAN deviceFrameFailed(PVOID Sink, NTSTATUS Status) {
    auto* context = static_cast<CameraDeviceContext*>(Sink);
    FrameSink* pin = context->ClaimedPin;
    if (pin) pin->Operations->FrameFailed(pin, Status);
    return TRUE;
}

// deviceFrameDone and deviceFrameFailed cast their Sink argument to the CameraDeviceContext, whose
// Operations ksDeviceAdd points here.
const FrameSinkOperations DeviceFrameSinkOperations = {
    .FrameDone = deviceFrameDone,
    .FrameFailed = deviceFrameFailed,
};

// Free routine for the context's bag entry, also called directly when bagging fails. Operations is
// cleared before the memory goes back to the pool.
void freeDeviceContext(PVOID Item) {
    auto* context = static_cast<CameraDeviceContext*>(Item);
    context->Operations = nullptr;
    ExFreePoolWithTag(context, TagDriverObject);
}

void freeUsbDevice(PVOID Item) {
    auto* device = static_cast<UsbCameraDevice*>(Item);
    device->Operations->destroyDevice(device, 1);
}

// Returns non-paged, zeroed memory, or null when the pool has none. Callers rely on every field
// starting at zero.
PVOID allocateZeroed(SIZE_T Size, ULONG Tag) {
    PVOID p = ExAllocatePoolWithTag(NonPagedPool, Size, Tag);
    if (p) RtlZeroMemory(p, Size);
    return p;
}

// The two bootstrap scripts in one block: two pointers, then script A's
// words, then script B's.
struct BootstrapCopy {
    const ULONG* Identify;
    const ULONG* Check;
};

// One allocation holds both scripts behind the header. With 3 identify words and 5 check words,
// size is sizeof(BootstrapCopy) + 32; Identify points at the first word after the header and Check
// at the fourth.
BootstrapCopy* copyBootstrapScripts() {
    const ULONG a = BootstrapIdentifyScript.WordCount, b = BootstrapCheckScript.WordCount;
    const SIZE_T size = sizeof(BootstrapCopy) + (SIZE_T)(a + b) * sizeof(ULONG);
    auto* copy = (BootstrapCopy*)ExAllocatePoolWithTag(NonPagedPool, size, TagBootstrapScripts);
    if (!copy) return nullptr;
    auto* words = reinterpret_cast<ULONG*>(copy + 1);
    RtlCopyMemory(words, BootstrapIdentifyScript.Words, a * sizeof(ULONG));
    RtlCopyMemory(words + a, BootstrapCheckScript.Words, b * sizeof(ULONG));
    copy->Identify = words;
    copy->Check = words + a;
    return copy;
}

}  // namespace

// --- Device context --------------------------------------------------------------

UsbCameraDevice* claimDevice(CameraDeviceContext* Context, FrameSink* Pin) {
    // Only the caller that moves the flag from 0 to 1 gets the device. A second claimant gets null
    // while the first holds it, and the pin is recorded only after the flag is won.
    if (InterlockedCompareExchange(&Context->ClaimFlag, 1, 0) != 0) return nullptr;
    Context->ClaimedPin = Pin;
    return Context->UsbDevice;
}

VOID releaseDevice(CameraDeviceContext* Context) {
    // The pin is cleared before the flag drops, so this release never overwrites a new claimant's
    // pin.
    Context->ClaimedPin = nullptr;
    InterlockedExchange(&Context->ClaimFlag, 0);
}

CameraDeviceContext* deviceContextOfFilter(PKSFILTER Filter) {
    // A null filter, or a filter with no device, gives null.
    PKSDEVICE device = Filter ? KsFilterGetDevice(Filter) : nullptr;
    return device ? static_cast<CameraDeviceContext*>(device->Context) : nullptr;
}

// --- Driver entry -------------------------------------------------------------------

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
    // The copy's declared maximum covers its terminator even when the
    // caller's buffer had no room for one.
    USHORT bufferBytes = RegistryPath->MaximumLength;
    // With Length 20 and MaximumLength 20, the buffer grows to 22 bytes, and zeroing it leaves the
    // last two bytes as the terminator.
    if (bufferBytes < RegistryPath->Length + sizeof(WCHAR))
        bufferBytes = (USHORT)(RegistryPath->Length + sizeof(WCHAR));
    auto* buffer = (PWSTR)ExAllocatePoolWithTag(PagedPool, bufferBytes, TagRegistryPath);
    if (!buffer) return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(buffer, bufferBytes);
    RtlCopyMemory(buffer, RegistryPath->Buffer, RegistryPath->Length);
    RegistryPathCopy.Length = RegistryPath->Length;
    // The copy records Length plus one character as its maximum, even when the buffer is larger.
    RegistryPathCopy.MaximumLength = (USHORT)(RegistryPath->Length + sizeof(WCHAR));
    RegistryPathCopy.Buffer = buffer;

    const NTSTATUS status = KsInitializeDriver(DriverObject, RegistryPath, &DeviceDescriptor);
    if (!NT_SUCCESS(status)) {
        freeRegistryPathCopy();  // the module is unloaded without DriverUnload
        return status;
    }
    // The unload routine is set only once KS has accepted the descriptor.
    DriverObject->DriverUnload = driverUnload;
    return status;
}

// --- Device dispatch ----------------------------------------------------------------

NTSTATUS ksDeviceAdd(PKSDEVICE Device) {
    // The context is zeroed, so the claim flag starts at 0 and UsbDevice, Scripts,
    // BootstrapScripts and Model start null until ksDeviceStart sets them.
    auto* context = (CameraDeviceContext*)allocateZeroed(sizeof(CameraDeviceContext), TagDriverObject);
    if (!context) return STATUS_INSUFFICIENT_RESOURCES;
    context->Operations = &DeviceFrameSinkOperations;
    context->KsDevice = Device;
    const NTSTATUS status = KsAddItemToObjectBag(Device->Bag, context, freeDeviceContext);
    if (!NT_SUCCESS(status)) {
        freeDeviceContext(context);
        return status;
    }
    // Device->Context is set only after the bag owns the context, so it never points at memory
    // freed on the failure path above.
    Device->Context = context;
    return STATUS_SUCCESS;
}

// Each object goes into the device's bag as soon as it is built, so a later failure just returns
// its status and the bag frees what was made. A device that is already started returns success
// without doing anything.
NTSTATUS ksDeviceStart(PKSDEVICE Device, PIRP Irp, PCM_RESOURCE_LIST TranslatedResources,
                       PCM_RESOURCE_LIST UntranslatedResources) {
    UNREFERENCED_PARAMETER(UntranslatedResources);
    if (Device->Started) return STATUS_SUCCESS;
    auto* context = static_cast<CameraDeviceContext*>(Device->Context);
    if (!context) return STATUS_INSUFFICIENT_RESOURCES;

    // 2. The USB device object and the script context.
    auto* usb = (UsbCameraDevice*)allocateZeroed(sizeof(UsbCameraDevice), TagDriverObject);
    auto* scripts = (ScriptContext*)allocateZeroed(sizeof(ScriptContext), TagDriverObject);
    // If either allocation fails, both are freed before returning.
    if (!usb || !scripts) {
        if (usb) ExFreePoolWithTag(usb, TagDriverObject);
        if (scripts) ExFreePoolWithTag(scripts, TagDriverObject);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    context->UsbDevice = usb;
    context->Scripts = scripts;

    // 3. Initialise it and hand it to the bag.
    usb->Operations = &UsbCameraDeviceOperationTable;
    NTSTATUS status = usb->Operations->initialize(usb, Device, scripts, context);
    if (NT_SUCCESS(status)) {
        status = KsAddItemToObjectBag(Device->Bag, usb, freeUsbDevice);
        // When bagging fails, the device is destroyed here, and the status check below frees the
        // script context.
        if (!NT_SUCCESS(status)) usb->Operations->destroyDevice(usb, 1);
    }
    if (!NT_SUCCESS(status)) {
        context->UsbDevice = nullptr;
        context->Scripts = nullptr;
        ExFreePoolWithTag(scripts, TagDriverObject);
        return status;
    }

    // 4. Bind the script context to it.
    status = bindScriptContext(scripts, usb);
    // Bagged with no free routine, the script context is freed with ExFreePool when the bag goes.
    if (NT_SUCCESS(status)) status = KsAddItemToObjectBag(Device->Bag, scripts, nullptr);
    if (!NT_SUCCESS(status)) {
        context->Scripts = nullptr;
        ExFreePoolWithTag(scripts, TagDriverObject);
        return status;
    }

    // 5. Descriptors and configuration.
    status = usb->Operations->configure(usb, Irp, TranslatedResources);
    // A configure failure returns at once; the USB device and the script context are already in
    // the bag.
    if (!NT_SUCCESS(status)) return status;

    // 6. The bootstrap scripts run from a private copy.
    BootstrapCopy* bootstrap = copyBootstrapScripts();
    if (!bootstrap) return STATUS_INSUFFICIENT_RESOURCES;
    status = KsAddItemToObjectBag(Device->Bag, bootstrap, nullptr);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(bootstrap, TagBootstrapScripts);
        return status;
    }
    context->BootstrapScripts = bootstrap;

    // 7, 8. Identify the model and check the revision.
    const ULONG product = usb->Operations->productId(usb);
    const ULONG revision = usb->Operations->deviceRevision(usb);
    resetScriptStack(scripts);
    // The product goes in the high 16 bits and the revision in the low bits: product 0x1234 with
    // revision 0x0100 is pushed as 0x12340100.
    pushScriptArgument(scripts, (LONG)(product << 16 | revision));
    status = runDeviceScript(scripts, bootstrap->Identify, BootstrapIdentifyScript.WordCount);
    if (!NT_SUCCESS(status)) return status;
    // The identify script's result is the model code; only its upper 16 bits go on to the check
    // script.
    const ULONG modelCode = (ULONG)popScriptResult(scripts);

    resetScriptStack(scripts);
    pushScriptArgument(scripts, (LONG)(modelCode >> 16));
    pushScriptArgument(scripts, (LONG)revision);
    status = runDeviceScript(scripts, bootstrap->Check, BootstrapCheckScript.WordCount);
    // Only the check script's status counts; nothing is popped after it runs.
    if (!NT_SUCCESS(status)) return status;

    // 9, 10. The model's block and its device record.
    ModelBlock* block = buildModelDescriptors(modelCode);
    if (!block) return STATUS_INSUFFICIENT_RESOURCES;
    // The device's IDs, model code and serial number are stored in the block beside the
    // descriptors built for it.
    block->VendorId = usb->Operations->vendorId(usb);
    block->ProductId = product;
    block->Revision = revision;
    block->ModelCode = modelCode;
    usb->Operations->serialNumber(usb, block->SerialNumber);

    // 12 before 11: the block goes to the bag first, so that the factory never
    // outlives the descriptors it was made from, whatever fails next.
    status = KsAddItemToObjectBag(Device->Bag, block, nullptr);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(block, ModelBlockTag);
        return status;
    }
    context->Model = block;

    // 11. The filter factory, under the device mutex.
    KsAcquireDevice(Device);
    // The factory takes the model's own filter descriptor. With KSCREATE_ITEM_FREEONSTOP, its
    // create item is removed when the device stops, and the device descriptor lists no filters of
    // its own.
    status = KsCreateFilterFactory(Device->FunctionalDeviceObject, block->FilterDescriptor, nullptr,
                                   nullptr, KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, nullptr);
    KsReleaseDevice(Device);
    if (!NT_SUCCESS(status)) return status;

    // 13. The model's scripts and transport flags go to the USB device.
    const ULONG transportFlags = block->Transport->Flags;
    status = usb->Operations->attachModel(usb, block->DeviceScripts->Scripts, block->ProcAmpScripts,
                                          block->CameraControlScripts, block->VideoControlScripts,
                                          block->ExtCameraControlScripts, (UCHAR)(transportFlags & 1),
                                          (UCHAR)((transportFlags >> 1) & 1));
    if (!NT_SUCCESS(status)) return status;

    // 14. Reset, then initialise the sensor.
    const DeviceScript* device = block->DeviceScripts->Scripts;
    resetScriptStack(scripts);
    // The reset script runs before sensor initialisation, each from an emptied stack. The sensor
    // script's status is Start's result.
    status = runDeviceScript(scripts, &device[ResetScriptSlot]);
    if (!NT_SUCCESS(status)) return status;
    resetScriptStack(scripts);
    return runDeviceScript(scripts, &device[SensorInitScriptSlot]);
}

NTSTATUS ksDevicePostStart(PKSDEVICE Device) {
    UNREFERENCED_PARAMETER(Device);
    return STATUS_SUCCESS;
}

VOID ksDeviceStop(PKSDEVICE Device, PIRP Irp) {
    UNREFERENCED_PARAMETER(Device);
    UNREFERENCED_PARAMETER(Irp);
}

// Only Add, Start, PostStart and Stop have routines; the null entries leave those requests to KS's
// own handling.
const KSDEVICE_DISPATCH DeviceDispatch = {
    .Add = ksDeviceAdd,
    .Start = ksDeviceStart,
    .PostStart = ksDevicePostStart,
    .QueryStop = nullptr,
    .CancelStop = nullptr,
    .Stop = ksDeviceStop,
    .QueryRemove = nullptr,
    .CancelRemove = nullptr,
    .Remove = nullptr,
    .QueryCapabilities = nullptr,
    .SurpriseRemoval = nullptr,
    .QueryPower = nullptr,
    .SetPower = nullptr,
    .QueryInterface = nullptr,
};

// No filter descriptors are listed here: filters come from the factory that ksDeviceStart makes
// for the identified model.
const KSDEVICE_DESCRIPTOR DeviceDescriptor = {
    .Dispatch = &DeviceDispatch,
    .FilterDescriptorsCount = 0,
    .FilterDescriptors = nullptr,
    .Version = KSDEVICE_DESCRIPTOR_VERSION,
    .Flags = 0,
};
