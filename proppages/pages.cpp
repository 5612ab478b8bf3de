// The property pages of the class table.
#include "pages.h"

#include <new>


CUnknown* WINAPI CreateCustomProcAmpPropPage(LPUNKNOWN, HRESULT* phr)
{
    // The picture-control page is not in this build yet.
    *phr = E_NOTIMPL;
    return NULL;
}

CUnknown* WINAPI CreateCustomCameraControlPropPage(LPUNKNOWN, HRESULT* phr)
{
    *phr = E_FAIL;
    return NULL;
}

CUnknown* WINAPI CreateCustomStreamConfigPropPage(LPUNKNOWN pUnk, HRESULT* phr)
{
    // The nothrow form of new yields NULL instead of throwing when allocation fails, and the next
    // line turns that into E_OUTOFMEMORY, so the caller gets the object together with its code.
    CUnknown* page = new (std::nothrow) CCustomStreamConfigPropPage(pUnk);
    *phr = page != NULL ? S_OK : E_OUTOFMEMORY;
    return page;
}

CCustomCameraControlPropPage::CCustomCameraControlPropPage(LPUNKNOWN pUnk)
    : CBasePropertyPage(TEXT("Sorvine Custom CameraControl Property Page"), pUnk, 103, 3)
{
}

HRESULT CCustomCameraControlPropPage::OnConnect(IUnknown*) { return S_OK; }
HRESULT CCustomCameraControlPropPage::OnDisconnect() { return S_OK; }
HRESULT CCustomCameraControlPropPage::OnActivate() { return S_OK; }
HRESULT CCustomCameraControlPropPage::OnDeactivate() { return S_OK; }
HRESULT CCustomCameraControlPropPage::OnApplyChanges() { return S_OK; }

INT_PTR CCustomCameraControlPropPage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Every message goes to the base page unchanged; the camera-control page adds no handling of
    // its own.
    return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

CCustomStreamConfigPropPage::CCustomStreamConfigPropPage(LPUNKNOWN pUnk)
    : CBasePropertyPage(TEXT("Sorvine Custom StreamConfig Property Page"), pUnk, 104, 4)
{
}

HRESULT CCustomStreamConfigPropPage::OnConnect(IUnknown*) { return S_OK; }
HRESULT CCustomStreamConfigPropPage::OnDisconnect() { return S_OK; }
HRESULT CCustomStreamConfigPropPage::OnActivate() { return S_OK; }
HRESULT CCustomStreamConfigPropPage::OnDeactivate() { return S_OK; }
HRESULT CCustomStreamConfigPropPage::OnApplyChanges() { return S_OK; }

void ResizeClientAndShow(HWND hwnd, int Width, int Height)
{
    RECT window, client;
    // When either rectangle cannot be read, the window is neither resized nor shown.
    if (!GetWindowRect(hwnd, &window) || !GetClientRect(hwnd, &client)) return;
    // The frame around the client area keeps its size.
    const int frameWidth = (window.right - window.left) - (client.right - client.left);
    const int frameHeight = (window.bottom - window.top) - (client.bottom - client.top);
    // SWP_NOMOVE makes the 0, 0 position arguments ignored, and SWP_NOZORDER and SWP_NOACTIVATE
    // leave the stacking order and activation as they were.
    SetWindowPos(hwnd, NULL, 0, 0, Width + frameWidth, Height + frameHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd, SW_SHOW);
}
