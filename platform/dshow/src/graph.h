// The filter graph manager: the filters of a graph, their connections
// (directly or through registered filters chosen by merit), the graph's
// state and the events its filters raise.
#pragma once

#include "runtime.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class CFilterGraph : public CUnknown,
                     public IFilterGraph2,
                     public IMediaControl,
                     public IMediaEventEx,
                     public IMediaEventSink {
public:
    explicit CFilterGraph(LPUNKNOWN pUnk);
    ~CFilterGraph() override;  // removes every filter

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFilterGraph
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;
    STDMETHODIMP SetDefaultSyncSource() override;

    // IGraphBuilder. Connect and Render go through registered filters of
    // merit above MERIT_DO_NOT_USE, highest first, when no direct
    // connection is found; Render first tries the free input pins of the
    // filters already in the graph.
    STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
    STDMETHODIMP Render(IPin* ppinOut) override;
    STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
    STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
    STDMETHODIMP Abort() override;
    STDMETHODIMP ShouldOperationContinue() override;

    // IFilterGraph2
    STDMETHODIMP AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                           IBaseFilter** ppFilter) override;
    STDMETHODIMP ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) override;

    // The automation slots of IMediaControl and IMediaEvent.
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, void** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, LONG* rgDispId) override;
    STDMETHODIMP Invoke(LONG dispIdMember, REFIID riid, LCID lcid, WORD wFlags, void* pDispParams,
                        VARIANT* pVarResult, void* pExcepInfo, UINT* puArgErr) override;

    // IMediaControl: state changes go to every filter, downstream filters
    // first; the first failure is returned (the filters already changed
    // stay so).
    STDMETHODIMP Run() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP GetState(LONG msTimeout, OAFilterState* pfs) override;
    STDMETHODIMP RenderFile(BSTR strFilename) override;
    STDMETHODIMP AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
    STDMETHODIMP get_FilterCollection(IDispatch** ppUnk) override;
    STDMETHODIMP get_RegFilterCollection(IDispatch** ppUnk) override;
    STDMETHODIMP StopWhenReady() override;

    // IMediaEvent(Ex). EC_COMPLETE reaches the application once every
    // renderer of the running graph sent it (unless default handling is
    // cancelled); other events pass as they come. GetEventHandle answers
    // E_NOTIMPL: there are no waitable handles here; use GetEvent's timeout.
    STDMETHODIMP GetEventHandle(OAEVENT* hEvent) override;
    STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
    // Waits for EC_COMPLETE, EC_ERRORABORT or EC_USERABORT since the last
    // Run; E_ABORT on timeout, VFW_E_WRONG_STATE when the graph is stopped.
    STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    STDMETHODIMP CancelDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP RestoreDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
    STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
    STDMETHODIMP SetNotifyFlags(LONG lNoNotifyFlags) override;
    STDMETHODIMP GetNotifyFlags(LONG* lplNoNotifyFlags) override;

    // IMediaEventSink: any thread.
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

private:
    struct FilterEntry {
        IBaseFilter* pFilter;  // referenced
        std::u16string name;
    };
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    // Graph building, under m_lock.
    bool Contains(IBaseFilter* pFilter);
    HRESULT CheckInGraph(IPin* pPin);
    HRESULT DisconnectFilter(IBaseFilter* pFilter);
    HRESULT ConnectVia(IPin* ppinOut, IPin* ppinIn, int depth);
    HRESULT RenderPin(IPin* ppinOut, int depth);
    HRESULT RenderOutputs(IBaseFilter* pFilter, int depth);
    HRESULT EnumCandidates(IPin* ppinOut, IEnumMoniker** ppEnum);
    HRESULT AddCandidate(IMoniker* pMoniker, IBaseFilter** ppFilter);
    std::vector<IBaseFilter*> DownstreamFirst();  // referenced; the caller releases
    LONG CountRenderers();

    // State changes, under m_lock.
    HRESULT PauseLocked();
    HRESULT StopLocked();

    void PostEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

    std::recursive_mutex m_lock;        // filters, connections, state
    std::vector<FilterEntry> m_filters;
    IReferenceClock* m_pClock;          // referenced
    FILTER_STATE m_state;

    std::mutex m_eventLock;             // the event queue and completion
    std::condition_variable m_eventCv;
    std::deque<Event> m_events;
    LONG m_renderers;                   // renderers counted at the last Run
    std::vector<LONG_PTR> m_completed;  // renderers that sent EC_COMPLETE
    LONG m_completionCode;              // 0 while nothing completed
    bool m_defaultCompleteHandling;
    LONG m_notifyFlags;
};
