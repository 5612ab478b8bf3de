// The base property page of the streaming base classes: turns IPropertyPage
// into six hooks that a page overrides, keeps the page's dialog, its page
// site and its dirty flag, and takes its title from the module's string
// table. <streams.h> includes this header when it is on the include path.
#pragma once

#include <streams.h>
#include <olectl.h>

class CBasePropertyPage : public IPropertyPage, public CUnknown {
public:
    // pName names the object; DialogId and TitleId are resource ids of the
    // page's dialog template and title string in the module (g_hInst). A
    // page may change both in OnConnect, before its dialog is created.
    CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId);
    ~CBasePropertyPage() override;

    DECLARE_IUNKNOWN

    // IPropertyPage, then what CUnknown answers.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // The last release also lets go of a page site and an object that the
    // frame failed to take back, then deletes the page.
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // The hooks, in this order. Each returns S_OK unless a page says more.
    // OnConnect: the one object the page edits (SetObjects(1, ...)).
    virtual HRESULT OnConnect(IUnknown* pUnknown);
    // OnDisconnect: the object goes (SetObjects(0, NULL)).
    virtual HRESULT OnDisconnect();
    // OnActivate: the dialog (m_hwnd) exists; fill its controls.
    virtual HRESULT OnActivate();
    // OnDeactivate: the dialog is about to be destroyed.
    virtual HRESULT OnDeactivate();
    // OnApplyChanges: write the page's values to the object.
    virtual HRESULT OnApplyChanges();
    // Every message of the dialog; the answer goes back as the dialog
    // procedure's. The base answers TRUE to WM_INITDIALOG and FALSE (the
    // dialog's default handling) to everything else.
    virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    // IPropertyPage.
    // Holds the site with a reference; NULL gives it back. E_UNEXPECTED for a
    // second site or for releasing a site that was never set.
    STDMETHODIMP SetPageSite(LPPROPERTYPAGESITE pPageSite) override;
    // Creates the dialog as a child of hwndParent, calls OnActivate (whose
    // result does not undo the activation: the page stays, with whatever its
    // hook left), and moves it to pRect. E_POINTER for a null rectangle,
    // E_UNEXPECTED when already active, E_OUTOFMEMORY when the dialog cannot
    // be created.
    STDMETHODIMP Activate(HWND hwndParent, LPCRECT pRect, BOOL fModal) override;
    // Calls OnDeactivate and destroys the dialog; E_UNEXPECTED when inactive.
    STDMETHODIMP Deactivate() override;
    // The title (task memory that the caller frees) and the dialog's size in
    // pixels. E_POINTER, E_OUTOFMEMORY, or E_FAIL when the dialog template
    // cannot be made.
    STDMETHODIMP GetPageInfo(LPPROPPAGEINFO pPageInfo) override;
    // One object: OnConnect (E_POINTER when it is null); none: OnDisconnect;
    // more than one: E_UNEXPECTED.
    STDMETHODIMP SetObjects(ULONG cObjects, LPUNKNOWN* ppUnk) override;
    STDMETHODIMP Show(UINT nCmdShow) override;
    STDMETHODIMP Move(LPCRECT pRect) override;
    // S_OK when dirty, S_FALSE when not.
    STDMETHODIMP IsPageDirty() override { return m_bDirty ? S_OK : S_FALSE; }
    // Nothing to do (S_OK) unless dirty; then OnApplyChanges, and the page is
    // clean when it succeeded. E_UNEXPECTED without an object or a site.
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR lpszHelpDir) override;
    STDMETHODIMP TranslateAccelerator(LPMSG lpMsg) override;

protected:
    HWND m_hwnd;                     // the page's dialog while active
    HWND m_Dlg;                      // the same dialog, as CreateDialogParam returned it
    LPPROPERTYPAGESITE m_pPageSite;  // referenced while set
    BOOL m_bDirty;
    int m_TitleId;
    int m_DialogId;
    BOOL m_bObjectSet;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
};
