// A filter with one input and one output pin that turns each input sample
// into one output sample (Transform). The derived filter says which types it
// takes and makes, sizes the output buffers and does the work.
//
// Locks: m_csFilter guards state and connections (the application's
// thread); m_csReceive is held while a sample is received and around Stop,
// so a stopping filter waits for the sample in flight.
#pragma once

#include <dshowbase/pins.h>

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
    friend class CTransformFilter;

public:
    CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);

    STDMETHODIMP QueryId(LPWSTR* Id) override;  // "In"

    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT CheckMediaType(const CMediaType* mtIn) override;  // the filter's CheckInputType
    HRESULT SetMediaType(const CMediaType* mt) override;

    // Passed to the filter.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // Also refuses samples when the output pin is not connected.
    HRESULT CheckStreaming() override;

    CMediaType& CurrentMediaType() { return m_mt; }

protected:
    CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
    friend class CTransformFilter;

public:
    CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);

    STDMETHODIMP QueryId(LPWSTR* Id) override;  // "Out"

    // Connecting needs a connected input pin (E_UNEXPECTED).
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    // The filter's CheckTransform with the input's type; E_UNEXPECTED while
    // the input is not connected.
    HRESULT CheckMediaType(const CMediaType* mtOut) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    // The filter's GetMediaType, only once the input is connected
    // (E_UNEXPECTED before).
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

    CMediaType& CurrentMediaType() { return m_mt; }

protected:
    CTransformFilter* m_pTransformFilter;
};

class CTransformFilter : public CBaseFilter {
    friend class CTransformInputPin;
    friend class CTransformOutputPin;

public:
    CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
    ~CTransformFilter() override;

    // Pins are made on first use (GetPin): 0 input, 1 output.
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;

    // Stop waits for the sample in flight, then StopStreaming; Pause from
    // stopped calls StartStreaming first. An unconnected input makes Pause
    // deliver end-of-stream at once.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // What the derived filter does.
    // Fills pOut from pIn. S_OK delivers it; S_FALSE drops it and streaming
    // goes on; a failure stops the stream (EC_ERRORABORT). The base answers
    // E_UNEXPECTED: a filter overrides Transform or Receive.
    virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut);
    virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
    virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) = 0;
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) = 0;

    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();
    // Called when a pin's type is set (input first; the output only once the
    // input is connected).
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt);
    virtual HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pPin);
    virtual HRESULT BreakConnect(PIN_DIRECTION dir);
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin);

    // Gets an output sample initialised from pSample (InitializeOutputSample),
    // calls Transform and delivers or drops the result. An output sample that
    // carries a media type (set by Transform or by the downstream allocator)
    // changes the output pin's type first, if CheckTransform accepts it.
    virtual HRESULT Receive(IMediaSample* pSample);
    // A delivery buffer with the input sample's times, sync point, preroll,
    // discontinuity (also set after a dropped sample) and media times.
    virtual HRESULT InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample);

    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

protected:
    BOOL m_bEOSDelivered;
    BOOL m_bSampleSkipped;
    BOOL m_bQualityChanged;

    CCritSec m_csFilter;
    CCritSec m_csReceive;

    CTransformInputPin* m_pInput;
    CTransformOutputPin* m_pOutput;
};
