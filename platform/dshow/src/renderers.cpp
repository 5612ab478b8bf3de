// The sample grabber and the null renderer.
#include "runtime.h"

#include <mutex>
#include <string.h>
#include <vector>

namespace {

// Null major type and subtype. Every pin's setup entry lists this once, which registers the pins
// as taking any type.
const AMOVIESETUP_MEDIATYPE kAnyType = {&GUID_NULL, &GUID_NULL};

// Neither grabber pin is flagged as rendered; the Output entry sets the output flag.
AMOVIESETUP_PIN g_grabberPins[] = {
    {(LPWSTR)TEXT("Input"), FALSE, FALSE, FALSE, FALSE, &GUID_NULL, NULL, 1, &kAnyType},
    {(LPWSTR)TEXT("Output"), FALSE, TRUE, FALSE, FALSE, &GUID_NULL, NULL, 1, &kAnyType},
};

// The null renderer's single input is flagged as rendered in its registration data.
AMOVIESETUP_PIN g_nullPins[] = {
    {(LPWSTR)TEXT("Input"), TRUE, FALSE, FALSE, FALSE, &GUID_NULL, NULL, 1, &kAnyType},
};

// ---------------------------------------------------------------------------
// Null renderer: takes any type and drops every sample.

class CNullRenderer;

// Input pin that accepts any type and discards each sample once the base class has checked it.
class CNullInputPin : public CBaseInputPin {
public:
    CNullInputPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
        : CBaseInputPin(NAME("Null renderer input"), pFilter, pLock, phr, TEXT("In")) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        UNREFERENCED_PARAMETER(pmt);
        return S_OK;
    }
    // The receive lock orders Receive against EndOfStream, so EC_COMPLETE is never posted while a
    // sample is still inside Receive. The base Receive refuses samples when stopped or flushing,
    // and every sample is dropped either way.
    STDMETHODIMP Receive(IMediaSample* pSample) override {
        CAutoLock lock(&m_receiveLock);
        return CBaseInputPin::Receive(pSample);
    }
    STDMETHODIMP EndOfStream() override {
        CAutoLock lock(&m_receiveLock);
        // While the pin is stopped, flushing or after a runtime error, no completion is reported
        // and that state is returned instead.
        HRESULT hr = CheckStreaming();
        if (hr != S_OK) return hr;
        return m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
    }

private:
    CCritSec m_receiveLock;
};

class CNullRenderer : public CBaseFilter, public IAMFilterMiscFlags {
public:
    explicit CNullRenderer(LPUNKNOWN pUnk, HRESULT* phr)
        : CBaseFilter(NAME("Null renderer"), pUnk, &m_lock, CLSID_NullRenderer), m_pin(this, &m_lock, phr) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv == NULL) return E_POINTER;
        if (IsEqualIID(riid, IID_IAMFilterMiscFlags)) return GetInterface((IAMFilterMiscFlags*)this, ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    int GetPinCount() override { return 1; }
    // Index 0 is the only pin; any other index gives null.
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : NULL; }
    const AMOVIESETUP_FILTER* GetSetupData() override { return &g_sudNullRenderer; }

private:
    // m_lock is declared before m_pin, so it is constructed before the pin that keeps a pointer to
    // it.
    CCritSec m_lock;
    CNullInputPin m_pin;
};

// ---------------------------------------------------------------------------
// Sample grabber: hands each sample to the application's callback, keeps a
// copy of the last one when asked, and passes samples on when its output is
// connected. Without a connected output it is the stream's renderer.

class CSampleGrabber;

