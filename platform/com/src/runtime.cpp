// COM's process state: per-thread initialisation, class objects registered
// by the process, class objects from in-process servers, and unloading.
#include "loader.h"
#include "regstore.h"

#include <winreg.h>

#include <platform/guid.h>
#include <platform/text.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

using namespace svcom;

namespace {

typedef HRESULT(STDAPICALLTYPE* GetClassObjectFunction)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDAPICALLTYPE* CanUnloadNowFunction)();

struct ThreadState {
    ULONG Count = 0;
    DWORD Model = 0;
};
thread_local ThreadState t_com;

struct Registration {
    CLSID Clsid;
    IUnknown* Object;  // one reference held
    DWORD Context;
};

struct ComState {
    // Held across finding a module and asking it for a class object, and
    // across asking a module whether it can unload and unloading it, so the
    // two never interleave. Recursive: a class object may create objects.
    std::recursive_mutex Libraries;
    std::set<uintptr_t> Loaded;  // modules COM holds a reference on
    std::mutex Registrations;
    std::map<DWORD, Registration> Registered;
    DWORD NextCookie = 1;
    std::atomic<ULONG> InitialisedThreads{0};
};

ComState& State() {
    static ComState* state = new ComState;
    return *state;
}

void FreeUnused(ComState& s) {
    std::lock_guard<std::recursive_mutex> lock(s.Libraries);
    for (auto it = s.Loaded.begin(); it != s.Loaded.end();) {
        auto* module = reinterpret_cast<HMODULE>(*it);
        auto canUnload = reinterpret_cast<CanUnloadNowFunction>(GetProcAddress(module, "DllCanUnloadNow"));
        if (canUnload && canUnload() == S_OK) {
            (void)FreeLibrary(module);  // COM's own reference; the module may stay for other loads
            it = s.Loaded.erase(it);
        } else {
            ++it;
        }
    }
}

// The in-process server path of a class, or an HRESULT.
HRESULT FindServer(REFCLSID clsid, std::u16string* path) {
    std::u16string subKey = u"CLSID\\" + SvGuidToWideString(clsid) + u"\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    DWORD type = 0, size = 0;
    LONG status = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size + sizeof(WCHAR), 0);
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ))
        status = RegQueryValueExW(key, nullptr, nullptr, &type, data.data(), &size);
    else if (status == ERROR_SUCCESS)
        status = ERROR_FILE_NOT_FOUND;
    (void)RegCloseKey(key);  // a read-only handle: closing cannot fail in a way that matters
    if (status != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
    path->assign(reinterpret_cast<const WCHAR*>(data.data()));
    return path->empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    if (pvReserved) return E_INVALIDARG;
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    if (t_com.Count > 0) {
        if (t_com.Model != model) return RPC_E_CHANGED_MODE;
        ++t_com.Count;
        return S_FALSE;
    }
    t_com.Count = 1;
    t_com.Model = model;
    ++State().InitialisedThreads;
    return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    if (t_com.Count == 0) return;
    if (--t_com.Count > 0) return;
    ComState& s = State();
    if (--s.InitialisedThreads == 0) FreeUnused(s);
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pvReserved) return E_INVALIDARG;
    if (t_com.Count == 0) return CO_E_NOTINITIALIZED;
    ComState& s = State();
    IUnknown* registered = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.Registrations);
        for (const auto& [cookie, registration] : s.Registered)
            if ((registration.Context & dwClsContext) && IsEqualCLSID(registration.Clsid, rclsid)) {
                registered = registration.Object;
                registered->AddRef();  // a revoke on another thread must not free it under us
                break;
            }
    }
    if (registered) {
        const HRESULT hr = registered->QueryInterface(riid, ppv);
        registered->Release();
        return hr;
    }
    if (!(dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
    std::u16string path;
    if (HRESULT hr = FindServer(rclsid, &path); FAILED(hr)) return hr;

    std::lock_guard<std::recursive_mutex> lock(s.Libraries);
    LONG error = ERROR_SUCCESS;
    HMODULE module = LoadModule(path.c_str(), &error);
    if (!module) return HRESULT_FROM_WIN32(error);
    // COM keeps one reference on each module it loaded, until
    // CoFreeUnusedLibraries finds the module idle.
    if (!s.Loaded.insert(reinterpret_cast<uintptr_t>(module)).second) (void)FreeLibrary(module);
    auto getClassObject = reinterpret_cast<GetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) return CO_E_ERRORINDLL;
    return getClassObject(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD, LPDWORD lpdwRegister) {
    if (!pUnk || !lpdwRegister) return E_INVALIDARG;
    *lpdwRegister = 0;
    if (t_com.Count == 0) return CO_E_NOTINITIALIZED;
    ComState& s = State();
    pUnk->AddRef();
    std::lock_guard<std::mutex> lock(s.Registrations);
    const DWORD cookie = s.NextCookie++;
    s.Registered[cookie] = Registration{rclsid, pUnk, dwClsContext};
    *lpdwRegister = cookie;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
    if (t_com.Count == 0) return CO_E_NOTINITIALIZED;
    ComState& s = State();
    IUnknown* object = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.Registrations);
        auto it = s.Registered.find(dwRegister);
        if (it == s.Registered.end()) return CO_E_OBJNOTREG;
        object = it->second.Object;
        s.Registered.erase(it);
    }
    object->Release();  // outside the lock: the last release may call back into COM
    return S_OK;
}

void CoFreeUnusedLibraries() { FreeUnused(State()); }
