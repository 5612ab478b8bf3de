// A pin's frame queue: buffers queued by the client, the leading edge and
// clone stream pointers that walk it, completion of frames in order, the AND
// gate and the processing triggers.
//
// Locks, always taken in this order: completionLock, then processLock, then
// queueLock. None is held while a minidriver routine runs, except that
// completions run under completionLock so they reach the client in order.
#include "internal.h"

#include <algorithm>
#include <cstring>

namespace svks {
namespace {

// Clone contexts start at a multiple of this many bytes after the StreamPointer that heads the
// same pool block.
inline constexpr SIZE_T kContextAlignment = 16;

// Rounds sizeof(StreamPointer) up to the next multiple of 16 by adding 15 and clearing the low
// four bits; a 200-byte header becomes 208, so the context placed right after it starts aligned.
SIZE_T CloneHeaderSize() { return (sizeof(StreamPointer) + kContextAlignment - 1) & ~(kContextAlignment - 1); }

// The pin's own leading edge is the one pointer with clone unset; KsStreamPointerClone sets it on
// every clone it makes.
bool IsLeadingEdge(StreamPointer* pointer) { return !pointer->clone; }

// Resets both public offsets to the frame's start: OffsetOut spans FrameExtent, the room to fill,
// and OffsetIn spans DataUsed, the bytes already present. With a null frame the header and offsets
// are cleared and locked drops, since nothing is held.
void Position(StreamPointer* pointer, Frame* frame) {
    pointer->frame = frame;
    KSSTREAM_POINTER& pub = pointer->pub;
    if (!frame) {
        pointer->locked = false;
        pub.StreamHeader = nullptr;
        pub.OffsetIn = {};
        pub.OffsetOut = {};
        return;
    }
    KSSTREAM_HEADER& header = frame->header;
    pub.StreamHeader = &header;
    pub.OffsetOut.Data = static_cast<PUCHAR>(header.Data);
    pub.OffsetOut.Count = header.FrameExtent;
    pub.OffsetOut.Remaining = header.FrameExtent;
    pub.OffsetIn.Data = static_cast<PUCHAR>(header.Data);
    pub.OffsetIn.Count = header.DataUsed;
    pub.OffsetIn.Remaining = header.DataUsed;
}

// The frame after this one; for the leading edge the next one it has not
// passed (a cancelled frame is passed before the leading edge reaches it).
Frame* FrameAfter(Pin* pin, Frame* frame, bool skipPassed) {
    // Linear search of the queue; a frame that is no longer queued yields nullptr.
    auto it = std::find(pin->frames.begin(), pin->frames.end(), frame);
    if (it == pin->frames.end()) return nullptr;
    // Clones pass skipPassed false and step onto every later frame; the leading edge skips frames
    // that cancellation has already marked passed.
    while (++it != pin->frames.end())
        if (!skipPassed || !(*it)->passed) return *it;
    return nullptr;
}

// Moves a stream pointer off its frame onto the next one (queue locked).
// The leading edge passes the frame it leaves; a clone drops its hold.
NTSTATUS MoveToNextFrame(Pin* pin, StreamPointer* pointer) {
    Frame* frame = pointer->frame;
    // A pointer that sits on no frame has nothing to move from.
    if (!frame) return STATUS_DEVICE_NOT_READY;
    Frame* next = FrameAfter(pin, frame, IsLeadingEdge(pointer));
    // Marking the frame passed is what lets CompleteReadyHeld release it once no clone holds it. A
    // clone instead carries its reference along, so the frame it lands on cannot leave the queue
    // under it.
    if (IsLeadingEdge(pointer)) {
        frame->passed = true;
    } else {
        --frame->references;
        if (next) ++next->references;
    }
    // Position clears locked, so the old value is saved and restored when there is a next frame; a
    // locked leading edge that steps from frame 2 to frame 3 stays locked on 3.
    bool locked = pointer->locked;
    Position(pointer, next);
    // At the end of the queue the pointer is left unlocked on no frame.
    if (!next) return STATUS_DEVICE_NOT_READY;  // nothing further can be locked
    pointer->locked = locked;
    return STATUS_SUCCESS;
}

void FreeRequest(ReadRequest* request) {
    ExFreePoolWithTag(request, kTagFrame);
}

void CompleteRequestIrp(ReadRequest* request) {
    PIRP irp = request->irp;
    irp->IoStatus.Status = request->status;
    // Information reports the whole header array, stride times count: 3 headers of 64 bytes give
    // 192.
    irp->IoStatus.Information = (ULONG_PTR)request->clientHeaders->Size * request->count;
    FreeRequest(request);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Every frame of the request is written back (completionLock held). The IRP
// is completed here unless IoCancelIrp has taken its cancel routine and the
// routine has not run yet: then the routine completes it.
void FinishRequest(Pin* pin, ReadRequest* request) {
    // IoSetCancelRoutine returns the previous routine, so null means IoCancelIrp already took
    // CancelRead. If CancelRequest has not yet set cancelRan, completing here would race it, so
    // the IRP is parked as handedOver and counted in handovers for CancelRequest to complete and
    // for WaitHandovers to await.
    if (IoSetCancelRoutine(request->irp, nullptr) == nullptr && !request->cancelRan) {
        request->handedOver = true;
        ++pin->handovers;
        return;
    }
    CompleteRequestIrp(request);
}

// Hands the frames at the head of the queue that the leading edge has passed
// and no clone holds back to the client, in queue order (completionLock held).
void CompleteReadyHeld(Pin* pin) {
    // Frames are gathered under queueLock and written back after it drops, so the copies into
    // client memory and the pool frees run without it; completionLock, held by the caller, keeps
    // the batches in order.
    std::vector<Frame*> ready;
    {
        std::lock_guard<std::mutex> guard(pin->queueLock);
        while (!pin->frames.empty()) {
            Frame* head = pin->frames.front();
            // Completion stops at the first frame not yet passed or still held, so later ready
            // frames wait: with A held by a clone and B passed, nothing completes until A is let
            // go.
            if (!head->passed || head->references != 0) break;
            pin->frames.pop_front();
            ready.push_back(head);
        }
    }
    for (Frame* frame : ready) {
        ReadRequest* request = frame->request;
        auto* client = reinterpret_cast<PUCHAR>(request->clientHeaders);
        SIZE_T stride = request->clientHeaders->Size;
        // The frame's index selects its slot in the client's header array, stride bytes apart:
        // index 2 with a stride of 72 writes at byte 144.
        auto* target = reinterpret_cast<PKSSTREAM_HEADER>(client + stride * frame->index);
        // The client's Size is put back because the copy covers only a base KSSTREAM_HEADER while
        // the client's stride may be larger.
        ULONG size = target->Size;
        std::memcpy(target, &frame->header, sizeof(KSSTREAM_HEADER));
        target->Size = size;
        // The request keeps the first failure among its frames; later failures do not replace it.
        if (!NT_SUCCESS(frame->status) && NT_SUCCESS(request->status)) request->status = frame->status;
        ExFreePoolWithTag(frame, kTagFrame);
        // outstanding counts the frames not yet written back; the last one finishes the request.
        if (--request->outstanding == 0) FinishRequest(pin, request);
    }
}

// completionLock is taken first, before CompleteReadyHeld takes queueLock, which keeps the lock
// order and the client-side order of completions.
void CompleteReady(Pin* pin) {
    std::lock_guard<std::mutex> order(pin->completionLock);
    CompleteReadyHeld(pin);
}

// Cancels the request's frames: each takes STATUS_CANCELLED, and those that
// no stream pointer holds leave at once (in queue order). A frame a clone or
// the locked leading edge holds goes when they let it go.
void CancelRequest(ReadRequest* request) {
    Pin* pin = request->pin;
    std::lock_guard<std::mutex> order(pin->completionLock);
    // A request that FinishRequest parked has no frames left in the queue, only its IRP; the last
    // such completion wakes WaitHandovers.
    if (request->handedOver) {
        CompleteRequestIrp(request);  // its frames are all written back already
        if (--pin->handovers == 0) pin->handoversDone.notify_all();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(pin->queueLock);
        for (Frame* frame : pin->frames) {
            if (frame->request != request) continue;
            // A frame that already carries a failure keeps it.
            if (NT_SUCCESS(frame->status)) frame->status = STATUS_CANCELLED;
            // A passed frame is already on its way out, and one a clone holds waits until the
            // clone lets go.
            if (frame->passed || frame->references != 0) continue;
            if (pin->leadingEdge.frame == frame) {
                // An unlocked leading edge moves past the cancelled frame and so passes it; a
                // locked one keeps it until the minidriver unlocks or advances.
                if (!pin->leadingEdge.locked) (void)MoveToNextFrame(pin, &pin->leadingEdge);
            } else {
                // Passing a frame no pointer sits on makes the leading edge skip it later through
                // FrameAfter.
                frame->passed = true;
            }
        }
        // Set while completionLock is still held, so a later FinishRequest that finds the cancel
        // routine gone knows this path has run and completes the IRP itself.
        request->cancelRan = true;
    }
    CompleteReadyHeld(pin);
}

// The cancel routine is entered holding the cancel spin lock, which is released before
// CancelRequest takes its mutexes.
void CancelRead(PDEVICE_OBJECT, PIRP irp) {
    // QueueReadStream stores the request here before it installs this routine.
    auto* request = static_cast<ReadRequest*>(irp->Tail.Overlay.DriverContext[0]);
    IoReleaseCancelSpinLock(irp->CancelIrql);
    CancelRequest(request);
}

// Process may run only when the minidriver supplies it, the AND gate count is positive, the state
// allows it and the leading edge sits on a frame. The caller holds processLock and queueLock is
// taken last, keeping the lock order.
bool CanProcessLocked(Pin* pin) {
    const KSPIN_DESCRIPTOR_EX* descriptor = pin->pub.Descriptor;
    if (!descriptor->Dispatch || !descriptor->Dispatch->Process) return false;
    if (__atomic_load_n(&pin->andGate.Count, __ATOMIC_SEQ_CST) <= 0) return false;
    KSSTATE state = pin->pub.DeviceState;
    bool runOnly = (descriptor->Flags & KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY) != 0;
    // With KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY only RUN qualifies, otherwise PAUSE or RUN; the
    // states compare in the order STOP, ACQUIRE, PAUSE, RUN.
    if (runOnly ? state != KSSTATE_RUN : state < KSSTATE_PAUSE) return false;
    std::lock_guard<std::mutex> guard(pin->queueLock);
    return pin->leadingEdge.frame != nullptr;
}

}  // namespace

NTSTATUS QueueReadStream(Pin* pin, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // A read must target an output pin and a write an input pin; any mismatch is refused.
    bool read = stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_KS_READ_STREAM;
    // Every failure before the frames are queued completes the IRP at once with no data, through
    // this lambda.
    auto complete = [irp](NTSTATUS status) {
        irp->IoStatus.Status = status;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    };
    if (read != (pin->pub.DataFlow == KSPIN_DATAFLOW_OUT)) return complete(STATUS_INVALID_DEVICE_REQUEST);

    // The headers: an array of KSSTREAM_HEADER, each at least the base size,
    // all of the first header's size.
    auto* headers = static_cast<PKSSTREAM_HEADER>(irp->UserBuffer);
    ULONG length = stack->Parameters.DeviceIoControl.OutputBufferLength;
    if (!headers || length < sizeof(KSSTREAM_HEADER)) return complete(STATUS_INVALID_PARAMETER);
    ULONG stride = headers->Size;
    // The length must be whole headers: 144 bytes with a stride of 72 give a count of 2, while 150
    // bytes are refused.
    if (stride < sizeof(KSSTREAM_HEADER) || length % stride != 0) return complete(STATUS_INVALID_PARAMETER);
    ULONG count = length / stride;

    // A buffer smaller than the pin's framing asks for would let the
    // minidriver write past its end.
    ULONG minimum = 0;
    {
        std::lock_guard<std::mutex> guard(pin->control);
        const KSALLOCATOR_FRAMING_EX* framing = pin->pub.Descriptor->AllocatorFraming;
        // Only the first framing item's minimum frame size is checked, read while the pin's
        // control lock is held.
        if (framing && framing->CountItems) minimum = framing->FramingItem[0].FramingRange.Range.MinFrameSize;
    }
    for (ULONG i = 0; i < count; ++i) {
        auto* header = reinterpret_cast<PKSSTREAM_HEADER>(reinterpret_cast<PUCHAR>(headers) + (SIZE_T)stride * i);
        // Every header must repeat the first one's Size, and a nonzero FrameExtent needs a data
        // buffer.
        if (header->Size != stride || (header->FrameExtent && !header->Data)) return complete(STATUS_INVALID_PARAMETER);
        if (header->FrameExtent < minimum) return complete(STATUS_BUFFER_TOO_SMALL);
    }

    // The request and one Frame per header are all allocated before anything is queued; if any
    // allocation fails, everything made so far is freed and the IRP fails without touching the
    // queue.
    auto* request = static_cast<ReadRequest*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(ReadRequest), kTagFrame));
    std::vector<Frame*> frames;
    for (ULONG i = 0; request && i < count; ++i) {
        auto* frame = static_cast<Frame*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Frame), kTagFrame));
        if (!frame) break;
        frames.push_back(new (frame) Frame{});
    }
    if (!request || frames.size() != count) {
        for (Frame* frame : frames) ExFreePoolWithTag(frame, kTagFrame);
        if (request) FreeRequest(request);
        return complete(STATUS_INSUFFICIENT_RESOURCES);
    }
    *request = {irp, pin, headers, count, count, STATUS_SUCCESS, false, false};
    for (ULONG i = 0; i < count; ++i) {
        Frame* frame = frames[i];
        std::memcpy(&frame->header, reinterpret_cast<PUCHAR>(headers) + (SIZE_T)stride * i, sizeof(KSSTREAM_HEADER));
        // For a read DataUsed starts at zero, so the leading edge's OffsetIn is empty until the
        // minidriver fills the frame.
        if (read) frame->header.DataUsed = 0;  // nothing captured yet
        frame->request = request;
        frame->index = i;
    }
    bool cancelled = false;
    {
        std::lock_guard<std::mutex> guard(pin->queueLock);
        // Once FlushQueue has closed the queue, new IRPs fail here instead of being queued.
        if (!pin->queueOpen) {
            for (Frame* frame : frames) ExFreePoolWithTag(frame, kTagFrame);
            FreeRequest(request);
            return complete(STATUS_INVALID_DEVICE_STATE);
        }
        // The IRP is marked pending before its frames become visible, because another thread may
        // complete them as soon as queueLock drops.
        IoMarkIrpPending(irp);
        for (Frame* frame : frames) pin->frames.push_back(frame);
        // An idle leading edge moves to the first new frame; a busy one keeps walking the older
        // frames first.
        if (!pin->leadingEdge.frame) Position(&pin->leadingEdge, frames.front());
        irp->Tail.Overlay.DriverContext[0] = request;
        KIRQL irql;
        // Under the cancel spin lock, checking Cancel and installing CancelRead happen as one step
        // with respect to IoCancelIrp.
        IoAcquireCancelSpinLock(&irql);
        if (irp->Cancel)
            cancelled = true;  // cancelled on its way in
        else
            (void)IoSetCancelRoutine(irp, CancelRead);
        IoReleaseCancelSpinLock(irql);
    }
    if (cancelled) {
        request->cancelRan = false;
        // No cancel routine was installed, so the request is cancelled here directly; its frames
        // complete through the usual path and the IRP still reports pending.
        CancelRequest(request);
        return STATUS_PENDING;
    }
    // Unless the descriptor says otherwise, the new frames start processing on this thread.
    if (!(pin->pub.Descriptor->Flags & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING)) TriggerProcessing(pin);
    return STATUS_PENDING;
}

