// The bulk-read transport: transfer contexts, the reads and their completion
// routine, the frame list and the transfer thread (see transport.h).
//
// Where a context lives:
//
//   free --(thread, at start)--> submitted --(completion)--> completed
//     ^                            ^   |                        |
//     |                            |   +---(stopStream)--> free |
//     +------(stopStream)----------|----------------------------+
//                                  +---(thread, after copying)--+
#include "usb/transport.h"

#include <ntddk.h>
#include <windef.h>

#include "ddk_gaps.h"

#include <unknown.h>
#include <ks.h>
#include <ksmedia.h>

#include "ddk_gaps.h"
#include "ks/device.h"
#include "scripts/device_scripts.h"
#include "scripts/runner.h"

namespace {

constexpr ULONG BulkReadFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;  // 3

PVOID allocateZeroed(SIZE_T Size, ULONG Tag) {
    PVOID p = ExAllocatePoolWithTag(NonPagedPool, Size, Tag);
    if (p) RtlZeroMemory(p, Size);
    return p;
}

TransferContext* contextOf(PLIST_ENTRY Entry) { return CONTAINING_RECORD(Entry, TransferContext, Link); }

VOID freeTransferContext(TransferContext* Context) {
    if (Context->WorkItem) IoFreeWorkItem(Context->WorkItem);
    if (Context->Buffer) ExFreePoolWithTag(Context->Buffer, TagTransferBuffer);
    if (Context->Urb) ExFreePoolWithTag(Context->Urb, TagDriverObject);
    if (Context->Irp) IoFreeIrp(Context->Irp);
    ExFreePoolWithTag(Context, TagDriverObject);
}

VOID freeAllTransferContexts(UsbCameraDevice* Device) {
    while (PLIST_ENTRY entry = ExInterlockedRemoveHeadList(&Device->FreeTransfers, &Device->FreeTransfersLock))
        freeTransferContext(contextOf(entry));
}

// Moves every context of a list to the free list.
VOID collectTransfers(UsbCameraDevice* Device, PLIST_ENTRY List, PKSPIN_LOCK Lock) {
    while (PLIST_ENTRY entry = ExInterlockedRemoveHeadList(List, Lock))
        ExInterlockedInsertTailList(&Device->FreeTransfers, entry, &Device->FreeTransfersLock);
}

VOID emptyFrameList(UsbCameraDevice* Device) {
    KIRQL irql;
    for (;;) {
        KeAcquireSpinLock(&Device->FrameListLock, &irql);
        PLIST_ENTRY entry = IsListEmpty(&Device->FrameList) ? nullptr : RemoveHeadList(&Device->FrameList);
        KeReleaseSpinLock(&Device->FrameListLock, irql);
        if (!entry) return;
        ExFreeToNPagedLookasideList(&Device->FrameNodeLookaside, CONTAINING_RECORD(entry, FrameNode, Link));
    }
}

NTSTATUS runStreamScript(UsbCameraDevice* Device, ULONG Slot, const LONG* Arguments, ULONG Count) {
    return runDeviceScriptLocked(Device->ScriptCtx, &Device->DeviceScripts[Slot], Arguments, Count, nullptr);
}

// --- The pending counter ----------------------------------------------------------

VOID noteSubmitted(UsbCameraDevice* Device) {
    if (InterlockedIncrement(&Device->PendingTransfers) == 1) KeClearEvent(&Device->TransfersIdleEvent);
}

VOID noteCompleted(UsbCameraDevice* Device) {
    if (InterlockedDecrement(&Device->PendingTransfers) == 0)
        KeSetEvent(&Device->TransfersIdleEvent, IO_NO_INCREMENT, FALSE);
}

// Waits until no read is on the bus. The idle event can be left set by a
// completion that raced with a later submission, so the counter decides.
VOID waitTransfersIdle(UsbCameraDevice* Device) {
    while (ReadNoFence(&Device->PendingTransfers) != 0)
        (void)KeWaitForSingleObject(&Device->TransfersIdleEvent, Executive, KernelMode, FALSE, nullptr);  // no time-out: only success
}

// --- One read ---------------------------------------------------------------------------

// At DISPATCH_LEVEL on the bus's thread. Only moves the context along and
// counts; the thread does the work.
NTSTATUS NTAPI transferCompletion(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context) {
    UNREFERENCED_PARAMETER(DeviceObject);
    auto* transfer = static_cast<TransferContext*>(Context);
    UsbCameraDevice* device = transfer->Device;
    if (Irp->IoStatus.Status != STATUS_CANCELLED && ReadNoFence(&device->StreamingFlag) != 0) {
        // Decided under the submitted list's lock: stopStream clears the flag
        // before it takes contexts from that list, so a flag still set here
        // means this context is still in it.
        KIRQL irql;
        bool completed = false;
        KeAcquireSpinLock(&device->SubmittedTransfersLock, &irql);
        if (ReadNoFence(&device->StreamingFlag) != 0) {
            RemoveEntryList(&transfer->Link);  // the oldest: reads complete in order
            completed = true;
        }
        KeReleaseSpinLock(&device->SubmittedTransfersLock, irql);
        if (completed) {
            ExInterlockedInsertTailList(&device->CompletedTransfers, &transfer->Link,
                                              &device->CompletedTransfersLock);
            KeReleaseSemaphore(&device->CompletedTransferCount, IO_NO_INCREMENT, 1, FALSE);
        }
    }
    // Last: once the counter reaches 0, stopStream may take the context.
    noteCompleted(device);
    return STATUS_MORE_PROCESSING_REQUIRED;  // the IRP is ours and is reused
}

VOID submitTransfer(UsbCameraDevice* Device, TransferContext* Transfer) {
    UsbBuildInterruptOrBulkTransferRequest(Transfer->Urb, (USHORT)sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER),
                                           Device->BulkInPipe->PipeHandle, Transfer->Buffer, nullptr,
                                           Device->CurrentLayout.ChunkBytes, BulkReadFlags, nullptr);
    PIRP irp = Transfer->Irp;
    IoReuseIrp(irp, STATUS_SUCCESS);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = Transfer->Urb;
    IoSetCompletionRoutine(irp, transferCompletion, Transfer, TRUE, TRUE, TRUE);
    irp->Tail.Overlay.DriverContext[0] = Device;
    ExInterlockedInsertTailList(&Device->SubmittedTransfers, &Transfer->Link,
                                      &Device->SubmittedTransfersLock);
    noteSubmitted(Device);
    // The completion routine reports every outcome; the status adds nothing.
    (void)IoCallDriver(Device->KsDevice->NextDeviceObject, irp);
}