class CGrabberInputPin : public CBaseInputPin {
public:
    CGrabberInputPin(CSampleGrabber* pGrabber, CCritSec* pLock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    // The type agreed at connection. The filter reports it, and the output pin offers and checks
    // against it.
    CMediaType& CurrentMediaType() { return m_mt; }

private:
    CSampleGrabber* m_pGrabber;
};

class CGrabberOutputPin : public CBaseOutputPin {
public:
    CGrabberOutputPin(CSampleGrabber* pGrabber, CCritSec* pLock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

private:
    CSampleGrabber* m_pGrabber;
};

class CSampleGrabber : public CBaseFilter, public ISampleGrabber {
    friend class CGrabberInputPin;
    friend class CGrabberOutputPin;

public:
    // Members are built in declaration order, so the locks and m_accept exist before the pins are
    // constructed.
    explicit CSampleGrabber(LPUNKNOWN pUnk, HRESULT* phr)
        : CBaseFilter(NAME("Sample grabber"), pUnk, &m_lock, CLSID_SampleGrabber),
          m_input(this, &m_lock, phr),
          m_output(this, &m_lock, phr),
          m_bOneShot(FALSE),
          m_bBufferSamples(FALSE),
          m_pCallback(NULL),
          m_whichCallback(0),
          m_bDone(FALSE) {}
    // Drops the reference that SetCallback took.
    ~CSampleGrabber() override {
        if (m_pCallback != NULL) m_pCallback->Release();
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv == NULL) return E_POINTER;
        if (IsEqualIID(riid, IID_ISampleGrabber)) return GetInterface((ISampleGrabber*)this, ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? (CBasePin*)&m_input : n == 1 ? (CBasePin*)&m_output : NULL; }
    const AMOVIESETUP_FILTER* GetSetupData() override { return &g_sudSampleGrabber; }

    // A one-shot is re-armed only when pausing from Stopped: m_bDone is cleared so the next sample
    // is grabbed again. Pausing from Running keeps a finished one-shot done. The filter lock is
    // taken before the grab lock.
    STDMETHODIMP Pause() override {
        CAutoLock lock(&m_lock);
        if (m_State == State_Stopped) {
            CAutoLock grab(&m_grabLock);
            m_bDone = FALSE;
        }
        return CBaseFilter::Pause();
    }

    // ISampleGrabber
    STDMETHODIMP SetOneShot(BOOL OneShot) override {
        CAutoLock grab(&m_grabLock);
        m_bOneShot = OneShot;
        return S_OK;
    }
    // The copied type is checked by the input pin at its next connection; an existing connection
    // is unaffected.
    STDMETHODIMP SetMediaType(const AM_MEDIA_TYPE* pType) override {
        if (pType == NULL) return E_POINTER;
        CAutoLock lock(&m_lock);
        return m_accept.Set(*pType);
    }
    STDMETHODIMP GetConnectedMediaType(AM_MEDIA_TYPE* pType) override {
        if (pType == NULL) return E_POINTER;
        CAutoLock lock(&m_lock);
        if (!m_input.IsConnected()) return VFW_E_NOT_CONNECTED;
        // The copy allocates its own format block, which the caller must free.
        return CopyMediaType(pType, &m_input.CurrentMediaType());
    }
    STDMETHODIMP SetBufferSamples(BOOL BufferThem) override {
        CAutoLock grab(&m_grabLock);
        m_bBufferSamples = BufferThem;
        return S_OK;
    }
    // Needs buffering enabled (otherwise E_INVALIDARG) and at least one grabbed sample (otherwise
    // VFW_E_WRONG_STATE). A null pBuffer only reports the size. With a last sample of 4096 bytes
    // and *pBufferSize of 2048, the call returns E_OUTOFMEMORY and copies nothing.
    STDMETHODIMP GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) override {
        if (pBufferSize == NULL) return E_POINTER;
        CAutoLock grab(&m_grabLock);
        if (!m_bBufferSamples) return E_INVALIDARG;
        if (m_last.empty()) return VFW_E_WRONG_STATE;
        if (pBuffer == NULL) {
            *pBufferSize = (LONG)m_last.size();
            return S_OK;
        }
        if (*pBufferSize < (LONG)m_last.size()) return E_OUTOFMEMORY;
        memcpy(pBuffer, m_last.data(), m_last.size());
        *pBufferSize = (LONG)m_last.size();
        return S_OK;
    }
    STDMETHODIMP GetCurrentSample(IMediaSample** ppSample) override {
        if (ppSample == NULL) return E_POINTER;
        *ppSample = NULL;
        return E_NOTIMPL;
    }
    // Value 0 selects SampleCB and 1 selects BufferCB. The new callback is AddRef'd before the old
    // one is released, so passing the current callback again never frees it. Null clears the
    // callback.
    STDMETHODIMP SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) override {
        if (WhichMethodToCallback != 0 && WhichMethodToCallback != 1) return E_INVALIDARG;
        CAutoLock grab(&m_grabLock);
        if (pCallback != NULL) pCallback->AddRef();
        if (m_pCallback != NULL) m_pCallback->Release();
        m_pCallback = pCallback;
        m_whichCallback = WhichMethodToCallback;
        return S_OK;
    }

private:
    // On the streaming thread, under the input pin's receive lock.
    HRESULT Grab(IMediaSample* pSample) {
        // S_FALSE after a finished one-shot makes Receive return it upstream without delivering.
        // Sample start times are in 100 ns units: tStart = 5000000 gives 0.5 seconds. If the
        // sample has no time, 0 is used.
        CAutoLock grab(&m_grabLock);
        if (m_bDone) return S_FALSE;
        REFERENCE_TIME tStart = 0, tStop = 0;
        double time = SUCCEEDED(pSample->GetTime(&tStart, &tStop)) ? (double)tStart / 10000000.0 : 0.0;
        BYTE* pData = NULL;
        pSample->GetPointer(&pData);
        LONG cb = pSample->GetActualDataLength();
        // Each buffered sample replaces the previous copy. The callback runs while m_grabLock is
        // held, so setting calls from other threads wait until it returns.
        if (m_bBufferSamples) m_last.assign(pData, pData + cb);
        if (m_pCallback != NULL) {
            if (m_whichCallback == 0) m_pCallback->SampleCB(time, pSample);
            else m_pCallback->BufferCB(time, pData, cb);
        }
        if (m_bOneShot) m_bDone = TRUE;
        return S_OK;
    }

