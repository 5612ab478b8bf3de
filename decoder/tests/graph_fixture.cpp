#include "graph_fixture.h"

#include <filesystem>
#include <stdlib.h>

void DecoderMachine::SetUp() {
    char pattern[] = "/tmp/sv-decoder-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = pattern;
    SvSetWindowsRoot(m_root);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(SvDShowInstallRuntime(), S_OK);
    ASSERT_EQ(RegisterDecoder(TRUE), S_OK);
}

void DecoderMachine::TearDown() {
    EXPECT_EQ(RegisterDecoder(FALSE), S_OK);
    CoFreeUnusedLibraries();
    CoUninitialize();
    EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
    EXPECT_EQ(SvComLoadedModules(), 0u);
    EXPECT_EQ(m_checkpoint.LeakReport(), "");
    SvSetWindowsRoot("");
    std::filesystem::remove_all(m_root);
}

HRESULT DecoderMachine::RegisterDecoder(BOOL bRegister) {
    HMODULE hModule = LoadLibraryW(SORVINEDEC_MODULE_PATH);
    if (hModule == NULL) return E_FAIL;
    typedef HRESULT(STDAPICALLTYPE * Entry)();
    Entry pfn = (Entry)(void*)GetProcAddress(hModule, bRegister ? "DllRegisterServer" : "DllUnregisterServer");
    HRESULT hr = pfn != NULL ? pfn() : E_FAIL;
    FreeLibrary(hModule);
    return hr;
}

IPin* FindPin(IBaseFilter* pFilter, PIN_DIRECTION direction) {
    Held<IEnumPins> pins;
    if (FAILED(pFilter->EnumPins(&pins))) return nullptr;
    IPin* pPin = nullptr;
    while (pins->Next(1, &pPin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pPin->QueryDirection(&dir)) && dir == direction) return pPin;
        pPin->Release();
    }
    return nullptr;
}

STDMETHODIMP FrameCollector::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP FrameCollector::BufferCB(double SampleTime, BYTE* pBuffer, LONG BufferLen) {
    UNREFERENCED_PARAMETER(SampleTime);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.emplace_back(pBuffer, pBuffer + BufferLen);
    return S_OK;
}

std::vector<std::vector<BYTE>> FrameCollector::Frames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}
