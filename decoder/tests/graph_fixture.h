// A private machine for each graph test: a fresh platform root (a fresh
// registry), COM on the test's thread, the graph runtime installed and the
// decoder module registered by its own DllRegisterServer. At the end nothing
// may be left: no task memory, no object, no loaded module.
#pragma once

#include <streams.h>
#include <qedit.h>

#include <platform/com/testing.h>
#include <platform/dshow/runtime.h>
#include <platform/path.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

class DecoderMachine : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Calls the decoder module's DllRegisterServer (TRUE) or
    // DllUnregisterServer (FALSE), as an installer does.
    HRESULT RegisterDecoder(BOOL bRegister);

    std::string m_root;
    SvComCheckpoint m_checkpoint;
};

// Releases a held interface when the test leaves.
template <typename T>
struct Held {
    T* p = nullptr;
    Held() = default;
    explicit Held(T* q) : p(q) {}
    ~Held() { Reset(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    operator T*() const { return p; }
    void Reset() {
        if (p != nullptr) p->Release();
        p = nullptr;
    }
};

// The first pin of a filter with this direction (referenced).
IPin* FindPin(IBaseFilter* pFilter, PIN_DIRECTION direction);

// Keeps a copy of every buffer the sample grabber hands over.
class FrameCollector : public ISampleGrabberCB {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double, IMediaSample*) override { return S_OK; }
    STDMETHODIMP BufferCB(double SampleTime, BYTE* pBuffer, LONG BufferLen) override;

    std::vector<std::vector<BYTE>> Frames();

private:
    std::mutex m_mutex;
    std::vector<std::vector<BYTE>> m_frames;
};