    CCritSec m_lock;        // the filter lock
    // Orders the input pin's Receive against its EndOfStream.
    CCritSec m_receiveLock;
    CCritSec m_grabLock;    // settings, callback and the last sample
    CMediaType m_accept;    // GUID_NULL fields accept anything
    CGrabberInputPin m_input;
    CGrabberOutputPin m_output;
    BOOL m_bOneShot;
    BOOL m_bBufferSamples;
    ISampleGrabberCB* m_pCallback;  // referenced
    // 0 for SampleCB, 1 for BufferCB.
    LONG m_whichCallback;
    // Set after the first grab in one-shot mode; cleared by Pause from Stopped.
    BOOL m_bDone;
    std::vector<BYTE> m_last;
};

CGrabberInputPin::CGrabberInputPin(CSampleGrabber* pGrabber, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(NAME("Sample grabber input"), pGrabber, pLock, phr, TEXT("Input")), m_pGrabber(pGrabber) {}

// Each of the three GUIDs is compared only when it is set in m_accept. For example, a set major
// type with a GUID_NULL subtype accepts any subtype of that major type.
HRESULT CGrabberInputPin::CheckMediaType(const CMediaType* pmt) {
    const CMediaType& accept = m_pGrabber->m_accept;
    if (!IsEqualGUID(accept.majortype, GUID_NULL) && !IsEqualGUID(accept.majortype, pmt->majortype))
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (!IsEqualGUID(accept.subtype, GUID_NULL) && !IsEqualGUID(accept.subtype, pmt->subtype))
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (!IsEqualGUID(accept.formattype, GUID_NULL) && !IsEqualGUID(accept.formattype, pmt->formattype))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// The base Receive checks state first, then the sample is grabbed, then it is passed on. The same
// sample object goes downstream, not a copy. With no output connected, the sample stops here.
STDMETHODIMP CGrabberInputPin::Receive(IMediaSample* pSample) {
    CAutoLock lock(&m_pGrabber->m_receiveLock);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    hr = m_pGrabber->Grab(pSample);
    if (hr != S_OK) return hr;
    if (m_pGrabber->m_output.IsConnected()) return m_pGrabber->m_output.Deliver(pSample);
    return S_OK;
}

// With an output connected, end of stream is passed downstream; otherwise the grabber acts as the
// renderer and reports EC_COMPLETE itself.
STDMETHODIMP CGrabberInputPin::EndOfStream() {
    CAutoLock lock(&m_pGrabber->m_receiveLock);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    if (m_pGrabber->m_output.IsConnected()) return m_pGrabber->m_output.DeliverEndOfStream();
    return m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
}

// This pin enters flushing before downstream does, so Receive rejects samples first. EndFlush
// reverses the order: downstream finishes before this pin accepts samples again.
STDMETHODIMP CGrabberInputPin::BeginFlush() {
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (m_pGrabber->m_output.IsConnected()) m_pGrabber->m_output.DeliverBeginFlush();
    return hr;
}

STDMETHODIMP CGrabberInputPin::EndFlush() {
    if (m_pGrabber->m_output.IsConnected()) m_pGrabber->m_output.DeliverEndFlush();
    return CBaseInputPin::EndFlush();
}

// The base class stores the segment values; they are then forwarded when an output is connected.
STDMETHODIMP CGrabberInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);
    if (m_pGrabber->m_output.IsConnected()) return m_pGrabber->m_output.DeliverNewSegment(tStart, tStop, dRate);
    return S_OK;
}

