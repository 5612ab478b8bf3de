// A test extension module: classes for three of the camera's property sets,
// registered so that the proxy aggregates them into the capture filter.
//   set 30 (ExtCameraControl): its creator always fails (the proxy skips it)
//   set 31 (ExtCameraIO):      answers ITestOrder with 31
//   set 32 (ExtCameraInfo):    answers ITestOrder with 32, and ITestCameraInfo,
//                              which asks the driver through IKsControl
#pragma once

#include <windows.h>
#include <objbase.h>

static const GUID SET_ExtCameraControl = {0xCCA6A830, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};
static const GUID SET_ExtCameraIO = {0xCCA6A831, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};
static const GUID SET_ExtCameraInfo = {0xCCA6A832, 0x4FCB, 0x4780, {0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF}};
static const GUID IID_ITestOrder = {0x5A1E7001, 0x0001, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

struct ITestOrder : public IUnknown {
    virtual ULONG STDMETHODCALLTYPE Which() = 0;
};

// Its interface id is the set's GUID, as the plug-in's are.
struct ITestCameraInfo : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetModelCode(ULONG* Code) = 0;
};
