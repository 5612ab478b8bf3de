// Driver entry, device dispatch and device start.
//
// Everything a device owns (its context, the USB device object, the script
// context, the bootstrap copy and the model block) hangs in the KS device's
// object bag and goes with the device; Stop frees nothing itself.
#include "ks/device.h"

#include <ntddk.h>
#include <usbdi.h>
// <usbdlib.h> declares C routines without a C++ guard.
extern "C" {
#include <usbdlib.h>
}

#include "ks/filter.h"
#include "model/model_block.h"
#include "scripts/device_scripts.h"
#include "scripts/interpreter.h"
#include "usb/operation_table.h"

namespace {

UNICODE_STRING RegistryPathCopy;  // kept for the driver's life; nothing reads it

void freeRegistryPathCopy() {
    if (RegistryPathCopy.Buffer) ExFreePoolWithTag(RegistryPathCopy.Buffer, TagRegistryPath);
    RegistryPathCopy = {};
}

VOID NTAPI driverUnload(PDRIVER_OBJECT DriverObject) {
    UNREFERENCED_PARAMETER(DriverObject);
    freeRegistryPathCopy();
}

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

const FrameSinkOperations DeviceFrameSinkOperations = {
    .FrameDone = deviceFrameDone,
    .FrameFailed = deviceFrameFailed,
};

VOID NTAPI freeDeviceContext(PVOID Item) {
    auto* context = static_cast<CameraDeviceContext*>(Item);
    context->Operations = nullptr;
    ExFreePoolWithTag(context, TagDriverObject);
}

VOID NTAPI freeUsbDevice(PVOID Item) {
    auto* device = static_cast<UsbCameraDevice*>(Item);
    device->Operations->destroyDevice(device, 1);
}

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
    if (InterlockedCompareExchange(&Context->ClaimFlag, 1, 0) != 0) return nullptr;
    Context->ClaimedPin = Pin;
    return Context->UsbDevice;
}

VOID releaseDevice(CameraDeviceContext* Context) {
    Context->ClaimedPin = nullptr;
    InterlockedExchange(&Context->ClaimFlag, 0);
}

CameraDeviceContext* deviceContextOfFilter(PKSFILTER Filter) {
    PKSDEVICE device = Filter ? KsFilterGetDevice(Filter) : nullptr;
    return device ? static_cast<CameraDeviceContext*>(device->Context) : nullptr;
}

// --- Driver entry -------------------------------------------------------------------

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
    // The copy's declared maximum covers its terminator even when the
    // caller's buffer had no room for one.
    USHORT bufferBytes = RegistryPath->MaximumLength;
    if (bufferBytes < RegistryPath->Length + sizeof(WCHAR))
        bufferBytes = (USHORT)(RegistryPath->Length + sizeof(WCHAR));
    auto* buffer = (PWSTR)ExAllocatePoolWithTag(PagedPool, bufferBytes, TagRegistryPath);
    if (!buffer) return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(buffer, bufferBytes);
    RtlCopyMemory(buffer, RegistryPath->Buffer, RegistryPath->Length);
    RegistryPathCopy.Length = RegistryPath->Length;
    RegistryPathCopy.MaximumLength = (USHORT)(RegistryPath->Length + sizeof(WCHAR));
    RegistryPathCopy.Buffer = buffer;

    const NTSTATUS status = KsInitializeDriver(DriverObject, RegistryPath, &DeviceDescriptor);
    if (!NT_SUCCESS(status)) {
        freeRegistryPathCopy();  // the module is unloaded without DriverUnload
        return status;
    }
    DriverObject->DriverUnload = driverUnload;
    return status;
}

// --- Device dispatch ----------------------------------------------------------------

