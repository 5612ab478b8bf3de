// The base property page: IPropertyPage over a dialog from the module's
// resources.
#include <streams.h>

// A new page has no window, no site and no object. The dialog and title ids name resources in
// g_hInst, which Activate and GetPageInfo load later.
CBasePropertyPage::CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId)
    : CUnknown(pName, pUnk),
      m_hwnd(NULL),
      m_Dlg(NULL),
      m_pPageSite(NULL),
      m_bDirty(FALSE),
      m_TitleId(TitleId),
      m_DialogId(DialogId),
      m_bObjectSet(FALSE) {}

CBasePropertyPage::~CBasePropertyPage() {}

STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (IsEqualIID(riid, IID_IPropertyPage)) return GetInterface((IPropertyPage*)this, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CBasePropertyPage::NonDelegatingRelease() {
    LONG cRef = --m_cRef;
    if (cRef != 0) return (ULONG)cRef;
    // Alive again while the leftovers go: the hooks below may take and drop
    // references of their own.
    m_cRef = 1;
    // DWLP_USER is cleared before DestroyWindow. The messages sent during destruction then find no
    // page in DialogProc and go unhandled, rather than reaching a page that is about to be
    // deleted.
    if (m_hwnd != NULL) {
        SetWindowLongPtrW(m_hwnd, DWLP_USER, 0);
        DestroyWindow(m_hwnd);
        m_hwnd = m_Dlg = NULL;
    }
    if (m_bObjectSet) {
        m_bObjectSet = FALSE;
        OnDisconnect();
    }
    if (m_pPageSite != NULL) {
        m_pPageSite->Release();
        m_pPageSite = NULL;
    }
    delete this;
    return 0;
}

// These defaults do no work and report S_OK, so with them every step of SetObjects, Activate,
// Deactivate and Apply succeeds.
HRESULT CBasePropertyPage::OnConnect(IUnknown* pUnknown) {
    UNREFERENCED_PARAMETER(pUnknown);
    return S_OK;
}
HRESULT CBasePropertyPage::OnDisconnect() { return S_OK; }
HRESULT CBasePropertyPage::OnActivate() { return S_OK; }
HRESULT CBasePropertyPage::OnDeactivate() { return S_OK; }
HRESULT CBasePropertyPage::OnApplyChanges() { return S_OK; }

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    UNREFERENCED_PARAMETER(hwnd);
    UNREFERENCED_PARAMETER(wParam);
    UNREFERENCED_PARAMETER(lParam);
    // TRUE for WM_INITDIALOG lets the dialog manager give the default control the focus. Every
    // other message is reported as unhandled.
    return uMsg == WM_INITDIALOG ? TRUE : FALSE;
}

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CBasePropertyPage* pPage;
    if (uMsg == WM_INITDIALOG) {
        // The page comes with the creation parameter; keep it for the
        // messages that follow and let the page know its window at once.
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        pPage = (CBasePropertyPage*)lParam;
        if (pPage == NULL) return TRUE;
        pPage->m_hwnd = hwnd;
        pPage->m_Dlg = hwnd;
    } else {
        pPage = (CBasePropertyPage*)GetWindowLongPtrW(hwnd, DWLP_USER);
        // Some messages find no page and go unhandled: those that come before WM_INITDIALOG, and
        // those that come after Deactivate or the final Release cleared the slot.
        if (pPage == NULL) return FALSE;
    }
    return pPage->OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

