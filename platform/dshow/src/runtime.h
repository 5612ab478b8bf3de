// The classes of the graph runtime module, made by its class factories.
#pragma once

#include <streams.h>
#include <qedit.h>

CUnknown* WINAPI CreateFilterGraph(LPUNKNOWN pUnk, HRESULT* phr);
CUnknown* WINAPI CreateFilterMapper2(LPUNKNOWN pUnk, HRESULT* phr);
CUnknown* WINAPI CreateSystemClock(LPUNKNOWN pUnk, HRESULT* phr);
CUnknown* WINAPI CreateSampleGrabber(LPUNKNOWN pUnk, HRESULT* phr);
CUnknown* WINAPI CreateNullRenderer(LPUNKNOWN pUnk, HRESULT* phr);

extern const AMOVIESETUP_FILTER g_sudSampleGrabber;
extern const AMOVIESETUP_FILTER g_sudNullRenderer;

// The registry path of a filter's instance below HKEY_CLASSES_ROOT:
// "CLSID\{category}\Instance\{instance}".
void FilterInstanceKey(REFCLSID category, LPCWSTR szInstance, WCHAR* pKey, int cchKey);

// A moniker over a registered filter instance (category and instance name).
HRESULT CreateFilterMoniker(REFCLSID category, LPCWSTR szInstance, IMoniker** ppMoniker);