// At most one thread runs Process at a time. A trigger that arrives while Process runs, or while
// the processing mutex is held or awaited, only sets again; the thread that owns the run loops on
// that flag.
void TriggerProcessing(Pin* pin) {
    {
        std::lock_guard<std::mutex> guard(pin->processLock);
        if (pin->processing || pin->mutexHeld || pin->mutexWaiters) {
            // The running Process, or the mutex's release, runs it once more.
            pin->again = true;
            return;
        }
        // If Process cannot run now, the trigger is dropped; a later trigger will check again.
        if (!CanProcessLocked(pin)) return;
        pin->processing = true;
        pin->again = false;
    }
    for (;;) {
        // A STATUS_PENDING answer waits for the next trigger; so does success.
        (void)pin->pub.Descriptor->Dispatch->Process(&pin->pub);
        std::lock_guard<std::mutex> guard(pin->processLock);
        // A state step waiting for the mutex goes first; it keeps the
        // request for one more run.
        if (pin->again && pin->mutexWaiters == 0 && CanProcessLocked(pin)) {
            pin->again = false;
            continue;
        }
        // With a waiter pending, again stays set so the trigger outlives this run.
        if (pin->mutexWaiters == 0) pin->again = false;
        pin->processing = false;
        // Wakes both AcquireProcessingMutex and WaitProcessingIdle waiters.
        pin->processIdle.notify_all();
        return;
    }
}

