// The filter graph manager: filters, connections and intelligent connect.
#include "graph.h"

#include <string.h>

#include <algorithm>

namespace {

// How many filters a chain built by Connect or Render may insert.
constexpr int kMaxDepth = 5;

// The filter of a pin (referenced), or null.
IBaseFilter* FilterOf(IPin* pPin) {
    PIN_INFO info;
    // On failure info is never read and null is returned; on success the filter reference
    // QueryPinInfo placed in info.pFilter passes to the caller.
    if (FAILED(pPin->QueryPinInfo(&info))) return NULL;
    return info.pFilter;
}

PIN_DIRECTION DirectionOf(IPin* pPin) {
    // If QueryDirection fails, the pin counts as an input.
    PIN_DIRECTION dir = PINDIR_INPUT;
    pPin->QueryDirection(&dir);
    return dir;
}

bool IsConnected(IPin* pPin) {
    IPin* pPeer = NULL;
    // ConnectedTo hands back a referenced peer; only whether one exists matters here, so it is
    // released at once.
    if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer != NULL) {
        pPeer->Release();
        return true;
    }
    return false;
}

// The filter's pins (referenced); the caller releases them.
std::vector<IPin*> PinsOf(IBaseFilter* pFilter) {
    std::vector<IPin*> pins;
    IEnumPins* pEnum = NULL;
    // A filter whose pins cannot be enumerated yields an empty list, which callers treat as having
    // no pins.
    if (FAILED(pFilter->EnumPins(&pEnum))) return pins;
    IPin* pPin = NULL;
    while (pEnum->Next(1, &pPin, NULL) == S_OK) pins.push_back(pPin);
    pEnum->Release();
    return pins;
}

void ReleaseAll(std::vector<IPin*>& pins) {
    for (IPin* pPin : pins) pPin->Release();
    // Clearing keeps a second call from releasing the same pins again.
    pins.clear();
}

// An enumerator over a snapshot of the graph's filters.
class CEnumFilters : public CUnknown, public IEnumFilters {
public:
    // Takes over one reference per filter in the vector; the destructor releases them.
    explicit CEnumFilters(std::vector<IBaseFilter*> filters)
        : CUnknown(NAME("Filter enumerator"), NULL), m_filters(std::move(filters)), m_position(0) {}
    ~CEnumFilters() override {
        for (IBaseFilter* pFilter : m_filters) pFilter->Release();
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv == NULL) return E_POINTER;
        if (IsEqualIID(riid, IID_IEnumFilters)) return GetInterface((IEnumFilters*)this, ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override {
        if (ppFilter == NULL) return E_POINTER;
        // Without pcFetched the caller could not learn how many came back, so only requests for at
        // most one filter may omit it. Example: three filters, position 2, a request for 2 returns
        // one filter and S_FALSE.
        if (pcFetched == NULL && cFilters > 1) return E_INVALIDARG;
        ULONG cFetched = 0;
        while (cFetched < cFilters && m_position < m_filters.size()) {
            ppFilter[cFetched] = m_filters[m_position++];
            ppFilter[cFetched++]->AddRef();
        }
        if (pcFetched != NULL) *pcFetched = cFetched;
        return cFetched == cFilters ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG cFilters) override {
        // Comparing the remaining count avoids adding to m_position. Example: four filters at
        // position 3, Skip(2) finds 1 left, moves to the end and returns S_FALSE.
        if (m_filters.size() - m_position < cFilters) {
            m_position = m_filters.size();
            return S_FALSE;
        }
        m_position += cFilters;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        m_position = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumFilters** ppEnum) override {
        if (ppEnum == NULL) return E_POINTER;
        // The clone gets its own copy of the pointers and releases them when destroyed, so each
        // needs an extra reference here; the clone starts at the same position.
        for (IBaseFilter* pFilter : m_filters) pFilter->AddRef();
        CEnumFilters* pClone = new CEnumFilters(m_filters);
        pClone->m_position = m_position;
        return pClone->NonDelegatingQueryInterface(IID_IEnumFilters, (void**)ppEnum);
    }

private:
    std::vector<IBaseFilter*> m_filters;
    // Index of the next filter Next hands out, from 0 up to m_filters.size().
    size_t m_position;
};

}  // namespace

