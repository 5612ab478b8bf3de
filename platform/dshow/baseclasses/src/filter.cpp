// CBaseFilter and its pin enumerator.
#include <streams.h>

#include <string.h>

namespace {

// A new[] copy of a name, or null.
WCHAR* CopyName(LPCWSTR pName) {
    // Returns null for a null name; the copy is released with delete[] by the destructor or by the
    // next JoinFilterGraph.
    if (pName == NULL) return NULL;
    int cch = lstrlenW(pName) + 1;
    WCHAR* pCopy = new WCHAR[cch];
    memcpy(pCopy, pName, cch * sizeof(WCHAR));
    return pCopy;
}

}  // namespace

// The filter starts stopped, with no clock, graph, sink or name; m_pLock is borrowed and guards
// state, clock and pins in the methods below.
CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk),
      m_State(State_Stopped),
      m_pClock(NULL),
      m_clsid(clsid),
      m_pLock(pLock),
      m_pName(NULL),
      m_pGraph(NULL),
      m_pSink(NULL),
      m_PinVersion(1) {}

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(pName, pUnk, pLock, clsid) {
    // phr is never written, so a caller's preset value stands.
    UNREFERENCED_PARAMETER(phr);
}

CBaseFilter::~CBaseFilter() {
    delete[] m_pName;
    // The filter holds a reference on its clock from SetSyncSource, and it is dropped here.
    if (m_pClock != NULL) {
        m_pClock->Release();
        m_pClock = NULL;
    }
}

// Interfaces not listed fall through to CUnknown.
STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualIID(riid, IID_IBaseFilter)) return GetInterface((IBaseFilter*)this, ppv);
    if (IsEqualIID(riid, IID_IMediaFilter)) return GetInterface((IMediaFilter*)this, ppv);
    if (IsEqualIID(riid, IID_IPersist)) return GetInterface((IPersist*)this, ppv);
    if (IsEqualIID(riid, IID_IAMovieSetup)) return GetInterface((IAMovieSetup*)this, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
    if (pClsID == NULL) return E_POINTER;
    *pClsID = m_clsid;
    return NOERROR;
}

STDMETHODIMP CBaseFilter::GetState(DWORD dwMSecs, FILTER_STATE* State) {
    UNREFERENCED_PARAMETER(dwMSecs);
    if (State == NULL) return E_POINTER;
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock cObjectLock(m_pLock);
    // The new clock is referenced before the old one is released, so passing the current clock
    // again never drops it to zero; null clears the clock.
    if (pClock != NULL) pClock->AddRef();
    if (m_pClock != NULL) m_pClock->Release();
    m_pClock = pClock;
    return NOERROR;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    if (pClock == NULL) return E_POINTER;
    CAutoLock cObjectLock(m_pLock);
    *pClock = m_pClock;
    // The caller gets its own reference and must release it.
    if (m_pClock != NULL) m_pClock->AddRef();
    return NOERROR;
}

