// A filter module for the tests: three transforms of different merit,
// registered with AMovieDllRegisterServer2 as a filter module does it.
#include "test_filters.h"

#include <olectl.h>

namespace {

// All three filters share one input type, the test subtype.
const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_SvTest}};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
                                              {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}};
// The second pin's bOutput flag is TRUE; neither pin is rendered, optional or many.
const AMOVIESETUP_PIN kPins[] = {
    {(LPWSTR)TEXT("Input"), FALSE, FALSE, FALSE, FALSE, &GUID_NULL, NULL, 1, kInputTypes},
    {(LPWSTR)TEXT("Output"), FALSE, TRUE, FALSE, FALSE, &GUID_NULL, NULL, 2, kOutputTypes},
};

// Merit sets the probe's listing order: MERIT_NORMAL above MERIT_UNLIKELY above MERIT_DO_NOT_USE.
const AMOVIESETUP_FILTER kHigh = {&CLSID_SvTestTransformHigh, TEXT("Test Transform High"), MERIT_NORMAL, 2, kPins};
const AMOVIESETUP_FILTER kLow = {&CLSID_SvTestTransformLow, TEXT("Test Transform Low"), MERIT_UNLIKELY, 2, kPins};
const AMOVIESETUP_FILTER kNoUse = {&CLSID_SvTestTransformNoUse, TEXT("Test Transform Unused"), MERIT_DO_NOT_USE, 2,
                                   kPins};

}  // namespace

// Each entry ties a CLSID to its creator and setup data; registration handles every entry, so
// their order here does not set the listing order.
CFactoryTemplate g_Templates[] = {
    {TEXT("Test Transform Low"), &CLSID_SvTestTransformLow, CTestTransform::CreateLow, NULL, &kLow},
    {TEXT("Test Transform Unused"), &CLSID_SvTestTransformNoUse, CTestTransform::CreateNoUse, NULL, &kNoUse},
    {TEXT("Test Transform High"), &CLSID_SvTestTransformHigh, CTestTransform::CreateHigh, NULL, &kHigh},
};
// The base classes take the entry count from this global.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) {
    return DllEntryPoint(hInstance, dwReason, lpReserved);
}

// TRUE registers the templates' classes and filters, FALSE removes them.
STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