STDMETHODIMP CBasePropertyPage::SetPageSite(LPPROPERTYPAGESITE pPageSite) {
    // A site can be set only when none is held, and the page keeps one reference to it. Setting
    // over an existing site, or clearing when there is none, gives E_UNEXPECTED.
    if (pPageSite != NULL) {
        if (m_pPageSite != NULL) return E_UNEXPECTED;
        m_pPageSite = pPageSite;
        m_pPageSite->AddRef();
        return S_OK;
    }
    if (m_pPageSite == NULL) return E_UNEXPECTED;
    m_pPageSite->Release();
    m_pPageSite = NULL;
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Activate(HWND hwndParent, LPCRECT pRect, BOOL fModal) {
    UNREFERENCED_PARAMETER(fModal);
    if (pRect == NULL) return E_POINTER;
    // Only one window exists at a time, so a second Activate without a Deactivate fails. fModal is
    // not used.
    if (m_hwnd != NULL) return E_UNEXPECTED;
    HWND hwnd = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(m_DialogId), hwndParent, DialogProc, (LPARAM)this);
    if (hwnd == NULL) return E_OUTOFMEMORY;
    m_hwnd = m_Dlg = hwnd;
    // OnActivate runs on the new window before Move places it at pRect, and its result is not
    // checked.
    OnActivate();
    Move(pRect);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Deactivate() {
    if (m_hwnd == NULL) return E_UNEXPECTED;
    // OnDeactivate runs while the dialog and its controls still exist. Its result is returned, but
    // the window is destroyed whatever that result is.
    HRESULT hr = OnDeactivate();
    SetWindowLongPtrW(m_hwnd, DWLP_USER, 0);
    DestroyWindow(m_hwnd);
    m_hwnd = m_Dlg = NULL;
    return hr;
}

// A do-nothing procedure for the dialog that is made only to be measured.
static INT_PTR CALLBACK MeasureProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    UNREFERENCED_PARAMETER(hwnd);
    UNREFERENCED_PARAMETER(wParam);
    UNREFERENCED_PARAMETER(lParam);
    return uMsg == WM_INITDIALOG ? TRUE : FALSE;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(LPPROPPAGEINFO pPageInfo) {
    if (pPageInfo == NULL) return E_POINTER;
    WCHAR title[256];
    // LoadStringW returns the count of characters copied, or 0 when the string is missing. It
    // truncates the string to 255 characters to leave room for the terminator.
    int length = LoadStringW(g_hInst, (UINT)m_TitleId, title, 256);
    if (length < 0) length = 0;
    title[length] = 0;

    // The size in pixels is the dialog's own: made hidden, measured, gone.
    HWND hwnd = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(m_DialogId), GetDesktopWindow(), MeasureProc, 0);
    if (hwnd == NULL) return E_FAIL;
    RECT rc;
    GetWindowRect(hwnd, &rc);
    DestroyWindow(hwnd);

    // The caller frees the title with CoTaskMemFree. For the title "Gain", length is 4, so five
    // WCHARs are allocated and lstrcpynW copies four characters and the terminator.
    LPOLESTR pszTitle = (LPOLESTR)CoTaskMemAlloc(((SIZE_T)length + 1) * sizeof(WCHAR));
    if (pszTitle == NULL) return E_OUTOFMEMORY;
    lstrcpynW(pszTitle, title, length + 1);

    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = pszTitle;
    pPageInfo->size.cx = rc.right - rc.left;
    pPageInfo->size.cy = rc.bottom - rc.top;
    pPageInfo->pszDocString = NULL;
    pPageInfo->pszHelpFile = NULL;
    pPageInfo->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::SetObjects(ULONG cObjects, LPUNKNOWN* ppUnk) {
    // One object connects, zero objects disconnect, and any other count gives E_UNEXPECTED.
    // m_bObjectSet is set before OnConnect, so it stays TRUE even when OnConnect fails, and the
    // final Release then calls OnDisconnect.
    if (cObjects == 1) {
        if (ppUnk == NULL || *ppUnk == NULL) return E_POINTER;
        m_bObjectSet = TRUE;
        return OnConnect(*ppUnk);
    }
    if (cObjects == 0) {
        m_bObjectSet = FALSE;
        return OnDisconnect();
    }
    return E_UNEXPECTED;
}

STDMETHODIMP CBasePropertyPage::Show(UINT nCmdShow) {
    if (m_hwnd == NULL) return E_UNEXPECTED;
    // Only three show commands are accepted. After ShowWindow, the whole window is invalidated
    // with its background erased.
    if (nCmdShow != SW_SHOW && nCmdShow != SW_SHOWNORMAL && nCmdShow != SW_HIDE) return E_INVALIDARG;
    ShowWindow(m_hwnd, nCmdShow);
    InvalidateRect(m_hwnd, NULL, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT pRect) {
    if (pRect == NULL) return E_POINTER;
    if (m_hwnd == NULL) return E_UNEXPECTED;
    MoveWindow(m_hwnd, pRect->left, pRect->top, pRect->right - pRect->left, pRect->bottom - pRect->top, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Apply() {
    // Apply needs a connected object and a site. With nothing changed, it succeeds without calling
    // OnApplyChanges. m_bDirty is cleared only when OnApplyChanges succeeds, so a failed apply
    // stays pending.
    if (!m_bObjectSet || m_pPageSite == NULL) return E_UNEXPECTED;
    if (!m_bDirty) return S_OK;
    HRESULT hr = OnApplyChanges();
    if (SUCCEEDED(hr)) m_bDirty = FALSE;
    return hr;
}

STDMETHODIMP CBasePropertyPage::Help(LPCOLESTR lpszHelpDir) {
    UNREFERENCED_PARAMETER(lpszHelpDir);
    return E_NOTIMPL;
}

STDMETHODIMP CBasePropertyPage::TranslateAccelerator(LPMSG lpMsg) {
    UNREFERENCED_PARAMETER(lpMsg);
    return E_NOTIMPL;
}
