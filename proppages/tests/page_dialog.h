// The plug-in's page dialogs built from its own resources (linked into the
// test program through proppages_core), under a visible host window, with a
// procedure that hands every message after WM_INITDIALOG to a test's handler
// (the page's routing, in the mediator tests).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <platform/ui/ui.h>

#include <functional>

#include "resource.h"

// A dialog procedure's answer: 0 leaves the message to the default handling.
using PageHandler = std::function<INT_PTR(UINT Message, WPARAM wParam, LPARAM lParam)>;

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
    void SetHandler(PageHandler Handler) { m_handler = std::move(Handler); }

private:
    static INT_PTR CALLBACK Proc(HWND Dialog, UINT Message, WPARAM wParam, LPARAM lParam)
    {
        if (Message == WM_INITDIALOG) {
            SetWindowLongPtrW(Dialog, DWLP_USER, lParam);
            return TRUE;
        }
        PageDialog* self = (PageDialog*)GetWindowLongPtrW(Dialog, DWLP_USER);
        return self && self->m_handler ? self->m_handler(Message, wParam, lParam) : FALSE;
    }

    HWND m_host = nullptr;
    HWND m_dialog = nullptr;
    PageHandler m_handler;
};