CFilterGraph::CFilterGraph(LPUNKNOWN pUnk)
    : CUnknown(NAME("Filter graph"), pUnk),
      m_pClock(NULL),
      m_state(State_Stopped),
      m_renderers(0),
      m_completionCode(0),
      m_defaultCompleteHandling(true),
      m_notifyFlags(0) {
    HRESULT hr = S_OK;
    CUnknown* pClock = CreateSystemClock(NULL, &hr);
    // The temporary reference keeps the new clock alive through the query; after it is dropped,
    // the reference stored in m_pClock holds the clock until the destructor.
    pClock->NonDelegatingAddRef();
    pClock->NonDelegatingQueryInterface(IID_IReferenceClock, (void**)&m_pClock);
    pClock->NonDelegatingRelease();
}

CFilterGraph::~CFilterGraph() {
    // Releasing the graph in any state stops it and lets every filter go.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    StopLocked();
    while (!m_filters.empty()) RemoveFilter(m_filters.back().pFilter);
    // The clock goes last: by now every filter has been removed, and RemoveFilter clears each
    // one's sync source first.
    if (m_pClock != NULL) m_pClock->Release();
}

STDMETHODIMP CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    // The casts name one path to each base interface, so the conversion stays unambiguous where
    // the class reaches that interface by more than one route.
    if (IsEqualIID(riid, IID_IFilterGraph)) return GetInterface((IFilterGraph*)(IFilterGraph2*)this, ppv);
    if (IsEqualIID(riid, IID_IGraphBuilder)) return GetInterface((IGraphBuilder*)(IFilterGraph2*)this, ppv);
    if (IsEqualIID(riid, IID_IFilterGraph2)) return GetInterface((IFilterGraph2*)this, ppv);
    if (IsEqualIID(riid, IID_IMediaControl)) return GetInterface((IMediaControl*)this, ppv);
    if (IsEqualIID(riid, IID_IMediaEvent)) return GetInterface((IMediaEvent*)(IMediaEventEx*)this, ppv);
    if (IsEqualIID(riid, IID_IMediaEventEx)) return GetInterface((IMediaEventEx*)this, ppv);
    if (IsEqualIID(riid, IID_IMediaEventSink)) return GetInterface((IMediaEventSink*)this, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

bool CFilterGraph::Contains(IBaseFilter* pFilter) {
    for (const FilterEntry& e : m_filters)
        if (e.pFilter == pFilter) return true;
    return false;
}

HRESULT CFilterGraph::CheckInGraph(IPin* pPin) {
    IBaseFilter* pFilter = FilterOf(pPin);
    // A pin that reports no filter counts as outside the graph.
    if (pFilter == NULL) return VFW_E_NOT_IN_GRAPH;
    bool bIn = Contains(pFilter);
    pFilter->Release();
    return bIn ? S_OK : VFW_E_NOT_IN_GRAPH;
}

STDMETHODIMP CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    if (pFilter == NULL) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The same filter pointer twice is refused before any naming is done.
    if (Contains(pFilter)) return VFW_E_DUPLICATE_NAME;

    // A name already taken gets a number.
    std::u16string name = pName != NULL ? std::u16string(pName) : std::u16string(u"Filter");
    // Stays S_OK unless a caller-given name had to be changed.
    HRESULT hrName = S_OK;
    // Names clash without regard to case, so "Src" and "SRC" count as the same.
    auto taken = [this](const std::u16string& n) {
        for (const FilterEntry& e : m_filters)
            if (lstrcmpiW(e.name.c_str(), n.c_str()) == 0) return true;
        return false;
    };
    // A null name is numbered even if "Filter" itself is free. Example: with "Src" taken, "Src"
    // becomes "Src 0001" with VFW_S_DUPLICATE_NAME; a null name becomes "Filter 0001" with S_OK.
    if (taken(name) || pName == NULL) {
        for (int i = 1; i < 10000; i++) {
            WCHAR achSuffix[16];
            // The suffix is a space and four zero-padded digits, e.g. 7 gives " 0007"; 16
            // characters hold it for every i below 10000.
            wsprintfW(achSuffix, TEXT(" %04d"), i);
            std::u16string candidate = name + achSuffix;
            if (!taken(candidate)) {
                if (pName != NULL) hrName = VFW_S_DUPLICATE_NAME;
                name = candidate;
                break;
            }
        }
    }
    // Joining comes first, so a filter that refuses leaves the list unchanged and takes no
    // reference from the graph.
    HRESULT hr = pFilter->JoinFilterGraph((IFilterGraph*)(IFilterGraph2*)this, name.c_str());
    if (FAILED(hr)) return hr;
    // This reference belongs to the entry and is released by RemoveFilter.
    pFilter->AddRef();
    m_filters.push_back({pFilter, name});
    pFilter->SetSyncSource(m_pClock);
    return hrName;
}

