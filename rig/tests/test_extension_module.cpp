// The test extension module (see test_extension.h), an in-process server on
// the base classes as the plug-in is.
#include "test_extension.h"

#include <ksproxy.h>
#include <olectl.h>
#include <streams.h>
#include <string.h>

namespace {

// An aggregated object that answers ITestOrder with its set number; only the set 32 object also
// answers ITestCameraInfo, under the set's GUID.
class CTestExtension : public CUnknown, public ITestOrder, public ITestCameraInfo {
public:
    CTestExtension(LPUNKNOWN pOwner, IKsControl* pKsControl, ULONG which)
        : CUnknown(NAME("Test extension"), pOwner), m_pKsControl(pKsControl), m_which(which) {}

    // The IUnknown methods forward to the owner, so the object's interfaces look like the
    // filter's.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_ITestOrder)) return GetInterface(static_cast<ITestOrder*>(this), ppv);
        if (m_which == 32 && IsEqualIID(riid, SET_ExtCameraInfo))
            return GetInterface(static_cast<ITestCameraInfo*>(this), ppv);
        // Anything else goes to the base class, which answers only the object's own IUnknown.
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    ULONG STDMETHODCALLTYPE Which() override { return m_which; }

    // Camera information id 3 (the model code), a 32-byte request.
    HRESULT STDMETHODCALLTYPE GetModelCode(ULONG* Code) override {
        if (Code == NULL) return E_POINTER;
        BYTE request[32] = {};
        // A KSPROPERTY header of 24 bytes (a 16-byte GUID plus two ULONGs) heads the request, and
        // the same buffer receives the reply.
        KSPROPERTY* property = reinterpret_cast<KSPROPERTY*>(request);
        property->Set = SET_ExtCameraInfo;
        property->Id = 3;
        property->Flags = KSPROPERTY_TYPE_GET;
        ULONG returned = 0;
        HRESULT hr = m_pKsControl->KsProperty(property, sizeof(request), request, sizeof(request), &returned);
        // The model code follows the header at offset 24; on failure *Code is left unchanged.
        if (SUCCEEDED(hr)) memcpy(Code, request + 24, sizeof(ULONG));
        return hr;
    }

    // The creators ask the outer object for IKsControl while the proxy builds
    // the filter; the object keeps it without a reference (it lives inside).
    static CUnknown* WINAPI Create(LPUNKNOWN pUnk, HRESULT* phr, ULONG which) {
        // The object can only live inside an owner, so creating it without one fails.
        if (pUnk == NULL) {
            *phr = VFW_E_NEED_OWNER;
            return NULL;
        }
        IKsControl* pKsControl = NULL;
        HRESULT hr = pUnk->QueryInterface(IID_IKsControl, (void**)&pKsControl);
        if (FAILED(hr)) {
            *phr = hr;
            return NULL;
        }
        CUnknown* object = new CTestExtension(pUnk, pKsControl, which);
        pKsControl->Release();
        return object;
    }

private:
    IKsControl* m_pKsControl;
    ULONG m_which;
};

// Always fails, so the proxy skips set 30.
CUnknown* WINAPI CreateFailing(LPUNKNOWN, HRESULT* phr) {
    *phr = E_FAIL;
    return NULL;
}
CUnknown* WINAPI CreateIO(LPUNKNOWN pUnk, HRESULT* phr) { return CTestExtension::Create(pUnk, phr, 31); }
CUnknown* WINAPI CreateInfo(LPUNKNOWN pUnk, HRESULT* phr) { return CTestExtension::Create(pUnk, phr, 32); }

}  // namespace

// One entry per set, in set order; the base classes' class factory and registration both work from
// this table and g_cTemplates.
CFactoryTemplate g_Templates[] = {
    {TEXT("Test camera control"), &SET_ExtCameraControl, CreateFailing, NULL, NULL},
    {TEXT("Test camera I/O"), &SET_ExtCameraIO, CreateIO, NULL, NULL},
    {TEXT("Test camera info"), &SET_ExtCameraInfo, CreateInfo, NULL, NULL},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) {
    return DllEntryPoint(hInstance, dwReason, lpReserved);
}

// TRUE registers every class in g_Templates; FALSE below removes them.
STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }

STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
