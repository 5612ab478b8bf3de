// A property-page module for the frame tests: one page on CBasePropertyPage
// with the test dialog IDD_PAGE, whose trackbar edits the object's level.
#include <streams.h>
#include <commctrl.h>

#include "resource.h"
#include "test_page.h"

class CTestPage : public CBasePropertyPage {
public:
    // Factory for the template table. It passes the outer unknown on to the page and reports S_OK.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
        CTestPage* page = new CTestPage(pUnk);
        *phr = S_OK;
        return page;
    }

private:
    explicit CTestPage(LPUNKNOWN pUnk)
        : CBasePropertyPage(NAME("Test Page"), pUnk, IDD_PAGE, IDS_TITLE), m_pLevel(NULL), m_bActive(FALSE) {}

    // A null object gives E_POINTER. Otherwise the result is QueryInterface's, and m_pLevel holds
    // a reference when that succeeds.
    HRESULT OnConnect(IUnknown* pUnknown) override {
        if (pUnknown == NULL) return E_POINTER;
        return pUnknown->QueryInterface(IID_ITestLevel, (void**)&m_pLevel);
    }
    // Releasing here balances the reference OnConnect took. Resetting to NULL makes a later
    // OnApplyChanges return E_POINTER.
    HRESULT OnDisconnect() override {
        if (m_pLevel != NULL) {
            m_pLevel->Release();
            m_pLevel = NULL;
        }
        return S_OK;
    }
    HRESULT OnActivate() override {
        // The window two parents above the page dialog gets TEST_PAGE_CAPTION, the caption the
        // page gives its sheet.
        SetWindowText(GetParent(GetParent(m_hwnd)), TEST_PAGE_CAPTION);
        // The level stays 0 when there is no object to ask.
        LONG level = 0;
        if (m_pLevel != NULL) m_pLevel->GetLevel(&level);
        // The range is set before the position, so a level up to 100 is not clamped to the
        // trackbar's earlier range.
        SendDlgItemMessage(m_hwnd, IDC_TRACKBAR, TBM_SETRANGE, FALSE, MAKELONG(0, 100));
        SendDlgItemMessage(m_hwnd, IDC_TRACKBAR, TBM_SETPOS, TRUE, level);
        // The flag is set only once the trackbar is set up, and OnReceiveMessage ignores scrolls
        // until it is.
        m_bActive = TRUE;
        return S_OK;
    }
    HRESULT OnDeactivate() override {
        m_bActive = FALSE;
        return S_OK;
    }
    // The trackbar's current position is what gets written to the object.
    HRESULT OnApplyChanges() override {
        if (m_pLevel == NULL) return E_POINTER;
        return m_pLevel->SetLevel((LONG)SendDlgItemMessage(m_hwnd, IDC_TRACKBAR, TBM_GETPOS, 0, 0));
    }
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        // A thumb or page move changes the page; arrow-key steps wait for one.
        if (m_bActive && uMsg == WM_HSCROLL &&
            (LOWORD(wParam) == SB_THUMBPOSITION || LOWORD(wParam) == SB_PAGELEFT ||
             LOWORD(wParam) == SB_PAGERIGHT)) {
            // m_bDirty is the base page's flag. The site is told as well, so it sees the page as
            // changed.
            m_bDirty = TRUE;
            if (m_pPageSite != NULL) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
            return TRUE;
        }
        // Every other message goes to the base page's handling.
        return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
    }

    ITestLevel* m_pLevel;
    BOOL m_bActive;
};

CFactoryTemplate g_Templates[] = {
    {TEXT("Test Page"), &CLSID_SvTestPage, CTestPage::CreateInstance, NULL, NULL},
};
// The count follows the table, so adding a template needs no other change.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) {
    // The base classes' entry point handles attach and detach for the factory templates.
    return DllEntryPoint(hInstance, dwReason, lpReserved);
}
