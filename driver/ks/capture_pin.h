// The capture pin: creation and format handling, the state machine that
// claims the device and drives the transport (usb/transport.h), the
// processing routine that hands capture buffers to the transport, and the
// completion of each frame with its time stamp and the PropertyBlock in its
// first 512 bytes.
//
// Threads: the class driver calls the dispatch routines under its pin
// control; pinFrameDone runs on the transport's transfer thread and touches
// only the oldest clone, its frame header and the processing-requested flag.
#pragma once

#include <ntddk.h>
#include <windef.h>

#include "ddk_gaps.h"

#include <unknown.h>
#include <ks.h>
#include <ksmedia.h>

#include "ks/device.h"
#include "model/frame_layout.h"

struct UsbCameraDevice;

// One per pin ("KCNw", zero-filled), in the pin's object bag.
struct CapturePinContext {
    const FrameSinkOperations* Operations;  // pinFrameDone and pinFrameFailed
    PKSPIN Pin;
    CameraDeviceContext* Device;
    UsbCameraDevice* UsbDevice;           // set while the pin holds the device claim
    PIKSREFERENCECLOCK ReferenceClock;    // or none
    const FrameLayout* Layout;            // of the current format, in the ModelBlock
    PKS_VIDEOINFOHEADER VideoInfo;        // private copy ("VIfH", in the pin's bag)
    PKSSTREAM_POINTER PendingClone;       // a clone whose frame was not queued yet, or none
    volatile LONG ProcessingRequested;    // 1 when processing stopped for lack of a buffer or node
};

extern const KSPIN_DISPATCH CapturePinDispatch;

// Answers a client's data range with the format of one of the pin's ranges:
// the range's header and the caller's video info header, with SampleSize and
// biSizeImage = width x height + 512 (0 for a size without a frame layout).
NTSTATUS NTAPI pinIntersect(PVOID Context, PIRP Irp, PKSP_PIN Pin, PKSDATARANGE DataRange,
                             PKSDATARANGE MatchingDataRange, ULONG DataBufferSize, PVOID Data,
                             PULONG DataSize);

// The frame layout of a picture size among the model's, or null.
const FrameLayout* findFrameLayout(const CameraDeviceContext* Device, LONG Width, LONG Height);
