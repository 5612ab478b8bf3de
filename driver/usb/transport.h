// The streaming operations of the USB device object (table slots 21-27): the
// bulk-read transport that moves frames from the video pipe into capture
// buffers, and the system thread that reassembles them.
//
// The camera sends width x height bytes per frame with no header. The
// transport keeps the layout's reads in flight (three), each of the layout's
// chunk bytes; the transfer thread copies every completed read into the
// chunk that the head frame of the frame list expects next, and recognises
// the end of a frame only by a last read of exactly the last chunk's length.
// Any mismatch restarts the head frame from its first chunk. A read that
// fails because the camera is gone is not put back on the bus; once none is
// left, every queued frame is handed back failed through the frame sink.
//
// Threads: the pin's dispatch calls every operation (PASSIVE_LEVEL); the
// completion routine of the reads runs at DISPATCH_LEVEL on the bus's thread;
// transferThread fills frames and hands them to the device's frame sink.
#pragma once

#include <ntddk.h>
#include <usbdi.h>
// <usbdlib.h> declares C routines without a C++ guard.
extern "C" {
#include <usbdlib.h>
}

#include "usb/camera_device.h"

// Most chunks one frame can have (the 3 MP sizes take seven of 512000 bytes).
constexpr ULONG MaxFrameChunks = 20;

// One chunk of a capture buffer: where the transfer thread copies one read.
struct FrameChunk {
    PUCHAR Address;
    ULONG Length;
};

// The chunk list of one capture buffer: the context the capture pin attaches
// to each frame's clone stream pointer.
struct FrameChunkList {
    ULONG FrameBytes;     // width x height + 512
    ULONG HeaderBytes;    // 512
    ULONG ChunkCount;
    ULONG ChunksHandedOut;
    ULONG CurrentChunk;   // the chunk the next read goes to; only the thread changes it
    FrameChunk Chunks[MaxFrameChunks];
};

// One read in flight, from prepareStream to releaseStream. It is always in
// exactly one of the device's free, submitted and completed lists, or held by
// the transfer thread while it copies and resubmits.
struct TransferContext {
    LIST_ENTRY Link;
    KEVENT Event;  // initialised, not used
    PUCHAR Buffer;  // chunk bytes, non-paged ("TfOj")
    PIRP Irp;       // reused for every read
    PURB Urb;       // the bulk read request block ("KCNw")
    UsbCameraDevice* Device;
    PIO_WORKITEM WorkItem;
};

// A frame queued for filling: an entry of the device's frame-node lookaside
// list ("SGEn").
struct FrameNode {
    LIST_ENTRY Link;
    FrameChunkList* Chunks;
};

// Bytes of one entry of the frame-node lookaside list.
constexpr SIZE_T FrameNodeBytes = sizeof(LIST_ENTRY) + sizeof(PVOID);
static_assert(sizeof(FrameNode) == FrameNodeBytes);

// Operation 21, at the pin's ACQUIRE: makes the layout current, creates its
// transfer contexts, runs the window and frame-timing scripts (arguments
// width << 16 | height, and the frame interval in 100-ns units) and starts the
// transfer thread, which waits for startStream. Returns the frame-timing
// script's status, STATUS_INSUFFICIENT_RESOURCES (nothing is left allocated)
// or the thread-creation status. Whatever it returns, releaseStream undoes
// what it made.
NTSTATUS prepareStream(UsbCameraDevice* Device, const FrameLayout* Layout, ULONG FrameInterval);

// Operation 22, at the pin's STOP: stops the stream if it still runs, ends the
// transfer thread and frees every transfer context. Safe after a failed or a
// missing prepareStream.
NTSTATUS releaseStream(UsbCameraDevice* Device);

// Operation 23, at RUN: empties the frame list, runs the start script, sets
// the streaming flag and lets the thread put every read on the bus. Returns
// the start script's status (the stream runs either way).
NTSTATUS startStream(UsbCameraDevice* Device);

// Operation 24, at PAUSE from RUN: clears the streaming flag, parks the
// thread, cancels the reads and returns only when every one has come back and
// every context is in the free list; then runs the stop script (its status is
// the result) and drops the queued frames.
NTSTATUS stopStream(UsbCameraDevice* Device);

// Operation 26: fills the chunk list in the context of a clone stream pointer
// (KSSTREAM_POINTER) for the current layout; the clone's output data address
// is the first sample's place. STATUS_INVALID_PARAMETER for a layout whose
// chunks the list cannot hold.
NTSTATUS describeFrame(UsbCameraDevice* Device, PVOID CloneStreamPointer);

// Operation 27: queues the frame for filling and returns its frame bytes, or
// 0 when no frame node can be had.
ULONG submitFrame(UsbCameraDevice* Device, FrameChunkList* Frame);
