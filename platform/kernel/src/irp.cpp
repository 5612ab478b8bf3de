// IRPs: allocation, the trip down (IoCallDriver) and back up
// (IoCompleteRequest), cancellation and device-control requests.
#include "internal.h"

#include <cstring>

namespace {

// IoCompleteRequest checks this bit to decide that it copies output back, fills UserIosb, frees
// the IRP and signals UserEvent itself, instead of leaving the IRP to whoever allocated it.
constexpr UCHAR kBuiltIrp = 0x80;     // made by IoBuildDeviceIoControlRequest
// IoFreeIrp releases AssociatedIrp.SystemBuffer only when this bit is set, and IoCompleteRequest
// copies buffered output to UserBuffer only under it.
constexpr UCHAR kSystemBuffer = 0x40;  // owns AssociatedIrp.SystemBuffer
// InitializeIrp stamps this into Type and IoFreeIrp zeroes it, so the Type checks in IoFreeIrp and
// IoCompleteRequest reject anything that is not a live IRP.
constexpr CSHORT kIrpType = 6;

// The single lock behind IoAcquireCancelSpinLock and IoReleaseCancelSpinLock; IoCancelIrp holds it
// while it takes the cancel routine and hands it to that routine.
KSPIN_LOCK g_cancelLock = 0;

// The IO_STACK_LOCATION array lives in the same allocation right after the IRP. IoCallDriver moves
// downward through it, so the first driver called uses the highest index.
PIO_STACK_LOCATION Stack(PIRP irp) { return reinterpret_cast<PIO_STACK_LOCATION>(irp + 1); }

// Sets the IRP above its top location. With stackSize 3, CurrentLocation starts at 4 and
// CurrentStackLocation points one past the array, so the first IoCallDriver lands on location 3,
// which is index 2.
void InitializeIrp(PIRP irp, CCHAR stackSize, UCHAR allocationFlags) {
    std::memset(irp, 0, IoSizeOfIrp(stackSize));
    irp->Type = kIrpType;
    irp->Size = IoSizeOfIrp(stackSize);
    irp->StackCount = stackSize;
    irp->CurrentLocation = CHAR(stackSize + 1);
    irp->AllocationFlags = allocationFlags;
    irp->RequestorMode = KernelMode;
    InitializeListHead(&irp->ThreadListEntry);
    irp->Tail.Overlay.CurrentStackLocation = Stack(irp) + stackSize;
}

// Tests only the two severity bits. 0xC0000001 shifts to 3 and counts as an error, while
// 0x80000005 shifts to 2 and does not, so warning statuses still get their buffered output copied
// back.
bool IsError(NTSTATUS status) { return (ULONG(status) >> 30) == 3; }

}  // namespace

USHORT IoSizeOfIrp(CCHAR StackSize) {
    // StackSize is widened through UCHAR, so it is counted as 0 to 255 locations and never
    // sign-extended.
    return USHORT(sizeof(IRP) + SIZE_T(UCHAR(StackSize)) * sizeof(IO_STACK_LOCATION));
}

// The second argument is ignored. A zero or negative StackSize is a bug check. The call returns
// NULL when pool refuses, including refusals from injected failures.
PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN) {
    if (StackSize < 1) SvBugCheck("IoAllocateIrp with no stack location");
    auto* irp = static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPool, IoSizeOfIrp(StackSize), SvFourCC("Irp ")));
    if (irp) InitializeIrp(irp, StackSize, 0);
    return irp;
}

void IoFreeIrp(PIRP Irp) {
    if (Irp->Type != kIrpType) SvBugCheck("IoFreeIrp on something that is not an IRP (MULTIPLE_IRP_COMPLETE_REQUESTS)");
    // The buffer is freed before Type is cleared and the IRP released.
    if (Irp->AllocationFlags & kSystemBuffer) ExFreePool(Irp->AssociatedIrp.SystemBuffer);
    Irp->Type = 0;
    ExFreePool(Irp);
}

