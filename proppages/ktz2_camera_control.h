// The camera-control facade: the fifth extension object that the Kernel
// Streaming proxy aggregates into the camera's capture filter. It sends no
// request of its own; every operation reaches the camera through the other
// extension objects of the same filter (queried afresh and released before
// returning) or through property items over the filter.
//
// Runs on its caller's thread; no locks, no state besides ksControl.
#pragma once

#include <windows.h>
#include <streams.h>
#include <ks.h>
#include <ksproxy.h>

#include "ext_interfaces.h"
#include "ktz2_interfaces.h"

// Creator of the class table's facade entry, with the contract of every
// extension creator: an outer unknown is needed (else VFW_E_NEED_OWNER) that
// answers IKsControl (else the query's result), whose reference is released
// before returning; E_OUTOFMEMORY when the object cannot be made. The caller
// owns the object.
CUnknown* WINAPI CreateZuExtKTZ2CameraControl(LPUNKNOWN pUnkOuter, HRESULT* phr);

class CZuExtKTZ2CameraControl : public CUnknown,
                                public IZuExtKTZ2CameraControl,
                                public IZuExtKTZ2CameraInfo {
public:
    explicit CZuExtKTZ2CameraControl(IKsControl* pKsControl);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv);

    // IZuExtKTZ2CameraControl
    STDMETHODIMP GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta,
                          LONG* pDefault, LONG* pCapsFlags);
    STDMETHODIMP Set(LONG Property, LONG lValue, LONG Flags);
    STDMETHODIMP Get(LONG Property, LONG* lValue, LONG* Flags);
    STDMETHODIMP LoadSettingsFile(LPCWSTR pArgument);
    STDMETHODIMP SaveSettingsFile(LPCWSTR pArgument);
    STDMETHODIMP Reserved(LONG Value);
    STDMETHODIMP QueryInnerInterface(REFIID riid, void** ppv);

    // IZuExtKTZ2CameraInfo
    STDMETHODIMP GetVendorProductId(ULONG* pVendorProduct);
    STDMETHODIMP GetBaseModelCode(ULONG* pBaseModelCode);
    STDMETHODIMP GetRevision(ULONG* pRevision);
    STDMETHODIMP SetUserRegister(ULONG Index, ULONG Value);
    STDMETHODIMP TransferUserRegister(ULONG Index, ULONG* pValue);

private:
    // The filter's IExtCameraControl or IExtCameraInfo, with a reference
    // that the caller releases.
    HRESULT QueryCameraControl(IExtCameraControl** ppControl);
    HRESULT QueryCameraInfo(IExtCameraInfo** ppInfo);

    IKsControl* ksControl;  // the filter's; owner; no reference held
};
