// The interfaces of the plug-in's extension objects, as applications see them
// on the camera's capture filter (query the filter for the interface id).
//
// Every value is 32-bit. Property ids of IExtCameraControl are those of the
// camera-control set: 0 RedGain, 1 BlueGain, 2 BlackLevel, 3 AEW, 4 AEB.
// Value flags and capability bits: 1 automatic, 2 manual.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

#include "prp_guids.h"

// The camera's own controls. GetRange and Get report a request that the
// camera refuses as S_FALSE (a success code) and leave the outputs that were
// not yet written as they were; Set returns the request's result unchanged.
struct IExtCameraControl : public IUnknown {
    // S_OK with min, max, step, default and capabilities; S_FALSE at the
    // first failing request, keeping what was written before it (in this
    // order: min/max/step, default, capabilities). A property whose default
    // reply carries no default list leaves *pDefault untouched and succeeds.
    virtual HRESULT STDMETHODCALLTYPE GetRange(LONG Property, LONG* pMin, LONG* pMax,
                                               LONG* pSteppingDelta, LONG* pDefault,
                                               LONG* pCapsFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Set(LONG Property, LONG lValue, LONG Flags) = 0;
    // S_OK with value and flags, or S_FALSE with both untouched.
    virtual HRESULT STDMETHODCALLTYPE Get(LONG Property, LONG* lValue, LONG* Flags) = 0;
};

// Reserved; every operation succeeds and sends nothing.
struct IExtCameraIO : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reserved1(LONG a, LONG b, LONG c, LONG d) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved2(LONG a, LONG b, LONG c, LONG d) = 0;
};

// The camera's identity and its sixteen user registers. Each operation
// returns its request's result; outputs are written only on success.
struct IExtCameraInfo : public IUnknown {
    // Vendor id in the high half, product id in the low half.
    virtual HRESULT STDMETHODCALLTYPE GetVendorProductId(ULONG* pVendorProduct) = 0;
    // The device's bcdDevice.
    virtual HRESULT STDMETHODCALLTYPE GetRevision(ULONG* pRevision) = 0;
    // A new BSTR of at most 15 characters that the caller frees; null with
    // E_OUTOFMEMORY when the string cannot be allocated.
    virtual HRESULT STDMETHODCALLTYPE GetSerialNumber(BSTR* pSerialNumber) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetModelCode(ULONG* pModelCode) = 0;
    // Reads (bWrite 0) or writes register Index (0 to 15); *pValue receives
    // the register's value, after the write when writing.
    virtual HRESULT STDMETHODCALLTYPE AccessUserRegister(ULONG Index, ULONG bWrite,
                                                         ULONG* pValue) = 0;
};

// Reserved; every operation succeeds and sends nothing.
struct IExtPhisicalIO : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reserved1(LONG a, LONG b, LONG c, LONG d) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved2(LONG a, LONG b, LONG c, LONG d) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved3(LONG a, LONG b, LONG c, LONG d) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved4(LONG a, LONG b) = 0;
};
