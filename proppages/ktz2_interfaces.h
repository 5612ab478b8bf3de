// The camera-control facade's two interfaces, as applications see them on the
// camera's capture filter (query the filter for the interface id): the
// camera's own controls, its identity and its user registers, and whole
// settings files, in one place.
//
// Every value is 32-bit. Property ids and value flags are those of
// IExtCameraControl.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

#include "prp_guids.h"

// Interface id PROPSETID_ZuExtKTZ2CameraControl.
struct IZuExtKTZ2CameraControl : public IUnknown {
    // IExtCameraControl's operations of the same names, with their results
    // (S_FALSE included), or the query's failure when the filter has no
    // IExtCameraControl.
    virtual HRESULT STDMETHODCALLTYPE GetRange(LONG Property, LONG* pMin, LONG* pMax,
                                               LONG* pSteppingDelta, LONG* pDefault,
                                               LONG* pCapsFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Set(LONG Property, LONG lValue, LONG Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Get(LONG Property, LONG* lValue, LONG* Flags) = 0;
    // Load and save every property of the full page from and to a settings
    // file (extension "zcf"). The argument is one leading character, which
    // is not part of the path and is ignored, followed by the file's path.
    // Load reads and applies property by property and stops at the first
    // that fails, the ones before it applied; save stops at the first key it
    // cannot write, the keys before it written. Any failure is E_FAIL;
    // E_POINTER for a null argument, E_INVALIDARG for an empty one.
    virtual HRESULT STDMETHODCALLTYPE LoadSettingsFile(LPCWSTR pArgument) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveSettingsFile(LPCWSTR pArgument) = 0;
    // Does nothing; S_OK.
    virtual HRESULT STDMETHODCALLTYPE Reserved(LONG Value) = 0;
    // The facade's own two interfaces (and its inner unknown), without going
    // through the filter; E_NOINTERFACE for anything else, even what the
    // filter offers.
    virtual HRESULT STDMETHODCALLTYPE QueryInnerInterface(REFIID riid, void** ppv) = 0;
};

// Interface id IID_IZuExtKTZ2CameraInfo. Each operation returns the result of
// the IExtCameraInfo operation it calls, or the query's failure when the
// filter has no IExtCameraInfo; outputs are written only on success.
struct IZuExtKTZ2CameraInfo : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetVendorProductId(ULONG* pVendorProduct) = 0;
    // The model code with its low 8 bits cleared: a camera and its extended
    // variant share it.
    virtual HRESULT STDMETHODCALLTYPE GetBaseModelCode(ULONG* pBaseModelCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRevision(ULONG* pRevision) = 0;
    // Writes user register Index (0 to 15).
    virtual HRESULT STDMETHODCALLTYPE SetUserRegister(ULONG Index, ULONG Value) = 0;
    // Writes *pValue to user register Index and answers the stored value in
    // *pValue.
    virtual HRESULT STDMETHODCALLTYPE TransferUserRegister(ULONG Index, ULONG* pValue) = 0;
};