HRESULT CFilterGraph::DisconnectFilter(IBaseFilter* pFilter) {
    // Each connection is broken on both ends, the peer first; the result is S_OK whatever the pins
    // answer.
    std::vector<IPin*> pins = PinsOf(pFilter);
    for (IPin* pPin : pins) {
        IPin* pPeer = NULL;
        if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer != NULL) {
            pPeer->Disconnect();
            pPin->Disconnect();
            pPeer->Release();
        }
    }
    ReleaseAll(pins);
    return S_OK;
}

STDMETHODIMP CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    if (pFilter == NULL) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = std::find_if(m_filters.begin(), m_filters.end(),
                           [pFilter](const FilterEntry& e) { return e.pFilter == pFilter; });
    if (it == m_filters.end()) return VFW_E_NOT_FOUND;
    // A filter leaves stopped and unconnected.
    if (m_state != State_Stopped) pFilter->Stop();
    DisconnectFilter(pFilter);
    pFilter->SetSyncSource(NULL);
    pFilter->JoinFilterGraph(NULL, NULL);
    // The entry is erased before the release, and the release comes last so the filter stays alive
    // through the calls above even if the graph held its last reference.
    m_filters.erase(it);
    pFilter->Release();
    return S_OK;
}

STDMETHODIMP CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    if (ppEnum == NULL) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The enumerator works on a snapshot: each filter gets a reference the enumerator later
    // releases, and filters added or removed afterwards are not seen.
    std::vector<IBaseFilter*> filters;
    for (const FilterEntry& e : m_filters) {
        e.pFilter->AddRef();
        filters.push_back(e.pFilter);
    }
    CEnumFilters* pEnum = new CEnumFilters(std::move(filters));
    return pEnum->NonDelegatingQueryInterface(IID_IEnumFilters, (void**)ppEnum);
}

