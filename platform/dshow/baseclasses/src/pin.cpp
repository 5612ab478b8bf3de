// CBasePin: connection, negotiation and the media-type enumerator.
#include <streams.h>

#include <string.h>

// The name is copied with its terminator into a buffer the pin owns and frees in the destructor.
// For "In", cch is 3 and 6 bytes are copied. A NULL name leaves m_pName NULL, which QueryPinInfo
// and QueryId both handle. phr is never written. m_tStop starts at the largest REFERENCE_TIME, so
// the default segment has no end.
CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, NULL),
      m_pName(NULL),
      m_Connected(NULL),
      m_dir(dir),
      m_pLock(pLock),
      m_bRunTimeError(false),
      m_bCanReconnectWhenActive(false),
      m_bTryMyTypesFirst(false),
      m_pFilter(pFilter),
      m_TypeVersion(1),
      m_tStart(),
      m_tStop((REFERENCE_TIME)0x7FFFFFFFFFFFFFFFLL),
      m_dRate(1.0) {
    UNREFERENCED_PARAMETER(phr);
    if (pName != NULL) {
        int cch = lstrlenW(pName) + 1;
        m_pName = new WCHAR[cch];
        memcpy(m_pName, pName, cch * sizeof(WCHAR));
    }
}

CBasePin::~CBasePin() {
    // A pin goes with its filter; a connection still held is dropped here.
    if (m_Connected != NULL) {
        // This drops the reference to the peer that AttemptConnection or ReceiveConnection took
        // when the connection was made.
        m_Connected->Release();
        m_Connected = NULL;
    }
    delete[] m_pName;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualIID(riid, IID_IPin)) return GetInterface((IPin*)this, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The pin's references are the filter's: the pin lives inside it.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }
// AddRef and Release both forward to the filter, so releasing a pin never deletes the pin itself;
// the filter's count decides when the pin goes.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

HRESULT CBasePin::DisconnectInternal() {
    CAutoLock cObjectLock(m_pLock);
    if (m_Connected == NULL) return S_FALSE;
    // If BreakConnect fails, the peer reference is kept and the pin stays connected, so a later
    // Disconnect can try again. m_mt is left as it was.
    HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    m_Connected->Release();
    m_Connected = NULL;
    return S_OK;
}

// The lock is held for the whole negotiation, including the calls into the peer. A NULL pmt
// becomes an empty CMediaType, which AgreeMediaType then treats as a constraint to match against.
STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (pReceivePin == NULL) return E_POINTER;
    CAutoLock cObjectLock(m_pLock);
    if (m_Connected != NULL) return VFW_E_ALREADY_CONNECTED;
    // While the filter is paused or running, a connection is allowed only when
    // m_bCanReconnectWhenActive is set.
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;

    const CMediaType* ptype = (const CMediaType*)pmt;
    CMediaType empty;
    if (ptype == NULL) ptype = &empty;
    HRESULT hr = AgreeMediaType(pReceivePin, ptype);
    if (FAILED(hr)) return hr;
    return NOERROR;
}

// The steps run in a fixed order: CheckConnect, CheckMediaType, take the peer, SetMediaType, the
// peer's ReceiveConnection, then CompleteConnect. Every failure path ends at the common cleanup
// below, which calls BreakConnect, drops the peer and resets m_mt.
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    // Only exactly NOERROR accepts the type. S_FALSE is a success code but still counts as a
    // refusal here.
    if (hr == NOERROR) {
        // Hold the peer while it is asked, so its completion sees us connected.
        m_Connected = pReceivePin;
        m_Connected->AddRef();
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection((IPin*)this, pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr)) return hr;
                // The peer already accepted the connection and only our CompleteConnect failed, so
                // the peer's side has to be undone as well.
                pReceivePin->Disconnect();
            }
        }
    } else if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) {
        // S_FALSE and vague refusals mean the type is not accepted.
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }

    // BreakConnect runs even when CheckMediaType refused before m_Connected was set. Subclasses
    // therefore see it after any failed CheckConnect or type check.
    BreakConnect();
    if (m_Connected != NULL) {
        m_Connected->Release();
        m_Connected = NULL;
    }
    // A refused type must not leave a half-set type behind.
    FreeMediaType(m_mt);
    m_mt.InitMediaType();
    return hr;
}