// A read that failed because the camera is gone fails again at once: put
// back on the bus it would only pass failures to and fro with the bus.
bool deviceGone(NTSTATUS Status) { return Status == STATUS_DEVICE_NOT_CONNECTED || Status == STATUS_NO_SUCH_DEVICE; }

// Once no read is left on the bus, ends every queued frame with Status,
// oldest first, so that the client learns the camera is gone (transfer
// thread; the frame list is no longer filled).
VOID failQueuedFrames(UsbCameraDevice* Device, NTSTATUS Status) {
    LIST_ENTRY lost;
    InitializeListHead(&lost);
    KIRQL irql;
    KeAcquireSpinLock(&Device->FrameListLock, &irql);
    while (!IsListEmpty(&Device->FrameList)) InsertTailList(&lost, RemoveHeadList(&Device->FrameList));
    KeReleaseSpinLock(&Device->FrameListLock, irql);
    auto* sink = reinterpret_cast<FrameSink*>(Device->FrameSink);
    while (!IsListEmpty(&lost)) {
        ExFreeToNPagedLookasideList(&Device->FrameNodeLookaside, CONTAINING_RECORD(RemoveHeadList(&lost), FrameNode, Link));
        sink->Operations->FrameFailed(sink, Status);
    }
}

// Puts one completed read into the head frame (transfer thread).
VOID consumeTransfer(UsbCameraDevice* Device, TransferContext* Transfer) {
    const NTSTATUS status = Transfer->Irp->IoStatus.Status;
    const ULONG length = Transfer->Urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    PUCHAR target = nullptr;
    FrameNode* finished = nullptr;

    KIRQL irql;
    KeAcquireSpinLock(&Device->FrameListLock, &irql);
    if (!IsListEmpty(&Device->FrameList)) {  // else the read's data is dropped
        auto* node = CONTAINING_RECORD(RemoveHeadList(&Device->FrameList), FrameNode, Link);
        FrameChunkList* frame = node->Chunks;
        const ULONG k = frame->CurrentChunk;
        const FrameChunk& chunk = frame->Chunks[k];
        const bool last = k + 1 >= frame->ChunkCount;
        const ULONG expected = last ? chunk.Length - frame->HeaderBytes : chunk.Length;
        if (NT_SUCCESS(status) && length == expected && length <= Device->CurrentLayout.ChunkBytes) {
            target = chunk.Address;
            if (last)
                finished = node;
            else
                frame->CurrentChunk = k + 1;
        } else {
            frame->CurrentChunk = 0;  // a failed or mismatched read restarts the frame
        }
        if (!finished) InsertHeadList(&Device->FrameList, &node->Link);
    }
    KeReleaseSpinLock(&Device->FrameListLock, irql);

    if (target) RtlCopyMemory(target, Transfer->Buffer, length);
    if (finished) {
        const ULONG frameBytes = finished->Chunks->FrameBytes;
        ExFreeToNPagedLookasideList(&Device->FrameNodeLookaside, finished);
        auto* sink = reinterpret_cast<FrameSink*>(Device->FrameSink);
        sink->Operations->FrameDone(sink, frameBytes);
    }
}

