// The filter graph manager's state changes and events.
#include "graph.h"

#include <chrono>

#ifndef INFINITE
#define INFINITE 0xFFFFFFFF
#endif

// Reports zero type infos, so automation callers have nothing to ask GetTypeInfo for; the other
// three dispatch slots answer E_NOTIMPL without touching their arguments.
STDMETHODIMP CFilterGraph::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo == NULL) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}
STDMETHODIMP CFilterGraph::GetTypeInfo(UINT, LCID, void**) { return E_NOTIMPL; }
STDMETHODIMP CFilterGraph::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, LONG*) { return E_NOTIMPL; }
STDMETHODIMP CFilterGraph::Invoke(LONG, REFIID, LCID, WORD, void*, VARIANT*, void*, UINT*) { return E_NOTIMPL; }

// Called with m_lock held. Leaving Stopped starts a new completion round: the renderers that
// already sent EC_COMPLETE and the recorded completion code are cleared under the event lock, so
// Notify and WaitForCompletion see a fresh round.
HRESULT CFilterGraph::PauseLocked() {
    if (m_state == State_Stopped) {
        std::lock_guard<std::mutex> lock(m_eventLock);
        m_completed.clear();
        m_completionCode = 0;
    }
    std::vector<IBaseFilter*> order = DownstreamFirst();
    HRESULT hr = S_OK;
    // Once a filter fails, the rest are not paused, but each is still released because
    // DownstreamFirst hands back references; m_state changes only when every filter paused.
    for (IBaseFilter* pFilter : order) {
        if (SUCCEEDED(hr)) {
            HRESULT hrFilter = pFilter->Pause();
            if (FAILED(hrFilter)) hr = hrFilter;
        }
        pFilter->Release();
    }
    if (SUCCEEDED(hr)) m_state = State_Paused;
    return hr;
}

HRESULT CFilterGraph::StopLocked() {
    // Every filter is told, even after one fails: the graph must stop.
    std::vector<IBaseFilter*> order = DownstreamFirst();
    HRESULT hr = S_OK;
    for (IBaseFilter* pFilter : order) {
        HRESULT hrFilter = pFilter->Stop();
        if (FAILED(hrFilter) && SUCCEEDED(hr)) hr = hrFilter;
        pFilter->Release();
    }
    // The graph counts as stopped even when a filter failed, so a later Run or Pause always starts
    // from Stopped.
    m_state = State_Stopped;
    return hr;
}

STDMETHODIMP CFilterGraph::Run() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // From Paused the pause step is skipped and filters go straight to Run; from Stopped the
    // renderers are counted and the graph is paused first.
    if (m_state == State_Running) return S_OK;
    if (m_state == State_Stopped) {
        // The pins are asked before the event lock is taken: a streaming
        // thread may hold a pin lock while it raises an event.
        LONG renderers = CountRenderers();
        {
            std::lock_guard<std::mutex> eventLock(m_eventLock);
            m_renderers = renderers;
        }
        HRESULT hr = PauseLocked();
        // A failed pause ends Run with the graph still marked Stopped, though the filters paused
        // before the failure stay paused.
        if (FAILED(hr)) return hr;
    }
    REFERENCE_TIME tStart = 0;
    // The clock is read once, so every filter receives the same start time.
    m_pClock->GetTime(&tStart);
    std::vector<IBaseFilter*> order = DownstreamFirst();
    HRESULT hr = S_OK;
    for (IBaseFilter* pFilter : order) {
        if (SUCCEEDED(hr)) {
            HRESULT hrFilter = pFilter->Run(tStart);
            if (FAILED(hrFilter)) hr = hrFilter;
        }
        pFilter->Release();
    }
    if (SUCCEEDED(hr)) m_state = State_Running;
    return hr;
}

STDMETHODIMP CFilterGraph::Pause() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The renderer count is taken under m_lock but before m_eventLock, in the same lock order Run
    // uses; pausing a running graph goes straight to PauseLocked.
    if (m_state == State_Stopped) {
        LONG renderers = CountRenderers();
        std::lock_guard<std::mutex> eventLock(m_eventLock);
        m_renderers = renderers;
    }
    return PauseLocked();
}

STDMETHODIMP CFilterGraph::Stop() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return StopLocked();
}

// Stops at once; there is no waiting for filters to cue first.
STDMETHODIMP CFilterGraph::StopWhenReady() { return Stop(); }

// The timeout is ignored: the state recorded by the last successful change is returned at once,
// cast to the automation enumeration.
STDMETHODIMP CFilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
    UNREFERENCED_PARAMETER(msTimeout);
    if (pfs == NULL) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    *pfs = (OAFilterState)m_state;
    return S_OK;
}

STDMETHODIMP CFilterGraph::RenderFile(BSTR) { return E_NOTIMPL; }
STDMETHODIMP CFilterGraph::AddSourceFilter(BSTR, IDispatch** ppUnk) {
    if (ppUnk == NULL) return E_POINTER;
    *ppUnk = NULL;
    return E_NOTIMPL;
}
STDMETHODIMP CFilterGraph::get_FilterCollection(IDispatch** ppUnk) {
    if (ppUnk == NULL) return E_POINTER;
    *ppUnk = NULL;
    return E_NOTIMPL;
}
STDMETHODIMP CFilterGraph::get_RegFilterCollection(IDispatch** ppUnk) {
    if (ppUnk == NULL) return E_POINTER;
    *ppUnk = NULL;
    return E_NOTIMPL;
}

