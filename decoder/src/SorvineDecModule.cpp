// The module SorvineDec: its class-factory templates, the filter's
// registration data and the exported entry points.

#include <streams.h>

#include "SorvineDec.h"
#include "SorvineDecProp.h"

namespace {

// Registered in this order; the input indices follow another order.
const AMOVIESETUP_MEDIATYPE kInputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_B1GB}, {&MEDIATYPE_Video, &MEDIASUBTYPE_B1GR},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_B1BG}, {&MEDIATYPE_Video, &MEDIASUBTYPE_B1RG},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_B2GB}, {&MEDIATYPE_Video, &MEDIASUBTYPE_B2GR},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_B2BG}, {&MEDIATYPE_Video, &MEDIASUBTYPE_B2RG},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_B1BW}, {&MEDIATYPE_Video, &MEDIASUBTYPE_B2BW},
};
// The input pin's nTypes is INPUT_SUBTYPE_COUNT, so the array must have exactly that many entries
// for registration to list them all and read no further.
static_assert(sizeof(kInputTypes) / sizeof(kInputTypes[0]) == INPUT_SUBTYPE_COUNT, "ten input types");

// Listed in the order of GetMediaType's positions 0-3.
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_ARGB32},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB8},
};
// Checked for the same reason as the input list: the output pin's nTypes is OUTPUT_SUBTYPE_COUNT.
static_assert(sizeof(kOutputTypes) / sizeof(kOutputTypes[0]) == OUTPUT_SUBTYPE_COUNT, "four output types");

// One input and one output pin. Each is required and single, and GUID_NULL and NULL let it connect
// to any filter and pin.
const AMOVIESETUP_PIN kPins[] = {
    {
        (LPWSTR)TEXT("Input"),  // strName
        FALSE,                  // bRendered
        FALSE,                  // bOutput
        FALSE,                  // bZero
        FALSE,                  // bMany
        &GUID_NULL,             // clsConnectsToFilter
        NULL,                   // strConnectsToPin
        INPUT_SUBTYPE_COUNT,    // nTypes
        kInputTypes,            // lpTypes
    },
    {
        (LPWSTR)TEXT("Output"),
        FALSE,
        TRUE,
        FALSE,
        FALSE,
        &GUID_NULL,
        NULL,
        OUTPUT_SUBTYPE_COUNT,
        kOutputTypes,
    },
};

// Only the filter's template carries this data, so the page's class gets no filter registration.
const AMOVIESETUP_FILTER kFilterSetup = {
    &CLSID_SorvineDec,      // clsID
    TEXT("SorvineDec"),     // strName
    0x600000,               // dwMerit: normal
    2,                      // nPins
    kPins,                  // lpPin
};

}  // namespace

// The class factory finds a CLSID's creator here. The page's creator returns null, so a request
// for CLSID_SorvineDecProp yields no object.
CFactoryTemplate g_Templates[] = {
    {TEXT("SorvineDec"), &CLSID_SorvineDec, CSorvineDec::CreateInstance, NULL, &kFilterSetup},
    {TEXT("Special Effects"), &CLSID_SorvineDecProp, CreateSorvineDecProp, NULL, NULL},
};
// Derived from the array, so adding a template needs no other change.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

// AMovieDllRegisterServer2 registers every template's class and the filter's setup data; FALSE
// removes them.
STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }

STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) {
    // Hands loading and unloading to the base classes' entry point, which keeps the module handle
    // they use.
    return DllEntryPoint(hInstance, dwReason, lpReserved);
}
