// The plug-in's page dialogs built from its own resources (linked into the
// test program through proppages_core), under a visible host window, with a
// procedure that hands the static-colour message to a colouring callback as
// the page does.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <platform/ui/ui.h>

#include <functional>

#include "resource.h"

// Answers WM_CTLCOLORSTATIC for (control, device context); NULL leaves the
// default colours.
using PageColorer = std::function<HBRUSH(HWND Control, HDC Dc)>;

class PageDialog {
public:
    // Dialog 101 or 102 (or any of the module's dialogs) under a new host.
    explicit PageDialog(int DialogId)
    {
        m_host = CreateWindowExW(0, u"#32770", u"Host", WS_POPUP | WS_VISIBLE, 0, 0, 640, 560, nullptr, nullptr,
                                 nullptr, nullptr);
        m_dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(DialogId), m_host, Proc, (LPARAM)this);
        if (m_dialog) ShowWindow(m_dialog, SW_SHOW);
    }
    ~PageDialog() { SvUiReset(); }
    PageDialog(const PageDialog&) = delete;
    PageDialog& operator=(const PageDialog&) = delete;

    HWND Dialog() const { return m_dialog; }
    HWND Item(int Id) const { return GetDlgItem(m_dialog, Id); }
    void SetColorer(PageColorer Colorer) { m_colorer = std::move(Colorer); }

private:
    static INT_PTR CALLBACK Proc(HWND Dialog, UINT Message, WPARAM wParam, LPARAM lParam)
    {
        if (Message == WM_INITDIALOG) {
            SetWindowLongPtrW(Dialog, DWLP_USER, lParam);
            return TRUE;
        }
        PageDialog* self = (PageDialog*)GetWindowLongPtrW(Dialog, DWLP_USER);
        if (Message == WM_CTLCOLORSTATIC && self && self->m_colorer)
            return (INT_PTR)self->m_colorer((HWND)lParam, (HDC)wParam);
        return FALSE;
    }

    HWND m_host = nullptr;
    HWND m_dialog = nullptr;
    PageColorer m_colorer;
};
