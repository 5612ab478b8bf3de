// The capture filter's classes (see capture_filter.h).
#pragma once

#include "capture_filter.h"
#include "ks_object.h"
#include "ks_stream.h"

#include <ksproxy.h>
#include <ocidl.h>

#include <memory>
#include <vector>

namespace svproxy {

class CKsCaptureFilter;

// An output pin over one KS pin: media types from its data ranges,
// IAMStreamConfig, the KS pin made at connection through the intersection,
// its own allocator sized by the KS pin's framing, and the I/O thread of
// ks_stream.h delivering into the connected input pin.
class CKsOutputPin final : public CBaseOutputPin, public IAMStreamConfig, private KsStreamClient {
public:
    CKsOutputPin(CKsCaptureFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, const KsPinDescription& pin);
    ~CKsOutputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Negotiation.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

    // IAMStreamConfig
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override;
    STDMETHODIMP GetNumberOfCapabilities(int* piCount, int* piSize) override;
    STDMETHODIMP GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

    // The filter's state changes (under the filter lock).
    HRESULT StartStreaming(IReferenceClock* clock);  // stopped -> paused
    HRESULT PauseStreaming();                        // running -> paused
    HRESULT RunStreaming(REFERENCE_TIME start);
    void StopStreaming();

    ULONG KsPinId() const { return m_ksPinId; }
    // The data range the connection uses, or -1 when not connected.
    int ConnectedRange();

private:
    // KsStreamClient, on the I/O thread.
    bool GetBuffer(bool wait, PVOID* data, ULONG* size, PVOID* cookie) override;
    void Deliver(PVOID cookie, const KsFrame& frame) override;
    void Recycle(PVOID cookie) override;
    void StreamFailed(NTSTATUS status) override;

    // The media type a data range offers; FALSE when it is no video range.
    BOOL TypeFromRange(size_t index, CMediaType* pmt) const;
    int RangeForType(const CMediaType* pmt) const;  // -1: no range takes it
    static LONGLONG ClockTime(PVOID context);

    CKsCaptureFilter* m_pKsFilter;
    const ULONG m_ksPinId;
    const std::vector<Bytes> m_ranges;
    CMediaType m_format;            // SetFormat's choice; empty: every range
    std::unique_ptr<KsStream> m_stream;
    IReferenceClock* m_pStreamClock = nullptr;  // referenced from start to stop
    std::atomic<bool> m_reported{false};         // a streaming error went to the graph
};

class CKsCaptureFilter final : public CBaseFilter, public IKsControl, public IAMVideoControl,
                               public ISpecifyPropertyPages {
public:
    static HRESULT Create(const DeviceRecord& device, REFIID riid, void** ppv);
    ~CKsCaptureFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

    // IKsControl
    STDMETHODIMP KsProperty(PKSPROPERTY Property, ULONG PropertyLength, LPVOID PropertyData, ULONG DataLength,
                            ULONG* BytesReturned) override;
    STDMETHODIMP KsMethod(PKSMETHOD Method, ULONG MethodLength, LPVOID MethodData, ULONG DataLength,
                          ULONG* BytesReturned) override;
    STDMETHODIMP KsEvent(PKSEVENT Event, ULONG EventLength, LPVOID EventData, ULONG DataLength,
                         ULONG* BytesReturned) override;

    // IAMVideoControl
    STDMETHODIMP GetCaps(IPin* pPin, LONG* pCapsFlags) override;
    STDMETHODIMP SetMode(IPin* pPin, LONG Mode) override;
    STDMETHODIMP GetMode(IPin* pPin, LONG* Mode) override;
    STDMETHODIMP GetCurrentActualFrameRate(IPin* pPin, LONGLONG* ActualFrameRate) override;
    STDMETHODIMP GetMaxAvailableFrameRate(IPin* pPin, LONG iIndex, SIZE Dimensions,
                                          LONGLONG* MaxAvailableFrameRate) override;
    STDMETHODIMP GetFrameRateList(IPin* pPin, LONG iIndex, SIZE Dimensions, LONG* ListSize,
                                  LONGLONG** FrameRates) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pPages) override;

    const KsFilter& Ks() const { return *m_ks; }
    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) { return NotifyEvent(code, param1, param2); }

private:
    // IAMVideoProcAmp and IAMCameraControl share their method names, so each
    // is a small object inside the filter that forwards IUnknown to it.
    template <typename Interface>
    class ValueInterface final : public Interface {
    public:
        ValueInterface(CKsCaptureFilter* filter, const GUID& set) : m_pFilter(filter), m_set(set) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            return m_pFilter->GetOwner()->QueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pFilter->GetOwner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pFilter->GetOwner()->Release(); }
        STDMETHODIMP GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                              LONG* pCapsFlags) override;
        STDMETHODIMP Set(LONG Property, LONG lValue, LONG Flags) override;
        STDMETHODIMP Get(LONG Property, LONG* lValue, LONG* Flags) override;

    private:
        CKsCaptureFilter* m_pFilter;
        const GUID m_set;
    };

    CKsCaptureFilter(const DeviceRecord& device, std::unique_ptr<KsFilter> ks);
    HRESULT Initialise();        // pins, then extension objects
    void CreateExtensionObjects();
    CKsOutputPin* PinOf(IPin* pPin, ULONG* streamIndex);

    CCritSec m_lock;
    const DeviceRecord m_device;
    std::unique_ptr<KsFilter> m_ks;
    std::vector<std::unique_ptr<CKsOutputPin>> m_pins;
    std::vector<IUnknown*> m_inner;  // extension objects' own unknowns, in creation order
    ValueInterface<IAMVideoProcAmp> m_procAmp;
    ValueInterface<IAMCameraControl> m_cameraControl;
};

}  // namespace svproxy