void IoReuseIrp(PIRP Irp, NTSTATUS Status) {
    if (Irp->CancelRoutine) SvBugCheck("IoReuseIrp on an IRP with a cancel routine");
    // StackCount and the kBuiltIrp bit survive, but every stack location and all other fields are
    // zeroed again.
    InitializeIrp(Irp, Irp->StackCount, UCHAR(Irp->AllocationFlags & ~kSystemBuffer));
    Irp->IoStatus.Status = Status;
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    // StackCount 2 allows two calls: the first brings CurrentLocation to 2 and the second to 1. A
    // third would reach 0 and bug check.
    Irp->CurrentLocation--;
    if (Irp->CurrentLocation <= 0) SvBugCheck("IoCallDriver past the last stack location (NO_MORE_IRP_STACK_LOCATIONS)");
    Irp->Tail.Overlay.CurrentStackLocation--;
    PIO_STACK_LOCATION stack = Irp->Tail.Overlay.CurrentStackLocation;
    stack->DeviceObject = DeviceObject;
    if (stack->MajorFunction > IRP_MJ_MAXIMUM_FUNCTION) SvBugCheck("IRP with an unknown major function");
    // Dispatch goes through the target driver's MajorFunction table. Its status, possibly
    // STATUS_PENDING, is returned unchanged.
    return DeviceObject->DriverObject->MajorFunction[stack->MajorFunction](DeviceObject, Irp);
}

// The priority boost argument is ignored.
void IoCompleteRequest(PIRP Irp, CCHAR) {
    // Past the last location no driver holds the IRP: it was completed
    // already (or never sent).
    if (Irp->CurrentLocation > Irp->StackCount || Irp->Type != kIrpType)
        SvBugCheck("IRP completed twice or while no driver holds it (MULTIPLE_IRP_COMPLETE_REQUESTS)");
    if (Irp->IoStatus.Status == STATUS_PENDING) SvBugCheck("IRP completed with STATUS_PENDING");
    // A driver must clear its cancel routine, for example with IoSetCancelRoutine(Irp, NULL),
    // before it completes the IRP.
    if (__atomic_load_n(&Irp->CancelRoutine, __ATOMIC_SEQ_CST))
        SvBugCheck("IRP completed with its cancel routine set (CANCEL_STATE_IN_COMPLETED_IRP)");

    // Walk from the completing level up to the originator. Each location
    // holds the routine that the level above it set.
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    // Each pass moves CurrentLocation up by one through IoSkipCurrentIrpStackLocation. The walk
    // ends once it passes StackCount, meaning the originator has been reached.
    while (Irp->CurrentLocation <= Irp->StackCount) {
        // PendingReturned reflects the level being left, so a completion routine can see whether
        // the driver below marked the IRP pending.
        Irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) ? TRUE : FALSE;
        const PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
        const PVOID context = stack->Context;
        const UCHAR control = stack->Control;
        // The slot is cleared before the routine runs, so a routine that reuses or resends the IRP
        // finds no stale routine in it.
        stack->CompletionRoutine = nullptr;
        stack->Context = nullptr;
        stack->Control = 0;
        IoSkipCurrentIrpStackLocation(Irp);
        ++stack;

        const NTSTATUS status = Irp->IoStatus.Status;
        const bool cancelled = __atomic_load_n(&Irp->Cancel, __ATOMIC_SEQ_CST);
        // The routine is chosen on the final status. For example, STATUS_CANCELLED with Cancel set
        // runs a routine registered only with SL_INVOKE_ON_CANCEL, even without
        // SL_INVOKE_ON_ERROR.
        const bool invoke = routine && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                        (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
                                        (cancelled && (control & SL_INVOKE_ON_CANCEL)));
        if (invoke) {
            // The device passed is the one owning the location now current, which belongs to the
            // level that registered the routine. It is NULL for the originator above the top
            // location.
            PDEVICE_OBJECT device = Irp->CurrentLocation <= Irp->StackCount ? stack->DeviceObject : nullptr;
            // The routine now owns the IRP. The walk stops and no status block, event or free
            // happens here; the routine must complete or free the IRP later.
            if (routine(device, Irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
        } else if (Irp->PendingReturned && Irp->CurrentLocation <= Irp->StackCount) {
            // With no routine to run, a pending mark from below is carried up to the next level's
            // location.
            IoMarkIrpPending(Irp);
        }
    }

    // Past the originator.
    if (Irp->AllocationFlags & kBuiltIrp) {
        // This is the location IoBuildDeviceIoControlRequest filled through
        // IoGetNextIrpStackLocation, which holds the caller's OutputBufferLength.
        PIO_STACK_LOCATION top = Stack(Irp) + Irp->StackCount - 1;
        if ((Irp->AllocationFlags & kSystemBuffer) && !IsError(Irp->IoStatus.Status) && Irp->UserBuffer) {
            // Copies min(Information, OutputBufferLength). For example, Information 100 with an
            // output length of 64 copies 64 bytes.
            ULONG_PTR bytes = Irp->IoStatus.Information;
            if (bytes > top->Parameters.DeviceIoControl.OutputBufferLength)
                bytes = top->Parameters.DeviceIoControl.OutputBufferLength;
            std::memcpy(Irp->UserBuffer, Irp->AssociatedIrp.SystemBuffer, bytes);
        }
        // The event is read before IoFreeIrp releases the IRP and is set last, so the waiter wakes
        // only after the status block is written and the IRP is gone.
        const PKEVENT event = Irp->UserEvent;
        if (Irp->UserIosb) *Irp->UserIosb = Irp->IoStatus;
        IoFreeIrp(Irp);
        if (event) KeSetEvent(event, IO_NO_INCREMENT, FALSE);
        return;
    }
    // IRPs from IoAllocateIrp are not freed here; whoever allocated them still owns them.
    if (Irp->UserIosb) *Irp->UserIosb = Irp->IoStatus;
    if (Irp->UserEvent) KeSetEvent(Irp->UserEvent, IO_NO_INCREMENT, FALSE);
}

void IoAcquireCancelSpinLock(PKIRQL Irql) { KeAcquireSpinLock(&g_cancelLock, Irql); }
void IoReleaseCancelSpinLock(KIRQL Irql) { KeReleaseSpinLock(&g_cancelLock, Irql); }

// Cancel is set before the routine is swapped out. A driver that sets a routine after this point
// must check Cancel itself. Without a routine the call returns FALSE, and Cancel stays TRUE.
BOOLEAN IoCancelIrp(PIRP Irp) {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    __atomic_store_n(&Irp->Cancel, TRUE, __ATOMIC_SEQ_CST);
    const PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr);
    if (!routine) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    // The routine releases the lock with IoReleaseCancelSpinLock(Irp->CancelIrql), which returns
    // the caller to the IRQL saved here.
    Irp->CancelIrql = irql;
    // The device is NULL when no driver currently holds the IRP.
    PDEVICE_OBJECT device = Irp->CurrentLocation <= Irp->StackCount ? IoGetCurrentIrpStackLocation(Irp)->DeviceObject : nullptr;
    routine(device, Irp);  // releases the cancel spin lock
    return TRUE;
}

