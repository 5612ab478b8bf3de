// Pins: connection and media-type negotiation (CBasePin), the output pin that
// decides the allocator and delivers samples, the input pin that receives
// them, and the media-type enumerator.
#pragma once

#include <dshowbase/filter.h>

class CEnumMediaTypes;

// A pin lives inside its filter: its references are the filter's.
//
// Negotiation, run by the output pin's Connect under the filter lock: with a
// fully specified type, only that type is tried; otherwise the receiving
// pin's types are tried, then this pin's own (or the other way round with
// m_bTryMyTypesFirst), each one that matches the given partial type. A type
// is tried by CheckConnect, CheckMediaType, SetMediaType, the receiver's
// ReceiveConnection and CompleteConnect; a failure on the way breaks the
// half connection again.
class CBasePin : public CUnknown, public IPin {
public:
    CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
             PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    // BeginFlush and EndFlush stay for the derived pins.

    // State changes of the filter, passed to each pin.
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME tStart);

    // Negotiation steps for the derived pins.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // Keeps the type as the connection's; S_OK.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // The other pin must have the other direction: VFW_E_INVALID_DIRECTION.
    virtual HRESULT CheckConnect(IPin* pPin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    // The pin's preferred types from position 0: S_OK, VFW_S_NO_MORE_ITEMS
    // past the last, E_INVALIDARG for a negative position. The base offers
    // none.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
    virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
    void IncrementTypeVersion() { m_TypeVersion++; }

    BOOL IsConnected() { return m_Connected != NULL; }
    IPin* GetConnected() { return m_Connected; }  // not referenced
    BOOL IsStopped() { return m_pFilter->m_State == State_Stopped; }
    CRefTime CurrentStopTime() { return m_tStop; }
    CRefTime CurrentStartTime() { return m_tStart; }
    double CurrentRate() { return m_dRate; }
    LPWSTR Name() { return m_pName; }
    void SetReconnectWhenActive(bool bCanReconnect) { m_bCanReconnectWhenActive = bCanReconnect; }
    bool CanReconnectWhenActive() { return m_bCanReconnectWhenActive; }
    // Drops the connection on this side only.
    HRESULT DisconnectInternal();

protected:
    virtual HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    virtual HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    virtual HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);

    WCHAR* m_pName;            // new[] copy
    IPin* m_Connected;         // referenced while connected
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;         // the filter lock
    std::atomic<bool> m_bRunTimeError;  // a streaming error happened since the last Active
    bool m_bCanReconnectWhenActive;
    bool m_bTryMyTypesFirst;
    CBaseFilter* m_pFilter;
    LONG m_TypeVersion;
    CMediaType m_mt;           // the connection's type
    CRefTime m_tStart;         // of the current segment
    CRefTime m_tStop;
    double m_dRate;
};

// Enumerates a pin's preferred types (GetMediaType); holds a reference on
// the pin.
class CEnumMediaTypes : public IEnumMediaTypes {
public:
    CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes);
    virtual ~CEnumMediaTypes();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

private:
    BOOL AreWeOutOfSync() { return m_pPin->GetMediaTypeVersion() != m_Version; }

    int m_Position;
    CBasePin* m_pPin;
    LONG m_Version;
    std::atomic<LONG> m_cRef;
};

// An output pin that delivers through IMemInputPin. On connection it decides
// the allocator: the input pin's allocator when it offers one, else its own
// (InitAllocator), sized by DecideBufferSize from the input pin's
// requirements, and passes it with NotifyAllocator.
class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseOutputPin() override;

    HRESULT CompleteConnect(IPin* pReceivePin) override;
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc);
    // Sets the allocator's properties from the request (the input pin's
    // requirements, possibly empty).
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
    // A sample from the allocator, blocking until one is free.
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags);
    // Passes the sample to the connected input pin (VFW_E_NOT_CONNECTED when
    // there is none).
    virtual HRESULT Deliver(IMediaSample* pSample);
    // A new memory allocator of this module.
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
    // The other pin must offer IMemInputPin: E_NOINTERFACE.
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;

    // Commit and decommit the allocator.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Output pins receive no stream calls: E_UNEXPECTED.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // Stream calls passed downstream (VFW_E_NOT_CONNECTED without a peer).
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

protected:
    IMemAllocator* m_pAllocator;  // referenced while connected
    IMemInputPin* m_pInputPin;    // referenced while connected
};

// An input pin that receives samples through IMemInputPin.
class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin. GetAllocator offers a memory allocator of this module
    // (made once); NotifyAllocator keeps the one the output pin chose.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // Checks that the pin may stream (CheckStreaming), reads the sample's
    // properties into m_SampleProps and, when the sample carries a new type,
    // checks it (VFW_E_INVALIDMEDIATYPE and EC_ERRORABORT when refused) and
    // takes it as the connection's type. Derived pins do their work after it.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override;

    // Flushing refuses samples (S_FALSE) until EndFlush.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    BOOL IsReadOnly() { return m_bReadOnly; }
    BOOL IsFlushing() { return m_bFlushing; }
    // S_OK while a sample may be received: VFW_E_NOT_CONNECTED, S_FALSE while
    // flushing, VFW_E_WRONG_STATE when stopped, VFW_E_RUNTIME_ERROR after a
    // streaming error.
    virtual HRESULT CheckStreaming();
    AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }

protected:
    IMemAllocator* m_pAllocator;  // referenced
    BYTE m_bReadOnly;
    std::atomic<BYTE> m_bFlushing;
    AM_SAMPLE2_PROPERTIES m_SampleProps;
};
