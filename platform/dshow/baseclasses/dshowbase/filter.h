// The filter base: state (stopped, paused, running), the graph it belongs
// to, the reference clock, event notification, and the pin enumerator.
#pragma once

#include <dshowbase/locks.h>
#include <dshowbase/mediatype.h>
#include <dshowbase/unknown.h>

class CBasePin;
class CEnumPins;

// A time in 100-ns units, as the filters keep their stream times.
class CRefTime {
public:
    REFERENCE_TIME m_time = 0;

    CRefTime() = default;
    CRefTime(LONG msecs) : m_time((REFERENCE_TIME)msecs * 10000) {}
    CRefTime(REFERENCE_TIME rt) : m_time(rt) {}
    operator REFERENCE_TIME() const { return m_time; }
    CRefTime& operator=(const REFERENCE_TIME& rt) {
        m_time = rt;
        return *this;
    }
    CRefTime& operator+=(const CRefTime& rt) {
        m_time += rt.m_time;
        return *this;
    }
    CRefTime& operator-=(const CRefTime& rt) {
        m_time -= rt.m_time;
        return *this;
    }
    LONG Millisecs() const { return (LONG)(m_time / 10000); }
    LONGLONG GetUnits() const { return m_time; }
};

// A filter: IBaseFilter and IMediaFilter over the pins that the derived class
// gives through GetPinCount/GetPin. m_pLock is the filter lock that state
// changes and connections run under.
class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
    friend class CBasePin;

public:
    CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
    CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    // IBaseFilter, IMediaFilter, IPersist, IAMovieSetup.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID* pClsID) override;

    // IMediaFilter. Stop and Pause pass the change to every connected pin
    // (Inactive, Active); Run from stopped pauses first.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    // The stream time now: the clock's time less the start time;
    // VFW_E_NO_CLOCK without a clock.
    virtual HRESULT StreamTime(CRefTime& rtStream);

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    // Finds a pin by its id (QueryId), VFW_E_NOT_FOUND when none has it.
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    // Keeps the graph without a reference (the graph holds the filter) and
    // the name; a null graph leaves it.
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // IAMovieSetup: registers or removes this filter's class through the
    // template table of the module.
    STDMETHODIMP Register() override;
    STDMETHODIMP Unregister() override;

    BOOL IsActive() {
        CAutoLock cObjectLock(m_pLock);
        return m_State != State_Stopped;
    }
    BOOL IsStopped() { return m_State == State_Stopped; }

    // The pins, counted from 0. Pins live as long as the filter.
    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    // Enumerators compare this to notice pins that came or went.
    virtual LONG GetPinVersion() { return m_PinVersion; }
    void IncrementPinVersion() { m_PinVersion++; }

    // Sends an event to the graph (IMediaEventSink); E_NOTIMPL outside a graph.
    HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);

    IFilterGraph* GetFilterGraph() { return m_pGraph; }
    // Asks the graph to reconnect the pin (with pmt when not null).
    HRESULT ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt);

    // Registration data of the filter, or null.
    virtual const AMOVIESETUP_FILTER* GetSetupData() { return NULL; }

protected:
    std::atomic<FILTER_STATE> m_State;
    IReferenceClock* m_pClock;  // referenced
    CRefTime m_tStart;
    CLSID m_clsid;
    CCritSec* m_pLock;
    WCHAR* m_pName;           // new[] copy of the name in the graph
    IFilterGraph* m_pGraph;   // not referenced
    IMediaEventSink* m_pSink; // not referenced (it is the graph)
    LONG m_PinVersion;
};

// Enumerates a filter's pins; holds a reference on the filter.
class CEnumPins : public IEnumPins {
public:
    CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins);
    virtual ~CEnumPins();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // VFW_E_ENUM_OUT_OF_SYNC once the filter's pins changed (Reset mends it).
    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

private:
    BOOL AreWeOutOfSync() { return m_pFilter->GetPinVersion() != m_Version; }

    int m_Position;
    int m_PinCount;
    CBaseFilter* m_pFilter;
    LONG m_Version;
    std::atomic<LONG> m_cRef;
};