// Reset moves the enumerator to position 0 and resyncs its version first. Types are then pulled
// one at a time, and the first one that connects wins. A NULL pmt lets every type through;
// otherwise a candidate must match pmt's specified fields.
HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
    HRESULT hr = pEnum->Reset();
    if (FAILED(hr)) return hr;
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* pMediaType = NULL;
        ULONG ulMediaCount = 0;
        hr = pEnum->Next(1, &pMediaType, &ulMediaCount);
        // This exits on the normal end (S_FALSE with a count of 0), on VFW_E_ENUM_OUT_OF_SYNC or
        // on any failure. In every case hrFailure is returned, not the enumerator's own code.
        if (hr != S_OK || ulMediaCount != 1) return hrFailure;

        // The candidate is copied before the enumerator's allocation is freed, so nothing from
        // Next outlives this pass.
        CMediaType candidate(*pMediaType);
        DeleteMediaType(pMediaType);
        if (pmt == NULL || candidate.MatchesPartial(pmt)) {
            hr = AttemptConnection(pReceivePin, &candidate);
            // Generic refusals never overwrite a specific one. For example, if
            // VFW_E_INVALID_DIRECTION is followed by VFW_E_TYPE_NOT_ACCEPTED, the result is still
            // VFW_E_INVALID_DIRECTION.
            if (SUCCEEDED(hr)) return hr;
            // Remember the most telling refusal.
            if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED) hrFailure = hr;
        }
    }
}

// A fully specified type gets exactly one attempt. Otherwise both pins' lists are tried, at most
// two passes in all.
HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    if (pmt != NULL && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);

    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int i = 0; i < 2; i++) {
        // The receiving pin's types first, unless we prefer ours.
        IEnumMediaTypes* pEnumMediaTypes = NULL;
        HRESULT hr;
        // With m_bTryMyTypesFirst false, pass 0 compares true==false, so the peer's list goes
        // first and ours goes second. With the flag true, the order is reversed.
        if ((i == 0) == m_bTryMyTypesFirst) {
            hr = EnumMediaTypes(&pEnumMediaTypes);
        } else {
            hr = pReceivePin->EnumMediaTypes(&pEnumMediaTypes);
        }
        // A pin whose EnumMediaTypes fails simply skips its pass and does not end negotiation.
        if (SUCCEEDED(hr) && pEnumMediaTypes != NULL) {
            hr = TryMediaTypes(pReceivePin, pmt, pEnumMediaTypes);
            pEnumMediaTypes->Release();
            // Any success from TryMediaTypes is reported as NOERROR. Only failures other than the
            // generic ones replace VFW_E_NO_ACCEPTABLE_TYPES.
            if (SUCCEEDED(hr)) return NOERROR;
            if (hr != VFW_E_NO_ACCEPTABLE_TYPES && hr != E_FAIL && hr != E_INVALIDARG &&
                hr != VFW_E_TYPE_NOT_ACCEPTED)
                hrFailure = hr;
        }
    }
    return hrFailure;
}

// This is the receiving side of AttemptConnection. The connecting pin must supply a complete type,
// because no enumeration happens here.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (pConnector == NULL || pmt == NULL) return E_POINTER;
    CAutoLock cObjectLock(m_pLock);
    if (m_Connected != NULL) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;

    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    const CMediaType* pcmt = (const CMediaType*)pmt;
    hr = CheckMediaType(pcmt);
    if (hr != NOERROR) {
        BreakConnect();
        // As in AttemptConnection, S_FALSE, E_FAIL and E_INVALIDARG become
        // VFW_E_TYPE_NOT_ACCEPTED, and other failures pass through unchanged.
        if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) hr = VFW_E_TYPE_NOT_ACCEPTED;
        return hr;
    }
    // The peer is held before SetMediaType and CompleteConnect, so those overrides see the pin as
    // connected.
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(pcmt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) return NOERROR;
    }
    // Here the peer is released before BreakConnect runs, the reverse of the order used in
    // AttemptConnection.
    m_Connected->Release();
    m_Connected = NULL;
    BreakConnect();
    FreeMediaType(m_mt);
    m_mt.InitMediaType();
    return hr;
}

