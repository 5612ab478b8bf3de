// A capture filter for the page's tests: the camera interfaces of
// fake_camera_interfaces.h plus the camera's identity and user registers,
// so that a page can be connected, activated and driven without a camera.
#pragma once

#include "fake_camera_interfaces.h"

class FakeCameraInfo : public IExtCameraInfo, public RefCount {
public:
    // Each getter answers its value only when its paired result below succeeds; a failing result
    // leaves the caller's output unwritten.
    ULONG VendorProduct = 0x8020EF10, Revision = 0x8005, ModelCode = 0x13300080;
    HRESULT VendorProductResult = S_OK, RevisionResult = S_OK, ModelCodeResult = S_OK;
    // Sixteen user registers, all zero at first; only indexes 0 to 15 are accepted.
    ULONG Registers[16] = {};
    struct RegisterCall {
        ULONG Index, Write, Value;
    };
    std::vector<RegisterCall> RegisterCalls;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
    {
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)++Refs; }
    // Never deletes: the fake lives inside its filter, and the count only tracks balance.
    ULONG STDMETHODCALLTYPE Release() override { return (ULONG)--Refs; }
    HRESULT STDMETHODCALLTYPE GetVendorProductId(ULONG* p) override { return Answer(VendorProductResult, VendorProduct, p); }
    HRESULT STDMETHODCALLTYPE GetRevision(ULONG* p) override { return Answer(RevisionResult, Revision, p); }
    HRESULT STDMETHODCALLTYPE GetSerialNumber(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetModelCode(ULONG* p) override { return Answer(ModelCodeResult, ModelCode, p); }
    HRESULT STDMETHODCALLTYPE AccessUserRegister(ULONG Index, ULONG bWrite, ULONG* pValue) override
    {
        // Logged before the index check, so refused calls are recorded too; *pValue is read even
        // for a read, so pValue must never be null.
        RegisterCalls.push_back({Index, bWrite, *pValue});
        // Index 16 or more fails with the value left as passed.
        if (Index >= 16) return E_INVALIDARG;
        if (bWrite) Registers[Index] = *pValue;
        *pValue = Registers[Index];
        return S_OK;
    }

private:
    static HRESULT Answer(HRESULT hr, ULONG value, ULONG* p)
    {
        if (SUCCEEDED(hr)) *p = value;
        return hr;
    }
};

// Every interface present unless a test takes one away.
class FakeCameraFilter : public FakeFilterUnknown {
public:
    FakeVideoProcAmp ProcAmpFake;
    FakeCameraControl CameraControlFake;
    FakeVideoControl VideoControlFake;
    FakeExtCameraControl ExtFake;
    FakeCameraInfo InfoFake;
    // A test may null this to take the interface away, or point it elsewhere.
    IExtCameraInfo* Info = &InfoFake;

    FakeCameraFilter()
    {
        ProcAmp = &ProcAmpFake;
        CameraControl = &CameraControlFake;
        VideoControl = &VideoControlFake;
        ExtCameraControl = &ExtFake;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        // Answered here because the base does not know this IID; this path neither counts in
        // Queries nor honours NullAnswersSuccess.
        if (riid == IID_IExtCameraInfo) {
            *ppv = Info;
            if (Info == NULL) return E_NOINTERFACE;
            Info->AddRef();
            return S_OK;
        }
        return FakeFilterUnknown::QueryInterface(riid, ppv);
    }
    // Every reference that anyone took has been given back.
    bool Balanced() const
    {
        // Every count starts at 1 for the test's own reference, so 1 means each AddRef was matched
        // by a Release.
        return Refs == 1 && ProcAmpFake.Refs == 1 && CameraControlFake.Refs == 1 && VideoControlFake.Refs == 1 &&
               ExtFake.Refs == 1 && InfoFake.Refs == 1;
    }
};
