// CTransformFilter and its two pins.
#include <streams.h>

#include <string.h>

namespace {

// The copy includes the terminator, is allocated with CoTaskMemAlloc and belongs to the caller.
HRESULT CopyId(LPCWSTR pId, LPWSTR* Id) {
    if (Id == NULL) return E_POINTER;
    int cb = (lstrlenW(pId) + 1) * (int)sizeof(WCHAR);
    *Id = (LPWSTR)CoTaskMemAlloc(cb);
    if (*Id == NULL) return E_OUTOFMEMORY;
    memcpy(*Id, pId, cb);
    return S_OK;
}

}  // namespace

// m_csFilter is both the filter's state lock and both pins' lock. m_csReceive separately
// serialises sample handling against Stop and Pause.
CTransformFilter::CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid),
      m_bEOSDelivered(FALSE),
      m_bSampleSkipped(FALSE),
      m_bQualityChanged(FALSE),
      m_pInput(NULL),
      m_pOutput(NULL) {}

// The filter owns both pins and deletes them here.
CTransformFilter::~CTransformFilter() {
    delete m_pInput;
    delete m_pOutput;
}

// The count is 2 even before GetPin has created the pins.
int CTransformFilter::GetPinCount() { return 2; }

CBasePin* CTransformFilter::GetPin(int n) {
    HRESULT hr = S_OK;
    // Any GetPin call, even with an out-of-range n, creates both pins together. If either
    // constructor fails, both are deleted and a later call tries again.
    if (m_pInput == NULL) {
        m_pInput = new CTransformInputPin(NAME("Transform input pin"), this, &hr, TEXT("XForm In"));
        if (FAILED(hr)) {
            delete m_pInput;
            m_pInput = NULL;
            return NULL;
        }
        m_pOutput = new CTransformOutputPin(NAME("Transform output pin"), this, &hr, TEXT("XForm Out"));
        if (FAILED(hr)) {
            delete m_pInput;
            m_pInput = NULL;
            delete m_pOutput;
            m_pOutput = NULL;
            return NULL;
        }
    }
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return NULL;
}

STDMETHODIMP CTransformFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (ppPin == NULL || Id == NULL) return E_POINTER;
    // The ids here match the ones the pins' QueryId returns. A failed pin creation is reported as
    // E_OUTOFMEMORY, and on success the caller owns the added reference.
    if (lstrcmpW(Id, TEXT("In")) == 0) {
        *ppPin = GetPin(0);
    } else if (lstrcmpW(Id, TEXT("Out")) == 0) {
        *ppPin = GetPin(1);
    } else {
        *ppPin = NULL;
        return VFW_E_NOT_FOUND;
    }
    if (*ppPin == NULL) return E_OUTOFMEMORY;
    (*ppPin)->AddRef();
    return S_OK;
}

STDMETHODIMP CTransformFilter::Stop() {
    CAutoLock lck1(&m_csFilter);
    if (m_State == State_Stopped) return NOERROR;

    // If either pin is unconnected, streaming never started, so only the state changes and
    // StopStreaming is not called.
    if (m_pInput == NULL || !m_pInput->IsConnected() || m_pOutput == NULL || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
        return NOERROR;
    }
    // Decommitting the input first makes a blocked upstream GetBuffer fail,
    // then the receive lock waits for the sample in flight.
    m_pInput->Inactive();
    CAutoLock lck2(&m_csReceive);
    // Holding m_csReceive means no Receive call is still using an output buffer when the output
    // allocator is decommitted. The Inactive results are ignored.
    m_pOutput->Inactive();
    // If StopStreaming fails, the state is left unchanged even though both pins are already
    // inactive.
    HRESULT hr = StopStreaming();
    if (SUCCEEDED(hr)) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
    }
    return hr;
}

