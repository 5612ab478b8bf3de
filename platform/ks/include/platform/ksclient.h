// The user-mode side of Kernel Streaming: open a filter of a started device,
// send property requests, run an intersection, create a pin with a format,
// step its state, queue buffers and collect completed frames, hand a pin a
// master clock, close everything. Requests cross to the class driver as IRPs
// carrying the wire structures of <platform/ks/wire.h>.
//
// Handles are file objects of the class driver; close each with KsCloseObject
// (pins before their filter). Every call may be made from any thread; calls
// on one pin handle are not serialised against each other beyond what the
// class driver does.
#pragma once

#include <platform/ks.h>

// Opens a filter: Device is any device object of a started KS device's stack
// (the request goes to the top of the stack). ReferenceString picks a filter
// factory by name; NULL or empty takes the first factory.
SV_NODISCARD NTSTATUS KsOpenFilter(PDEVICE_OBJECT Device, PCWSTR ReferenceString, PHANDLE Filter);

// Creates a pin on a filter. Connect is a KSPIN_CONNECT followed by the data
// format (ConnectLength covers both).
SV_NODISCARD NTSTATUS KsCreatePinHandle(HANDLE Filter, const KSPIN_CONNECT* Connect, ULONG ConnectLength,
                                        PHANDLE Pin);

// Closes a filter, pin or clock handle. A filter's open pins are closed with it.
NTSTATUS KsCloseObject(HANDLE Object);

// A property request: Property is a KSPROPERTY (or a larger request that
// begins with one); Data receives or supplies the value. Property and Data
// may be the same buffer. *BytesReturned (may be NULL) gets the reply size,
// or the needed size with STATUS_BUFFER_OVERFLOW.
SV_NODISCARD NTSTATUS KsPropertyRequest(HANDLE Object, PVOID Property, ULONG PropertyLength, PVOID Data,
                                        ULONG DataLength, PULONG BytesReturned);

// The property sets an object answers (KSPROPERTY_TYPE_SETSUPPORT with
// GUID_NULL). Capacity 0 asks for the count only.
SV_NODISCARD NTSTATUS KsEnumeratePropertySets(HANDLE Object, GUID* Sets, ULONG Capacity, PULONG Count);

// Data intersection on pin PinId of a filter: the caller's ranges are sent in
// a KSMULTIPLE_ITEM. DataLength 0 asks for the size of the resulting format.
SV_NODISCARD NTSTATUS KsIntersectDataRanges(HANDLE Filter, ULONG PinId, const KSDATARANGE* const* Ranges,
                                            ULONG RangeCount, PVOID Data, ULONG DataLength,
                                            PULONG BytesReturned);

SV_NODISCARD NTSTATUS KsGetPinState(HANDLE Pin, PKSSTATE State);
SV_NODISCARD NTSTATUS KsSetPinState(HANDLE Pin, KSSTATE State);
SV_NODISCARD NTSTATUS KsSetPinDataFormat(HANDLE Pin, const KSDATAFORMAT* Format);
// The framing of the pin's current descriptor: frames and frame size to queue.
SV_NODISCARD NTSTATUS KsGetPinFraming(HANDLE Pin, KSALLOCATOR_FRAMING_EX* Framing);

// Streaming. KsQueueBuffers sends Count stream headers (each describing one
// frame buffer: FrameExtent bytes at Data) as one read request on an output
// pin. It returns STATUS_PENDING once the request is queued, or the failure.
// The headers and buffers belong to the class driver until the request comes
// back through KsWaitForCompletedBuffers, which then holds the headers as the
// minidriver left them (DataUsed, PresentationTime, Duration, OptionsFlags).
SV_NODISCARD NTSTATUS KsQueueBuffers(HANDLE Pin, PKSSTREAM_HEADER Headers, ULONG Count, PVOID Tag);

typedef struct KS_COMPLETED_BUFFERS {
    PVOID Tag;
    NTSTATUS Status;  // the first failure among the frames, else success
    PKSSTREAM_HEADER Headers;
    ULONG Count;
} KS_COMPLETED_BUFFERS, *PKS_COMPLETED_BUFFERS;

// Waits up to TimeoutMs (0xFFFFFFFF: forever) for the next completed request
// of the pin, in completion order. STATUS_TIMEOUT when none came.
SV_NODISCARD NTSTATUS KsWaitForCompletedBuffers(HANDLE Pin, ULONG TimeoutMs, PKS_COMPLETED_BUFFERS Completed);
// Requests queued and not yet collected.
ULONG KsOutstandingBuffers(HANDLE Pin);
// Cancels every request of the pin still pending; each comes back through
// KsWaitForCompletedBuffers with STATUS_CANCELLED, at once for frames the
// minidriver holds no stream pointer on, else when it lets them go. Returns
// how many requests were cancelled.
ULONG KsCancelBuffers(HANDLE Pin);

// Master clocks. A clock's time comes from GetTime(Context) in 100-ns units;
// NULL GetTime uses the system's interrupt time. KsSetPinMasterClock with a
// NULL clock leaves the pin without one.
typedef LONGLONG (*PFN_KS_CLOCK_TIME)(PVOID Context);
SV_NODISCARD NTSTATUS KsCreateMasterClock(PFN_KS_CLOCK_TIME GetTime, PVOID Context, PHANDLE Clock);
SV_NODISCARD NTSTATUS KsSetPinMasterClock(HANDLE Pin, HANDLE Clock);
