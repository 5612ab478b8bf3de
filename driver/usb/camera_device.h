// The USB device object: the camera as the rest of the driver sees it, with
// its table of thirty operations. Device start creates one per device
// ("KCNw", zero-filled) and hangs it in the KS device's object bag; the capture
// pin, the transport and the property handlers reach it through the device
// context.
//
// The operations live in several sources: the hardware-word path
// (executeHardwareWord, sendVendorRequest, submitUrbSync) in
// vendor_request.cpp; identity, configuration and model attachment with
// device start; the streaming operations with the transport.
#pragma once

#include <ntddk.h>
#include <windef.h>

#include "ddk_gaps.h"

#include <unknown.h>
#include <ks.h>
#include <usbdi.h>
// <usbdlib.h> declares C routines without a C++ guard.
extern "C" {
#include <usbdlib.h>
}

#include "model/frame_layout.h"
#include "scripts/interpreter.h"

struct CameraDeviceContext;
struct PropertyScriptTable;
struct FrameChunkList;

// A vendor request as a script describes it (12 bytes inside a script,
// little-endian), and the layout of the device's request template.
struct ScriptRequestHeader {
    USHORT Function;       // request-block function code; the camera's scripts use 0x17
    USHORT TransferFlags;  // 0 host to device; 3 device to host, short transfer allowed
    UCHAR Request;         // bRequest
    UCHAR Reserved;
    USHORT Value;          // wValue
    USHORT Index;          // wIndex
    USHORT Length;         // wLength, bytes
};
static_assert(sizeof(ScriptRequestHeader) == 12);
static_assert(offsetof(ScriptRequestHeader, Request) == 4);
static_assert(offsetof(ScriptRequestHeader, Value) == 6);
static_assert(offsetof(ScriptRequestHeader, Length) == 10);

struct UsbCameraDevice;

// The thirty operations, in table order.
struct UsbCameraDeviceOperations {
    VOID (*destroyDevice)(UsbCameraDevice* Device, ULONG Flags);                   // 0
    NTSTATUS (*initialize)(UsbCameraDevice* Device, PKSDEVICE KsDevice,           // 1
                           ScriptContext* Script, CameraDeviceContext* FrameSink);
    UCHAR (*deviceClass)(UsbCameraDevice* Device);                                 // 2
    UCHAR (*deviceSubClass)(UsbCameraDevice* Device);                              // 3
    UCHAR (*deviceProtocol)(UsbCameraDevice* Device);                              // 4
    USHORT (*vendorId)(UsbCameraDevice* Device);                                   // 5
    USHORT (*productId)(UsbCameraDevice* Device);                                  // 6
    USHORT (*deviceRevision)(UsbCameraDevice* Device);                             // 7
    NTSTATUS (*serialNumber)(UsbCameraDevice* Device, PWSTR Buffer);               // 8: 16 units
    NTSTATUS (*attachModel)(UsbCameraDevice* Device, const DeviceScript* DeviceScripts,  // 9
                            const PropertyScriptTable* VideoProcAmp,
                            const PropertyScriptTable* CameraControl,
                            const PropertyScriptTable* VideoControl,
                            const PropertyScriptTable* ExtCameraControl,
                            UCHAR FlagByte,     // transport flags bit 0: kept, read by nothing
                            UCHAR ThreadMode);  // transport flags bit 1
    NTSTATUS (*configure)(UsbCameraDevice* Device, PIRP Irp, PCM_RESOURCE_LIST Resources);  // 10
    NTSTATUS (*reserved11)(UsbCameraDevice* Device);
    NTSTATUS (*reserved12)(UsbCameraDevice* Device);
    NTSTATUS (*reserved13)(UsbCameraDevice* Device);
    NTSTATUS (*reserved14)(UsbCameraDevice* Device);
    NTSTATUS (*reserved15)(UsbCameraDevice* Device);
    NTSTATUS (*reserved16)(UsbCameraDevice* Device);
    NTSTATUS (*reserved17)(UsbCameraDevice* Device);
    NTSTATUS (*reserved18)(UsbCameraDevice* Device);
    NTSTATUS (*reserved19)(UsbCameraDevice* Device);
    NTSTATUS (*reserved20)(UsbCameraDevice* Device);
    NTSTATUS (*prepareStream)(UsbCameraDevice* Device, const FrameLayout* Layout,   // 21
                              ULONG FrameInterval);
    NTSTATUS (*releaseStream)(UsbCameraDevice* Device);                            // 22
    NTSTATUS (*startStream)(UsbCameraDevice* Device);                              // 23
    NTSTATUS (*stopStream)(UsbCameraDevice* Device);                               // 24
    LONG (*streamingFlag)(UsbCameraDevice* Device);                                // 25
    NTSTATUS (*describeFrame)(UsbCameraDevice* Device, PVOID CloneStreamPointer);  // 26
    ULONG (*submitFrame)(UsbCameraDevice* Device, FrameChunkList* Frame);          // 27
    NTSTATUS (*reserved28)(UsbCameraDevice* Device);                               // 28
    NTSTATUS (*executeHardwareWord)(UsbCameraDevice* Device);                      // 29
};
static_assert(sizeof(UsbCameraDeviceOperations) == 30 * sizeof(void*));