// ---------------------------------------------------------------------------
// Events.

void CFilterGraph::PostEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    // Called with m_eventLock held. Only the first terminating code is kept until PauseLocked
    // resets it; later ones are still queued. Waiters of GetEvent and WaitForCompletion share one
    // condition variable, so all are woken.
    m_events.push_back({code, param1, param2});
    if ((code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) && m_completionCode == 0)
        m_completionCode = code;
    m_eventCv.notify_all();
}

STDMETHODIMP CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    std::lock_guard<std::mutex> lock(m_eventLock);
    // Renderers are told apart by the second parameter. Example: with m_renderers at 2, renderer A
    // sending EC_COMPLETE twice and then B once posts a single graph EC_COMPLETE (S_OK, 0) when
    // B's arrives; A's repeat is dropped.
    if (EventCode == EC_COMPLETE && m_defaultCompleteHandling) {
        // One EC_COMPLETE for the graph, once every renderer has finished.
        for (LONG_PTR done : m_completed)
            if (done == EventParam2) return S_OK;
        m_completed.push_back(EventParam2);
        if ((LONG)m_completed.size() == m_renderers) PostEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }
    // With default handling cancelled, each renderer's EC_COMPLETE arrives here unchanged and the
    // first one also sets the completion code.
    PostEvent(EventCode, EventParam1, EventParam2);
    return S_OK;
}

STDMETHODIMP CFilterGraph::GetEventHandle(OAEVENT* hEvent) {
    if (hEvent == NULL) return E_POINTER;
    *hEvent = 0;
    return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) {
    if (lEventCode == NULL || lParam1 == NULL || lParam2 == NULL) return E_POINTER;
    std::unique_lock<std::mutex> lock(m_eventLock);
    auto ready = [this] { return !m_events.empty(); };
    // INFINITE, 0xFFFFFFFF read as a LONG of -1, waits without limit; any other negative timeout
    // becomes 0, a single poll.
    if ((DWORD)msTimeout == INFINITE) {
        m_eventCv.wait(lock, ready);
    } else if (!m_eventCv.wait_for(lock, std::chrono::milliseconds(msTimeout < 0 ? 0 : msTimeout), ready)) {
        *lEventCode = 0;
        *lParam1 = *lParam2 = 0;
        // On timeout the outputs are zeroed so a caller never reads stale values.
        return E_ABORT;
    }
    // Events leave the queue in the order they were posted.
    Event e = m_events.front();
    m_events.pop_front();
    *lEventCode = e.code;
    *lParam1 = e.param1;
    *lParam2 = e.param2;
    return S_OK;
}

STDMETHODIMP CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
    if (pEvCode == NULL) return E_POINTER;
    *pEvCode = 0;
    {
        // m_lock is released before the event lock is taken, so this thread never holds both while
        // it waits.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_state == State_Stopped) return VFW_E_WRONG_STATE;
    }
    std::unique_lock<std::mutex> lock(m_eventLock);
    // The completion code survives until the next pause from Stopped, so later calls return at
    // once; no event is taken from the queue.
    auto done = [this] { return m_completionCode != 0; };
    if ((DWORD)msTimeout == INFINITE) {
        m_eventCv.wait(lock, done);
    } else if (!m_eventCv.wait_for(lock, std::chrono::milliseconds(msTimeout < 0 ? 0 : msTimeout), done)) {
        return E_ABORT;
    }
    *pEvCode = m_completionCode;
    return S_OK;
}

STDMETHODIMP CFilterGraph::CancelDefaultHandling(LONG lEvCode) {
    // Only EC_COMPLETE has default handling here; any other code gets S_FALSE and changes nothing.
    if (lEvCode != EC_COMPLETE) return S_FALSE;
    std::lock_guard<std::mutex> lock(m_eventLock);
    m_defaultCompleteHandling = false;
    return S_OK;
}

STDMETHODIMP CFilterGraph::RestoreDefaultHandling(LONG lEvCode) {
    if (lEvCode != EC_COMPLETE) return S_FALSE;
    std::lock_guard<std::mutex> lock(m_eventLock);
    m_defaultCompleteHandling = true;
    return S_OK;
}

// Event parameters are stored as the plain values given to Notify, so there is nothing to free.
STDMETHODIMP CFilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) { return S_OK; }

// Accepted and ignored: no window messages are ever sent.
STDMETHODIMP CFilterGraph::SetNotifyWindow(OAHWND, LONG, LONG_PTR) { return S_OK; }

STDMETHODIMP CFilterGraph::SetNotifyFlags(LONG lNoNotifyFlags) {
    // Only 0 or AM_MEDIAEVENT_NONOTIFY is accepted; the value is kept under the event lock for
    // GetNotifyFlags.
    if (lNoNotifyFlags != 0 && lNoNotifyFlags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_eventLock);
    m_notifyFlags = lNoNotifyFlags;
    return S_OK;
}

STDMETHODIMP CFilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags) {
    if (lplNoNotifyFlags == NULL) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_eventLock);
    *lplNoNotifyFlags = m_notifyFlags;
    return S_OK;
}

// phr is left untouched; the new graph is given the outer unknown for aggregation.
CUnknown* WINAPI CreateFilterGraph(LPUNKNOWN pUnk, HRESULT* phr) {
    UNREFERENCED_PARAMETER(phr);
    return new CFilterGraph(pUnk);
}
