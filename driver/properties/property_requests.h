// The request buffers of the camera's own property sets (the camera GUID
// family in model_table.h). The value sets use the 40-byte shape of
// KSPROPERTY_VIDEOPROCAMP_S ({Value, Flags, Capabilities} after the header);
// camera information uses a 32-byte {a, b} form and, for the serial number,
// a 56-byte form with sixteen UTF-16 units.
#pragma once

#include <ntddk.h>
#include <windef.h>

#include "ddk_gaps.h"

#include <unknown.h>
#include <ks.h>
#include <ksmedia.h>

// PROPSETID_ExtCameraControl ids (PropertyBlock entries at byte 140 + 4n).
enum ExtCameraControlProperty : ULONG {
    RedGain = 0,
    BlueGain = 1,
    BlackLevel = 2,
    AEW = 3,
    AEB = 4,
};

typedef KSPROPERTY_VIDEOPROCAMP_S EXT_CAMERACONTROL_S;

// PROPSETID_ExtCameraInfo ids.
enum ExtCameraInfoProperty : ULONG {
    InfoVendorProduct = 0,  // a := vendor id << 16 | product id
    InfoRevision = 1,       // a := bcdDevice
    InfoSerialNumber = 2,   // sixteen UTF-16 units
    InfoModelCode = 3,      // a := ModelCode
    InfoUserRegister = 4,   // a = index 0-15, b = the UserRegister
};

struct EXT_CAMERAINFO_S {
    KSPROPERTY Property;
    ULONG a;
    ULONG b;
};
static_assert(sizeof(EXT_CAMERAINFO_S) == 32);
static_assert(offsetof(EXT_CAMERAINFO_S, a) == 24 && offsetof(EXT_CAMERAINFO_S, b) == 28);

constexpr ULONG SerialNumberUnits = 16;

struct EXT_CAMERAINFO_SERIAL_S {
    KSPROPERTY Property;
    WCHAR SerialNumber[SerialNumberUnits];  // the last unit is always 0
};
static_assert(sizeof(EXT_CAMERAINFO_SERIAL_S) == 56);
static_assert(offsetof(EXT_CAMERAINFO_SERIAL_S, SerialNumber) == 24);
