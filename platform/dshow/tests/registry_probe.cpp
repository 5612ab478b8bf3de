// A second process for the registration test: with the platform root given
// as its argument, it asks the filter mapper for filters that take the test
// subtype and prints each one's friendly name, then whether the high-merit
// test transform can be created.
#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <platform/path.h>
#include <platform/text.h>

#include "test_guids.h"

#include <stdio.h>

#include <string>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    SvSetWindowsRoot(argv[1]);
    if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED))) return 3;
    IFilterMapper2* pMapper = NULL;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                (void**)&pMapper)))
        return 4;
    const GUID types[2] = {MEDIATYPE_Video, MEDIASUBTYPE_SvTest};
    IEnumMoniker* pEnum = NULL;
    if (FAILED(pMapper->EnumMatchingFilters(&pEnum, 0, FALSE, 0, TRUE, 1, types, NULL, NULL, FALSE, FALSE, 0, NULL,
                                            NULL, NULL)))
        return 5;
    IMoniker* pMoniker = NULL;
    while (pEnum->Next(1, &pMoniker, NULL) == S_OK) {
        IPropertyBag* pBag = NULL;
        if (SUCCEEDED(pMoniker->BindToStorage(NULL, NULL, IID_IPropertyBag, (void**)&pBag))) {
            VARIANT var;
            VariantInit(&var);
            // Only the test module's filters: the runtime's take any type.
            if (SUCCEEDED(pBag->Read(u"FriendlyName", &var, NULL)) && var.vt == VT_BSTR) {
                std::string name = SvUtf16ToUtf8(var.bstrVal);
                if (name.rfind("Test ", 0) == 0) printf("%s\n", name.c_str());
            }
            VariantClear(&var);
            pBag->Release();
        }
        pMoniker->Release();
    }
    pEnum->Release();
    pMapper->Release();
    IBaseFilter* pFilter = NULL;
    if (SUCCEEDED(CoCreateInstance(CLSID_SvTestTransformHigh, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   (void**)&pFilter))) {
        printf("created\n");
        pFilter->Release();
    }
    CoUninitialize();
    return 0;
}