struct UsbCameraDevice {
    const UsbCameraDeviceOperations* Operations;
    PKSDEVICE KsDevice;                 // for the lower and the functional device object
    ScriptContext* ScriptCtx;           // the context it serves hardware words for
    const DeviceScript* DeviceScripts;  // the model's eight (attachModel)
    const PropertyScriptTable* ScriptTables[4];  // VideoProcAmp, CameraControl, VideoControl,
                                                 // camera-control extension (attachModel)
    CameraDeviceContext* FrameSink;
    FrameLayout CurrentLayout;          // chosen at prepareStream
    UCHAR FlagByte;                     // transport flags bit 0; nothing reads it
    UCHAR ThreadMode;                   // transport flags bit 1
    volatile LONG StreamingFlag;        // interlocked
    KEVENT StartEvent;                  // the transfer thread's four events
    KEVENT StopEvent;
    KEVENT StoppedEvent;
    KEVENT ExitEvent;
    PVOID TransferThread;               // referenced thread object, or nullptr
    PUSB_DEVICE_DESCRIPTOR DeviceDescriptor;                // owned, 18 bytes
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;  // owned, whole configuration
    PUSBD_INTERFACE_INFORMATION InterfaceInformation;       // owned copy
    UCHAR Configured;
    ULONG PipeCount;
    PUSBD_PIPE_INFORMATION Pipes;       // owned copies of the interface's pipes
    PUSBD_PIPE_INFORMATION BulkInPipe;  // entries of Pipes
    PUSBD_PIPE_INFORMATION BulkOutPipe;
    PUSBD_PIPE_INFORMATION OtherPipe;
    LIST_ENTRY FreeTransfers;           // transfer contexts, one lock per list
    KSPIN_LOCK FreeTransfersLock;
    LIST_ENTRY SubmittedTransfers;
    KSPIN_LOCK SubmittedTransfersLock;
    LIST_ENTRY CompletedTransfers;
    KSPIN_LOCK CompletedTransfersLock;
    KSEMAPHORE CompletedTransferCount;
    volatile LONG PendingTransfers;
    KEVENT TransfersIdleEvent;
    LIST_ENTRY FrameList;
    KSPIN_LOCK FrameListLock;
    NPAGED_LOOKASIDE_LIST FrameNodeLookaside;
    ScriptRequestHeader RequestTemplate;  // built by hardware words 0x83-0x89
};

// Hardware words 0x80-0x8B of the running script of Device->ScriptCtx: builds
// the request from the inline header or the request template, submits it
// synchronously and advances the word index. A failed request does not stop
// the script (0 is returned); a hardware word that is undefined or that would
// read or write outside the script or the data stack returns
// STATUS_UNSUCCESSFUL. PASSIVE_LEVEL.
NTSTATUS executeHardwareWord(UsbCameraDevice* Device);

// One vendor or class request to the device from a request header and the
// caller's buffer (Header->Length bytes, or none); waits for it and returns
// its status. PASSIVE_LEVEL.
NTSTATUS sendVendorRequest(UsbCameraDevice* Device, const ScriptRequestHeader* Header, PVOID Buffer);

// Sends a request block to the lower device object in an internal
// device-control IRP and waits for it; returns the IRP's final status, or
// STATUS_INSUFFICIENT_RESOURCES when no IRP can be had. PASSIVE_LEVEL.
NTSTATUS submitUrbSync(UsbCameraDevice* Device, PURB Urb);

// The request template as the device initialises it: function 0x17, zeros.
VOID initializeRequestTemplate(UsbCameraDevice* Device);
