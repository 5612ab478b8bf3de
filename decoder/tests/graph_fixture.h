// A private machine for each graph test (see svtest/machine.h): a fresh
// platform root, COM on the test's thread, the graph runtime installed and
// the decoder module registered by its own DllRegisterServer. At the end the
// module is unregistered and nothing may be left: no task memory, no object,
// no loaded module.
#pragma once

#include <streams.h>
#include <qedit.h>

#include <svtest/held.h>
#include <svtest/machine.h>

#include <mutex>
#include <vector>

class DecoderMachine : public TestMachine {
protected:
    DecoderMachine() : TestMachine({.name = "decoder"}) {}
    void SetUp() override;
    void TearDown() override;

    // Calls the decoder module's DllRegisterServer (TRUE) or
    // DllUnregisterServer (FALSE), as an installer does.
    HRESULT RegisterDecoder(BOOL bRegister) { return RegisterServerModule(SORVINEDEC_MODULE_PATH, bRegister); }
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
