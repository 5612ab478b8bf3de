// The module's COM entry points over its template table: the class factory,
// DllGetClassObject, DllCanUnloadNow, DllEntryPoint, and self-registration.
#include <streams.h>

#include <string.h>

// Module handle recorded at process attach; AMovieDllRegisterServer2 needs it to find the module
// path and returns E_UNEXPECTED while it is null.
HINSTANCE g_hInst = NULL;

namespace {

// A class object for one template. It counts as an object of the module,
// so a held factory keeps the module loaded.
class CClassFactory : public IClassFactory, public CBaseObject {
public:
    // The count starts at zero, and DllGetClassObject takes the first reference. m_pTemplate is
    // borrowed from the module's template table.
    explicit CClassFactory(const CFactoryTemplate* pTemplate)
        : CBaseObject(NAME("Class factory")), m_cRef(0), m_pTemplate(pTemplate) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == NULL) return E_POINTER;
        *ppv = NULL;
        // IUnknown and IClassFactory share the single vtable pointer, so both queries return the
        // same address with a new reference.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = (IClassFactory*)this;
            AddRef();
            return NOERROR;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)(m_cRef.fetch_add(1) + 1); }
    // fetch_sub returns the old value, so lRef is the new count; the call that drops it to zero
    // deletes the factory.
    STDMETHODIMP_(ULONG) Release() override {
        LONG lRef = m_cRef.fetch_sub(1) - 1;
        if (lRef == 0) delete this;
        return (ULONG)lRef;
    }

    // An aggregated object must be asked for IID_IUnknown.
    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) override {
        if (pv == NULL) return E_POINTER;
        *pv = NULL;
        if (pUnkOuter != NULL && !IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;

        HRESULT hr = NOERROR;
        CUnknown* pObj = m_pTemplate->CreateInstance(pUnkOuter, &hr);
        // A null object with a success code is reported as E_OUTOFMEMORY, so the caller never sees
        // success with a null pointer.
        if (pObj == NULL) return FAILED(hr) ? hr : E_OUTOFMEMORY;
        // An object that was built but reports failure is deleted directly, as no reference to it
        // has been taken yet.
        if (FAILED(hr)) {
            delete pObj;
            return hr;
        }
        // The query takes the first reference; a refused query deletes the
        // object through the reference it briefly holds.
        pObj->NonDelegatingAddRef();
        hr = pObj->NonDelegatingQueryInterface(riid, pv);
        pObj->NonDelegatingRelease();
        return hr;
    }

    // The lock count is static and shared by every factory of the module; DllCanUnloadNow refuses
    // to unload while it is above zero.
    STDMETHODIMP LockServer(BOOL fLock) override {
        if (fLock) {
            m_cLocked.fetch_add(1);
        } else {
            m_cLocked.fetch_sub(1);
        }
        return NOERROR;
    }

    static BOOL IsLocked() { return m_cLocked.load() > 0; }

private:
    std::atomic<LONG> m_cRef;
    const CFactoryTemplate* m_pTemplate;
    static std::atomic<LONG> m_cLocked;
};

std::atomic<LONG> CClassFactory::m_cLocked{0};

const WCHAR kClsidKey[] = TEXT("CLSID\\");

// "CLSID\{...}" into a buffer of at least 7 + 39 characters.
void ClassKeyName(REFCLSID clsid, WCHAR* pKey) {
    // The prefix is copied without its terminator, and StringFromGUID2 writes the 38-character
    // braced GUID plus its terminator right after it.
    int cch = lstrlenW(kClsidKey);
    memcpy(pKey, kClsidKey, cch * sizeof(WCHAR));
    StringFromGUID2(clsid, pKey + cch, 39);
}

HRESULT SetStringValue(HKEY hKey, LPCWSTR pName, LPCWSTR pValue) {
    LONG lr = RegSetValueExW(hKey, pName, 0, REG_SZ, (const BYTE*)pValue,
                             (DWORD)((lstrlenW(pValue) + 1) * sizeof(WCHAR)));
    return lr == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(lr);
}

// Writes HKEY_CLASSES_ROOT\CLSID\{clsid} with the class name as default value, plus an
// InprocServer32 subkey naming this module and its threading model; the steps run in order, stop
// at the first failure and return its code.
HRESULT RegisterClass(const CFactoryTemplate& t, LPCWSTR pModulePath) {
    WCHAR achKey[64];
    ClassKeyName(*t.m_ClsID, achKey);
    HKEY hClass = NULL;
    LONG lr = RegCreateKeyExW(HKEY_CLASSES_ROOT, achKey, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_WRITE, NULL,
                              &hClass, NULL);
    if (lr != ERROR_SUCCESS) return HRESULT_FROM_WIN32(lr);
    HRESULT hr = SetStringValue(hClass, NULL, t.m_Name);
    HKEY hServer = NULL;
    if (SUCCEEDED(hr)) {
        lr = RegCreateKeyExW(hClass, TEXT("InprocServer32"), 0, NULL, REG_OPTION_NON_VOLATILE, KEY_WRITE, NULL,
                             &hServer, NULL);
        hr = lr == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(lr);
    }
    if (SUCCEEDED(hr)) hr = SetStringValue(hServer, NULL, pModulePath);
    if (SUCCEEDED(hr)) hr = SetStringValue(hServer, TEXT("ThreadingModel"), TEXT("Both"));
    // hServer stays null when the class name could not be set or the subkey not created, so only
    // an opened key is closed.
    if (hServer != NULL) RegCloseKey(hServer);
    RegCloseKey(hClass);
    return hr;
}

