// In-process servers through COM: registration, creation (plain and
// aggregated), the module's life from load to unload, class objects that
// the process registers itself, and what COM answers for bad input.
#include "com_fixture.h"
#include "test_server.h"

#include <platform/com/module.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

const std::u16string kServerPath = SvUtf8ToUtf16(SV_TEST_SERVER);
const std::u16string kNoEntryPath = SvUtf8ToUtf16(SV_TEST_NO_ENTRY);

// Keeps what follows the last '/'. A path without one makes rfind return npos, and npos + 1 wraps
// to 0, so the whole string comes back. For example, u"/x/y/TestServer.so" gives u"TestServer.so".
std::u16string FileName(const std::u16string& path) { return path.substr(path.rfind(u'/') + 1); }

using ComServer = ComMachine;

TEST_F(ComServer, CreatesARegisteredObjectAndUnloadsItsModuleOnlyWhenIdle) {
    RegisterServer(CLSID_SvTestObject, kServerPath);
    ISvTestValue* first = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SvTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_ISvTestValue,
                               reinterpret_cast<void**>(&first)),
              S_OK);
    LONG detached = 0;
    // The test expects this counter to stay 0 while any object from the module lives and to reach
    // 1 once the module is freed, so the local has to outlive the unload.
    first->WatchDetach(&detached);
    ISvTestValue* second = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SvTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_ISvTestValue,
                               reinterpret_cast<void**>(&second)),
              S_OK);
    ASSERT_EQ(first->SetValue(41), S_OK);
    ASSERT_EQ(second->SetValue(7), S_OK);
    LONG value = 0;
    ASSERT_EQ(first->GetValue(&value), S_OK);
    EXPECT_EQ(value, 41);

    // Loaded once; DllMain got the module's load address, which is the
    // handle the loader answers for it.
    HMODULE module = nullptr;
    LONG attaches = 0;
    ASSERT_EQ(first->GetModule(&module, &attaches), S_OK);
    // The count stays at 1 although two objects were created, because the second creation reuses
    // the already loaded module and DllMain's attach runs only once.
    EXPECT_EQ(attaches, 1);
    EXPECT_EQ(SvComLoadedModules(), 1u);
    EXPECT_EQ(GetModuleHandleW(FileName(kServerPath).c_str()), module);
    // Any address inside the module, here its load address, maps back to the same handle.
    EXPECT_EQ(SvModuleFromAddress(reinterpret_cast<void*>(module)), module);
    EXPECT_NE(SvModuleSymbol(module, "DllGetClassObject"), nullptr);
    // Symbol lookup covers only the module's own exports, so a function the module merely imports
    // is not found through it.
    EXPECT_EQ(SvModuleSymbol(module, "CoTaskMemAlloc"), nullptr);  // imported, not its own
    WCHAR path[4096];
    const DWORD length = GetModuleFileNameW(module, path, 4096);
    // The loader reports the canonical path with links resolved, so the expected value is
    // canonicalised too rather than taken from the build macro as written.
    EXPECT_EQ(std::u16string(path, length), SvUtf8ToUtf16(std::filesystem::canonical(SV_TEST_SERVER).string()));

    // Alive objects keep the module; the last release lets it go.
    CoFreeUnusedLibraries();
    EXPECT_EQ(SvComLoadedModules(), 1u);
    // Each object was handed out with a single reference, so one Release brings it to 0.
    EXPECT_EQ(first->Release(), 0u);
    CoFreeUnusedLibraries();
    // The first object is gone, but the second still holds the module, so it stays attached.
    EXPECT_EQ(detached, 0);
    EXPECT_EQ(second->Release(), 0u);
    CoFreeUnusedLibraries();
    EXPECT_EQ(detached, 1);
    EXPECT_EQ(SvComLoadedModules(), 0u);
    // After the unload, the loader no longer knows the file name.
    EXPECT_EQ(GetModuleHandleW(FileName(kServerPath).c_str()), nullptr);
}

// An outer object that aggregates the test object and hands out its
// interface as its own.
class Outer final : public IUnknown {
public:
    // Passes itself as the outer object and asks for IID_IUnknown, the only interface aggregation
    // allows. m_inner therefore receives the inner object's own IUnknown, whose reference the
    // outer holds until its last Release.
    HRESULT Create() {
        return CoCreateInstance(CLSID_SvTestObject, this, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&m_inner));
    }
    // Answers IID_IUnknown itself so the aggregate's identity is the outer object. Every other
    // interface is forwarded to the inner object, so Create must have succeeded first; interfaces
    // handed out that way count their references on the outer, as the next test checks.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_inner->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    // The count is read into a local before deleting, so nothing touches members after delete
    // this; the inner object is released first, while m_inner is still valid.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0) {
            m_inner->Release();
            delete this;
        }
        return left;
    }
    ULONG References() const { return m_references; }

