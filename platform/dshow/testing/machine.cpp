/*
 * Test fixtures for tests that use the graph runtime. PrivateRoot gives each test a fresh
 * temporary folder as the Windows root and removes it afterwards. TestMachine adds COM
 * initialization and, when its options ask for it, installs the graph runtime. On teardown it
 * checks that loaded COM modules, live base-class objects and pool blocks have all gone back to
 * zero before removing the root.
 */
#include "svtest/machine.h"

#include <platform/dshow/runtime.h>
#include <platform/path.h>

#include <streams.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <stdlib.h>

void PrivateRoot::SetUp() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string("sv-") + m_name + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's path.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    SvSetWindowsRoot(m_root);
}

void PrivateRoot::TearDown() {
    SvSetWindowsRoot("");
    if (!m_root.empty()) {
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
        EXPECT_FALSE(error) << m_root << ": " << error.message();
    }
}

std::string PrivateRoot::Folder(const char* name) const { return (std::filesystem::path(m_root) / name).string(); }

void TestMachine::SetUp() {
    PrivateRoot::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    if (m_options.graphRuntime) {
        ASSERT_EQ(SvDShowInstallRuntime(), S_OK);
    }
}

void TestMachine::TearDown() {
    // Unused libraries are freed before counting loaded modules, and COM is uninitialized before
    // counting live objects.
    CoFreeUnusedLibraries();
    EXPECT_EQ(SvComLoadedModules(), 0u);
    CoUninitialize();
    EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
    EXPECT_EQ(m_comCheckpoint.LeakReport(), "");
    // Waits up to 200 × 10 ms = 2 seconds for system threads to release their blocks.
    if (m_options.settleSystemThreads)
        for (int i = 0; i < 200 && m_poolCheckpoint.LiveBlocksSince() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m_poolCheckpoint.LiveBlocksSince(), 0u) << m_poolCheckpoint.LeakReport();
    PrivateRoot::TearDown();
}

// Loads the module, calls its register or unregister entry, then unloads it. A missing module or a
// missing entry gives E_FAIL.
HRESULT RegisterServerModule(LPCWSTR path, BOOL bRegister) {
    HMODULE hModule = LoadLibraryW(path);
    if (hModule == NULL) return E_FAIL;
    typedef HRESULT(STDAPICALLTYPE * Entry)();
    Entry pfn = (Entry)(void*)GetProcAddress(hModule, bRegister ? "DllRegisterServer" : "DllUnregisterServer");
    HRESULT hr = pfn != NULL ? pfn() : E_FAIL;
    FreeLibrary(hModule);
    return hr;
}
