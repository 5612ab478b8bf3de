// The system device enumerator (CLSID_SystemDeviceEnum): ICreateDevEnum
// lists, for CLSID_VideoInputDeviceCategory, the listed devices whose KS
// filter declares the video and capture categories, as monikers. A moniker
// binds to storage as an IPropertyBag with "FriendlyName" and "DevicePath"
// (VT_BSTR) and to an object as the proxy's capture filter over the device.
#pragma once

#include <streams.h>

namespace svproxy {

// The class table's creator: a new enumerator without references, or null
// with *phr set.
CUnknown* WINAPI CreateSystemDeviceEnum(LPUNKNOWN pUnk, HRESULT* phr);

}  // namespace svproxy
