// The class table's three property pages: their creators, and the two pages
// that do no work of their own. The picture-control page is in
// procamp_page.h.
#pragma once

#include <windows.h>
#include <streams.h>

// The picture-control page; E_OUTOFMEMORY and no object when it cannot be
// allocated.
CUnknown* WINAPI CreateCustomProcAmpPropPage(LPUNKNOWN pUnk, HRESULT* phr);
// The camera-control page is never made: always E_FAIL and no object.
CUnknown* WINAPI CreateCustomCameraControlPropPage(LPUNKNOWN pUnk, HRESULT* phr);
// The empty stream-configuration page; E_OUTOFMEMORY when it cannot be
// allocated.
CUnknown* WINAPI CreateCustomStreamConfigPropPage(LPUNKNOWN pUnk, HRESULT* phr);

// A camera-control page with dialog 103 and title 3 whose hooks all succeed
// and do nothing. Its creator refuses to make it.
class CCustomCameraControlPropPage : public CBasePropertyPage {
public:
    explicit CCustomCameraControlPropPage(LPUNKNOWN pUnk);

    HRESULT OnConnect(IUnknown* pUnknown) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;
};

// The stream-configuration page: dialog 104, title 4; its hooks succeed and
// do nothing, and its messages are the base page's.
class CCustomStreamConfigPropPage : public CBasePropertyPage {
public:
    explicit CCustomStreamConfigPropPage(LPUNKNOWN pUnk);

    HRESULT OnConnect(IUnknown* pUnknown) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
};

// Resizes hwnd so that its client area is Width x Height pixels, keeping its
// place, then shows it.
void ResizeClientAndShow(HWND hwnd, int Width, int Height);