CGrabberOutputPin::CGrabberOutputPin(CSampleGrabber* pGrabber, CCritSec* pLock, HRESULT* phr)
    : CBaseOutputPin(NAME("Sample grabber output"), pGrabber, pLock, phr, TEXT("Output")), m_pGrabber(pGrabber) {}

HRESULT CGrabberOutputPin::CheckMediaType(const CMediaType* pmt) {
    // Samples pass through unchanged: only the input's type.
    if (!m_pGrabber->m_input.IsConnected()) return VFW_E_NOT_CONNECTED;
    // The whole type must match the input's, format block included.
    return *pmt == m_pGrabber->m_input.CurrentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers exactly one type, at position 0. Before the input connects it returns E_UNEXPECTED, so
// the output cannot connect first.
HRESULT CGrabberOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
    if (iPosition < 0) return E_INVALIDARG;
    if (!m_pGrabber->m_input.IsConnected()) return E_UNEXPECTED;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return pmt->Set(m_pGrabber->m_input.CurrentMediaType());
}

HRESULT CGrabberOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    // Samples are passed on as they come; these buffers only satisfy the
    // connection.
    ALLOCATOR_PROPERTIES request = *pProps, actual;
    // Each field that is zero or negative gets a default. For example, 0 buffers, size 0 and a
    // variable-size input type (sample size 0) give 1 buffer of 1 byte with alignment 1. The
    // actual properties are not checked.
    if (request.cBuffers <= 0) request.cBuffers = 1;
    if (request.cbBuffer <= 0) request.cbBuffer = (LONG)m_pGrabber->m_input.CurrentMediaType().GetSampleSize();
    if (request.cbBuffer <= 0) request.cbBuffer = 1;
    if (request.cbAlign <= 0) request.cbAlign = 1;
    return pAlloc->SetProperties(&request, &actual);
}

}  // namespace

// MERIT_DO_NOT_USE keeps both filters out of automatic graph building. The pin counts 2 and 1
// match their arrays.
const AMOVIESETUP_FILTER g_sudSampleGrabber = {&CLSID_SampleGrabber, TEXT("SampleGrabber"), MERIT_DO_NOT_USE, 2,
                                               g_grabberPins};
const AMOVIESETUP_FILTER g_sudNullRenderer = {&CLSID_NullRenderer, TEXT("Null Renderer"), MERIT_DO_NOT_USE, 1,
                                              g_nullPins};

CUnknown* WINAPI CreateSampleGrabber(LPUNKNOWN pUnk, HRESULT* phr) { return new CSampleGrabber(pUnk, phr); }

CUnknown* WINAPI CreateNullRenderer(LPUNKNOWN pUnk, HRESULT* phr) { return new CNullRenderer(pUnk, phr); }
