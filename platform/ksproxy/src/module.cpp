// The proxy as an in-process server: its class table (the system device
// enumerator), entry points and registration.
#include "devenum.h"

#include <olectl.h>

CFactoryTemplate g_Templates[] = {
    {TEXT("System Device Enumerator"), &CLSID_SystemDeviceEnum, svproxy::CreateSystemDeviceEnum, NULL, NULL},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) {
    return DllEntryPoint(hInstance, dwReason, lpReserved);
}

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }

STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