// Disconnect needs the stopped state even when m_bCanReconnectWhenActive is set, unlike Connect
// and ReceiveConnection.
STDMETHODIMP CBasePin::Disconnect() {
    CAutoLock cObjectLock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
    if (pPin == NULL) return E_POINTER;
    CAutoLock cObjectLock(m_pLock);
    *pPin = m_Connected;
    // *pPin has already been written, so an unconnected pin returns NULL along with
    // VFW_E_NOT_CONNECTED. On success the caller owns the added reference.
    if (m_Connected == NULL) return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == NULL) return E_POINTER;
    CAutoLock cObjectLock(m_pLock);
    if (m_Connected == NULL) {
        // Zeroing the structure leaves the caller nothing to free when there is no connection.
        memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    // The copy has its own format block, which the caller must free.
    return CopyMediaType(pmt, &m_mt);
}

// This takes no lock. The caller must release the filter reference placed in pFilter.
STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    if (pInfo == NULL) return E_POINTER;
    pInfo->pFilter = m_pFilter;
    if (m_pFilter != NULL) m_pFilter->AddRef();
    if (m_pName != NULL) {
        // Names longer than MAX_PIN_NAME-1 characters are truncated; the result is always
        // terminated.
        lstrcpynW(pInfo->achName, m_pName, MAX_PIN_NAME);
    } else {
        pInfo->achName[0] = 0;
    }
    pInfo->dir = m_dir;
    return NOERROR;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (pPinDir == NULL) return E_POINTER;
    *pPinDir = m_dir;
    return NOERROR;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) {
    if (Id == NULL) return E_POINTER;
    // The returned copy is allocated with CoTaskMemAlloc and belongs to the caller. A pin without
    // a name gets an allocation holding only the terminator.
    LPCWSTR pName = m_pName != NULL ? m_pName : TEXT("");
    int cb = (lstrlenW(pName) + 1) * (int)sizeof(WCHAR);
    *Id = (LPWSTR)CoTaskMemAlloc(cb);
    if (*Id == NULL) return E_OUTOFMEMORY;
    memcpy(*Id, pName, cb);
    return NOERROR;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (pmt == NULL) return E_POINTER;
    HRESULT hr = CheckMediaType((const CMediaType*)pmt);
    // Only S_OK passes through. S_FALSE, any other success and every failure all become S_FALSE.
    return SUCCEEDED(hr) ? (hr == S_OK ? S_OK : S_FALSE) : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (ppEnum == NULL) return E_POINTER;
    // Each call builds a fresh enumerator at position 0. The single AddRef is the reference handed
    // to the caller.
    CEnumMediaTypes* pEnum = new CEnumMediaTypes(this, NULL);
    pEnum->AddRef();
    *ppEnum = pEnum;
    return NOERROR;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin** apPin, ULONG* nPin) {
    UNREFERENCED_PARAMETER(apPin);
    UNREFERENCED_PARAMETER(nPin);
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

// The values are only stored, without the lock. Derived pins forward them downstream themselves.
STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

HRESULT CBasePin::Active() { return NOERROR; }
// Clearing the error here lets a pin that aborted on a runtime error accept samples again after
// the next start.
HRESULT CBasePin::Inactive() {
    m_bRunTimeError = false;
    return NOERROR;
}
HRESULT CBasePin::Run(REFERENCE_TIME tStart) {
    UNREFERENCED_PARAMETER(tStart);
    return NOERROR;
}

// m_mt gets its own copy of *pmt, including the format block.
HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = m_mt.Set(*pmt);
    return hr;
}

// The only check is direction: a pin refuses a peer that has the same direction, such as output to
// output.
HRESULT CBasePin::CheckConnect(IPin* pPin) {
    PIN_DIRECTION pd;
    HRESULT hr = pPin->QueryDirection(&pd);
    if (FAILED(hr)) return hr;
    if (pd == m_dir) return VFW_E_INVALID_DIRECTION;
    return NOERROR;
}

HRESULT CBasePin::BreakConnect() { return NOERROR; }

