// What every property handler does first, shared by the handler sources
// (camera_properties.cpp: the value sets and the I/O sets;
// camera_info_properties.cpp: VideoControl and camera information).
#pragma once

#include <ntddk.h>
#include <windef.h>

#include "ddk_gaps.h"

#include <unknown.h>
#include <ks.h>
#include <ksmedia.h>

#include "ks/device.h"
#include "model/model_block.h"
#include "scripts/interpreter.h"

// The objects a request reaches through its IRP.
struct PropertyTarget {
    CameraDeviceContext* Device;
    ModelBlock* Model;
    ScriptContext* Scripts;
};

// Compares the request's set with the handler's own (another set:
// STATUS_NOT_IMPLEMENTED), then finds the filter of the IRP and through it
// the device context, its ModelBlock and its script context (none:
// STATUS_INVALID_PARAMETER).
NTSTATUS findPropertyTarget(PIRP Irp, PKSIDENTIFIER Request, const GUID& Set, PropertyTarget* Target);

// Length of the request's data buffer.
inline ULONG propertyDataLength(PIRP Irp) {
    return IoGetCurrentIrpStackLocation(Irp)->Parameters.DeviceIoControl.OutputBufferLength;
}
