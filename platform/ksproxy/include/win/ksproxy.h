// The Kernel Streaming proxy's interfaces: IKsControl, on the capture filter
// that the proxy builds over a device's KS filter, sends property, method
// and event requests to that filter.
#pragma once

#include <unknwn.h>
#include <ks.h>

SV_DEFINE_GUID(IID_IKsControl, 0x28F54685, 0x06FD, 0x11D2, 0xB2, 0x7A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);

// Each call sends one request to the filter and answers an HRESULT: S_OK, or
// HRESULT_FROM_WIN32 of the Win32 error that matches the driver's status
// (STATUS_BUFFER_OVERFLOW: ERROR_MORE_DATA, with *BytesReturned the size
// needed). *BytesReturned (may be NULL) gets the bytes the driver returned.
// The buffers belong to the caller for the duration of the call.
struct IKsControl : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY Property, ULONG PropertyLength, LPVOID PropertyData,
                                                 ULONG DataLength, ULONG* BytesReturned) = 0;
    virtual HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD Method, ULONG MethodLength, LPVOID MethodData,
                                               ULONG DataLength, ULONG* BytesReturned) = 0;
    virtual HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT Event, ULONG EventLength, LPVOID EventData,
                                              ULONG DataLength, ULONG* BytesReturned) = 0;
};
