// The USB device object's life, identity and model attachment, and its table
// of thirty operations. The hardware-word path is vendor_request.cpp, the
// descriptor reads and configuration configure.cpp, the streaming
// operations transport.cpp.
#include "usb/operation_table.h"

#include "ks/device.h"
#include "usb/transport.h"

namespace {

// Frees the descriptor copies and pipe table the device owns and nulls each pointer, including the
// three pipe entries that point into Pipes; the lookaside list is deleted on every call. Bit 0 of
// Flags also frees the object itself; with it clear, the memory stays with the caller.
VOID destroyDevice(UsbCameraDevice* Device, ULONG Flags) {
    Device->Operations = nullptr;
    if (Device->DeviceDescriptor) ExFreePoolWithTag(Device->DeviceDescriptor, TagDeviceDescriptor);
    if (Device->ConfigurationDescriptor)
        ExFreePoolWithTag(Device->ConfigurationDescriptor, TagConfigDescriptor);
    if (Device->InterfaceInformation)
        ExFreePoolWithTag(Device->InterfaceInformation, TagInterfaceInfo);
    if (Device->Pipes) ExFreePoolWithTag(Device->Pipes, TagPipeInfo);
    Device->DeviceDescriptor = nullptr;
    Device->ConfigurationDescriptor = nullptr;
    Device->InterfaceInformation = nullptr;
    Device->Pipes = nullptr;
    Device->BulkInPipe = Device->BulkOutPipe = Device->OtherPipe = nullptr;
    ExDeleteNPagedLookasideList(&Device->FrameNodeLookaside);
    if (Flags & 1) ExFreePoolWithTag(Device, TagDriverObject);
}

NTSTATUS initialize(UsbCameraDevice* Device, PKSDEVICE KsDevice, ScriptContext* Script,
                    CameraDeviceContext* FrameSink) {
    // RtlZeroMemory wipes the whole object, table pointer included, so the pointer is saved first
    // and restored: the caller must set Operations before calling.
    const UsbCameraDeviceOperations* operations = Device->Operations;
    RtlZeroMemory(Device, sizeof(*Device));
    Device->Operations = operations;
    Device->KsDevice = KsDevice;
    Device->ScriptCtx = Script;
    Device->FrameSink = FrameSink;
    // Defaults that hold until attachModel replaces them: FlagByte 1, ThreadMode 0.
    Device->FlagByte = 1;
    Device->ThreadMode = 0;
    // All four thread events are auto-reset and start unsignalled.
    KeInitializeEvent(&Device->StartEvent, SynchronizationEvent, FALSE);
    KeInitializeEvent(&Device->StopEvent, SynchronizationEvent, FALSE);
    KeInitializeEvent(&Device->StoppedEvent, SynchronizationEvent, FALSE);
    KeInitializeEvent(&Device->ExitEvent, SynchronizationEvent, FALSE);
    InitializeListHead(&Device->FreeTransfers);
    KeInitializeSpinLock(&Device->FreeTransfersLock);
    InitializeListHead(&Device->SubmittedTransfers);
    KeInitializeSpinLock(&Device->SubmittedTransfersLock);
    InitializeListHead(&Device->CompletedTransfers);
    KeInitializeSpinLock(&Device->CompletedTransfersLock);
    // The completion count starts at 0, and its limit of 1 keeps it from ever exceeding 1.
    KeInitializeSemaphore(&Device->CompletedTransferCount, 0, 1);
    KeInitializeEvent(&Device->TransfersIdleEvent, SynchronizationEvent, FALSE);
    InitializeListHead(&Device->FrameList);
    KeInitializeSpinLock(&Device->FrameListLock);
    ExInitializeNPagedLookasideList(&Device->FrameNodeLookaside, nullptr, nullptr, 0, FrameNodeBytes,
                                    TagFrameNodes, 0);
    initializeRequestTemplate(Device);
    return STATUS_SUCCESS;
}

// Each identity accessor reads the device descriptor directly; that pointer is null after
// initialize, so these need the descriptor read by configure first.
UCHAR deviceClass(UsbCameraDevice* Device) { return Device->DeviceDescriptor->bDeviceClass; }
UCHAR deviceSubClass(UsbCameraDevice* Device) { return Device->DeviceDescriptor->bDeviceSubClass; }
UCHAR deviceProtocol(UsbCameraDevice* Device) { return Device->DeviceDescriptor->bDeviceProtocol; }
USHORT vendorId(UsbCameraDevice* Device) { return Device->DeviceDescriptor->idVendor; }
USHORT productId(UsbCameraDevice* Device) { return Device->DeviceDescriptor->idProduct; }
USHORT deviceRevision(UsbCameraDevice* Device) { return Device->DeviceDescriptor->bcdDevice; }

// The camera has no serial number of its own: fifteen "0" and a terminator.
NTSTATUS serialNumber(UsbCameraDevice* Device, PWSTR Buffer) {
    UNREFERENCED_PARAMETER(Device);
    // The caller's buffer must hold sixteen units: fifteen digits and the terminator.
    for (ULONG i = 0; i < 15; ++i) Buffer[i] = u'0';
    Buffer[15] = 0;
    return STATUS_SUCCESS;
}

NTSTATUS attachModel(UsbCameraDevice* Device, const DeviceScript* DeviceScripts,
                     const PropertyScriptTable* VideoProcAmp, const PropertyScriptTable* CameraControl,
                     const PropertyScriptTable* VideoControl,
                     const PropertyScriptTable* ExtCameraControl, UCHAR FlagByte, UCHAR ThreadMode) {
    // Stores the caller's pointers, not copies, so the scripts and tables must outlive the device;
    // FlagByte and ThreadMode override the defaults set by initialize.
    Device->DeviceScripts = DeviceScripts;
    Device->ScriptTables[0] = VideoProcAmp;
    Device->ScriptTables[1] = CameraControl;
    Device->ScriptTables[2] = VideoControl;
    Device->ScriptTables[3] = ExtCameraControl;
    Device->FlagByte = FlagByte;
    Device->ThreadMode = ThreadMode;
    return STATUS_SUCCESS;
}

NTSTATUS configure(UsbCameraDevice* Device, PIRP Irp, PCM_RESOURCE_LIST Resources) {
    // Forwards to configureUsbDevice and returns its status unchanged.
    return configureUsbDevice(Device, Irp, Resources);
}

// Slots 11-20 and 28 are reserved: they do nothing.
NTSTATUS reserved(UsbCameraDevice* Device) {
    UNREFERENCED_PARAMETER(Device);
    return STATUS_SUCCESS;
}

// A plain read of the flag that is otherwise changed with interlocked operations.
LONG streamingFlag(UsbCameraDevice* Device) { return Device->StreamingFlag; }

}  // namespace

// Designated initializers in table order; the header's size check holds the table at thirty
// entries, and eleven slots share the same do-nothing reserved.
const UsbCameraDeviceOperations UsbCameraDeviceOperationTable = {
    .destroyDevice = destroyDevice,
    .initialize = initialize,
    .deviceClass = deviceClass,
    .deviceSubClass = deviceSubClass,
    .deviceProtocol = deviceProtocol,
    .vendorId = vendorId,
    .productId = productId,
    .deviceRevision = deviceRevision,
    .serialNumber = serialNumber,
    .attachModel = attachModel,
    .configure = configure,
    .reserved11 = reserved,
    .reserved12 = reserved,
    .reserved13 = reserved,
    .reserved14 = reserved,
    .reserved15 = reserved,
    .reserved16 = reserved,
    .reserved17 = reserved,
    .reserved18 = reserved,
    .reserved19 = reserved,
    .reserved20 = reserved,
    .prepareStream = prepareStream,
    .releaseStream = releaseStream,
    .startStream = startStream,
    .stopStream = stopStream,
    .streamingFlag = streamingFlag,
    .describeFrame = describeFrame,
    .submitFrame = submitFrame,
    .reserved28 = reserved,
    .executeHardwareWord = executeHardwareWord,
};
