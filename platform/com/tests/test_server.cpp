// A small in-process server written as a Windows module: one aggregatable
// class, a class factory, and the Dll* exports. Loaded only through COM.
#include "test_server.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Number of live TestObject instances. Together with g_locks it decides DllCanUnloadNow, so the
// module reports it cannot unload while any object is out.
std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_locks{0};
HMODULE g_module = nullptr;
// Counts DLL_PROCESS_ATTACH calls. GetModule reports it together with g_module.
LONG g_attaches = 0;
// Caller-owned flag that DllMain sets to 1 at process detach. It stays null until WatchDetach, so
// detach writes nothing before then.
LONG* g_detachFlag = nullptr;

// The object's own IUnknown, separate from the delegating one that its
// interface shows, so that it can live inside an outer object.
class TestObject final : public ISvTestValue {
public:
    // Without an outer, the controlling unknown is the object's own m_inner, so the delegating
    // methods loop back to it. m_inner's count starts at 1, and that reference belongs to the
    // creator.
    explicit TestObject(IUnknown* outer) : m_outer(outer ? outer : &m_inner) {
        m_inner.Owner = this;
        ++g_objects;
    }
    ~TestObject() { --g_objects; }

    IUnknown* Inner() { return &m_inner; }

    // Delegating IUnknown: everything goes to the controlling unknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        return m_outer->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_outer->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_outer->Release(); }

    HRESULT STDMETHODCALLTYPE SetValue(LONG Value) override {
        m_value = Value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValue(LONG* Value) override {
        if (!Value) return E_POINTER;
        *Value = m_value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetModule(HMODULE* Module, LONG* Attaches) override {
        if (!Module || !Attaches) return E_POINTER;
        *Module = g_module;
        *Attaches = g_attaches;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WatchDetach(LONG* Flag) override {
        g_detachFlag = Flag;
        return S_OK;
    }
    // Returns the count that Release leaves, which is the count before the call. With one outside
    // reference, AddRef gives 2 and Release gives 1, so it returns 1.
    ULONG STDMETHODCALLTYPE InnerReferences() override {
        m_inner.AddRef();
        return m_inner.Release();
    }

private:
    struct InnerUnknown : public IUnknown {
        TestObject* Owner = nullptr;
        std::atomic<ULONG> References{1};
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            if (IsEqualIID(riid, IID_IUnknown)) {
                *ppv = static_cast<IUnknown*>(this);
            } else if (IsEqualIID(riid, IID_ISvTestValue)) {
                *ppv = static_cast<ISvTestValue*>(Owner);
            } else {
                *ppv = nullptr;
                return E_NOINTERFACE;
            }
            // AddRef goes through the pointer handed out. For ISvTestValue that delegates to the
            // controlling unknown, so when aggregated the outer object is the one referenced.
            static_cast<IUnknown*>(*ppv)->AddRef();
            return S_OK;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++References; }
        ULONG STDMETHODCALLTYPE Release() override {
            const ULONG left = --References;
            // Deleting Owner destroys this struct too, so only the local copy left is used
            // afterwards.
            if (left == 0) delete Owner;
            return left;
        }
    };

    InnerUnknown m_inner;
    IUnknown* m_outer;
    LONG m_value = 0;
};

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is static; what keeps the module loaded is its lock count.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // An outer object may ask only for IUnknown. It then receives &m_inner through the query
        // below.
        if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        auto* object = new (std::nothrow) TestObject(outer);
        if (!object) return E_OUTOFMEMORY;
        const HRESULT hr = object->Inner()->QueryInterface(riid, ppv);
        // Trace: the count is 1 after construction, 2 after a successful query, and 1 after this
        // Release. A failed query leaves it at 1, so this Release drops it to 0 and deletes the
        // object.
        object->Inner()->Release();  // the creation reference; the query holds its own
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
        // The count is net. Two locks and one unlock leave 1, which keeps DllCanUnloadNow at
        // S_FALSE.
        if (fLock) ++g_locks;
        else --g_locks;
        return S_OK;
    }
};

Factory g_factory;

}  // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Only this class is served. The factory's QueryInterface then refuses any interface other
    // than IUnknown and IClassFactory.
    if (!IsEqualCLSID(rclsid, CLSID_SvTestObject)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

// S_OK only when no object is alive and no lock is held.
STDAPI DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID) {
    if (fdwReason == DLL_PROCESS_ATTACH) {
        // FALSE from process attach makes the module load fail.
        if (std::getenv("SV_TEST_SERVER_REFUSE")) return FALSE;  // lets tests see a failed attach
        g_module = hinstDLL;
        ++g_attaches;
    } else if (fdwReason == DLL_PROCESS_DETACH && g_detachFlag) {
        *g_detachFlag = 1;
    }
    // TRUE is returned for every other reason too. Thread attach and detach change nothing.
    return TRUE;
}