// Blocks until Process is not running and no one holds the mutex. Counting itself in mutexWaiters
// while it waits stops TriggerProcessing from starting or repeating Process meanwhile, so the
// waiter is not starved.
void AcquireProcessingMutex(Pin* pin) {
    std::unique_lock<std::mutex> guard(pin->processLock);
    ++pin->mutexWaiters;
    pin->processIdle.wait(guard, [pin] { return !pin->processing && !pin->mutexHeld; });
    --pin->mutexWaiters;
    pin->mutexHeld = true;
}

void ReleaseProcessingMutex(Pin* pin) {
    std::lock_guard<std::mutex> guard(pin->processLock);
    // Release only wakes waiters; it does not itself start Process.
    pin->mutexHeld = false;
    pin->processIdle.notify_all();
}

void WaitProcessingIdle(Pin* pin) {
    std::unique_lock<std::mutex> guard(pin->processLock);
    pin->processIdle.wait(guard, [pin] { return !pin->processing; });
}

// Waits until every IRP that FinishRequest parked has been completed by its cancel routine.
void WaitHandovers(Pin* pin) {
    std::unique_lock<std::mutex> guard(pin->completionLock);
    pin->handoversDone.wait(guard, [pin] { return pin->handovers == 0; });
}

// Closes the queue to new IRPs and, with dropClones, drops every clone along with its frame
// reference. Every frame not yet passed is passed with STATUS_CANCELLED unless it already failed,
// and the leading edge is parked on no frame; frames a remaining clone holds stay until it lets
// go.
void FlushQueue(Pin* pin, bool dropClones) {
    std::vector<StreamPointer*> dropped;
    {
        std::lock_guard<std::mutex> guard(pin->queueLock);
        pin->queueOpen = false;
        if (dropClones) {
            for (StreamPointer* clone : pin->clones) {
                if (clone->frame) --clone->frame->references;
                dropped.push_back(clone);
            }
            pin->clones.clear();
        }
        for (Frame* frame : pin->frames) {
            if (frame->passed) continue;
            frame->passed = true;
            if (NT_SUCCESS(frame->status)) frame->status = STATUS_CANCELLED;
        }
        Position(&pin->leadingEdge, nullptr);
    }
    // Clones are freed after queueLock drops, and CompleteReady then takes completionLock before
    // queueLock, keeping the lock order.
    for (StreamPointer* clone : dropped) PoolDelete(clone, kTagPointer);
    CompleteReady(pin);
}

}  // namespace svks

