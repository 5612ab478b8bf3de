// The graph runtime as an in-process server: its class table, its entry
// points and its registration (what a system installation does once).
#include "runtime.h"

#include <olectl.h>

namespace {

CUnknown* WINAPI CreateMemoryAllocator(LPUNKNOWN pUnk, HRESULT* phr) { return CMemAllocator::CreateInstance(pUnk, phr); }

}  // namespace

CFactoryTemplate g_Templates[] = {
    {TEXT("Filter Graph"), &CLSID_FilterGraph, CreateFilterGraph, NULL, NULL},
    {TEXT("Filter Mapper2"), &CLSID_FilterMapper2, CreateFilterMapper2, NULL, NULL},
    {TEXT("Memory Allocator"), &CLSID_MemoryAllocator, CreateMemoryAllocator, NULL, NULL},
    {TEXT("System Clock"), &CLSID_SystemClock, CreateSystemClock, NULL, NULL},
    {TEXT("SampleGrabber"), &CLSID_SampleGrabber, CreateSampleGrabber, NULL, &g_sudSampleGrabber},
    {TEXT("Null Renderer"), &CLSID_NullRenderer, CreateNullRenderer, NULL, &g_sudNullRenderer},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) {
    return DllEntryPoint(hInstance, dwReason, lpReserved);
}

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }

STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
