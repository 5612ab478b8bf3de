// CBaseOutputPin (allocator decision, delivery) and CBaseInputPin (receipt).
#include <streams.h>

#include <string.h>

CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                               LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT), m_pAllocator(NULL), m_pInputPin(NULL) {}

// This releases whatever BreakConnect did not release before the pin is destroyed.
CBaseOutputPin::~CBaseOutputPin() {
    if (m_pAllocator != NULL) m_pAllocator->Release();
    if (m_pInputPin != NULL) m_pInputPin->Release();
}

HRESULT CBaseOutputPin::CompleteConnect(IPin* pReceivePin) {
    UNREFERENCED_PARAMETER(pReceivePin);
    // pReceivePin is not needed, because CheckConnect already stored the peer's IMemInputPin in
    // m_pInputPin, and connection always runs CheckConnect first.
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    *ppAlloc = NULL;
    ALLOCATOR_PROPERTIES prop;
    // A single prop is shared by both attempts below. Any changes DecideBufferSize makes in the
    // first attempt carry into the second.
    memset(&prop, 0, sizeof(prop));
    // The input pin's requirements, when it has any, start the request.
    pPin->GetAllocatorRequirements(&prop);
    // The requirements call's result is ignored. CBaseInputPin returns E_NOTIMPL and leaves prop
    // zeroed, and a zero alignment is raised to 1 here.
    if (prop.cbAlign == 0) prop.cbAlign = 1;

    // The input pin's allocator first.
    HRESULT hr = pPin->GetAllocator(ppAlloc);
    // The input pin's allocator is tried first. It must both accept the sizes from
    // DecideBufferSize and be accepted back through NotifyAllocator.
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*ppAlloc, &prop);
        if (SUCCEEDED(hr)) {
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
            if (SUCCEEDED(hr)) return NOERROR;
        }
    }
    // A rejected allocator is released before the pin's own one is tried, so ppAlloc never leaks a
    // reference.
    if (*ppAlloc != NULL) {
        (*ppAlloc)->Release();
        *ppAlloc = NULL;
    }

    // Else one of our own.
    hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*ppAlloc, &prop);
        if (SUCCEEDED(hr)) {
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
            if (SUCCEEDED(hr)) return NOERROR;
        }
    }
    if (*ppAlloc != NULL) {
        (*ppAlloc)->Release();
        *ppAlloc = NULL;
    }
    // Only the second attempt's failure is returned; the first attempt's code is lost.
    return hr;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    // Before a connection, or after BreakConnect, there is no allocator. Once there is one, this
    // call can wait inside GetBuffer until a buffer is free.
    if (m_pAllocator == NULL) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
    if (m_pInputPin == NULL) return VFW_E_NOT_CONNECTED;
    // Samples go through the peer's IMemInputPin, not through the IPin kept in m_Connected.
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
    HRESULT hr = S_OK;
    // If the allocator's constructor reports failure, the object is deleted. Otherwise the query
    // supplies the one reference the caller owns.
    CMemAllocator* pAlloc = new CMemAllocator(NAME("Output pin allocator"), NULL, &hr);
    if (FAILED(hr)) {
        delete pAlloc;
        return hr;
    }
    return pAlloc->NonDelegatingQueryInterface(IID_IMemAllocator, (void**)ppAlloc);
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    // A peer without IMemInputPin cannot connect. The reference stored here is released by
    // BreakConnect, which runs on every failed attempt.
    hr = pPin->QueryInterface(IID_IMemInputPin, (void**)&m_pInputPin);
    if (FAILED(hr)) return hr;
    return NOERROR;
}

HRESULT CBaseOutputPin::BreakConnect() {
    if (m_pAllocator != NULL) {
        // Nothing may still be committed once the connection goes.
        HRESULT hr = m_pAllocator->Decommit();
        // If Decommit fails, both the allocator and the input pin reference are kept and the
        // failure is returned.
        if (FAILED(hr)) return hr;
        m_pAllocator->Release();
        m_pAllocator = NULL;
    }
    if (m_pInputPin != NULL) {
        m_pInputPin->Release();
        m_pInputPin = NULL;
    }
    return NOERROR;
}