HRESULT UnregisterClass(const CFactoryTemplate& t) {
    WCHAR achKey[64];
    ClassKeyName(*t.m_ClsID, achKey);
    // RegDeleteTreeW removes the class key together with all its subkeys.
    LONG lr = RegDeleteTreeW(HKEY_CLASSES_ROOT, achKey);
    // A class key that does not exist counts as unregistered, so repeated unregistration succeeds.
    if (lr == ERROR_SUCCESS || lr == ERROR_FILE_NOT_FOUND) return S_OK;
    return HRESULT_FROM_WIN32(lr);
}

}  // namespace

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv) {
    if (pv == NULL) return E_POINTER;
    *pv = NULL;
    // Only IUnknown and IClassFactory are served; the check comes before the search, so no factory
    // is built for another interface.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    // The first template whose class ID matches wins, and each call builds a new factory.
    for (int i = 0; i < g_cTemplates; i++) {
        const CFactoryTemplate* pT = &g_Templates[i];
        if (pT->IsClassID(rClsID)) {
            CClassFactory* pFactory = new CClassFactory(pT);
            // The caller receives the only reference, and releasing it deletes the factory.
            pFactory->AddRef();
            *pv = (IClassFactory*)pFactory;
            return NOERROR;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
    // S_FALSE keeps the module loaded while any LockServer lock or any counted object, factories
    // included, is alive.
    if (CClassFactory::IsLocked() || CBaseObject::ObjectsActive() != 0) return S_FALSE;
    return S_OK;
}

extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv) {
    UNREFERENCED_PARAMETER(pv);
    switch (ulReason) {
    case DLL_PROCESS_ATTACH:
        // Stored before the init callbacks run, so they can use it.
        g_hInst = hInstance;
        for (int i = 0; i < g_cTemplates; i++) {
            // Each template's optional init callback gets TRUE at attach and FALSE at detach, in
            // table order.
            if (g_Templates[i].m_lpfnInit != NULL) g_Templates[i].m_lpfnInit(TRUE, g_Templates[i].m_ClsID);
        }
        break;
    case DLL_PROCESS_DETACH:
        for (int i = 0; i < g_cTemplates; i++) {
            if (g_Templates[i].m_lpfnInit != NULL) g_Templates[i].m_lpfnInit(FALSE, g_Templates[i].m_ClsID);
        }
        break;
    default:
        break;
    }
    // Returns TRUE for every reason, so loading never fails here.
    return TRUE;
}

STDAPI AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper2* pIFM2, BOOL bRegister) {
    if (psetupdata == NULL || pIFM2 == NULL) return E_POINTER;
    // Removing first makes registration idempotent; a filter that was not
    // registered is not an error.
    HRESULT hr = pIFM2->UnregisterFilter(&CLSID_LegacyAmFilterCategory, NULL, *psetupdata->clsID);
    // On unregistration the result of the removal is the answer, and a filter that is not found
    // counts as success.
    if (!bRegister) return (SUCCEEDED(hr) || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) ? S_OK : hr;

    REGFILTER2 rf2;
    // Version 1 of REGFILTER2 takes the pin array of AMOVIESETUP_FILTER directly as cPins and
    // rgPins.
    rf2.dwVersion = 1;
    rf2.dwMerit = psetupdata->dwMerit;
    rf2.cPins = psetupdata->nPins;
    rf2.rgPins = psetupdata->lpPin;
    return pIFM2->RegisterFilter(*psetupdata->clsID, psetupdata->strName, NULL, &CLSID_LegacyAmFilterCategory,
                                 NULL, &rf2);
}

STDAPI AMovieDllRegisterServer2(BOOL bRegister) {
    WCHAR achPath[MAX_PATH];
    if (g_hInst == NULL || GetModuleFileNameW(g_hInst, achPath, MAX_PATH) == 0) return E_UNEXPECTED;

    HRESULT hr = S_OK;
    if (bRegister) {
        // Classes are written first, stopping at the first failing template; such a failure skips
        // the filter step entirely.
        for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); i++) hr = RegisterClass(g_Templates[i], achPath);
        if (FAILED(hr)) return hr;
    }

    // The filters go through the runtime's mapper.
    HRESULT hrCo = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    IFilterMapper2* pFM2 = NULL;
    // If this fails, hr stays failed, so the loop below does nothing and unregistration still
    // removes the classes.
    hr = CoCreateInstance(CLSID_FilterMapper2, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, (void**)&pFM2);
    for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); i++) {
        // Templates without setup data are registered only as COM classes.
        if (g_Templates[i].m_pAMovieSetup_Filter != NULL)
            hr = AMovieSetupRegisterFilter2(g_Templates[i].m_pAMovieSetup_Filter, pFM2, bRegister);
    }
    if (pFM2 != NULL) pFM2->Release();
    // CoUninitialize balances only a successful CoInitializeEx, S_FALSE included, so an apartment
    // the thread already had in another mode is left alone.
    if (SUCCEEDED(hrCo)) CoUninitialize();

    if (!bRegister) {
        // Classes go even when the mapper could not be reached.
        HRESULT hrClasses = S_OK;
        for (int i = 0; i < g_cTemplates; i++) {
            HRESULT hrOne = UnregisterClass(g_Templates[i]);
            // Every class is attempted, and the last failure is kept.
            if (FAILED(hrOne)) hrClasses = hrOne;
        }
        // A mapper failure takes precedence over class failures in the returned code.
        if (SUCCEEDED(hr)) hr = hrClasses;
    }
    return hr;
}
