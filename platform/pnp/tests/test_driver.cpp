// A small function driver for the Plug and Play manager's tests. Built as a
// loadable module (exporting DriverEntry) and, with SV_TEST_DRIVER_STATIC,
// linked into the test for PnpDriver::FromEntry.
#include <platform/kernel.h>

#include <atomic>
#include <string>

#ifdef SV_TEST_DRIVER_STATIC
#define TEST_DRIVER_EXPORT
// The linked copy gets names of its own, which pnp_test.cpp declares and calls.
#define TestDriverEntry StaticTestDriverEntry
#define TestDriverLog StaticTestDriverLog
#else
#define TEST_DRIVER_EXPORT extern "C" __attribute__((visibility("default")))
// The module build exports DriverEntry, the symbol PnpDriver::Load looks up; TestDriverLog keeps
// its name.
#define TestDriverEntry DriverEntry
#endif

namespace {

std::string g_log;
// The number of DispatchPnp calls running at this moment; g_overlapped stays set once two have
// met.
std::atomic<int> g_inFlight{0};
bool g_overlapped = false;

struct Extension {
    // The device IoAttachDeviceToDeviceStack returned: the former top of the stack, which receives
    // every forwarded IRP.
    PDEVICE_OBJECT Lower;
};

void Log(const std::string& what) { g_log += what + ";"; }

NTSTATUS SignalDone(PDEVICE_OBJECT, PIRP, PVOID Context) {
    KeSetEvent(static_cast<PKEVENT>(Context), IO_NO_INCREMENT, FALSE);
    // Takes the IRP back from completion, so ForwardAndWait can read its status and DispatchPnp
    // can complete it again.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends the IRP down and waits for it to come back, the usual way a function
// driver handles start.
NTSTATUS ForwardAndWait(PDEVICE_OBJECT lower, PIRP irp) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // Gives the lower device the same minor and parameters; a copy is needed because a completion
    // routine is set.
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalDone, &done, TRUE, TRUE, TRUE);
    // Waits only on STATUS_PENDING; the test bus completes at once, so its event is already set.
    if (IoCallDriver(lower, irp) == STATUS_PENDING)
        (void)KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);  // no time-out
    return irp->IoStatus.Status;
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
    // fetch_add returns the count from before the increment, so a non-zero value means another
    // dispatch is still running.
    if (g_inFlight.fetch_add(1) != 0) g_overlapped = true;
    auto* ext = static_cast<Extension*>(device->DeviceExtension);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status;
    switch (stack->MinorFunction) {
        case IRP_MN_START_DEVICE:
            Log(std::string("start") + (stack->Parameters.StartDevice.AllocatedResources ? "+res" : ""));
            status = ForwardAndWait(ext->Lower, irp);
            irp->IoStatus.Status = status;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            break;
        case IRP_MN_REMOVE_DEVICE: {
            Log("remove");
            // The remove goes down first. Detach and delete follow, and the device is not touched
            // after IoDeleteDevice.
            IoSkipCurrentIrpStackLocation(irp);
            status = IoCallDriver(ext->Lower, irp);
            IoDetachDevice(ext->Lower);
            IoDeleteDevice(device);
            break;
        }
        default:
            Log(stack->MinorFunction == IRP_MN_STOP_DEVICE         ? "stop"
                : stack->MinorFunction == IRP_MN_SURPRISE_REMOVAL ? "surprise"
                                                                  : "other");
            IoSkipCurrentIrpStackLocation(irp);
            status = IoCallDriver(ext->Lower, irp);
            break;
    }
    g_inFlight.fetch_sub(1);
    return status;
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    Log("add");
    PDEVICE_OBJECT fdo;
    const NTSTATUS status = IoCreateDevice(driver, sizeof(Extension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo);
    if (!NT_SUCCESS(status)) return status;
    // Attaching above the PDO returns the previous top of the stack, which is where this driver
    // forwards its IRPs.
    static_cast<Extension*>(fdo->DeviceExtension)->Lower = IoAttachDeviceToDeviceStack(fdo, pdo);
    // Clearing the flag marks the new FDO as ready once attaching is done.
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

void Unload(PDRIVER_OBJECT) { Log("unload"); }

}  // namespace

TEST_DRIVER_EXPORT NTSTATUS TestDriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
    // Each DriverEntry run resets the log and the flag, so every test reads only its own sequence.
    g_log.clear();
    g_overlapped = false;
    std::string path;
    // Length counts bytes, so a Length of 20 gives 10 UTF-16 units; each unit is narrowed to one
    // char.
    for (USHORT i = 0; i < RegistryPath->Length / sizeof(WCHAR); ++i) path += char(RegistryPath->Buffer[i]);
    Log("entry " + path);
    DriverObject->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    DriverObject->DriverExtension->AddDevice = AddDevice;
    DriverObject->DriverUnload = Unload;
    return STATUS_SUCCESS;
}

// Returns "overlapped" in place of the log once two dispatches have met, so a test that compares
// the log sees the overlap.
TEST_DRIVER_EXPORT const char* TestDriverLog() { return g_overlapped ? "overlapped" : g_log.c_str(); }