using namespace svks;

// The gate lives inside the pin, so the returned pointer stays valid as long as the pin does.
PKSGATE KsPinGetAndGate(PKSPIN Pin) { return &PinOf(Pin)->andGate; }

void KsGateTurnInputOn(PKSGATE Gate) {
    for (PKSGATE gate = Gate; gate;) {
        // Only a rise from 0 to 1 opens this gate, which counts as one more input turned on for
        // NextGate; a rise from -1 to 0 stops here.
        if (InterlockedIncrement(&gate->Count) != 1) break;
        gate = gate->NextGate;  // this gate just opened: it is an input of the next
    }
}

void KsGateTurnInputOff(PKSGATE Gate) {
    for (PKSGATE gate = Gate; gate;) {
        // Only a drop from 1 to 0 closes this gate and turns off one input of NextGate.
        if (InterlockedDecrement(&gate->Count) != 0) break;
        gate = gate->NextGate;
    }
}

// Takes one from a positive count atomically, retrying when another thread changes Count between
// the load and the exchange. Taking it from 1 to 0 closes the gate, so its input to NextGate turns
// off; a count of zero or less returns FALSE and is left as it is.
BOOLEAN KsGateCaptureThreshold(PKSGATE Gate) {
    for (;;) {
        LONG count = __atomic_load_n(&Gate->Count, __ATOMIC_SEQ_CST);
        if (count <= 0) return FALSE;
        if (InterlockedCompareExchange(&Gate->Count, count - 1, count) == count) {
            if (count == 1 && Gate->NextGate) KsGateTurnInputOff(Gate->NextGate);
            return TRUE;
        }
    }
}