// The system thread of one stream, from prepareStream to releaseStream.
VOID NTAPI transferThread(PVOID StartContext) {
    auto* device = static_cast<UsbCameraDevice*>(StartContext);
    PVOID idleObjects[2] = {&device->StartEvent, &device->ExitEvent};
    PVOID busyObjects[2] = {&device->CompletedTransferCount, &device->StopEvent};
    for (;;) {
        NTSTATUS wait = KeWaitForMultipleObjects(2, idleObjects, WaitAny, Executive, KernelMode, FALSE,
                                                 nullptr, nullptr);
        if (wait == STATUS_WAIT_0 + 1) return;  // exit
        if (wait != STATUS_WAIT_0) continue;

        ULONG onBus = 0;  // reads that go round; one whose camera is gone leaves the round
        while (PLIST_ENTRY entry = ExInterlockedRemoveHeadList(&device->FreeTransfers, &device->FreeTransfersLock)) {
            submitTransfer(device, contextOf(entry));
            ++onBus;
        }

        // Once the camera is gone no read completes again, so frames the
        // client queues afterwards are failed on a short timer instead.
        NTSTATUS lost = STATUS_SUCCESS;
        LARGE_INTEGER lostPoll;
        lostPoll.QuadPart = -20 * 10000;  // 20 ms, relative
        for (;;) {
            wait = KeWaitForMultipleObjects(2, busyObjects, WaitAny, Executive, KernelMode, FALSE,
                                            NT_SUCCESS(lost) ? nullptr : &lostPoll, nullptr);
            if (wait == STATUS_WAIT_0 + 1) {  // stop: park until the next start
                KeSetEvent(&device->StoppedEvent, IO_NO_INCREMENT, FALSE);
                break;
            }
            if (wait == STATUS_TIMEOUT) {
                failQueuedFrames(device, lost);
                continue;
            }
            if (wait != STATUS_WAIT_0) continue;
            PLIST_ENTRY entry =
                ExInterlockedRemoveHeadList(&device->CompletedTransfers, &device->CompletedTransfersLock);
            if (!entry) continue;  // a count without a context: nothing to do
            TransferContext* transfer = contextOf(entry);
            consumeTransfer(device, transfer);
            const NTSTATUS status = transfer->Irp->IoStatus.Status;
            if (!deviceGone(status)) {
                submitTransfer(device, transfer);
                continue;
            }
            ExInterlockedInsertTailList(&device->FreeTransfers, &transfer->Link, &device->FreeTransfersLock);
            if (--onBus == 0) {
                lost = status;
                failQueuedFrames(device, status);
            }
        }
    }
}

