// Get and set handlers of the filter's property sets, as the property items of
// the ModelBlock point at them. Each runs on the requesting thread with the
// IRP, the request's property part and its data part, and returns the status
// that the class driver completes the request with.
//
// The items and value descriptions that route requests here are built with the
// ModelBlock (model/model_block.cpp). The handlers live in camera_properties.cpp
// (the value sets and the two I/O sets) and camera_info_properties.cpp
// (VideoControl and camera information). Requests of a filter's set that
// differs from the handler's own answer STATUS_NOT_IMPLEMENTED; an IRP without
// a filter answers STATUS_INVALID_PARAMETER. PASSIVE_LEVEL: scripts wait.
#pragma once

#include <ntddk.h>
#include <windef.h>

#include "ddk_gaps.h"

#include <unknown.h>
#include <ks.h>
#include <ksmedia.h>

NTSTATUS NTAPI videoProcAmpGetHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS NTAPI videoProcAmpSetHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS NTAPI cameraControlGetHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS NTAPI cameraControlSetHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS NTAPI videoControlGetHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS NTAPI videoControlSetHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS NTAPI extCameraControlGetHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS NTAPI extCameraControlSetHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS NTAPI extCameraInfoGetHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS NTAPI extCameraInfoSetHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
// The camera I/O and physical I/O sets refuse get and set alike.
NTSTATUS NTAPI extCameraIOHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS NTAPI extPhisicalIOHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
