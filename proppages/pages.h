// Creators of the class table's three property pages.
#pragma once

#include <windows.h>
#include <streams.h>

// The picture-control page.
CUnknown* WINAPI CreateCustomProcAmpPropPage(LPUNKNOWN pUnk, HRESULT* phr);
// The camera-control page is never made: always E_FAIL and no object.
CUnknown* WINAPI CreateCustomCameraControlPropPage(LPUNKNOWN pUnk, HRESULT* phr);
// The empty stream-configuration page.
CUnknown* WINAPI CreateCustomStreamConfigPropPage(LPUNKNOWN pUnk, HRESULT* phr);