STDMETHODIMP CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    if (pName == NULL || ppFilter == NULL) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    *ppFilter = NULL;
    for (const FilterEntry& e : m_filters) {
        // Unlike the clash check in AddFilter, the match here is case-sensitive: with "Src" in the
        // graph, "src" is not found.
        if (lstrcmpW(e.name.c_str(), pName) == 0) {
            *ppFilter = e.pFilter;
            e.pFilter->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    if (ppinOut == NULL || ppinIn == NULL) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Checks run in order: stopped state, then both pins in this graph, then directions; pmt,
    // possibly null, passes straight to the output pin.
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckInGraph(ppinOut);
    if (SUCCEEDED(hr)) hr = CheckInGraph(ppinIn);
    if (FAILED(hr)) return hr;
    if (DirectionOf(ppinOut) != PINDIR_OUTPUT || DirectionOf(ppinIn) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    return ppinOut->Connect(ppinIn, pmt);
}

STDMETHODIMP CFilterGraph::Reconnect(IPin* ppin) { return ReconnectEx(ppin, NULL); }

STDMETHODIMP CFilterGraph::ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) {
    if (ppin == NULL) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    IPin* pPeer = NULL;
    HRESULT hr = ppin->ConnectedTo(&pPeer);
    if (FAILED(hr)) return hr;
    // The given pin may be either end. Example: for an input pin, pOut is its peer and pIn the pin
    // itself.
    IPin* pOut = DirectionOf(ppin) == PINDIR_OUTPUT ? ppin : pPeer;
    IPin* pIn = pOut == ppin ? pPeer : ppin;
    // Both ends are disconnected before the output reconnects to the same input with pmt.
    pOut->Disconnect();
    pIn->Disconnect();
    hr = pOut->Connect(pIn, pmt);
    pPeer->Release();
    return hr;
}

STDMETHODIMP CFilterGraph::Disconnect(IPin* ppin) {
    if (ppin == NULL) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Only this pin's end is broken; the peer is not touched.
    return ppin->Disconnect();
}

STDMETHODIMP CFilterGraph::SetDefaultSyncSource() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Results of SetSyncSource are ignored, so the call always reports S_OK.
    for (const FilterEntry& e : m_filters) e.pFilter->SetSyncSource(m_pClock);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Intelligent connect.

HRESULT CFilterGraph::EnumCandidates(IPin* ppinOut, IEnumMoniker** ppEnum) {
    // The output pin's types name what a candidate's input must take.
    std::vector<GUID> types;
    IEnumMediaTypes* pTypes = NULL;
    // Each media type adds its major type and subtype as a pair. Example: two offered types give
    // four GUIDs and a count of 2; a pin that offers none, or fails to enumerate, leaves the list
    // empty and passes a null array.
    if (SUCCEEDED(ppinOut->EnumMediaTypes(&pTypes))) {
        AM_MEDIA_TYPE* pmt = NULL;
        while (pTypes->Next(1, &pmt, NULL) == S_OK) {
            types.push_back(pmt->majortype);
            types.push_back(pmt->subtype);
            DeleteMediaType(pmt);
        }
        pTypes->Release();
    }
    IFilterMapper2* pMapper = NULL;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  (void**)&pMapper);
    if (FAILED(hr)) return hr;
    // Candidates must have merit above MERIT_DO_NOT_USE and an input pin that takes one of the
    // pairs; output pins are not required.
    hr = pMapper->EnumMatchingFilters(ppEnum, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, (DWORD)(types.size() / 2),
                                      types.empty() ? NULL : types.data(), NULL, NULL, FALSE, FALSE, 0, NULL, NULL,
                                      NULL);
    pMapper->Release();
    return hr;
}

HRESULT CFilterGraph::AddCandidate(IMoniker* pMoniker, IBaseFilter** ppFilter) {
    *ppFilter = NULL;
    // The filter reference from the bind is the caller's on success and is dropped if the graph
    // will not take the filter.
    HRESULT hr = pMoniker->BindToObject(NULL, NULL, IID_IBaseFilter, (void**)ppFilter);
    if (FAILED(hr)) return hr;
    std::u16string name = u"Filter";
    IPropertyBag* pBag = NULL;
    if (SUCCEEDED(pMoniker->BindToStorage(NULL, NULL, IID_IPropertyBag, (void**)&pBag))) {
        VARIANT var;
        VariantInit(&var);
        // Without a readable string FriendlyName the filter is added as "Filter", numbered if that
        // is taken.
        if (SUCCEEDED(pBag->Read(TEXT("FriendlyName"), &var, NULL)) && var.vt == VT_BSTR) name = var.bstrVal;
        VariantClear(&var);
        pBag->Release();
    }
    hr = AddFilter(*ppFilter, name.c_str());
    if (FAILED(hr)) {
        (*ppFilter)->Release();
        *ppFilter = NULL;
    }
    return hr;
}

