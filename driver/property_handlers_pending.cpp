// PLACEHOLDER until the camera-properties code lands (camera_properties.cpp
// replaces this file): every get and set is refused, so the property items
// and value descriptions of the ModelBlock can be exercised meanwhile (the
// class driver answers basic-support and default-value requests itself).
#include "property_handlers.h"

namespace {

NTSTATUS notYet(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    UNREFERENCED_PARAMETER(Irp);
    UNREFERENCED_PARAMETER(Request);
    UNREFERENCED_PARAMETER(Data);
    return STATUS_NOT_IMPLEMENTED;
}

}  // namespace

NTSTATUS videoProcAmpGetHandler(PIRP i, PKSIDENTIFIER r, PVOID d) { return notYet(i, r, d); }
NTSTATUS videoProcAmpSetHandler(PIRP i, PKSIDENTIFIER r, PVOID d) { return notYet(i, r, d); }
NTSTATUS cameraControlGetHandler(PIRP i, PKSIDENTIFIER r, PVOID d) { return notYet(i, r, d); }
NTSTATUS cameraControlSetHandler(PIRP i, PKSIDENTIFIER r, PVOID d) { return notYet(i, r, d); }
NTSTATUS videoControlGetHandler(PIRP i, PKSIDENTIFIER r, PVOID d) { return notYet(i, r, d); }
NTSTATUS videoControlSetHandler(PIRP i, PKSIDENTIFIER r, PVOID d) { return notYet(i, r, d); }
NTSTATUS extCameraControlGetHandler(PIRP i, PKSIDENTIFIER r, PVOID d) { return notYet(i, r, d); }
NTSTATUS extCameraControlSetHandler(PIRP i, PKSIDENTIFIER r, PVOID d) { return notYet(i, r, d); }
NTSTATUS extCameraInfoGetHandler(PIRP i, PKSIDENTIFIER r, PVOID d) { return notYet(i, r, d); }
NTSTATUS extCameraInfoSetHandler(PIRP i, PKSIDENTIFIER r, PVOID d) { return notYet(i, r, d); }

// These two sets are served by refusal for good.
NTSTATUS extCameraIOHandler(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    UNREFERENCED_PARAMETER(Irp);
    UNREFERENCED_PARAMETER(Request);
    UNREFERENCED_PARAMETER(Data);
    return STATUS_INVALID_PARAMETER;
}
NTSTATUS extPhisicalIOHandler(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    return extCameraIOHandler(Irp, Request, Data);
}
