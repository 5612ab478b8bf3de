// Monikers over registered filters: BindToObject creates the filter from its
// "CLSID" value, BindToStorage gives a property bag over the filter's key
// ("FriendlyName" and "CLSID" read as text).
#include "runtime.h"

#include <string.h>
#include <string>

namespace {

// Property bag over one registry key below HKEY_CLASSES_ROOT. It reopens the key on every Read and
// holds no handle between calls, so each read sees the values as they are at that moment.
class CRegPropertyBag : public CUnknown, public IPropertyBag {
public:
    explicit CRegPropertyBag(std::u16string key) : CUnknown(NAME("Filter property bag"), NULL), m_key(std::move(key)) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv == NULL) return E_POINTER;
        // IPropertyBag is the only interface added beyond IUnknown. The cast hands out this
        // object's IPropertyBag vtable.
        if (IsEqualIID(riid, IID_IPropertyBag)) return GetInterface((IPropertyBag*)this, ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    // Text values as VT_BSTR, DWORD values as VT_I4.
    STDMETHODIMP Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) override {
        UNREFERENCED_PARAMETER(pErrorLog);
        if (pszPropName == NULL || pVar == NULL) return E_POINTER;
        HKEY hKey = NULL;
        // The key is opened read-only for this call and is closed before returning on every path
        // past this point. A failed open returns the Win32 error as an HRESULT.
        LONG lr = RegOpenKeyExW(HKEY_CLASSES_ROOT, m_key.c_str(), 0, KEY_READ, &hKey);
        if (lr != ERROR_SUCCESS) return HRESULT_FROM_WIN32(lr);
        DWORD dwType = 0, cb = 0;
        // Stays E_INVALIDARG when the value is missing or is neither REG_SZ nor REG_DWORD.
        HRESULT hr = E_INVALIDARG;
        // With a null buffer this only asks for the size: cb receives the stored byte count, which
        // includes the terminator when the value was stored with one.
        lr = RegQueryValueExW(hKey, pszPropName, NULL, &dwType, NULL, &cb);
        if (lr == ERROR_SUCCESS && dwType == REG_SZ) {
            // One character more than cb/sizeof(WCHAR) keeps the text terminated even when the
            // stored value has no terminator. For example, cb = 10 gives 6 characters, and the
            // last one stays zero.
            std::u16string text(cb / sizeof(WCHAR) + 1, u'\0');
            lr = RegQueryValueExW(hKey, pszPropName, NULL, &dwType, (BYTE*)text.data(), &cb);
            if (lr == ERROR_SUCCESS) {
                BSTR bstr = SysAllocString(text.c_str());
                if (bstr == NULL) {
                    hr = E_OUTOFMEMORY;
                } else {
                    // The caller's variant is cleared only after the new string exists, so a
                    // failed allocation leaves it untouched.
                    VariantClear(pVar);
                    pVar->vt = VT_BSTR;
                    pVar->bstrVal = bstr;
                    hr = S_OK;
                }
            }
        } else if (lr == ERROR_SUCCESS && dwType == REG_DWORD) {
            DWORD dw = 0;
            // cb must be reset to the size of the local DWORD, because the first query left it at
            // the stored size.
            cb = sizeof(dw);
            lr = RegQueryValueExW(hKey, pszPropName, NULL, &dwType, (BYTE*)&dw, &cb);
            if (lr == ERROR_SUCCESS) {
                VariantClear(pVar);
                pVar->vt = VT_I4;
                pVar->lVal = (LONG)dw;
                hr = S_OK;
            }
        }
        RegCloseKey(hKey);
        return hr;
    }
    STDMETHODIMP Write(LPCOLESTR pszPropName, VARIANT* pVar) override {
        UNREFERENCED_PARAMETER(pszPropName);
        UNREFERENCED_PARAMETER(pVar);
        return E_ACCESSDENIED;
    }

private:
    std::u16string m_key;
};

