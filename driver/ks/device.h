// The driver's skeleton on the Kernel Streaming class driver: the driver
// entry, the device and filter dispatch, and the per-device context through
// which the capture pin, the transport and the property handlers reach the
// device's objects.
#pragma once

#include <ntddk.h>
#include <windef.h>

#include "ddk_gaps.h"

#include <unknown.h>
#include <ks.h>
#include <ksmedia.h>

#include "pool_tag.h"

struct UsbCameraDevice;
struct ScriptContext;
struct ModelBlock;

// Pool tags of the driver's own allocations.
constexpr ULONG TagRegistryPath = PoolTag("RegB");     // registry-path copy, paged
constexpr ULONG TagDriverObject = PoolTag("KCNw");     // every zero-filled object of our own
constexpr ULONG TagBootstrapScripts = PoolTag("LCTS"); // copy of the two bootstrap scripts
constexpr ULONG TagKsEdit = PoolTag("KsEd");           // descriptor copies made with KsEdit
constexpr ULONG TagVideoInfo = PoolTag("VIfH");        // the pin's copy of the video info header
constexpr ULONG TagInterfaceInfo = PoolTag("Uile");    // interface list and selected interface
constexpr ULONG TagDescriptorRequest = PoolTag("Ourb");
constexpr ULONG TagConfigDescriptor = PoolTag("Oucd");
constexpr ULONG TagDeviceDescriptor = PoolTag("Oudd");
constexpr ULONG TagPipeInfo = PoolTag("Pctx");
constexpr ULONG TagFrameNodes = PoolTag("SGEn");
constexpr ULONG TagTransferBuffer = PoolTag("TfOj");

// Table of two operations of an object that receives completed frames. The
// device context forwards both to the pin that holds the claim; the pin
// context (whose first field is such a table) completes the frame.
// FrameFailed ends the oldest queued frame empty with Status: the transport
// calls it once for each frame it held when the camera went away.
struct FrameSinkOperations {
    BOOLEAN (*FrameDone)(PVOID Sink, ULONG ByteCount);
    BOOLEAN (*FrameFailed)(PVOID Sink, NTSTATUS Status);
};

// Any object whose first field is its frame-sink operations.
struct FrameSink {
    const FrameSinkOperations* Operations;
};

// One per device ("KCNw"), the KS device's context; hung in the device's bag.
struct CameraDeviceContext {
    const FrameSinkOperations* Operations;
    PKSDEVICE KsDevice;
    LONG volatile ClaimFlag;  // 0 or 1, changed only by interlocked operations
    FrameSink* volatile ClaimedPin;
    UsbCameraDevice* UsbDevice;
    ScriptContext* Scripts;
    ModelBlock* Model;
    PVOID BootstrapScripts;  // the "LCTS" copy
};

// Claims the device for a pin: returns the USB device when the claim flag went
// from 0 to 1, else null. Any thread.
UsbCameraDevice* claimDevice(CameraDeviceContext* Context, FrameSink* Pin);
// Clears the claimed pin, then the claim flag. Any thread.
VOID releaseDevice(CameraDeviceContext* Context);

// The context of the device a KS filter belongs to, or null.
CameraDeviceContext* deviceContextOfFilter(PKSFILTER Filter);

// Per-filter context ("KCNw"), hung in the filter's bag.
struct FilterContext {
    PKSFILTER Filter;
    CameraDeviceContext* Device;
};

// The image entry point: keeps a copy of the registry path and hands the
// device descriptor to the class driver.
extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

// Device dispatch (class driver, one at a time, passive level).
NTSTATUS NTAPI ksDeviceAdd(PKSDEVICE Device);
NTSTATUS NTAPI ksDeviceStart(PKSDEVICE Device, PIRP Irp, PCM_RESOURCE_LIST TranslatedResources,
                             PCM_RESOURCE_LIST UntranslatedResources);
NTSTATUS NTAPI ksDevicePostStart(PKSDEVICE Device);
VOID NTAPI ksDeviceStop(PKSDEVICE Device, PIRP Irp);


extern const KSDEVICE_DISPATCH DeviceDispatch;
extern const KSDEVICE_DESCRIPTOR DeviceDescriptor;