PIRP IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject, PVOID InputBuffer,
                                   ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength,
                                   BOOLEAN InternalDeviceIoControl, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock) {
    // Sized for the target device's stack. Once built, the IRP is freed by IoCompleteRequest, so
    // the caller sends it with IoCallDriver and does not free it.
    PIRP irp = IoAllocateIrp(DeviceObject->StackSize, FALSE);
    if (!irp) return nullptr;
    irp->AllocationFlags |= kBuiltIrp;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = InternalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = IoControlCode;
    stack->Parameters.DeviceIoControl.InputBufferLength = InputBufferLength;
    stack->Parameters.DeviceIoControl.OutputBufferLength = OutputBufferLength;
    if (METHOD_FROM_CTL_CODE(IoControlCode) == METHOD_BUFFERED) {
        // One zero-filled buffer serves both directions. With an input of 8 and an output of 32,
        // it is 32 bytes: the first 8 come from InputBuffer and the rest are zero.
        const ULONG size = InputBufferLength > OutputBufferLength ? InputBufferLength : OutputBufferLength;
        // With both lengths 0, no system buffer is made and kSystemBuffer stays clear.
        if (size) {
            PVOID buffer = ExAllocatePoolWithTag(NonPagedPool, size, SvFourCC("Ioct"));
            if (!buffer) {
                // The IRP is released again, so a failed build leaves nothing allocated.
                IoFreeIrp(irp);
                return nullptr;
            }
            std::memset(buffer, 0, size);
            if (InputBuffer && InputBufferLength) std::memcpy(buffer, InputBuffer, InputBufferLength);
            irp->AssociatedIrp.SystemBuffer = buffer;
            irp->AllocationFlags |= kSystemBuffer;
        }
    } else {
        // For the other methods the input pointer is passed through as Type3InputBuffer without a
        // copy, and the driver reaches the output through UserBuffer.
        stack->Parameters.DeviceIoControl.Type3InputBuffer = InputBuffer;
    }
    irp->UserBuffer = OutputBuffer;
    irp->UserIosb = IoStatusBlock;
    irp->UserEvent = Event;
    return irp;
}