HRESULT CFilterGraph::ConnectVia(IPin* ppinOut, IPin* ppinIn, int depth) {
    // Connect starts at depth 1 and each inserted filter goes one deeper, so at most five filters
    // can sit between the two pins.
    if (depth > kMaxDepth) return VFW_E_CANNOT_CONNECT;
    IEnumMoniker* pEnum = NULL;
    HRESULT hr = EnumCandidates(ppinOut, &pEnum);
    if (FAILED(hr)) return VFW_E_CANNOT_CONNECT;
    IBaseFilter* pOutFilter = FilterOf(ppinOut);
    IBaseFilter* pInFilter = FilterOf(ppinIn);

    HRESULT hrResult = VFW_E_CANNOT_CONNECT;
    IMoniker* pMoniker = NULL;
    // Candidates are tried in the mapper's order until one completes the chain; hrResult turns
    // S_OK only once a path reaches ppinIn.
    while (FAILED(hrResult) && pEnum->Next(1, &pMoniker, NULL) == S_OK) {
        IBaseFilter* pCandidate = NULL;
        if (SUCCEEDED(AddCandidate(pMoniker, &pCandidate))) {
            std::vector<IPin*> pins = PinsOf(pCandidate);
            bool bInput = false;
            for (IPin* pPin : pins) {
                // ppinOut connects to the first free input of the candidate that accepts it.
                if (DirectionOf(pPin) != PINDIR_INPUT || IsConnected(pPin)) continue;
                if (SUCCEEDED(ppinOut->Connect(pPin, NULL))) {
                    bInput = true;
                    break;
                }
            }
            if (bInput) {
                for (IPin* pPin : pins) {
                    if (DirectionOf(pPin) != PINDIR_OUTPUT || IsConnected(pPin)) continue;
                    // Each free output is tried first straight against ppinIn, then through a
                    // further chain one level deeper.
                    if (SUCCEEDED(pPin->Connect(ppinIn, NULL)) || SUCCEEDED(ConnectVia(pPin, ppinIn, depth + 1))) {
                        hrResult = S_OK;
                        break;
                    }
                }
            }
            ReleaseAll(pins);
            // Removing a failed candidate also disconnects it, which undoes ppinOut's connection
            // before the next candidate is tried.
            if (FAILED(hrResult)) RemoveFilter(pCandidate);
            // Drops the reference AddCandidate returned; the graph's own is already gone if the
            // filter was removed.
            pCandidate->Release();
        }
        pMoniker->Release();
    }
    pEnum->Release();
    if (pOutFilter != NULL) pOutFilter->Release();
    if (pInFilter != NULL) pInFilter->Release();
    return hrResult;
}

STDMETHODIMP CFilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
    if (ppinOut == NULL || ppinIn == NULL) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    HRESULT hr = ConnectDirect(ppinOut, ppinIn, NULL);
    // These failures cannot be cured by inserting filters, so they come back as they are; any
    // other failure goes to intelligent connect.
    if (SUCCEEDED(hr) || hr == VFW_E_NOT_STOPPED || hr == VFW_E_NOT_IN_GRAPH || hr == VFW_E_ALREADY_CONNECTED ||
        hr == VFW_E_INVALID_DIRECTION)
        return hr;
    return ConnectVia(ppinOut, ppinIn, 1);
}

HRESULT CFilterGraph::RenderOutputs(IBaseFilter* pFilter, int depth) {
    // A filter without output pins renders its stream itself.
    std::vector<IPin*> pins = PinsOf(pFilter);
    HRESULT hr = S_OK;
    for (IPin* pPin : pins) {
        if (DirectionOf(pPin) != PINDIR_OUTPUT || IsConnected(pPin)) continue;
        HRESULT hrPin = RenderPin(pPin, depth + 1);
        // The first output that cannot be rendered ends the walk and its error is returned;
        // outputs rendered before it stay connected.
        if (FAILED(hrPin)) {
            hr = hrPin;
            break;
        }
    }
    ReleaseAll(pins);
    return hr;
}

