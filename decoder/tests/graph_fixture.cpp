/*
 * Registers the decoder module only after the base machine is up, and unregisters it before the
 * base teardown checks that nothing is left. It also finds a filter's pin by direction and copies
 * each buffer the sample grabber delivers under a mutex.
 */
#include "graph_fixture.h"

void DecoderMachine::SetUp() {
    TestMachine::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(RegisterDecoder(TRUE), S_OK);
}

void DecoderMachine::TearDown() {
    EXPECT_EQ(RegisterDecoder(FALSE), S_OK);
    TestMachine::TearDown();
}

IPin* FindPin(IBaseFilter* pFilter, PIN_DIRECTION direction) {
    Held<IEnumPins> pins;
    // A filter whose pins cannot be enumerated yields null.
    if (FAILED(pFilter->EnumPins(&pins))) return nullptr;
    IPin* pPin = nullptr;
    while (pins->Next(1, &pPin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pPin->QueryDirection(&dir)) && dir == direction) return pPin;
        // Pins that do not match are released, while the one returned keeps its reference for the
        // caller.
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
    // The lock guards the list, because BufferCB and Frames may run on different threads.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.emplace_back(pBuffer, pBuffer + BufferLen);
    return S_OK;
}

std::vector<std::vector<BYTE>> FrameCollector::Frames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}
