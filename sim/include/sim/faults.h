// Fault plans: what the camera does wrong, and when.
//
// Every trigger counts from the moment the fault is added: `after` requests
// (or frames) are served normally first, then the fault hits `count` of them
// (0 = every one from then on, until the plan is cleared).
#pragma once

#include <platform/base.h>

#include <optional>

namespace sim {

enum class ControlFaultKind : UCHAR {
    Stall,  // the device stalls the request: the USB stack fails it
    Fail,   // the request fails with `status`
};

// Vendor requests that fail. Neither kind transfers data: a failed read
// writes nothing into the caller's buffer.
struct ControlFault {
    ControlFaultKind kind = ControlFaultKind::Stall;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    std::optional<UCHAR> request;  // only this bRequest (any when empty)
    std::optional<USHORT> index;   // only this register (any when empty)
    ULONG after = 0;               // matching requests served normally first
    ULONG count = 1;
};

enum class ReadFaultKind : UCHAR {
    Fail,   // completes with `status` and no data; the rest of the frame is lost
    Short,  // completes with `bytes` bytes (at most what it would have had) and
            // the frame ends there: the camera drops the rest of it
    Split,  // completes early after `bytes` bytes; the frame goes on in the next read
    Hold,   // the camera goes quiet in mid-frame: this read and all later ones stay
            // pending until cancelled or the plan is cleared (then the frame goes on)
};

// Bulk reads that go wrong.
struct ReadFault {
    ReadFaultKind kind = ReadFaultKind::Fail;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    ULONG bytes = 0;
    ULONG after = 0;  // bulk reads served normally first
    ULONG count = 1;
};

enum class FrameFaultKind : UCHAR {
    Long,    // the frame carries `bytes` extra bytes (zeros) after its last sample
    Drop,    // the frame comes while no read is pending: it is made and lost
    NoData,  // the camera sends nothing: reads stay pending until cancelled
    Unplug,  // the camera is pulled out instead of sending the frame
};

// Frames that go wrong.
struct FrameFault {
    FrameFaultKind kind = FrameFaultKind::Drop;
    ULONG bytes = 0;
    ULONG after = 0;  // frames sent normally first
    ULONG count = 1;
};

}  // namespace sim