STDMETHODIMP CTransformFilter::Pause() {
    CAutoLock lck(&m_csFilter);
    HRESULT hr = NOERROR;
    // The cases are: already paused does nothing; no input sends end-of-stream once; no output
    // just changes state; both connected may start streaming.
    if (m_State == State_Paused) {
        // Nothing changes.
    } else if (m_pInput == NULL || m_pInput->IsConnected() == FALSE) {
        // Without input the stream is over before it starts.
        if (m_pOutput != NULL && m_pOutput->IsConnected() && !m_bEOSDelivered) {
            // This goes out only once, because m_bEOSDelivered stays set until Stop or EndFlush
            // clears it.
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = TRUE;
        }
        m_State = State_Paused;
    } else if (m_pOutput->IsConnected() == FALSE) {
        m_State = State_Paused;
    } else {
        // StartStreaming runs only on the stopped-to-paused step. Going from running back to
        // paused does not call it again.
        if (m_State == State_Stopped) {
            // Nothing streams yet, so the receive state can start afresh.
            CAutoLock lck2(&m_csReceive);
            m_bSampleSkipped = FALSE;
            m_bQualityChanged = FALSE;
            hr = StartStreaming();
        }
        // The base Pause is reached only when both pins are connected. The other branches set
        // m_State directly.
        if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
    }
    return hr;
}

// The default Transform fails every sample. Receive then treats that as a stream error and aborts.
HRESULT CTransformFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
    UNREFERENCED_PARAMETER(pIn);
    UNREFERENCED_PARAMETER(pOut);
    return E_UNEXPECTED;
}

HRESULT CTransformFilter::StartStreaming() { return NOERROR; }
HRESULT CTransformFilter::StopStreaming() { return NOERROR; }

HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
    UNREFERENCED_PARAMETER(direction);
    UNREFERENCED_PARAMETER(pmt);
    return NOERROR;
}

HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION dir, IPin* pPin) {
    UNREFERENCED_PARAMETER(dir);
    UNREFERENCED_PARAMETER(pPin);
    return NOERROR;
}

HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION dir) {
    UNREFERENCED_PARAMETER(dir);
    return NOERROR;
}

HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) {
    UNREFERENCED_PARAMETER(direction);
    UNREFERENCED_PARAMETER(pReceivePin);
    return NOERROR;
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) {
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    // When the previous sample was dropped, the allocator is told through AM_GBF_PREVFRAMESKIPPED.
    const DWORD dwFlags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    DWORD dwGetFlags = dwFlags;
    // An input sample that is not a sync point asks for an output buffer flagged as not a sync
    // point.
    if (!(pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) dwGetFlags |= AM_GBF_NOTASYNCPOINT;

    IMediaSample* pOutSample = NULL;
    // The input's times are passed only when their validity flags are set. For example, a sample
    // with TIMEVALID but no STOPVALID gets &tStart and NULL.
    HRESULT hr = m_pOutput->GetDeliveryBuffer(
        &pOutSample, (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &pProps->tStart : NULL,
        (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &pProps->tStop : NULL, dwGetFlags);
    *ppOutSample = pOutSample;
    // *ppOutSample has already been written, so the caller sees the allocator's result even on
    // failure.
    if (FAILED(hr)) return hr;

    if (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) {
        if (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) {
            pOutSample->SetTime(&pProps->tStart, &pProps->tStop);
        } else {
            pOutSample->SetTime(&pProps->tStart, NULL);
        }
    }
    pOutSample->SetSyncPoint((pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0);
    pOutSample->SetPreroll((pProps->dwSampleFlags & AM_SAMPLE_PREROLL) != 0);
    // A dropped sample before this one is a break in the data too.
    pOutSample->SetDiscontinuity((pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0 || m_bSampleSkipped);

    LONGLONG MediaStart, MediaEnd;
    // Media times are copied only when the input sample reports them with NOERROR.
    if (pSample->GetMediaTime(&MediaStart, &MediaEnd) == NOERROR) pOutSample->SetMediaTime(&MediaStart, &MediaEnd);
    return S_OK;
}

// This runs with m_csReceive held by CTransformInputPin::Receive, after CBaseInputPin::Receive has
// filled SampleProps.
HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    // Samples read through the plain IMediaSample path always have dwStreamId 0 from the memset,
    // so they are always transformed.
    if (pProps->dwStreamId != 0) {
        // Only the main stream is transformed.
        return m_pOutput->Deliver(pSample);
    }

    IMediaSample* pOutSample = NULL;
    HRESULT hr = InitializeOutputSample(pSample, &pOutSample);
    if (FAILED(hr)) return hr;

    hr = Transform(pSample, pOutSample);
    // Transform's result decides the outcome: NOERROR delivers the sample, S_FALSE drops it, and
    // any other success code releases the output sample undelivered and is returned as is.
    if (hr == NOERROR) {
        // A type on the output sample changes the output pin's type first.
        AM_MEDIA_TYPE* pmtOut = NULL;
        if (pOutSample->GetMediaType(&pmtOut) == S_OK && pmtOut != NULL) {
            CMediaType cmt(*pmtOut);
            DeleteMediaType(pmtOut);
            // Only a type that differs from the current output type is checked. An S_FALSE from
            // the check becomes VFW_E_TYPE_NOT_ACCEPTED and falls into the failure path below.
            if (cmt != m_pOutput->CurrentMediaType()) {
                hr = m_pOutput->CheckMediaType(&cmt);
                if (hr == S_OK) hr = m_pOutput->SetMediaType(&cmt);
                else if (SUCCEEDED(hr)) hr = VFW_E_TYPE_NOT_ACCEPTED;
            }
        }
        if (SUCCEEDED(hr)) {
            // A refusal downstream (a stopping renderer, say) is passed up,
            // not reported as this filter's error.
            HRESULT hrDeliver = m_pOutput->Deliver(pOutSample);
            // The skip flag clears once a sample has been passed to Deliver, whether or not
            // downstream accepted it.
            m_bSampleSkipped = FALSE;
            pOutSample->Release();
            return hrDeliver;
        }
    } else if (hr == S_FALSE) {
        // Dropped: streaming goes on, and the next sample says so.
        m_bSampleSkipped = TRUE;
        // EC_QUALITY_CHANGE is sent once per streaming start, because Pause from stopped clears
        // m_bQualityChanged.
        if (!m_bQualityChanged) {
            m_bQualityChanged = TRUE;
            NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
        }
        // A dropped sample is not an error for the caller.
        hr = NOERROR;
    }
    pOutSample->Release();

    if (FAILED(hr)) {
        // The stream stops here: samples are refused from now on, and the
        // graph hears of it (the renderers do not complete).
        m_pInput->m_bRunTimeError = true;
        // Both a failed output type change and a failed Transform end up here.
        NotifyEvent(EC_ERRORABORT, hr, 0);
    }
    return hr;
}

HRESULT CTransformFilter::EndOfStream() {
    HRESULT hr = NOERROR;
    // Only one end-of-stream goes downstream per stream. The flag is cleared by Stop and EndFlush.
    if (m_pOutput != NULL && !m_bEOSDelivered) {
        m_bEOSDelivered = TRUE;
        hr = m_pOutput->DeliverEndOfStream();
    }
    return hr;
}

// The input pin has already set its flushing flag before this forwards the flush downstream.
HRESULT CTransformFilter::BeginFlush() {
    HRESULT hr = NOERROR;
    if (m_pOutput != NULL) hr = m_pOutput->DeliverBeginFlush();
    return hr;
}

// Clearing the flag lets a new end-of-stream follow a flush. Both callers check first that the
// output is connected.
HRESULT CTransformFilter::EndFlush() {
    m_bEOSDelivered = FALSE;
    return m_pOutput->DeliverEndFlush();
}

// An unconnected output makes NewSegment a successful no-op.
HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (m_pOutput->IsConnected()) return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
    return S_OK;
}

// ---------------------------------------------------------------------------

CTransformInputPin::CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                       LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

// The fixed id "In" differs from the pin name "XForm In" and is what FindPin looks up.
STDMETHODIMP CTransformInputPin::QueryId(LPWSTR* Id) { return CopyId(TEXT("In"), Id); }

// The filter's own check runs first, then the base direction check.
HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pPin);
}

// The filter's BreakConnect result is ignored, and only the base pin's result is returned.
HRESULT CTransformInputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* pmt) {
    HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
    // A non-S_OK answer, S_FALSE included, is returned as is. The connect paths then turn S_FALSE
    // into VFW_E_TYPE_NOT_ACCEPTED.
    if (hr != S_OK) return hr;
    // With the output connected, the new input type must still fit it.
    if (m_pTransformFilter->m_pOutput != NULL && m_pTransformFilter->m_pOutput->IsConnected())
        return m_pTransformFilter->CheckTransform(pmt, &m_pTransformFilter->m_pOutput->CurrentMediaType());
    return hr;
}