// Allocates one context with all its pieces and appends it to the free list.
NTSTATUS addTransferContext(UsbCameraDevice* Device) {
    auto* transfer = static_cast<TransferContext*>(allocateZeroed(sizeof(TransferContext), TagDriverObject));
    if (!transfer) return STATUS_INSUFFICIENT_RESOURCES;
    PDEVICE_OBJECT lower = Device->KsDevice->NextDeviceObject;
    transfer->Irp = IoAllocateIrp(lower->StackSize, FALSE);
    transfer->Urb = static_cast<PURB>(
        allocateZeroed(sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER), TagDriverObject));
    transfer->Buffer = static_cast<PUCHAR>(
        ExAllocatePoolWithTag(NonPagedPool, Device->CurrentLayout.ChunkBytes, TagTransferBuffer));
    transfer->WorkItem = IoAllocateWorkItem(Device->KsDevice->FunctionalDeviceObject);
    if (!transfer->Irp || !transfer->Urb || !transfer->Buffer || !transfer->WorkItem) {
        freeTransferContext(transfer);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    KeInitializeEvent(&transfer->Event, NotificationEvent, FALSE);
    transfer->Device = Device;
    ExInterlockedInsertTailList(&Device->FreeTransfers, &transfer->Link, &Device->FreeTransfersLock);
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS prepareStream(UsbCameraDevice* Device, const FrameLayout* Layout, ULONG FrameInterval) {
    Device->CurrentLayout = *Layout;
    const FrameLayout& layout = Device->CurrentLayout;

    for (ULONG i = 0; i < layout.TransfersInFlight; ++i) {
        if (!NT_SUCCESS(addTransferContext(Device))) {
            freeAllTransferContexts(Device);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }

    const LONG size = (LONG)((ULONG)layout.Width << 16 | layout.Height);
    (void)runStreamScript(Device, WindowScriptSlot, &size, 1);  // its status is not checked
    const LONG timing[2] = {(LONG)FrameInterval, size};
    const NTSTATUS status = runStreamScript(Device, FrameTimingScriptSlot, timing, 2);

    InterlockedExchange(&Device->StreamingFlag, 0);
    KeClearEvent(&Device->ExitEvent);
    KeClearEvent(&Device->StartEvent);
    KeClearEvent(&Device->StoppedEvent);
    HANDLE thread = nullptr;
    NTSTATUS created = PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                            transferThread, Device);
    if (!NT_SUCCESS(created)) return created;
    PVOID object = nullptr;
    created = ObReferenceObjectByHandle(thread, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &object, nullptr);
    if (!NT_SUCCESS(created)) {
        // Cannot happen for a handle just made; the thread is told to end.
        KeSetEvent(&Device->ExitEvent, IO_NO_INCREMENT, FALSE);
        (void)ZwClose(thread);  // a handle just made closes
        return created;
    }
    Device->TransferThread = object;
    (void)ZwClose(thread);  // the referenced object keeps the thread
    return status;
}

NTSTATUS releaseStream(UsbCameraDevice* Device) {
    // A stream that is still running is stopped first: the thread only sees
    // the exit event while it is parked.
    if (ReadNoFence(&Device->StreamingFlag) != 0) (void)stopStream(Device);  // the stop script's status changes nothing here
    if (Device->TransferThread) {
        KeSetEvent(&Device->ExitEvent, IO_NO_INCREMENT, FALSE);
        (void)KeWaitForSingleObject(Device->TransferThread, Executive, KernelMode, FALSE, nullptr);  // no time-out: only success
        ObDereferenceObject(Device->TransferThread);
        Device->TransferThread = nullptr;
    }
    collectTransfers(Device, &Device->CompletedTransfers, &Device->CompletedTransfersLock);
    freeAllTransferContexts(Device);
    return STATUS_SUCCESS;
}

NTSTATUS startStream(UsbCameraDevice* Device) {
    emptyFrameList(Device);
    KeInitializeSemaphore(&Device->CompletedTransferCount, 0, Device->CurrentLayout.TransfersInFlight);
    const NTSTATUS status = runStreamScript(Device, StartScriptSlot, nullptr, 0);
    InterlockedExchange(&Device->StreamingFlag, 1);
    KeSetEvent(&Device->StartEvent, IO_NO_INCREMENT, FALSE);
    return status;
}

NTSTATUS stopStream(UsbCameraDevice* Device) {
    const bool streaming = InterlockedExchange(&Device->StreamingFlag, 0) != 0;
    if (streaming && Device->TransferThread) {
        KeSetEvent(&Device->StopEvent, IO_NO_INCREMENT, FALSE);
        (void)KeWaitForSingleObject(&Device->StoppedEvent, Executive, KernelMode, FALSE, nullptr);  // no time-out: only success
        collectTransfers(Device, &Device->CompletedTransfers, &Device->CompletedTransfersLock);
        while (PLIST_ENTRY entry =
                   ExInterlockedRemoveHeadList(&Device->SubmittedTransfers, &Device->SubmittedTransfersLock)) {
            TransferContext* transfer = contextOf(entry);
            ExInterlockedInsertTailList(&Device->FreeTransfers, entry, &Device->FreeTransfersLock);
            IoCancelIrp(transfer->Irp);
        }
        waitTransfersIdle(Device);
        // A completion that took its context before the flag cleared may have
        // put it in the completed list after the first collection.
        collectTransfers(Device, &Device->CompletedTransfers, &Device->CompletedTransfersLock);
    }
    const NTSTATUS status = runStreamScript(Device, StopScriptSlot, nullptr, 0);
    emptyFrameList(Device);
    return status;
}

NTSTATUS describeFrame(UsbCameraDevice* Device, PVOID CloneStreamPointer) {
    const FrameLayout& layout = Device->CurrentLayout;
    auto* clone = static_cast<PKSSTREAM_POINTER>(CloneStreamPointer);
    auto* frame = static_cast<FrameChunkList*>(clone->Context);
    if (layout.ChunkCount == 0 || layout.ChunkCount > MaxFrameChunks) return STATUS_INVALID_PARAMETER;
    frame->FrameBytes = layout.FrameBytes;
    frame->HeaderBytes = layout.HeaderBytes;
    frame->ChunkCount = layout.ChunkCount;
    frame->ChunksHandedOut = 0;
    frame->CurrentChunk = 0;
    PUCHAR data = clone->OffsetOut.Data;  // already 512 bytes past the frame's start
    const ULONG last = layout.ChunkCount - 1U;
    for (ULONG i = 0; i < last; ++i) frame->Chunks[i] = {data + (SIZE_T)i * layout.ChunkBytes, layout.ChunkBytes};
    // The last entry counts the header's 512 spare bytes: the buffer holds
    // width x height + 1024 bytes, so they stay inside it.
    frame->Chunks[last] = {data + (SIZE_T)last * layout.ChunkBytes, layout.LastChunkBytes + layout.HeaderBytes};
    return STATUS_SUCCESS;
}

ULONG submitFrame(UsbCameraDevice* Device, FrameChunkList* Frame) {
    auto* node = static_cast<FrameNode*>(ExAllocateFromNPagedLookasideList(&Device->FrameNodeLookaside));
    if (!node) return 0;
    Frame->ChunksHandedOut = Frame->ChunkCount;
    node->Chunks = Frame;
    // Read before the frame is in the list: from then on the transfer thread
    // may finish it and the pin free it.
    const ULONG frameBytes = Frame->FrameBytes;
    ExInterlockedInsertTailList(&Device->FrameList, &node->Link, &Device->FrameListLock);
    return frameBytes;
}
