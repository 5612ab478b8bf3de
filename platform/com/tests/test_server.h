// The test in-process server's class and interface, shared by the module and
// the tests that load it through COM.
#pragma once

#include <objbase.h>

// {5E7A0001-6C1B-4F4A-9E51-3B2D7C0A1F01}
SV_DEFINE_GUID(CLSID_SvTestObject, 0x5E7A0001, 0x6C1B, 0x4F4A, 0x9E, 0x51, 0x3B, 0x2D, 0x7C, 0x0A, 0x1F, 0x01);
// {5E7A0002-6C1B-4F4A-9E51-3B2D7C0A1F01}
SV_DEFINE_GUID(IID_ISvTestValue, 0x5E7A0002, 0x6C1B, 0x4F4A, 0x9E, 0x51, 0x3B, 0x2D, 0x7C, 0x0A, 0x1F, 0x01);

struct ISvTestValue : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(LONG Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetValue(LONG* Value) = 0;
    // The instance handle DllMain received and how often it was attached.
    virtual HRESULT STDMETHODCALLTYPE GetModule(HMODULE* Module, LONG* Attaches) = 0;
    // DllMain(DLL_PROCESS_DETACH) stores 1 in *Flag (memory the caller keeps).
    virtual HRESULT STDMETHODCALLTYPE WatchDetach(LONG* Flag) = 0;
    // The object's non-delegating reference count after an AddRef/Release pair.
    virtual ULONG STDMETHODCALLTYPE InnerReferences() = 0;
};