private:
    // Starts at 1 for whoever created the object, so new Outer needs no AddRef.
    std::atomic<ULONG> m_references{1};
    IUnknown* m_inner = nullptr;
};

TEST_F(ComServer, AggregatedObjectAnswersThroughItsOuterAndCountsBalance) {
    RegisterServer(CLSID_SvTestObject, kServerPath);
    auto* outer = new Outer;
    ASSERT_EQ(outer->Create(), S_OK);
    EXPECT_EQ(outer->References(), 1u);

    ISvTestValue* value = nullptr;
    ASSERT_EQ(outer->QueryInterface(IID_ISvTestValue, reinterpret_cast<void**>(&value)), S_OK);
    EXPECT_EQ(outer->References(), 2u);  // the inner interface's reference is the outer's
    // The inner object's own count stays at 1, held only by m_inner, because the interface's
    // references go to the outer.
    EXPECT_EQ(value->InnerReferences(), 1u);
    IUnknown* identity = nullptr;
    ASSERT_EQ(value->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // Asking the inner interface for IUnknown yields the outer object, so both sides report the
    // same identity.
    EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
    identity->Release();
    value->AddRef();
    // The references are the creator's 1, the 1 from QueryInterface and the 1 from this AddRef,
    // giving 3.
    EXPECT_EQ(outer->References(), 3u);
    value->Release();
    ASSERT_EQ(value->SetValue(5), S_OK);
    value->Release();
    EXPECT_EQ(outer->References(), 1u);

    CoFreeUnusedLibraries();
    // The outer still holds the inner object, so the module cannot be freed yet.
    EXPECT_EQ(SvComLoadedModules(), 1u);
    EXPECT_EQ(outer->Release(), 0u);  // releases the inner object too
    CoFreeUnusedLibraries();
    EXPECT_EQ(SvComLoadedModules(), 0u);
}

TEST_F(ComServer, AggregationAsksForIUnknownOnly) {
    RegisterServer(CLSID_SvTestObject, kServerPath);
    Outer outer;
    // Preset to a non-null value so the later check proves that COM clears the out pointer on
    // failure.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_SvTestObject, &outer, CLSCTX_INPROC_SERVER, IID_ISvTestValue,
                               reinterpret_cast<void**>(&object)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(SvComLoadedModules(), 0u);  // refused before anything was loaded
}

TEST_F(ComServer, BadInputGetsAFailureCodeAndNoObject) {
    // Each failure case gets its own class id, so the registrations below do not overwrite one
    // another.
    const GUID unregistered = {0x5E7A00FF, 0x6C1B, 0x4F4A, {0x9E, 0x51, 0x3B, 0x2D, 0x7C, 0x0A, 0x1F, 0x01}};
    const GUID missingModule = {0x5E7A00F1, 0x6C1B, 0x4F4A, {0x9E, 0x51, 0x3B, 0x2D, 0x7C, 0x0A, 0x1F, 0x01}};
    const GUID notAModule = {0x5E7A00F2, 0x6C1B, 0x4F4A, {0x9E, 0x51, 0x3B, 0x2D, 0x7C, 0x0A, 0x1F, 0x01}};
    const GUID noEntry = {0x5E7A00F3, 0x6C1B, 0x4F4A, {0x9E, 0x51, 0x3B, 0x2D, 0x7C, 0x0A, 0x1F, 0x01}};
    const GUID otherClass = {0x5E7A00F4, 0x6C1B, 0x4F4A, {0x9E, 0x51, 0x3B, 0x2D, 0x7C, 0x0A, 0x1F, 0x01}};
    const std::string text = m_root + "/not-a-module.so";
    // Writes a plain text file, so the loader finds a file at the registered path that is not a
    // module.
    std::ofstream(text) << "text";
    RegisterServer(missingModule, SvUtf8ToUtf16(m_root + "/missing.so"));
    RegisterServer(notAModule, SvUtf8ToUtf16(text));
    RegisterServer(noEntry, kNoEntryPath);
    RegisterServer(otherClass, kServerPath);  // the module does not serve that class

    const struct {
        const char* name;
        const GUID* clsid;
        HRESULT expected;
    } cases[] = {
        {"unregistered class", &unregistered, REGDB_E_CLASSNOTREG},
        {"module missing", &missingModule, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {"file is no module", &notAModule, HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)},
        {"module lacks DllGetClassObject", &noEntry, CO_E_ERRORINDLL},
        {"module does not serve the class", &otherClass, CLASS_E_CLASSNOTAVAILABLE},
    };
    // SCOPED_TRACE names the failing case, and the out pointer is preset to 1 again on every pass,
    // so each case separately proves it is cleared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IUnknown* object = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  c.expected);
        EXPECT_EQ(object, nullptr);
    }
    // A null out pointer is refused with E_POINTER, both for creation and for fetching the class
    // object.
    EXPECT_EQ(CoCreateInstance(CLSID_SvTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(CoGetClassObject(CLSID_SvTestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, nullptr),
              E_POINTER);

    // A thread that never initialised COM gets no objects.
    HRESULT onOtherThread = S_OK;
    // COM initialisation is per thread, and this new thread never called CoInitializeEx, even
    // though the fixture's thread did.
    std::thread([&] {
        IUnknown* object = nullptr;
        onOtherThread = CoCreateInstance(CLSID_SvTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                         reinterpret_cast<void**>(&object));
    }).join();
    EXPECT_EQ(onOtherThread, CO_E_NOTINITIALIZED);
}

// The registered path uses drive form, and the server is copied to where it maps. "C:\Program
// Files\Sv\TestServer.dll" becomes m_root + "/C/Program Files/Sv/TestServer.dll", with the drive
// letter as a directory under the root and backslashes turned into slashes.
TEST_F(ComServer, DrivePathInTheRegistryIsMappedBelowTheRoot) {
    std::filesystem::create_directories(m_root + "/C/Program Files/Sv");
    std::filesystem::copy_file(SV_TEST_SERVER, m_root + "/C/Program Files/Sv/TestServer.dll");
    RegisterServer(CLSID_SvTestObject, u"C:\\Program Files\\Sv\\TestServer.dll");
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SvTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_NE(GetModuleHandleW(u"testserver.DLL"), nullptr);  // file names match without regard to case
    object->Release();
}

TEST_F(ComServer, LoadLibraryCountsLoadsAndCallsDllMainOnce) {
    // Three successful loads of one module leave its load count at 3, which is why three
    // FreeLibrary calls are needed below before it detaches.
    HMODULE first = LoadLibraryW(kServerPath.c_str());
    ASSERT_NE(first, nullptr);
    HMODULE second = LoadLibraryW(kServerPath.c_str());
    EXPECT_EQ(second, first);
    EXPECT_EQ(LoadLibraryW(FileName(kServerPath).c_str()), first);  // a bare name finds the loaded module

    // This type matches the signature of the DllGetClassObject export, so the export can be called
    // directly without COM or any registration.
    typedef HRESULT(STDAPICALLTYPE * GetClassObjectFunction)(REFCLSID, REFIID, LPVOID*);
    auto getClassObject = reinterpret_cast<GetClassObjectFunction>(GetProcAddress(first, "DllGetClassObject"));
    ASSERT_NE(getClassObject, nullptr);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(CLSID_SvTestObject, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ISvTestValue* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISvTestValue, reinterpret_cast<void**>(&object)), S_OK);
    factory->Release();
    HMODULE seen = nullptr;
    LONG attaches = 0;
    ASSERT_EQ(object->GetModule(&seen, &attaches), S_OK);
    EXPECT_EQ(seen, first);
    // Still 1 after three loads, so only the first load ran DllMain's attach.
    EXPECT_EQ(attaches, 1);
    LONG detached = 0;
    object->WatchDetach(&detached);
    object->Release();

    // The error is cleared first, so the value checked afterwards can only come from
    // GetProcAddress.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(first, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
    WCHAR shortBuffer[4];
    // The path does not fit in 4 characters. The call returns the buffer size, writes a terminator
    // into the last slot and sets ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetModuleFileNameW(first, shortBuffer, 4), 4u);
    EXPECT_EQ(shortBuffer[3], 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);

    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(detached, 0);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(detached, 1);
    // The count is already 0, so a fourth free finds no module.
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);

    EXPECT_EQ(LoadLibraryW(u"/nonexistent/module.so"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    // A bare name that matches no loaded module fails in the same way as a missing path.
    EXPECT_EQ(LoadLibraryW(u"NotLoaded.dll"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
}

TEST_F(ComServer, ModuleWhoseDllMainRefusesIsNotLoaded) {
    RegisterServer(CLSID_SvTestObject, kServerPath);
    ::setenv("SV_TEST_SERVER_REFUSE", "1", 1);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(kServerPath.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DLL_INIT_FAILED);
    IUnknown* object = nullptr;
    // COM passes on the loader's failure wrapped with HRESULT_FROM_WIN32, instead of a
    // COM-specific code.
    EXPECT_EQ(CoCreateInstance(CLSID_SvTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(SvComLoadedModules(), 0u);
    ::unsetenv("SV_TEST_SERVER_REFUSE");
    // With the same registration, the retry succeeds, so the refused load left nothing behind that
    // blocks a fresh load.
    ASSERT_EQ(CoCreateInstance(CLSID_SvTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    object->Release();
}

TEST_F(ComServer, MainProgramHandleIsItsLoadAddress) {
    HMODULE main = GetModuleHandleW(nullptr);
    ASSERT_NE(main, nullptr);
    // The address of a function defined in this test program maps to the main program's handle.
    EXPECT_EQ(SvModuleFromAddress(reinterpret_cast<const void*>(&FileName)), main);
    // The handle is the load address, so it points straight at the ELF header's magic bytes.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(main), "\x7F" "ELF", 4), 0);
    WCHAR path[4096];
    const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
    EXPECT_EQ(std::u16string(path, length), SvUtf8ToUtf16(std::filesystem::canonical("/proc/self/exe").string()));
}

// A class object the test process provides itself.
class LocalFactory : public IClassFactory {
public:
    // Answers only IUnknown and IClassFactory, and clears the out pointer for anything else.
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
    ULONG STDMETHODCALLTYPE AddRef() override { return ++References; }
    // Never deletes, because the factory lives on the test's stack; the count only exists so the
    // tests can watch it.
    ULONG STDMETHODCALLTYPE Release() override { return --References; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        ++Created;
        return QueryInterface(riid, ppv);  // the factory stands in for its product
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
    // Starts at 1 for the stack owner. Registering adds one reference and revoking takes it back,
    // so the count moves from 1 to 2 and back to 1.
    std::atomic<ULONG> References{1};
    int Created = 0;
};

TEST_F(ComServer, RegisteredClassObjectsComeFirstUntilRevoked) {
    const GUID local = {0x5E7A00E1, 0x6C1B, 0x4F4A, {0x9E, 0x51, 0x3B, 0x2D, 0x7C, 0x0A, 0x1F, 0x01}};
    LocalFactory factory;
    DWORD cookie = 0;
    // The class id is never put in the registry, so a successful creation can only come from this
    // registration.
    ASSERT_EQ(CoRegisterClassObject(local, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_EQ(factory.References, 2u);
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(local, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    // The created object is the factory itself, so releasing it only lowers References, and the
    // count is back to 2 before the revoke.
    EXPECT_EQ(factory.Created, 1);
    object->Release();
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.References, 1u);
    // A cookie that has already been revoked is no longer known.
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    EXPECT_EQ(CoCreateInstance(local, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
}

// The worker thread's CoUninitialize is the last one in the process, and it unloads the idle
// module without any CoFreeUnusedLibraries call.
TEST_F(ComServer, LastUninitialiseInTheProcessUnloadsIdleModules) {
    RegisterServer(CLSID_SvTestObject, kServerPath);
    CoUninitialize();  // the test's own thread leaves, so the worker is the last
    LONG detached = 0;
    std::thread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ISvTestValue* object = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_SvTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_ISvTestValue,
                                   reinterpret_cast<void**>(&object)),
                  S_OK);
        object->WatchDetach(&detached);
        object->Release();
        CoUninitialize();
    }).join();
    EXPECT_EQ(detached, 1);
    EXPECT_EQ(SvComLoadedModules(), 0u);
    // Initialises the test's thread again, since it left COM at the start of this test.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
}

// Runs on its own thread so its initialisation count starts at 0. The second successful call
// returns S_FALSE, a call that asks for a different model fails, and the two CoUninitialize calls
// balance the two successful calls.
TEST(ComApartment, InitialisationCountsPerThreadAndKeepsItsModel) {
    std::thread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
        IUnknown* object = nullptr;
        // Any id would do here, since the thread is no longer initialised and CO_E_NOTINITIALIZED
        // is returned no matter which class is asked for.
        EXPECT_EQ(CoGetClassObject(IID_IUnknown, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  CO_E_NOTINITIALIZED);
    }).join();
}

}  // namespace