HRESULT CBaseOutputPin::Active() {
    if (m_pAllocator == NULL) return VFW_E_NO_ALLOCATOR;
    // The allocator is committed when the pin becomes active, so buffers exist before delivery
    // starts. An unconnected pin gets VFW_E_NO_ALLOCATOR.
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    m_bRunTimeError = false;
    if (m_pAllocator == NULL) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

// These calls travel downstream, so an output pin refuses them from upstream.
STDMETHODIMP CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }
STDMETHODIMP CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }
STDMETHODIMP CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }

// The Deliver* helpers go through m_Connected, the IPin, rather than m_pInputPin.
HRESULT CBaseOutputPin::DeliverEndOfStream() {
    if (m_Connected == NULL) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    if (m_Connected == NULL) return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    if (m_Connected == NULL) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (m_Connected == NULL) return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(tStart, tStop, dRate);
}

// ---------------------------------------------------------------------------

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT),
      m_pAllocator(NULL),
      m_bReadOnly(FALSE),
      m_bFlushing(FALSE) {
    // Zeroing the properties means pMediaType starts NULL and every flag starts clear.
    memset(&m_SampleProps, 0, sizeof(m_SampleProps));
}

CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator != NULL) {
        m_pAllocator->Release();
        m_pAllocator = NULL;
    }
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualIID(riid, IID_IMemInputPin)) return GetInterface((IMemInputPin*)this, ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (ppAllocator == NULL) return E_POINTER;
    CAutoLock cObjectLock(m_pLock);
    // The first call creates the allocator and caches it. Every call adds a reference for the
    // caller and returns the same allocator until NotifyAllocator replaces it.
    if (m_pAllocator == NULL) {
        HRESULT hr = S_OK;
        CMemAllocator* pAlloc = new CMemAllocator(NAME("Input pin allocator"), NULL, &hr);
        if (FAILED(hr)) {
            delete pAlloc;
            return hr;
        }
        hr = pAlloc->NonDelegatingQueryInterface(IID_IMemAllocator, (void**)&m_pAllocator);
        if (FAILED(hr)) return hr;
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return NOERROR;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    if (pAllocator == NULL) return E_POINTER;
    CAutoLock cObjectLock(m_pLock);
    // AddRef comes before Release so that notifying the allocator already held never drops its
    // count to 0.
    pAllocator->AddRef();
    if (m_pAllocator != NULL) m_pAllocator->Release();
    m_pAllocator = pAllocator;
    m_bReadOnly = (BYTE)bReadOnly;
    return NOERROR;
}

// Returning E_NOTIMPL makes DecideAllocator fall back to zeroed properties with an alignment of 1.
STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
    UNREFERENCED_PARAMETER(pProps);
    return E_NOTIMPL;
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator != NULL) {
        HRESULT hr = m_pAllocator->Decommit();
        if (FAILED(hr)) return hr;
        m_pAllocator->Release();
        m_pAllocator = NULL;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = false;
    m_bFlushing = FALSE;
    if (m_pAllocator == NULL) return VFW_E_NO_ALLOCATOR;
    // Decommitting makes an upstream GetBuffer that is waiting on this allocator fail, so the
    // sender can stop.
    return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::CheckStreaming() {
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    // The order of checks matters: a flushing pin answers S_FALSE before the stopped or error
    // checks run. S_FALSE means the sample is quietly refused.
    if (m_bFlushing) return S_FALSE;
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
    if (pSample == NULL) return E_POINTER;
    // Any result other than S_OK, including S_FALSE, is returned at once, and callers continue
    // only on S_OK.
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;

    // The sample's properties, through IMediaSample2 when it has it.
    IMediaSample2* pSample2 = NULL;
    if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, (void**)&pSample2))) {
        // On this path the type pointer in m_SampleProps belongs to the sample, so the cleanup
        // below skips it. pSample2 stays non-NULL after Release and is used only as that marker.
        hr = pSample2->GetProperties(sizeof(m_SampleProps), (BYTE*)&m_SampleProps);
        pSample2->Release();
        if (FAILED(hr)) return hr;
    } else {
        memset(&m_SampleProps, 0, sizeof(m_SampleProps));
        m_SampleProps.cbData = sizeof(m_SampleProps);
        // NOERROR means both times are set; another success code means only the start is. For
        // example, a sample with no stop time gets TIMEVALID without STOPVALID.
        hr = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
        if (SUCCEEDED(hr)) {
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
            if (hr == NOERROR) m_SampleProps.dwSampleFlags |= AM_SAMPLE_STOPVALID;
        }
        // S_OK means the sample carries a new type. The copy comes from GetMediaType and is freed
        // below once it has been checked.
        if (pSample->GetMediaType(&m_SampleProps.pMediaType) == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
        pSample->GetPointer(&m_SampleProps.pbBuffer);
        // These fields are filled in the same layout that IMediaSample2 would supply, and the
        // getters' results are not checked.
        m_SampleProps.lActual = pSample->GetActualDataLength();
        m_SampleProps.cbBuffer = pSample->GetSize();
        if (pSample->IsDiscontinuity() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
        if (pSample->IsSyncPoint() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
        if (pSample->IsPreroll() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
    }

    if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
        const CMediaType* pmt = (const CMediaType*)m_SampleProps.pMediaType;
        // A type-change flag with no type counts as a rejected type.
        hr = pmt != NULL ? CheckMediaType(pmt) : E_POINTER;
        if (hr == S_OK) {
            // The stream goes on in the new type.
            hr = SetMediaType(pmt);
        } else {
            // Every non-S_OK result, S_FALSE included, becomes a failure.
            hr = E_FAIL;
        }
        if (pSample2 == NULL && m_SampleProps.pMediaType != NULL) {
            DeleteMediaType(m_SampleProps.pMediaType);
            m_SampleProps.pMediaType = NULL;
        }
        if (FAILED(hr)) {
            m_bRunTimeError = true;
            // The latched error makes CheckStreaming refuse later samples until Inactive or
            // EndFlush clears it. The virtual EndOfStream tells the derived pin's stream that it
            // has ended.
            EndOfStream();
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
    }
    return NOERROR;
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
    if (pSamples == NULL || nSamplesProcessed == NULL) return E_POINTER;
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    // Processing stops at the first result that is not S_OK, S_FALSE included. For example, three
    // samples with the second refused give *nSamplesProcessed = 1 and that sample's result.
    while (nSamples-- > 0) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK) break;
        (*nSamplesProcessed)++;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock() {
    // An input pin blocks when a pin downstream of its filter may: without an
    // output pin, a renderer is assumed to block.
    int cPins = m_pFilter->GetPinCount();
    int cOutputPins = 0;
    for (int c = 0; c < cPins; c++) {
        CBasePin* pPin = m_pFilter->GetPin(c);
        if (pPin == NULL) continue;
        PIN_DIRECTION pd;
        if (FAILED(pPin->QueryDirection(&pd))) continue;
        if (pd != PINDIR_OUTPUT) continue;
        IPin* pConnected = pPin->GetConnected();
        if (pConnected == NULL) continue;
        cOutputPins++;
        IMemInputPin* pInputPin = NULL;
        if (SUCCEEDED(pConnected->QueryInterface(IID_IMemInputPin, (void**)&pInputPin))) {
            HRESULT hr = pInputPin->ReceiveCanBlock();
            pInputPin->Release();
            // Any answer other than S_FALSE, including a failure, counts as blocking and ends the
            // scan.
            if (hr != S_FALSE) return S_OK;
        } else {
            // A downstream peer without IMemInputPin is also taken to block.
            return S_OK;
        }
    }
    // Unconnected output pins are not counted, so a filter whose outputs are all unconnected is
    // treated like a renderer.
    return cOutputPins == 0 ? S_OK : S_FALSE;
}

// Only the flag is set. While it stays set, Receive answers S_FALSE.
STDMETHODIMP CBaseInputPin::BeginFlush() {
    CAutoLock lck(m_pLock);
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
    CAutoLock lck(m_pLock);
    m_bFlushing = FALSE;
    // Clearing the error after a flush lets a stream that aborted restart after a seek.
    m_bRunTimeError = false;
    return S_OK;
}