void KsPinAttemptProcessing(PKSPIN Pin, BOOLEAN Asynchronous) {
    UNREFERENCED_PARAMETER(Asynchronous);  // processing runs on the caller's thread either way
    TriggerProcessing(PinOf(Pin));
}

PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN Pin, KSSTREAM_POINTER_STATE State) {
    svks::Pin* pin = PinOf(Pin);
    std::lock_guard<std::mutex> guard(pin->queueLock);
    svks::StreamPointer* edge = &pin->leadingEdge;
    if (!edge->frame) return nullptr;
    // Asking for LOCKED marks the edge locked; any other state leaves its lock as it was.
    if (State == KSSTREAM_POINTER_STATE_LOCKED) edge->locked = true;
    return &edge->pub;
}

PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN Pin) {
    svks::Pin* pin = PinOf(Pin);
    std::lock_guard<std::mutex> guard(pin->queueLock);
    // Clones are listed in the order they were made, since KsStreamPointerClone appends each new
    // one.
    return pin->clones.empty() ? nullptr : &pin->clones.front()->pub;
}

PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER StreamPointer) {
    svks::Pin* pin = PinOf(StreamPointer->Pin);
    std::lock_guard<std::mutex> guard(pin->queueLock);
    auto it = std::find(pin->clones.begin(), pin->clones.end(), PointerOf(StreamPointer));
    // A pointer that is not a clone and the last clone both yield nullptr.
    if (it == pin->clones.end() || ++it == pin->clones.end()) return nullptr;
    return &(*it)->pub;
}

