// The page check's capture filter: what the picture-control page sees of a
// camera. Its IKsControl sends every request through a KsChannel (to the
// proxy and the real driver while recording on Linux, to the recording while
// replaying under Wine); IAMVideoProcAmp, IAMCameraControl and IAMVideoControl
// turn into the Kernel Streaming requests that the proxy sends for them; and
// the plug-in's extension objects are aggregated into it from the plug-in
// module, as the proxy aggregates the installed ones.
//
// The same source builds on Linux over our stand-ins and with mingw-w64 for
// Windows, so the page meets the same filter on both sides.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <ks.h>
#include <ksproxy.h>

#include "ks_recording.h"

namespace page_check {

// Kernel Streaming's value requests for one property set: what
// IAMVideoProcAmp and IAMCameraControl (the same three methods) turn into.
class ValueRequests {
public:
    HRESULT ValueRange(const GUID& Set, LONG Property, LONG* pMin, LONG* pMax, LONG* pStep, LONG* pDefault,
                       LONG* pCaps);
    HRESULT ValueSet(const GUID& Set, LONG Property, LONG Value, LONG Flags);
    HRESULT ValueGet(const GUID& Set, LONG Property, LONG* pValue, LONG* pFlags);

protected:
    explicit ValueRequests(KsChannel* Channel) : m_pChannel(Channel) {}
    HRESULT Send(PKSPROPERTY Property, ULONG PropertyLength, LPVOID Data, ULONG DataLength, ULONG* Returned);

private:
    HRESULT Description(const GUID& Set, LONG Property, ULONG Verb, std::vector<BYTE>* Reply);
    KsChannel* m_pChannel;
};

// The slots of the two interfaces that share method names, each bound to its
// property set.
class ProcAmpSlots : public IAMVideoProcAmp {
public:
    STDMETHODIMP GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                          LONG* pCapsFlags) override;
    STDMETHODIMP Set(LONG Property, LONG lValue, LONG Flags) override;
    STDMETHODIMP Get(LONG Property, LONG* lValue, LONG* Flags) override;

protected:
    virtual ValueRequests* Requests() = 0;
};

class CameraControlSlots : public IAMCameraControl {
public:
    STDMETHODIMP GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault,
                          LONG* pCapsFlags) override;
    STDMETHODIMP Set(LONG Property, LONG lValue, LONG Flags) override;
    STDMETHODIMP Get(LONG Property, LONG* lValue, LONG* Flags) override;

protected:
    virtual ValueRequests* Requests() = 0;
};

class CTestCaptureFilter final : public IKsControl,
                           public ProcAmpSlots,
                           public CameraControlSlots,
                           public IAMVideoControl,
                           private ValueRequests {
public:
    // A filter with one reference, for the caller. Channel is borrowed and
    // must outlive the filter. Plugin is the loaded plug-in module whose
    // extension classes are aggregated (a class that fails to create is
    // left out, as the proxy leaves it out).
    static CTestCaptureFilter* Create(KsChannel* Channel, HMODULE Plugin);

    // IUnknown: the filter's own interfaces, then each extension object's.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IKsControl
    STDMETHODIMP KsProperty(PKSPROPERTY Property, ULONG PropertyLength, LPVOID PropertyData, ULONG DataLength,
                            ULONG* BytesReturned) override;
    STDMETHODIMP KsMethod(PKSMETHOD Method, ULONG MethodLength, LPVOID MethodData, ULONG DataLength,
                          ULONG* BytesReturned) override;
    STDMETHODIMP KsEvent(PKSEVENT Event, ULONG EventLength, LPVOID EventData, ULONG DataLength,
                         ULONG* BytesReturned) override;

    // IAMVideoControl, for the capture pin (stream 0); the frame rates are
    // not asked for by the page and answer E_NOTIMPL.
    STDMETHODIMP GetCaps(IPin* pPin, LONG* pCapsFlags) override;
    STDMETHODIMP SetMode(IPin* pPin, LONG Mode) override;
    STDMETHODIMP GetMode(IPin* pPin, LONG* Mode) override;
    STDMETHODIMP GetCurrentActualFrameRate(IPin* pPin, LONGLONG* ActualFrameRate) override;
    STDMETHODIMP GetMaxAvailableFrameRate(IPin* pPin, LONG iIndex, SIZE Dimensions,
                                          LONGLONG* MaxAvailableFrameRate) override;
    STDMETHODIMP GetFrameRateList(IPin* pPin, LONG iIndex, SIZE Dimensions, LONG* ListSize,
                                  LONGLONG** FrameRates) override;

private:
    explicit CTestCaptureFilter(KsChannel* Channel);
    ~CTestCaptureFilter();
    CTestCaptureFilter(const CTestCaptureFilter&);
    CTestCaptureFilter& operator=(const CTestCaptureFilter&);

    ValueRequests* Requests() override { return this; }
    IUnknown* Outer() { return static_cast<IKsControl*>(this); }

    LONG m_cRef;
    KsChannel* m_pChannel;
    IUnknown* m_pExtensions[5];  // the inner objects' own unknowns
    int m_cExtensions;
};

}  // namespace page_check