// The base stores the type first, so the filter's SetMediaType can read it. If the filter refuses,
// m_mt already holds the new type.
HRESULT CTransformInputPin::SetMediaType(const CMediaType* mtIn) {
    HRESULT hr = CBasePin::SetMediaType(mtIn);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mtIn);
}

// Samples are refused while the output is unconnected, before the base checks run.
HRESULT CTransformInputPin::CheckStreaming() {
    if (!m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    return CBaseInputPin::CheckStreaming();
}

// m_csReceive makes a sample finish before Stop can decommit the output.
STDMETHODIMP CTransformInputPin::Receive(IMediaSample* pSample) {
    CAutoLock lck(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    // Only S_OK moves on to the transform. S_FALSE from a flush goes back upstream unchanged.
    if (hr == S_OK) hr = m_pTransformFilter->Receive(pSample);
    return hr;
}

// Taking the receive lock keeps end-of-stream from overtaking a sample that is still being
// transformed. When the pin is not streaming, CheckStreaming's code is returned instead.
STDMETHODIMP CTransformInputPin::EndOfStream() {
    CAutoLock lck(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr == S_OK) hr = m_pTransformFilter->EndOfStream();
    return hr;
}

// The flush takes m_csFilter, not m_csReceive, so it does not wait for a Receive in progress. The
// flag is set first, so new samples get S_FALSE while downstream flushes.
STDMETHODIMP CTransformInputPin::BeginFlush() {
    CAutoLock lck(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->BeginFlush();
}

STDMETHODIMP CTransformInputPin::EndFlush() {
    CAutoLock lck(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    // Downstream ends its flush first, and only then does this pin stop refusing samples.
    HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}

// The segment is stored on this pin and then forwarded through the filter.
STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

// ---------------------------------------------------------------------------

CTransformOutputPin::CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                         LPCWSTR pPinName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pPinName),
      m_pTransformFilter(pTransformFilter) {}

// The fixed id "Out" is what FindPin looks up.
STDMETHODIMP CTransformOutputPin::QueryId(LPWSTR* Id) { return CopyId(TEXT("Out"), Id); }

// Output types are derived from the input type, so the output cannot connect before the input
// does.
HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
    if (m_pTransformFilter->m_pInput == NULL || !m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

// DecideAllocator calls this for each allocator it tries, with the same prop each time.
HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) {
    return m_pTransformFilter->DecideBufferSize(pAllocator, pProp);
}

// A proposed output type is judged against the current input type.
HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* pmtOut) {
    if (m_pTransformFilter->m_pInput == NULL || !m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
    return m_pTransformFilter->CheckTransform(&m_pTransformFilter->m_pInput->CurrentMediaType(), pmtOut);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmtOut) {
    HRESULT hr = CBasePin::SetMediaType(pmtOut);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmtOut);
}

// Before the input is connected, E_UNEXPECTED ends enumeration at once, and Next reports S_FALSE
// with nothing fetched.
HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (m_pTransformFilter->m_pInput == NULL || !m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
    return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}
