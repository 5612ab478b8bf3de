// Stand-in camera interfaces for the adapter and model tests: the three
// range/get/set interfaces record their calls and answer as set, the video
// control records any call at all, and a filter unknown hands out whichever of
// them a test gives it, counting queries and references.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <strmif.h>

#include <vector>

#include "ext_interfaces.h"

struct RefCount {
    LONG Refs = 1;  // the test's own reference
};

struct CameraCall {
    char Op;  // 'R' GetRange, 'G' Get, 'S' Set
    LONG Property, Value, Flags;
};

// IAMVideoProcAmp, IAMCameraControl and IExtCameraControl share one shape.
template <class I>
class FakeRangeInterface : public I, public RefCount {
public:
    HRESULT RangeResult = S_OK, GetResult = S_OK, SetResult = S_OK;
    LONG Min = 0, Max = 255, Step = 1, Default = 128, Caps = 3;
    LONG Value = 10, Flags = 2;
    bool WriteRangeOnFailure = false;  // what a stepwise failure leaves: min/max/step only
    std::vector<CameraCall> Calls;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
    {
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)++Refs; }
    ULONG STDMETHODCALLTYPE Release() override { return (ULONG)--Refs; }

    HRESULT STDMETHODCALLTYPE GetRange(LONG Property, LONG* pMin, LONG* pMax, LONG* pStep, LONG* pDefault,
                                       LONG* pCaps) override
    {
        Calls.push_back({'R', Property, 0, 0});
        if (RangeResult != S_OK) {
            if (WriteRangeOnFailure) *pMin = Min, *pMax = Max, *pStep = Step;
            return RangeResult;
        }
        *pMin = Min, *pMax = Max, *pStep = Step, *pDefault = Default, *pCaps = Caps;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Set(LONG Property, LONG lValue, LONG lFlags) override
    {
        Calls.push_back({'S', Property, lValue, lFlags});
        if (SUCCEEDED(SetResult)) Value = lValue, Flags = lFlags;
        return SetResult;
    }
    HRESULT STDMETHODCALLTYPE Get(LONG Property, LONG* pValue, LONG* pFlags) override
    {
        Calls.push_back({'G', Property, 0, 0});
        if (GetResult != S_OK) return GetResult;
        *pValue = Value, *pFlags = Flags;
        return S_OK;
    }
};

class FakeVideoControl : public IAMVideoControl, public RefCount {
public:
    int Calls = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
    {
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)++Refs; }
    ULONG STDMETHODCALLTYPE Release() override { return (ULONG)--Refs; }
    HRESULT STDMETHODCALLTYPE GetCaps(IPin*, LONG*) override { return ++Calls, E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMode(IPin*, LONG) override { return ++Calls, E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMode(IPin*, LONG*) override { return ++Calls, E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentActualFrameRate(IPin*, LONGLONG*) override
    {
        return ++Calls, E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMaxAvailableFrameRate(IPin*, LONG, SIZE, LONGLONG*) override
    {
        return ++Calls, E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetFrameRateList(IPin*, LONG, SIZE, LONG*, LONGLONG**) override
    {
        return ++Calls, E_NOTIMPL;
    }
};

using FakeVideoProcAmp = FakeRangeInterface<IAMVideoProcAmp>;
using FakeCameraControl = FakeRangeInterface<IAMCameraControl>;
using FakeExtCameraControl = FakeRangeInterface<IExtCameraControl>;

// The capture filter's unknown as the adapters' factory sees it.
class FakeFilterUnknown : public IUnknown, public RefCount {
public:
    IAMVideoProcAmp* ProcAmp = NULL;
    IAMCameraControl* CameraControl = NULL;
    IAMVideoControl* VideoControl = NULL;
    IExtCameraControl* ExtCameraControl = NULL;
    int Queries = 0;
    // A misbehaving callee: an interface it lacks is answered S_OK with a
    // null pointer.
    bool NullAnswersSuccess = false;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        ++Queries;
        IUnknown* p = NULL;
        if (riid == IID_IUnknown) p = this;
        else if (riid == IID_IAMVideoProcAmp) p = ProcAmp;
        else if (riid == IID_IAMCameraControl) p = CameraControl;
        else if (riid == IID_IAMVideoControl) p = VideoControl;
        else if (riid == IID_IExtCameraControl) p = ExtCameraControl;
        *ppv = p;
        if (p == NULL) return NullAnswersSuccess ? S_OK : E_NOINTERFACE;
        p->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)++Refs; }
    ULONG STDMETHODCALLTYPE Release() override { return (ULONG)--Refs; }
};