HRESULT CBasePin::CompleteConnect(IPin* pReceivePin) {
    UNREFERENCED_PARAMETER(pReceivePin);
    return NOERROR;
}

// By default the pin offers no types. Position 0 already ends enumeration, so AgreeMediaType
// relies on the peer's list.
HRESULT CBasePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    UNREFERENCED_PARAMETER(pMediaType);
    if (iPosition < 0) return E_INVALIDARG;
    return VFW_S_NO_MORE_ITEMS;
}

// ---------------------------------------------------------------------------

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes)
    : m_Position(0), m_pPin(pPin), m_Version(0), m_cRef(0) {
    // The enumerator keeps the pin, and so its filter, alive. A clone inherits its source's
    // position and version; otherwise the enumerator snapshots the pin's current type version.
    m_pPin->AddRef();
    if (pEnumMediaTypes == NULL) {
        m_Version = m_pPin->GetMediaTypeVersion();
    } else {
        m_Position = pEnumMediaTypes->m_Position;
        m_Version = pEnumMediaTypes->m_Version;
    }
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualIID(riid, IID_IEnumMediaTypes) || IsEqualIID(riid, IID_IUnknown))
        return GetInterface((IEnumMediaTypes*)this, ppv);
    *ppv = NULL;
    return E_NOINTERFACE;
}

// m_cRef starts at 0, so whoever creates the enumerator must AddRef it once.
STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() { return (ULONG)(m_cRef.fetch_add(1) + 1); }

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
    // The object deletes itself when the count reaches 0.
    LONG cRef = m_cRef.fetch_sub(1) - 1;
    if (cRef == 0) delete this;
    return (ULONG)cRef;
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
    if (ppMediaTypes == NULL) return E_POINTER;
    // pcFetched may be NULL only when at most one type is requested.
    if (pcFetched == NULL && cMediaTypes > 1) return E_INVALIDARG;
    if (pcFetched != NULL) *pcFetched = 0;
    // The pin's type version has changed since creation or Reset. Only Reset clears this state.
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;

    ULONG cFetched = 0;
    while (cFetched < cMediaTypes) {
        CMediaType cmt;
        HRESULT hr = m_pPin->GetMediaType(m_Position, &cmt);
        // Any code other than S_OK ends the batch, and failures included become a short count. For
        // example, with two types Next(3) fetches 2, sets *pcFetched to 2 and returns S_FALSE.
        if (hr != S_OK) break;  // VFW_S_NO_MORE_ITEMS, or the pin cannot say yet
        m_Position++;
        // If allocation fails, the batch also ends early and S_FALSE is returned, not an error.
        AM_MEDIA_TYPE* pmt = (AM_MEDIA_TYPE*)CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE));
        if (pmt == NULL) break;
        // Hand the format block over instead of copying it.
        *pmt = cmt;
        // Clearing cmt's pointers keeps its destructor from freeing the block that pmt now owns.
        // The caller frees it, for example with DeleteMediaType.
        cmt.pbFormat = NULL;
        cmt.cbFormat = 0;
        cmt.pUnk = NULL;
        ppMediaTypes[cFetched++] = pmt;
    }
    if (pcFetched != NULL) *pcFetched = cFetched;
    return cFetched == cMediaTypes ? NOERROR : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    if (cMediaTypes == 0) return S_OK;
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    // The position advances before the check and stays there even past the end. For example, with
    // two types, Skip(3) from 0 gives position 3, GetMediaType(2) fails, and S_FALSE is returned.
    m_Position += (int)cMediaTypes;
    CMediaType cmt;
    return m_pPin->GetMediaType(m_Position - 1, &cmt) == S_OK ? S_OK : S_FALSE;
}

// Reset is the only way back from VFW_E_ENUM_OUT_OF_SYNC, because it rereads the pin's version.
STDMETHODIMP CEnumMediaTypes::Reset() {
    m_Position = 0;
    m_Version = m_pPin->GetMediaTypeVersion();
    return NOERROR;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    if (ppEnum == NULL) return E_POINTER;
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    CEnumMediaTypes* pEnum = new CEnumMediaTypes(m_pPin, this);
    pEnum->AddRef();
    *ppEnum = pEnum;
    return NOERROR;
}