NTSTATUS NTAPI ksDeviceAdd(PKSDEVICE Device) {
    auto* context = (CameraDeviceContext*)allocateZeroed(sizeof(CameraDeviceContext), TagDriverObject);
    if (!context) return STATUS_INSUFFICIENT_RESOURCES;
    context->Operations = &DeviceFrameSinkOperations;
    context->KsDevice = Device;
    const NTSTATUS status = KsAddItemToObjectBag(Device->Bag, context, KS_CALLBACK(PFNKSFREE, freeDeviceContext));
    if (!NT_SUCCESS(status)) {
        freeDeviceContext(context);
        return status;
    }
    Device->Context = context;
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI ksDeviceStart(PKSDEVICE Device, PIRP Irp, PCM_RESOURCE_LIST TranslatedResources,
                             PCM_RESOURCE_LIST UntranslatedResources) {
    UNREFERENCED_PARAMETER(UntranslatedResources);
    if (Device->Started) return STATUS_SUCCESS;
    auto* context = static_cast<CameraDeviceContext*>(Device->Context);
    if (!context) return STATUS_INSUFFICIENT_RESOURCES;

    // What the device's bag has not taken yet is ours: the one unwind below
    // frees it whatever step fails. Once bagged, an object stays with the
    // device (Start is not retried on the same objects).
    auto* usb = (UsbCameraDevice*)allocateZeroed(sizeof(UsbCameraDevice), TagDriverObject);
    auto* scripts = (ScriptContext*)allocateZeroed(sizeof(ScriptContext), TagDriverObject);
    BootstrapCopy* bootstrap = nullptr;
    ModelBlock* block = nullptr;
    bool usbBagged = false, scriptsBagged = false, bootstrapBagged = false, blockBagged = false;
    ULONG product = 0, revision = 0, modelCode = 0;
    NTSTATUS status = usb && scripts ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;

    // The USB device object serves the script context's hardware words.
    if (NT_SUCCESS(status)) {
        context->UsbDevice = usb;
        context->Scripts = scripts;
        usb->Operations = &UsbCameraDeviceOperationTable;
        status = usb->Operations->initialize(usb, Device, scripts, context);
    }
    if (NT_SUCCESS(status)) {
        status = KsAddItemToObjectBag(Device->Bag, usb, KS_CALLBACK(PFNKSFREE, freeUsbDevice));
        usbBagged = NT_SUCCESS(status);
    }
    if (NT_SUCCESS(status)) status = bindScriptContext(scripts, usb);
    if (NT_SUCCESS(status)) {
        status = KsAddItemToObjectBag(Device->Bag, scripts, nullptr);
        scriptsBagged = NT_SUCCESS(status);
    }

    // Identification needs the descriptors (product and revision).
    if (NT_SUCCESS(status)) status = usb->Operations->configure(usb, Irp, TranslatedResources);

    // The bootstrap scripts run from a private copy.
    if (NT_SUCCESS(status)) {
        bootstrap = copyBootstrapScripts();
        status = bootstrap ? KsAddItemToObjectBag(Device->Bag, bootstrap, nullptr) : STATUS_INSUFFICIENT_RESOURCES;
        bootstrapBagged = NT_SUCCESS(status);
        if (bootstrapBagged) context->BootstrapScripts = bootstrap;
    }

    // The identification script turns product and revision into the model
    // code; the check script refuses a revision the model does not know.
    if (NT_SUCCESS(status)) {
        product = usb->Operations->productId(usb);
        revision = usb->Operations->deviceRevision(usb);
        resetScriptStack(scripts);
        pushScriptArgument(scripts, (LONG)(product << 16 | revision));
        status = runDeviceScript(scripts, bootstrap->Identify, BootstrapIdentifyScript.WordCount);
    }
    if (NT_SUCCESS(status)) {
        modelCode = (ULONG)popScriptResult(scripts);
        resetScriptStack(scripts);
        pushScriptArgument(scripts, (LONG)(modelCode >> 16));
        pushScriptArgument(scripts, (LONG)revision);
        status = runDeviceScript(scripts, bootstrap->Check, BootstrapCheckScript.WordCount);
    }

    // The model's block, headed by the device record.
    if (NT_SUCCESS(status)) {
        block = buildModelDescriptors(modelCode, CameraFilterRoutines);
        if (!block) status = STATUS_INSUFFICIENT_RESOURCES;
    }
    if (NT_SUCCESS(status)) {
        block->VendorId = usb->Operations->vendorId(usb);
        block->ProductId = product;
        block->Revision = revision;
        block->ModelCode = modelCode;
        (void)usb->Operations->serialNumber(usb, block->SerialNumber);  // always succeeds
        // The block goes to the bag before the factory is made from it, so
        // that the factory never outlives its descriptors, whatever fails next.
        status = KsAddItemToObjectBag(Device->Bag, block, nullptr);
        blockBagged = NT_SUCCESS(status);
        if (blockBagged) context->Model = block;
    }
    if (NT_SUCCESS(status)) {
        KsAcquireDevice(Device);
        status = KsCreateFilterFactory(Device->FunctionalDeviceObject, block->FilterDescriptor, nullptr, nullptr,
                                       KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, nullptr);
        KsReleaseDevice(Device);
    }

    // The USB device runs the model's scripts from here on.
    if (NT_SUCCESS(status)) {
        const ULONG transportFlags = block->Transport->Flags;
        status = usb->Operations->attachModel(usb, block->DeviceScripts->Scripts, block->ProcAmpScripts,
                                              block->CameraControlScripts, block->VideoControlScripts,
                                              block->ExtCameraControlScripts, (UCHAR)(transportFlags & 1),
                                              (UCHAR)((transportFlags >> 1) & 1));
    }

    // Reset the camera, then initialise its sensor.
    if (NT_SUCCESS(status)) {
        resetScriptStack(scripts);
        status = runDeviceScript(scripts, &block->DeviceScripts->Scripts[ResetScriptSlot]);
    }
    if (NT_SUCCESS(status)) {
        resetScriptStack(scripts);
        status = runDeviceScript(scripts, &block->DeviceScripts->Scripts[SensorInitScriptSlot]);
    }

    if (!NT_SUCCESS(status)) {
        if (block && !blockBagged) ExFreePoolWithTag(block, ModelBlockTag);
        if (bootstrap && !bootstrapBagged) ExFreePoolWithTag(bootstrap, TagBootstrapScripts);
        if (scripts && !scriptsBagged) {
            context->Scripts = nullptr;
            ExFreePoolWithTag(scripts, TagDriverObject);
        }
        if (usb && !usbBagged) {
            context->UsbDevice = nullptr;
            if (usb->Operations)
                usb->Operations->destroyDevice(usb, 1);  // initialized: it frees what it holds, then itself
            else
                ExFreePoolWithTag(usb, TagDriverObject);
        }
    }
    return status;
}

NTSTATUS NTAPI ksDevicePostStart(PKSDEVICE Device) {
    UNREFERENCED_PARAMETER(Device);
    return STATUS_SUCCESS;
}

VOID NTAPI ksDeviceStop(PKSDEVICE Device, PIRP Irp) {
    UNREFERENCED_PARAMETER(Device);
    UNREFERENCED_PARAMETER(Irp);
}

const KSDEVICE_DISPATCH DeviceDispatch = {
    .Add = KS_CALLBACK(PFNKSDEVICECREATE, ksDeviceAdd),
    .Start = KS_CALLBACK(PFNKSDEVICEPNPSTART, ksDeviceStart),
    .PostStart = KS_CALLBACK(PFNKSDEVICE, ksDevicePostStart),
    .QueryStop = nullptr,
    .CancelStop = nullptr,
    .Stop = KS_CALLBACK(PFNKSDEVICEIRPVOID, ksDeviceStop),
    .QueryRemove = nullptr,
    .CancelRemove = nullptr,
    .Remove = nullptr,
    .QueryCapabilities = nullptr,
    .SurpriseRemoval = nullptr,
    .QueryPower = nullptr,
    .SetPower = nullptr,
    .QueryInterface = nullptr,
};

const KSDEVICE_DESCRIPTOR DeviceDescriptor = {
    .Dispatch = &DeviceDispatch,
    .FilterDescriptorsCount = 0,
    .FilterDescriptors = nullptr,
    .Version = KSDEVICE_DESCRIPTOR_VERSION,
};
