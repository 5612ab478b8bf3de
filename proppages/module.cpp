// SorvinePrp: the plug-in's COM server. The class library serves the class
// objects from this table; the module registers nothing itself (the camera's
// installation does).
#include <windows.h>
#include <streams.h>

#include "ext_objects.h"
#include "ktz2_camera_control.h"
#include "pages.h"
#include "prp_guids.h"

// Each entry pairs an object name and class id with the creator the class library calls to make
// that class's object. The two trailing NULLs give no init routine and no filter setup data. The
// eight classes are the same ones the install code registers.
CFactoryTemplate g_Templates[] = {
    {SZ_CUSTOM_PROCAMP_PROPPAGE, &CLSID_CustomProcAmpPropPage,
     CreateCustomProcAmpPropPage, NULL, NULL},
    {SZ_CUSTOM_CAMERACONTROL_PROPPAGE, &CLSID_CustomCameraControlPropPage,
     CreateCustomCameraControlPropPage, NULL, NULL},
    {SZ_CUSTOM_STREAMCONFIG_PROPPAGE, &CLSID_CustomStreamConfigPropPage,
     CreateCustomStreamConfigPropPage, NULL, NULL},
    {SZ_EXT_CAMERA_CONTROL, &PROPSETID_ExtCameraControl, CreateExtCameraControl, NULL, NULL},
    {SZ_EXT_CAMERA_IO, &PROPSETID_ExtCameraIO, CreateExtCameraIO, NULL, NULL},
    {SZ_EXT_CAMERA_INFO, &PROPSETID_ExtCameraInfo, CreateExtCameraInfo, NULL, NULL},
    {SZ_EXT_PHISICAL_IO, &PROPSETID_ExtPhisicalIO, CreateExtPhisicalIO, NULL, NULL},
    {SZ_ZU_EXT_KTZ2_CAMERA_CONTROL, &PROPSETID_ZuExtKTZ2CameraControl,
     CreateZuExtKTZ2CameraControl, NULL, NULL},
};
// Derived from the array, so the count the library searches stays right when an entry is added or
// removed.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
// Fails the build when an entry is added or dropped here but the install table is left with eight.
static_assert(sizeof(g_Templates) / sizeof(g_Templates[0]) == 8, "eight classes");

// Every load and thread notification goes unchanged to the class library's entry point, and its
// result is the module's answer.
extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved)
{
    return DllEntryPoint(hInstance, dwReason, lpReserved);
}
