// PLACEHOLDER until the capture pin lands (capture_pin.cpp replaces this
// file): a pin that cannot be created and an intersection that matches
// nothing, so that the filter and its descriptors are usable meanwhile.
#include "capture_pin.h"

namespace {

NTSTATUS pinCreatePending(PKSPIN Pin, PIRP Irp) {
    UNREFERENCED_PARAMETER(Pin);
    UNREFERENCED_PARAMETER(Irp);
    return STATUS_NOT_IMPLEMENTED;
}

}  // namespace

const KSPIN_DISPATCH CapturePinDispatch = {.Create = pinCreatePending};

NTSTATUS pinIntersect(PVOID Context, PIRP Irp, PKSP_PIN Pin, PKSDATARANGE DataRange,
                      PKSDATARANGE MatchingDataRange, ULONG DataBufferSize, PVOID Data,
                      PULONG DataSize) {
    UNREFERENCED_PARAMETER(Context);
    UNREFERENCED_PARAMETER(Irp);
    UNREFERENCED_PARAMETER(Pin);
    UNREFERENCED_PARAMETER(DataRange);
    UNREFERENCED_PARAMETER(MatchingDataRange);
    UNREFERENCED_PARAMETER(DataBufferSize);
    UNREFERENCED_PARAMETER(Data);
    UNREFERENCED_PARAMETER(DataSize);
    return STATUS_NO_MATCH;
}