HRESULT CFilterGraph::RenderPin(IPin* ppinOut, int depth) {
    // Render passes 1 and each output of an inserted filter goes one deeper, so a pin at depth 6
    // fails without trying any filter.
    if (depth > kMaxDepth) return VFW_E_CANNOT_RENDER;
    IBaseFilter* pOwn = FilterOf(ppinOut);

    // The free input pins of the filters already here first, in the order
    // they were added. What such a filter leaves unrendered does not count.
    std::vector<IBaseFilter*> present;
    // The filters are copied and referenced because rendering further down may add or remove
    // entries of m_filters while this loop runs; the pin's own filter is skipped.
    for (const FilterEntry& e : m_filters) {
        if (e.pFilter == pOwn) continue;
        e.pFilter->AddRef();
        present.push_back(e.pFilter);
    }
    HRESULT hr = VFW_E_CANNOT_RENDER;
    for (IBaseFilter* pFilter : present) {
        // The loop stops after the first filter that takes the pin, whether its outputs rendered
        // fully or only in part.
        if (SUCCEEDED(hr)) break;
        std::vector<IPin*> pins = PinsOf(pFilter);
        for (IPin* pPin : pins) {
            if (DirectionOf(pPin) != PINDIR_INPUT || IsConnected(pPin)) continue;
            if (SUCCEEDED(ppinOut->Connect(pPin, NULL))) {
                // A partial result still succeeds, so the pin stays connected there and no
                // registered filter is tried.
                hr = SUCCEEDED(RenderOutputs(pFilter, depth)) ? S_OK : VFW_S_PARTIAL_RENDER;
                break;
            }
        }
        ReleaseAll(pins);
    }
    for (IBaseFilter* pFilter : present) pFilter->Release();
    if (pOwn != NULL) pOwn->Release();
    if (SUCCEEDED(hr)) return hr;

    // Then registered filters by merit, each kept only if all its outputs
    // render in turn.
    IEnumMoniker* pEnum = NULL;
    if (FAILED(EnumCandidates(ppinOut, &pEnum))) return VFW_E_CANNOT_RENDER;
    IMoniker* pMoniker = NULL;
    while (FAILED(hr) && pEnum->Next(1, &pMoniker, NULL) == S_OK) {
        IBaseFilter* pCandidate = NULL;
        if (SUCCEEDED(AddCandidate(pMoniker, &pCandidate))) {
            std::vector<IPin*> pins = PinsOf(pCandidate);
            for (IPin* pPin : pins) {
                if (DirectionOf(pPin) != PINDIR_INPUT || IsConnected(pPin)) continue;
                if (SUCCEEDED(ppinOut->Connect(pPin, NULL))) {
                    // A candidate counts only if all its free outputs render; otherwise hr stays
                    // failed and the candidate is removed below.
                    if (SUCCEEDED(RenderOutputs(pCandidate, depth))) hr = S_OK;
                    break;
                }
            }
            ReleaseAll(pins);
            if (FAILED(hr)) RemoveFilter(pCandidate);
            pCandidate->Release();
        }
        pMoniker->Release();
    }
    pEnum->Release();
    // VFW_E_CANNOT_RENDER if no candidate was kept.
    return hr;
}

STDMETHODIMP CFilterGraph::Render(IPin* ppinOut) {
    if (ppinOut == NULL) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Only an output pin of a filter in this graph, still unconnected and with the graph stopped,
    // can be rendered.
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckInGraph(ppinOut);
    if (FAILED(hr)) return hr;
    if (DirectionOf(ppinOut) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    if (IsConnected(ppinOut)) return VFW_E_ALREADY_CONNECTED;
    return RenderPin(ppinOut, 1);
}

STDMETHODIMP CFilterGraph::RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) {
    UNREFERENCED_PARAMETER(dwFlags);
    // dwFlags is ignored and pvContext must be null; everything else is Render.
    if (pvContext != NULL) return E_INVALIDARG;
    return Render(pPinOut);
}

