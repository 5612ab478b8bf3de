// SorvinePrp.dll loaded by Wine as the proxy would load it: exactly its three
// entry points, a class object for each class of its table, none for an
// unknown class, and free to unload once the class objects are released.
//
// usage: sv-prp-wine <path of SorvinePrp.dll>

#include <windows.h>
#include <objbase.h>

#include <stdio.h>

#include "prp_guids.h"

namespace {

// Counts every failed check; wmain's exit code and last line depend only on it.
int g_failures = 0;

// Checks that have no result code to show leave hr at S_OK, so they print 0x00000000.
void Fail(const char* what, HRESULT hr = S_OK) {
    ++g_failures;
    printf("FAIL: %s (0x%08lX)\n", what, (unsigned long)hr);
}

// Signatures of the two exported entry points that are looked up by name and called directly.
typedef HRESULT(STDAPICALLTYPE* GetClassObjectFn)(REFCLSID, REFIID, void**);
typedef HRESULT(STDAPICALLTYPE* CanUnloadNowFn)();

struct NamedClass {
    const char* name;
    const GUID* clsid;
};

const NamedClass kClasses[] = {
    {"picture-control page", &CLSID_CustomProcAmpPropPage},
    {"camera-control page", &CLSID_CustomCameraControlPropPage},
    {"stream-configuration page", &CLSID_CustomStreamConfigPropPage},
    {"ExtCameraControl", &PROPSETID_ExtCameraControl},
    {"ExtCameraIO", &PROPSETID_ExtCameraIO},
    {"ExtCameraInfo", &PROPSETID_ExtCameraInfo},
    {"ExtPhisicalIO", &PROPSETID_ExtPhisicalIO},
    {"ZuExtKTZ2CameraControl", &PROPSETID_ZuExtKTZ2CameraControl},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: sv-prp-wine <SorvinePrp.dll>\n");
        return 2;
    }
    // Unbuffered, so each line reaches the output at once, even if a later call into the module
    // crashes the process.
    setvbuf(stdout, NULL, _IONBF, 0);
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    HMODULE module = LoadLibraryW(argv[1]);
    if (module == NULL) {
        printf("FAIL: %ls does not load (error %lu)\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    GetClassObjectFn getClassObject = (GetClassObjectFn)(void*)GetProcAddress(module, "DllGetClassObject");
    CanUnloadNowFn canUnloadNow = (CanUnloadNowFn)(void*)GetProcAddress(module, "DllCanUnloadNow");
    // All three entry points must be exported by name; any one missing ends the run, since nothing
    // later can be checked.
    if (getClassObject == NULL || canUnloadNow == NULL || GetProcAddress(module, "DllMain") == NULL) {
        printf("FAIL: an entry point is missing\n");
        return 1;
    }
    // The proxy installs the plug-in; it registers nothing itself.
    if (GetProcAddress(module, "DllRegisterServer") != NULL || GetProcAddress(module, "DllUnregisterServer") != NULL)
        Fail("the module exports a registration entry point");

    // Zero-filled, so a slot whose request failed stays null and is skipped when the factories are
    // released.
    IClassFactory* factories[sizeof(kClasses) / sizeof(kClasses[0])] = {};
    int index = 0;
    for (const NamedClass& c : kClasses) {
        // The index advances even on failure, keeping each slot aligned with its entry in
        // kClasses.
        HRESULT hr = getClassObject(*c.clsid, IID_IClassFactory, (void**)&factories[index++]);
        if (FAILED(hr)) printf("FAIL: no class object for the %s (0x%08lX)\n", c.name, (unsigned long)hr), ++g_failures;
    }
    static const GUID kUnknown = {0x0F1E2D3C, 0x4B5A, 0x6978, {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0}};
    IClassFactory* none = NULL;
    HRESULT hr = getClassObject(kUnknown, IID_IClassFactory, (void**)&none);
    // The refusal must be exactly CLASS_E_CLASSNOTAVAILABLE with the out pointer left null.
    if (hr != CLASS_E_CLASSNOTAVAILABLE || none != NULL) Fail("an unknown class is not refused", hr);
    // While any class object is still held, DllCanUnloadNow must answer something other than S_OK.
    if (canUnloadNow() == S_OK) Fail("the module may unload while class objects are held");
    for (IClassFactory* factory : factories)
        if (factory) factory->Release();
    // Only after every held factory is released must DllCanUnloadNow answer S_OK.
    if ((hr = canUnloadNow()) != S_OK) Fail("the module stays busy after its class objects are released", hr);
    FreeLibrary(module);
    CoUninitialize();
    printf(g_failures == 0 ? "SorvinePrp: all checks hold\n" : "SorvinePrp: %d checks failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
