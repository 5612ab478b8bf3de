// The extension objects that the Kernel Streaming proxy aggregates into the
// camera's capture filter, one for each camera property set that the driver
// declares. Each is an inner object of the filter: its owner is the filter's
// IKsControl, which it also uses to send its requests, and which it holds
// without a reference because the filter outlives it.
//
// All run on their caller's thread, take no locks and keep no state besides
// that pointer: every operation builds its request afresh.
#pragma once

#include <windows.h>
#include <streams.h>
#include <ks.h>
#include <ksproxy.h>

#include <new>

#include "ext_interfaces.h"

// Wire form of a request on the camera-control set: the property header
// followed by the value, passed as property and data at once (40 and 40).
struct EXT_CAMERA_CONTROL_S {
    KSPROPERTY Property;
    LONG Value;
    ULONG Flags;         // 1 automatic, 2 manual
    ULONG Capabilities;  // 1 automatic possible, 2 manual possible
    ULONG Reserved;
};
static_assert(sizeof(EXT_CAMERA_CONTROL_S) == 40, "camera property request");

// Wire form of a camera-information request (32 and 32).
struct EXT_CAMERA_INFO_S {
    KSPROPERTY Property;
    ULONG First;
    ULONG Second;
};
static_assert(sizeof(EXT_CAMERA_INFO_S) == 32, "camera information request");

// Wire form of the serial-number request (56 and 56): sixteen UTF-16 units,
// the last of which the driver makes 0.
struct EXT_CAMERA_SERIAL_S {
    KSPROPERTY Property;
    WCHAR SerialNumber[16];
};
static_assert(sizeof(EXT_CAMERA_SERIAL_S) == 56, "serial-number request");

// Information ids of the camera-information set.
enum {
    EXT_CAMERA_INFO_VENDOR_PRODUCT = 0,
    EXT_CAMERA_INFO_REVISION = 1,
    EXT_CAMERA_INFO_SERIAL_NUMBER = 2,
    EXT_CAMERA_INFO_MODEL_CODE = 3,
    EXT_CAMERA_INFO_USER_REGISTER = 4,
};

// Creators of the class table's extension entries. Each needs an outer
// unknown (else VFW_E_NEED_OWNER) that answers IKsControl (else the query's
// result); the reference that the query takes is released before returning.
// E_OUTOFMEMORY when the object cannot be made. The caller owns the object.
CUnknown* WINAPI CreateExtCameraControl(LPUNKNOWN pUnkOuter, HRESULT* phr);
CUnknown* WINAPI CreateExtCameraIO(LPUNKNOWN pUnkOuter, HRESULT* phr);
CUnknown* WINAPI CreateExtCameraInfo(LPUNKNOWN pUnkOuter, HRESULT* phr);
CUnknown* WINAPI CreateExtPhisicalIO(LPUNKNOWN pUnkOuter, HRESULT* phr);

class CExtCameraControl : public CUnknown, public IExtCameraControl {
public:
    explicit CExtCameraControl(IKsControl* pKsControl);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv);

    // Five requests: basic-support size and description (stepped range),
    // default-values size and description (default list), then a GET for the
    // capabilities. Every buffer taken is freed before returning.
    STDMETHODIMP GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta,
                          LONG* pDefault, LONG* pCapsFlags);
    STDMETHODIMP Set(LONG Property, LONG lValue, LONG Flags);
    STDMETHODIMP Get(LONG Property, LONG* lValue, LONG* Flags);

private:
    // Fetches the description of Property for the support request Flags into
    // a task-memory buffer that the caller frees, and its length; fails when
    // a request fails, when no buffer can be had, or when the reply is
    // shorter than cbNeeded. With bHeaderAlone a description of the header
    // alone (no member lists) is taken as well.
    HRESULT ReadDescription(LONG Property, ULONG Flags, ULONG cbNeeded, BOOL bHeaderAlone,
                            BYTE** ppDescription, ULONG* pcbDescription);

    IKsControl* ksControl;  // the filter's; owner; no reference held
};

class CExtCameraInfo : public CUnknown, public IExtCameraInfo {
public:
    explicit CExtCameraInfo(IKsControl* pKsControl);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv);

    STDMETHODIMP GetVendorProductId(ULONG* pVendorProduct);
    STDMETHODIMP GetRevision(ULONG* pRevision);
    STDMETHODIMP GetSerialNumber(BSTR* pSerialNumber);
    STDMETHODIMP GetModelCode(ULONG* pModelCode);
    STDMETHODIMP AccessUserRegister(ULONG Index, ULONG bWrite, ULONG* pValue);

private:
    // One GET of information id Id; *pFirst receives the reply's first word
    // on success only.
    HRESULT GetFirstWord(ULONG Id, ULONG* pFirst);

    IKsControl* ksControl;  // the filter's; owner; no reference held
};

// Inert: holds ksControl like the others but sends nothing.
class CExtCameraIO : public CUnknown, public IExtCameraIO {
public:
    explicit CExtCameraIO(IKsControl* pKsControl);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv);

    STDMETHODIMP Reserved1(LONG a, LONG b, LONG c, LONG d);
    STDMETHODIMP Reserved2(LONG a, LONG b, LONG c, LONG d);

private:
    IKsControl* ksControl;  // the filter's; owner; no reference held
};

// Inert: holds ksControl like the others but sends nothing.
class CExtPhisicalIO : public CUnknown, public IExtPhisicalIO {
public:
    explicit CExtPhisicalIO(IKsControl* pKsControl);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv);

    STDMETHODIMP Reserved1(LONG a, LONG b, LONG c, LONG d);
    STDMETHODIMP Reserved2(LONG a, LONG b, LONG c, LONG d);
    STDMETHODIMP Reserved3(LONG a, LONG b, LONG c, LONG d);
    STDMETHODIMP Reserved4(LONG a, LONG b);

private:
    IKsControl* ksControl;  // the filter's; owner; no reference held
};

// The shared creator of the extension entries: the outer must answer
// IKsControl, which becomes the object's owner; the query's own reference is
// not kept, because the object lives inside the filter.
template <class T>
CUnknown* CreateExtensionObject(LPUNKNOWN pUnkOuter, HRESULT* phr)
{
    if (pUnkOuter == NULL) {
        *phr = VFW_E_NEED_OWNER;
        return NULL;
    }
    IKsControl* pKsControl = NULL;
    HRESULT hr = pUnkOuter->QueryInterface(IID_IKsControl, (void**)&pKsControl);
    if (FAILED(hr)) {
        *phr = hr;
        return NULL;
    }
    T* pObject = new (std::nothrow) T(pKsControl);
    pKsControl->Release();
    if (pObject == NULL) {
        *phr = E_OUTOFMEMORY;
        return NULL;
    }
    *phr = S_OK;
    return pObject;
}