NTSTATUS KsStreamPointerLock(PKSSTREAM_POINTER StreamPointer) {
    svks::Pin* pin = PinOf(StreamPointer->Pin);
    std::lock_guard<std::mutex> guard(pin->queueLock);
    svks::StreamPointer* pointer = PointerOf(StreamPointer);
    if (!pointer->frame) return STATUS_DEVICE_NOT_READY;
    pointer->locked = true;
    return STATUS_SUCCESS;
}

void KsStreamPointerUnlock(PKSSTREAM_POINTER StreamPointer, BOOLEAN Eject) {
    svks::Pin* pin = PinOf(StreamPointer->Pin);
    {
        std::lock_guard<std::mutex> guard(pin->queueLock);
        svks::StreamPointer* pointer = PointerOf(StreamPointer);
        // Eject first moves off the frame; either way the pointer ends unlocked.
        if (Eject) (void)MoveToNextFrame(pin, pointer);
        pointer->locked = false;
    }
    // Leaving or releasing a frame can let the head of the queue complete.
    CompleteReady(pin);
}

NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER StreamPointer) {
    svks::Pin* pin = PinOf(StreamPointer->Pin);
    NTSTATUS status;
    {
        std::lock_guard<std::mutex> guard(pin->queueLock);
        status = MoveToNextFrame(pin, PointerOf(StreamPointer));
    }
    CompleteReady(pin);
    return status;
}

NTSTATUS KsStreamPointerAdvanceOffsets(PKSSTREAM_POINTER StreamPointer, ULONG InUsed, ULONG OutUsed,
                                       BOOLEAN Eject) {
    svks::Pin* pin = PinOf(StreamPointer->Pin);
    NTSTATUS status = STATUS_SUCCESS;
    {
        std::lock_guard<std::mutex> guard(pin->queueLock);
        svks::StreamPointer* pointer = PointerOf(StreamPointer);
        if (!pointer->frame) return STATUS_DEVICE_NOT_READY;
        KSSTREAM_POINTER& pub = pointer->pub;
        // Offsets never run past the frame, whatever the caller asks.
        InUsed = std::min(InUsed, pub.OffsetIn.Remaining);
        OutUsed = std::min(OutUsed, pub.OffsetOut.Remaining);
        pub.OffsetIn.Data += InUsed;
        pub.OffsetIn.Remaining -= InUsed;
        pub.OffsetOut.Data += OutUsed;
        pub.OffsetOut.Remaining -= OutUsed;
        // pub.Offset picks which of the two offsets decides. When it is used up, or Eject is set,
        // the pointer moves on: after writing a whole frame, OffsetOut's Remaining is 0.
        if (Eject || pub.Offset->Remaining == 0) status = MoveToNextFrame(pin, pointer);
    }
    CompleteReady(pin);
    return status;
}

