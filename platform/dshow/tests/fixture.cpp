#include "fixture.h"

#include <filesystem>
#include <stdlib.h>

// This program is no COM server: its template table is empty.
CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;

void DShowMachine::SetUp() {
    char pattern[] = "/tmp/sv-dshow-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = pattern;
    SvSetWindowsRoot(m_root);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(SvDShowInstallRuntime(), S_OK);
}

void DShowMachine::TearDown() {
    CoFreeUnusedLibraries();
    CoUninitialize();
    EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
    EXPECT_EQ(SvComLoadedModules(), 0u);
    EXPECT_EQ(m_checkpoint.LeakReport(), "");
    SvSetWindowsRoot("");
    std::filesystem::remove_all(m_root);
}

HRESULT DShowMachine::RegisterTestModule(BOOL bRegister) {
    HMODULE hModule = LoadLibraryW(SV_DSHOW_TEST_TRANSFORM_PATH);
    if (hModule == NULL) return E_FAIL;
    typedef HRESULT(STDAPICALLTYPE * Entry)();
    Entry pfn = (Entry)(void*)GetProcAddress(hModule, bRegister ? "DllRegisterServer" : "DllUnregisterServer");
    HRESULT hr = pfn != NULL ? pfn() : E_FAIL;
    FreeLibrary(hModule);
    return hr;
}

IGraphBuilder* DShowMachine::NewGraph() {
    IGraphBuilder* pGraph = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void**)&pGraph),
              S_OK);
    return pGraph;
}