STDMETHODIMP CFilterGraph::RenderFile(LPCWSTR, LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CFilterGraph::AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** ppFilter) {
    if (ppFilter == NULL) return E_POINTER;
    *ppFilter = NULL;
    return E_NOTIMPL;
}
STDMETHODIMP CFilterGraph::SetLogFile(DWORD_PTR) { return S_OK; }
STDMETHODIMP CFilterGraph::Abort() { return S_OK; }
STDMETHODIMP CFilterGraph::ShouldOperationContinue() { return S_OK; }

STDMETHODIMP CFilterGraph::AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                                     IBaseFilter** ppFilter) {
    if (pMoniker == NULL || ppFilter == NULL) return E_POINTER;
    *ppFilter = NULL;
    IBaseFilter* pFilter = NULL;
    // The caller's bind context goes to the bind; the resulting reference is handed out only if
    // AddFilter succeeds, and a renamed filter still returns VFW_S_DUPLICATE_NAME.
    HRESULT hr = pMoniker->BindToObject(pCtx, NULL, IID_IBaseFilter, (void**)&pFilter);
    if (FAILED(hr)) return hr;
    hr = AddFilter(pFilter, lpcwstrFilterName);
    if (FAILED(hr)) {
        pFilter->Release();
        return hr;
    }
    *ppFilter = pFilter;
    return hr;
}

std::vector<IBaseFilter*> CFilterGraph::DownstreamFirst() {
    // Depth-first over the output connections: a filter is placed after
    // everything downstream of it.
    std::vector<IBaseFilter*> order;
    std::vector<IBaseFilter*> visiting;
    auto visit = [&](auto& self, IBaseFilter* pFilter) -> void {
        // Filters already placed are skipped, and one still being visited is a cycle, which is cut
        // there.
        if (std::find(order.begin(), order.end(), pFilter) != order.end()) return;
        if (std::find(visiting.begin(), visiting.end(), pFilter) != visiting.end()) return;
        visiting.push_back(pFilter);
        std::vector<IPin*> pins = PinsOf(pFilter);
        for (IPin* pPin : pins) {
            if (DirectionOf(pPin) != PINDIR_OUTPUT) continue;
            IPin* pPeer = NULL;
            if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer != NULL) {
                IBaseFilter* pDown = FilterOf(pPeer);
                pPeer->Release();
                if (pDown != NULL) {
                    // Only downstream filters that belong to this graph are followed.
                    if (Contains(pDown)) self(self, pDown);
                    pDown->Release();
                }
            }
        }
        ReleaseAll(pins);
        // Each placed filter carries a reference the caller must release. Example: source to
        // decoder to renderer yields renderer, decoder, source.
        pFilter->AddRef();
        order.push_back(pFilter);
    };
    // Every filter is reached from the outer loop, so unconnected ones are placed too, each once.
    for (const FilterEntry& e : m_filters) visit(visit, e.pFilter);
    return order;
}

LONG CFilterGraph::CountRenderers() {
    // A renderer has a connected input and no connected output.
    LONG count = 0;
    for (const FilterEntry& e : m_filters) {
        bool bInput = false, bOutput = false;
        std::vector<IPin*> pins = PinsOf(e.pFilter);
        for (IPin* pPin : pins) {
            if (!IsConnected(pPin)) continue;
            if (DirectionOf(pPin) == PINDIR_OUTPUT) bOutput = true;
            else bInput = true;
        }
        ReleaseAll(pins);
        // Example: a source with only its output connected is not counted, and neither is a filter
        // with no connected pins; a renderer fed through its input is.
        if (bInput && !bOutput) count++;
    }
    return count;
}