// The advance status is ignored and the pointer is always unlocked; one that ran off the end is
// already unlocked on no frame.
void KsStreamPointerAdvanceOffsetsAndUnlock(PKSSTREAM_POINTER StreamPointer, ULONG InUsed, ULONG OutUsed,
                                            BOOLEAN Eject) {
    (void)KsStreamPointerAdvanceOffsets(StreamPointer, InUsed, OutUsed, Eject);
    KsStreamPointerUnlock(StreamPointer, FALSE);
}

NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER StreamPointer, PFNKSSTREAMPOINTER CancelCallback,
                              ULONG ContextSize, PKSSTREAM_POINTER* CloneStreamPointer) {
    if (!StreamPointer || !CloneStreamPointer) return STATUS_INVALID_PARAMETER;
    *CloneStreamPointer = nullptr;
    svks::Pin* pin = PinOf(StreamPointer->Pin);
    // One block holds the StreamPointer, padding up to 16 bytes, then ContextSize bytes of
    // context.
    void* memory = ExAllocatePoolWithTag(NonPagedPool, CloneHeaderSize() + ContextSize, kTagPointer);
    if (!memory) return STATUS_INSUFFICIENT_RESOURCES;
    auto* clone = new (memory) svks::StreamPointer{};
    // queueLock is taken only after the allocation, so pool work stays outside it.
    std::lock_guard<std::mutex> guard(pin->queueLock);
    svks::StreamPointer* source = PointerOf(StreamPointer);
    if (!source->frame) {
        PoolDelete(clone, kTagPointer);
        return STATUS_DEVICE_NOT_READY;
    }
    clone->pub = source->pub;
    // The copied Offset would still point into the source, so it is redirected to the matching
    // member of the clone.
    clone->pub.Offset = source->pub.Offset == &source->pub.OffsetOut ? &clone->pub.OffsetOut : &clone->pub.OffsetIn;
    clone->pub.Context = nullptr;
    if (ContextSize) {
        clone->pub.Context = static_cast<PUCHAR>(memory) + CloneHeaderSize();
        std::memset(clone->pub.Context, 0, ContextSize);
    }
    clone->frame = source->frame;
    clone->locked = source->locked;
    clone->clone = true;
    clone->cancelCallback = CancelCallback;
    // The reference keeps the frame from completing until the clone moves on or is deleted.
    ++clone->frame->references;
    pin->clones.push_back(clone);
    *CloneStreamPointer = &clone->pub;
    return STATUS_SUCCESS;
}

NTSTATUS KsStreamPointerSetStatusCode(PKSSTREAM_POINTER StreamPointer, NTSTATUS Status) {
    svks::Pin* pin = PinOf(StreamPointer->Pin);
    std::lock_guard<std::mutex> guard(pin->queueLock);
    svks::StreamPointer* pointer = PointerOf(StreamPointer);
    if (!pointer->frame) return STATUS_DEVICE_NOT_READY;
    // Overwrites any earlier status of the frame; CompleteReadyHeld later folds it into the
    // request's status.
    pointer->frame->status = Status;
    return STATUS_SUCCESS;
}

void KsStreamPointerDelete(PKSSTREAM_POINTER StreamPointer) {
    svks::StreamPointer* pointer = PointerOf(StreamPointer);
    if (!pointer || !pointer->clone) return;  // the leading edge belongs to the pin
    svks::Pin* pin = PinOf(StreamPointer->Pin);
    {
        std::lock_guard<std::mutex> guard(pin->queueLock);
        pin->clones.remove(pointer);
        // Dropping the clone's reference may free the head, so completion runs once queueLock is
        // released.
        if (pointer->frame) --pointer->frame->references;
    }
    PoolDelete(pointer, kTagPointer);
    CompleteReady(pin);
}