// Moniker naming one registered filter instance by its registry key. Only binding, display name
// and equality do work; every other IMoniker method returns a fixed result.
class CFilterMoniker : public CUnknown, public IMoniker {
public:
    explicit CFilterMoniker(std::u16string key) : CUnknown(NAME("Filter moniker"), NULL), m_key(std::move(key)) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv == NULL) return E_POINTER;
        // IPersistStream and IPersist are answered with the IMoniker pointer, which is valid
        // because IMoniker derives from IPersistStream.
        if (IsEqualIID(riid, IID_IMoniker) || IsEqualIID(riid, IID_IPersistStream) || IsEqualIID(riid, IID_IPersist))
            return GetInterface((IMoniker*)this, ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    // Creates the filter in-process from the CLSID text stored under the key. The bind context and
    // the left moniker are ignored.
    STDMETHODIMP BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) override {
        UNREFERENCED_PARAMETER(pbc);
        UNREFERENCED_PARAMETER(pmkToLeft);
        if (ppvResult == NULL) return E_POINTER;
        *ppvResult = NULL;
        CLSID clsid;
        HRESULT hr = ReadClsid(&clsid);
        if (FAILED(hr)) return hr;
        return CoCreateInstance(clsid, NULL, CLSCTX_INPROC_SERVER, riidResult, ppvResult);
    }

    STDMETHODIMP BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) override {
        UNREFERENCED_PARAMETER(pbc);
        UNREFERENCED_PARAMETER(pmkToLeft);
        if (ppvObj == NULL) return E_POINTER;
        *ppvObj = NULL;
        if (!IsEqualIID(riid, IID_IPropertyBag)) return E_NOINTERFACE;
        // The temporary reference keeps the new bag alive through the query. If the query fails,
        // the release drops the count to zero and deletes the bag; on success the caller's
        // reference is the only one left.
        CRegPropertyBag* pBag = new CRegPropertyBag(m_key);
        pBag->NonDelegatingAddRef();
        HRESULT hr = pBag->NonDelegatingQueryInterface(riid, ppvObj);
        pBag->NonDelegatingRelease();
        return hr;
    }

    STDMETHODIMP GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) override {
        UNREFERENCED_PARAMETER(pbc);
        UNREFERENCED_PARAMETER(pmkToLeft);
        if (ppszDisplayName == NULL) return E_POINTER;
        // The display name is "@device:sw:" followed by the key. cb counts the terminator: a
        // 20-character name takes 42 bytes. The caller frees the buffer with CoTaskMemFree.
        std::u16string name = u"@device:sw:" + m_key;
        size_t cb = (name.size() + 1) * sizeof(WCHAR);
        *ppszDisplayName = (LPOLESTR)CoTaskMemAlloc(cb);
        if (*ppszDisplayName == NULL) return E_OUTOFMEMORY;
        memcpy(*ppszDisplayName, name.c_str(), cb);
        return S_OK;
    }

    // Compares the two display names without regard to case. If either name cannot be produced,
    // the result is S_FALSE rather than an error. CoTaskMemFree ignores null, so a name that was
    // never produced is harmless to free.
    STDMETHODIMP IsEqual(IMoniker* pmkOtherMoniker) override {
        if (pmkOtherMoniker == NULL) return E_POINTER;
        LPOLESTR pOther = NULL, pThis = NULL;
        HRESULT hr = S_FALSE;
        if (SUCCEEDED(pmkOtherMoniker->GetDisplayName(NULL, NULL, &pOther)) &&
            SUCCEEDED(GetDisplayName(NULL, NULL, &pThis)))
            hr = lstrcmpiW(pOther, pThis) == 0 ? S_OK : S_FALSE;
        CoTaskMemFree(pOther);
        CoTaskMemFree(pThis);
        return hr;
    }

    // Nothing else of a moniker is needed by graph building.
    STDMETHODIMP GetClassID(CLSID* pClassID) override {
        if (pClassID == NULL) return E_POINTER;
        return E_NOTIMPL;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
    // Reports no components: a null enumerator together with S_OK.
    STDMETHODIMP Enum(BOOL, IEnumMoniker** ppenumMoniker) override {
        if (ppenumMoniker == NULL) return E_POINTER;
        *ppenumMoniker = NULL;
        return S_OK;
    }
    STDMETHODIMP Hash(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
    STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    STDMETHODIMP Inverse(IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP IsSystemMoniker(DWORD* pdwMksys) override {
        if (pdwMksys == NULL) return E_POINTER;
        *pdwMksys = 0;
        return S_FALSE;
    }

private:
    // Reads through the same property bag that clients use, so the CLSID must be stored as text. A
    // DWORD value comes back as VT_I4 and gives E_FAIL.
    HRESULT ReadClsid(CLSID* pClsid) {
        IPropertyBag* pBag = NULL;
        HRESULT hr = BindToStorage(NULL, NULL, IID_IPropertyBag, (void**)&pBag);
        if (FAILED(hr)) return hr;
        VARIANT var;
        VariantInit(&var);
        hr = pBag->Read(TEXT("CLSID"), &var, NULL);
        if (SUCCEEDED(hr)) hr = var.vt == VT_BSTR ? CLSIDFromString(var.bstrVal, pClsid) : E_FAIL;
        VariantClear(&var);
        pBag->Release();
        return hr;
    }

    std::u16string m_key;  // below HKEY_CLASSES_ROOT
};

}  // namespace

// The instance path is built into a fixed buffer of MAX_PATH + 80 characters. The moniker is then
// returned with one reference, using the same AddRef, query and Release steps as BindToStorage.
HRESULT CreateFilterMoniker(REFCLSID category, LPCWSTR szInstance, IMoniker** ppMoniker) {
    if (ppMoniker == NULL) return E_POINTER;
    WCHAR achKey[MAX_PATH + 80];
    FilterInstanceKey(category, szInstance, achKey, MAX_PATH + 80);
    CFilterMoniker* pMoniker = new CFilterMoniker(std::u16string(achKey));
    pMoniker->NonDelegatingAddRef();
    HRESULT hr = pMoniker->NonDelegatingQueryInterface(IID_IMoniker, (void**)ppMoniker);
    pMoniker->NonDelegatingRelease();
    return hr;
}
