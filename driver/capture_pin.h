// The capture pin as the filter's pin descriptor names it: its dispatch table
// and its data-intersection handler.
#pragma once

#include <platform/ks.h>

extern const KSPIN_DISPATCH CapturePinDispatch;

// Answers a client's data range with the format of one of the pin's ranges.
NTSTATUS pinIntersect(PVOID Context, PIRP Irp, PKSP_PIN Pin, PKSDATARANGE DataRange,
                      PKSDATARANGE MatchingDataRange, ULONG DataBufferSize, PVOID Data,
                      PULONG DataSize);