// Stream time is clock time minus the start passed to Run: a clock at 15,000,000 and a start of
// 10,000,000 give 5,000,000 units of 100 ns.
HRESULT CBaseFilter::StreamTime(CRefTime& rtStream) {
    if (m_pClock == NULL) return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    HRESULT hr = m_pClock->GetTime(&now);
    if (FAILED(hr)) return hr;
    rtStream = now - m_tStart.m_time;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Stop() {
    CAutoLock cObjectLock(m_pLock);
    HRESULT hr = NOERROR;
    // From Paused or Running, each connected pin is made inactive, and unconnected pins are
    // skipped.
    if (m_State != State_Stopped) {
        int cPins = GetPinCount();
        for (int c = 0; c < cPins; c++) {
            CBasePin* pPin = GetPin(c);
            if (pPin != NULL && pPin->IsConnected()) {
                HRESULT hrTmp = pPin->Inactive();
                // All pins are visited even after a failure, and the first failure is returned.
                if (FAILED(hrTmp) && SUCCEEDED(hr)) hr = hrTmp;
            }
        }
    }
    // The state becomes Stopped whatever the pins returned.
    m_State = State_Stopped;
    return hr;
}

STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock cObjectLock(m_pLock);
    // Pins are activated only when leaving Stopped; from Running the call just records Paused.
    if (m_State == State_Stopped) {
        int cPins = GetPinCount();
        for (int c = 0; c < cPins; c++) {
            CBasePin* pPin = GetPin(c);
            if (pPin != NULL && pPin->IsConnected()) {
                HRESULT hr = pPin->Active();
                // A failing pin aborts with the state unchanged, and pins activated before it stay
                // active.
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock cObjectLock(m_pLock);
    // The start time is stored even when already running, so StreamTime follows the latest value.
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        // From Stopped, Run goes through Pause so that pins are activated before they run.
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    if (m_State != State_Running) {
        int cPins = GetPinCount();
        for (int c = 0; c < cPins; c++) {
            CBasePin* pPin = GetPin(c);
            if (pPin != NULL && pPin->IsConnected()) {
                // Each connected pin gets the same start time.
                HRESULT hr = pPin->Run(tStart);
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    if (ppEnum == NULL) return E_POINTER;
    // The enumerator starts at the first pin and holds a reference on the filter; the caller owns
    // the only reference to it.
    CEnumPins* pEnum = new CEnumPins(this, NULL);
    pEnum->AddRef();
    *ppEnum = pEnum;
    return NOERROR;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (ppPin == NULL || Id == NULL) return E_POINTER;
    *ppPin = NULL;
    CAutoLock cObjectLock(m_pLock);
    int cPins = GetPinCount();
    for (int i = 0; i < cPins; i++) {
        CBasePin* pPin = GetPin(i);
        if (pPin == NULL) continue;
        LPWSTR pId = NULL;
        // QueryId hands back task memory, which is freed whether or not it matches.
        if (SUCCEEDED(pPin->QueryId(&pId))) {
            // lstrcmpW compares case-sensitively, and the first matching pin wins.
            BOOL bMatch = lstrcmpW(pId, Id) == 0;
            CoTaskMemFree(pId);
            if (bMatch) {
                *ppPin = pPin;
                pPin->AddRef();
                return S_OK;
            }
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (pInfo == NULL) return E_POINTER;
    if (m_pName != NULL) {
        // lstrcpynW truncates to MAX_FILTER_NAME characters, the terminator included.
        lstrcpynW(pInfo->achName, m_pName, MAX_FILTER_NAME);
    } else {
        pInfo->achName[0] = 0;
    }
    pInfo->pGraph = m_pGraph;
    // The graph is referenced for the caller, who must release it.
    if (m_pGraph != NULL) m_pGraph->AddRef();
    return NOERROR;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock cObjectLock(m_pLock);
    // The graph is stored without AddRef; passing null leaves the graph and clears both sink and
    // name.
    m_pGraph = pGraph;
    m_pSink = NULL;
    if (m_pGraph != NULL) {
        // The sink is the graph itself: hold it without a reference, as the
        // graph is held.
        HRESULT hr = m_pGraph->QueryInterface(IID_IMediaEventSink, (void**)&m_pSink);
        // If the graph lacks IMediaEventSink, m_pSink stays null and NotifyEvent later returns
        // E_NOTIMPL.
        if (SUCCEEDED(hr)) m_pSink->Release();
        else m_pSink = NULL;
    }
    delete[] m_pName;
    // The name is kept only while in a graph, and a null name stores null.
    m_pName = pGraph != NULL ? CopyName(pName) : NULL;
    return NOERROR;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
    UNREFERENCED_PARAMETER(pVendorInfo);
    return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    IMediaEventSink* pSink = m_pSink;
    // Without a sink (no graph, or a graph without IMediaEventSink), events are dropped with
    // E_NOTIMPL.
    if (pSink == NULL) return E_NOTIMPL;
    // EC_COMPLETE names the filter that completed.
    if (EventCode == EC_COMPLETE && EventParam2 == 0) EventParam2 = (LONG_PTR)(IBaseFilter*)this;
    return pSink->Notify(EventCode, EventParam1, EventParam2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt) {
    // Returns E_NOINTERFACE while the filter is not in a graph.
    if (m_pGraph == NULL) return E_NOINTERFACE;
    IFilterGraph2* pGraph2 = NULL;
    HRESULT hr = m_pGraph->QueryInterface(IID_IFilterGraph2, (void**)&pGraph2);
    if (SUCCEEDED(hr)) {
        // ReconnectEx lets the graph reconnect with the given media type; the Reconnect fallback
        // cannot pass pmt.
        hr = pGraph2->ReconnectEx(pPin, pmt);
        pGraph2->Release();
        return hr;
    }
    return m_pGraph->Reconnect(pPin);
}

STDMETHODIMP CBaseFilter::Register() {
    const AMOVIESETUP_FILTER* psetupdata = GetSetupData();
    // S_FALSE means there is no setup data, so nothing is registered.
    if (psetupdata == NULL) return S_FALSE;
    IFilterMapper2* pFM2 = NULL;
    // CoCreateInstance needs COM initialized on the calling thread; unlike
    // AMovieDllRegisterServer2, this method does not initialize it.
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  (void**)&pFM2);
    if (FAILED(hr)) return hr;
    // This removes any earlier registration first, so re-registering replaces it.
    hr = AMovieSetupRegisterFilter2(psetupdata, pFM2, TRUE);
    pFM2->Release();
    return hr;
}

STDMETHODIMP CBaseFilter::Unregister() {
    const AMOVIESETUP_FILTER* psetupdata = GetSetupData();
    if (psetupdata == NULL) return S_FALSE;
    IFilterMapper2* pFM2 = NULL;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  (void**)&pFM2);
    if (FAILED(hr)) return hr;
    // A filter that was never registered still returns S_OK.
    hr = AMovieSetupRegisterFilter2(psetupdata, pFM2, FALSE);
    pFM2->Release();
    return hr;
}

// ---------------------------------------------------------------------------

CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins)
    : m_Position(0), m_PinCount(0), m_pFilter(pFilter), m_Version(0), m_cRef(0) {
    // The enumerator keeps the filter alive until its destructor releases it.
    m_pFilter->AddRef();
    if (pEnumPins == NULL) {
        // A fresh enumerator snapshots the pin version and count; a clone copies the source's
        // position, count and version instead, so it continues from the same place against the
        // same snapshot.
        m_Version = m_pFilter->GetPinVersion();
        m_PinCount = m_pFilter->GetPinCount();
    } else {
        m_Position = pEnumPins->m_Position;
        m_PinCount = pEnumPins->m_PinCount;
        m_Version = pEnumPins->m_Version;
    }
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualIID(riid, IID_IEnumPins) || IsEqualIID(riid, IID_IUnknown)) return GetInterface((IEnumPins*)this, ppv);
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() { return (ULONG)(m_cRef.fetch_add(1) + 1); }

STDMETHODIMP_(ULONG) CEnumPins::Release() {
    LONG cRef = m_cRef.fetch_sub(1) - 1;
    if (cRef == 0) delete this;
    return (ULONG)cRef;
}

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    if (ppPins == NULL) return E_POINTER;
    // A null pcFetched is allowed only for a request of at most one pin.
    if (pcFetched == NULL && cPins > 1) return E_INVALIDARG;
    if (pcFetched != NULL) *pcFetched = 0;
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;

    ULONG cFetched = 0;
    // Fetching stops at the snapshot count: with a count of 3 and position 1, a request for 5
    // fetches 2 pins and returns S_FALSE with *pcFetched set to 2.
    while (cFetched < cPins && m_Position < m_PinCount) {
        CBasePin* pPin = m_pFilter->GetPin(m_Position++);
        // The position has already moved past a null pin, so the next call continues after it.
        if (pPin == NULL) break;
        ppPins[cFetched++] = pPin;
        // Each returned pin carries a reference that the caller must release.
        pPin->AddRef();
    }
    if (pcFetched != NULL) *pcFetched = cFetched;
    return cFetched == cPins ? NOERROR : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG cLeft = (ULONG)(m_PinCount - m_Position);
    // Skipping past the end fails without moving: with count 3 and position 1, Skip(2) reaches 3
    // and succeeds, while Skip(3) returns S_FALSE.
    if (cPins > cLeft) return S_FALSE;
    m_Position += (int)cPins;
    return NOERROR;
}

STDMETHODIMP CEnumPins::Reset() {
    // Reset takes a new snapshot without a sync check, so it is the way to continue after
    // VFW_E_ENUM_OUT_OF_SYNC.
    m_Version = m_pFilter->GetPinVersion();
    m_PinCount = m_pFilter->GetPinCount();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
    if (ppEnum == NULL) return E_POINTER;
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    // The clone is made only while in sync and gets its own filter reference.
    CEnumPins* pEnum = new CEnumPins(m_pFilter, this);
    pEnum->AddRef();
    *ppEnum = pEnum;
    return NOERROR;
}
