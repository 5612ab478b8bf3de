// Class ids, interface ids, property-set ids and object names of the plug-in. One GUID of
// the camera family serves each extension object three times: as its class
// id, as the id of its main interface and as the Kernel Streaming property
// set that the driver declares.
//
// Plain `static const GUID` so that the same header compiles against the
// real Windows headers; each translation unit gets its own copy.
#pragma once

#include <windows.h>

// Property pages (class-table entries 0 to 2).
static const GUID CLSID_CustomProcAmpPropPage = {
    0xCCA6A840, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};
static const GUID CLSID_CustomCameraControlPropPage = {
    0xCCA6A841, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};
static const GUID CLSID_CustomStreamConfigPropPage = {
    0xCCA6A842, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};

// Extension objects (class-table entries 3 to 7).
static const GUID PROPSETID_ExtCameraControl = {
    0xCCA6A830, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};
static const GUID PROPSETID_ExtCameraIO = {
    0xCCA6A831, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};
static const GUID PROPSETID_ExtCameraInfo = {
    0xCCA6A832, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};
static const GUID PROPSETID_ExtPhisicalIO = {
    0xCCA6A833, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};
static const GUID PROPSETID_ZuExtKTZ2CameraControl = {
    0xCCA6A837, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};

// The extension interfaces answer to their property-set ids.
#define IID_IExtCameraControl PROPSETID_ExtCameraControl
#define IID_IExtCameraIO PROPSETID_ExtCameraIO
#define IID_IExtCameraInfo PROPSETID_ExtCameraInfo
#define IID_IExtPhisicalIO PROPSETID_ExtPhisicalIO
#define IID_IZuExtKTZ2CameraControl PROPSETID_ZuExtKTZ2CameraControl

// Object names of the classes, shared by the class table, the objects
// themselves and the registration.
#define SZ_CUSTOM_PROCAMP_PROPPAGE TEXT("Sorvine Custom ProcAmp Property Page")
#define SZ_CUSTOM_CAMERACONTROL_PROPPAGE TEXT("Sorvine Custom CameraControl Property Page")
#define SZ_CUSTOM_STREAMCONFIG_PROPPAGE TEXT("Sorvine Custom StreamConfig Property Page")
#define SZ_EXT_CAMERA_CONTROL TEXT("Sorvine Camera Control Custom Iterface")
#define SZ_EXT_CAMERA_IO TEXT("Sorvine Camera I/O Custom Iterface")
#define SZ_EXT_CAMERA_INFO TEXT("Sorvine Camera Info Custom Iterface")
#define SZ_EXT_PHISICAL_IO TEXT("Sorvine Phisical I/O Custom Iterface")
#define SZ_ZU_EXT_KTZ2_CAMERA_CONTROL TEXT("Sorvine Camera Control KTZ2 Custom Iterface")

static const GUID IID_IZuExtKTZ2CameraInfo = {
    0xF049464F, 0xCB64, 0x45A5, {0xB3, 0x64, 0x4E, 0xCE, 0x7C, 0xF4, 0x85, 0x3C}};
