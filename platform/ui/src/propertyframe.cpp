// The property frame and its page sites.
#include <platform/ui/propertyframe.h>

#include "internal.h"

#include <algorithm>
#include <atomic>
#include <mutex>

// The site the frame gives each page: a dirty page enables Apply. It lives
// as long as someone references it; the frame cuts the link when it closes,
// so a page that keeps its site too long talks to nobody.
class SvPageSite final : public IPropertyPageSite {
public:
    // The count starts at 1, and that reference belongs to the PageEntry that Close releases. The
    // frame pointer is not owned.
    explicit SvPageSite(SvPropertyFrame* Frame) : frame_(Frame) {}
    virtual ~SvPageSite() = default;
    // Once detached, OnStatusChange does nothing and GetLocaleID reports its fixed fallback.
    void Detach() { frame_ = nullptr; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyPageSite)) {
            *ppv = static_cast<IPropertyPageSite*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)++refs_; }
    // The count is read before deletion, so the return value never touches freed memory.
    STDMETHODIMP_(ULONG) Release() override {
        LONG left = --refs_;
        if (left == 0) delete this;
        return (ULONG)left;
    }
    STDMETHODIMP OnStatusChange(DWORD dwFlags) override {
        if (frame_) frame_->OnStatusChange(dwFlags);
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID* pLocaleID) override {
        if (!pLocaleID) return E_POINTER;
        *pLocaleID = frame_ ? frame_->locale_ : 0x0409;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown** ppUnk) override {
        if (ppUnk) *ppUnk = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG* pMsg) override {
        (void)pMsg;
        return S_FALSE;  // the frame has no accelerators of its own
    }

private:
    // Atomic, so pages may AddRef and Release from other threads.
    std::atomic<LONG> refs_{1};
    SvPropertyFrame* frame_;
};

namespace {

// Layout measures in client pixels; 6 is the gap between buttons.
constexpr LONG kMargin = 7;
constexpr LONG kTabHeight = 20;
constexpr LONG kButtonWidth = 75;
constexpr LONG kButtonHeight = 23;

// Guards the callback that TheUser holds.
std::mutex g_userLock;
SvPropertyFrameUser& TheUser() {
    static SvPropertyFrameUser user;
    return user;
}

}  // namespace

// A page class that cannot be created is skipped silently, so pages_ indices may not match
// pPageClsID indices. With three CLSIDs and the second failing, index 1 refers to the third class.
std::unique_ptr<SvPropertyFrame> SvPropertyFrame::Create(HWND Owner, LPCOLESTR Caption, ULONG cObjects,
                                                         LPUNKNOWN* ppUnk, ULONG cPages, const CLSID* pPageClsID,
                                                         LCID Locale) {
    std::unique_ptr<SvPropertyFrame> frame(new SvPropertyFrame());
    frame->locale_ = Locale;
    for (ULONG i = 0; pPageClsID && i < cPages; ++i) {
        IPropertyPage* page = nullptr;
        if (FAILED(CoCreateInstance(pPageClsID[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                    (void**)&page)) ||
            !page)
            continue;
        PageEntry entry;
        entry.Page = page;
        entry.Site = new SvPageSite(frame.get());
        page->SetPageSite(entry.Site);
        // A failing SetObjects does not drop the page; its result is kept for ConnectResult.
        entry.Connect = page->SetObjects(cObjects, ppUnk);
        PROPPAGEINFO info{};
        info.cb = sizeof(info);
        // If GetPageInfo fails, the title stays empty and the size stays zero, so the page adds
        // nothing to the frame size.
        if (SUCCEEDED(page->GetPageInfo(&info))) {
            entry.Title = info.pszTitle ? info.pszTitle : u"";
            entry.Size = info.size;
        }
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszDocString);
        CoTaskMemFree(info.pszHelpFile);
        frame->pages_.push_back(std::move(entry));
    }
    // Layout must come first, because ShowPage needs sheet_ and area_.
    frame->Layout(Caption, Owner);
    if (!frame->pages_.empty()) frame->ShowPage(0);
    ShowWindow(frame->sheet_, SW_SHOW);
    return frame;
}

SvPropertyFrame::~SvPropertyFrame() { Close(); }

// The client area fits the largest page. Its width is at least three buttons plus two gaps
// (3*75+12 = 237), and its height is page height + 64. For a 250x150 page that gives 264x214.
void SvPropertyFrame::Layout(LPCOLESTR Caption, HWND Owner) {
    LONG width = 0, height = 0;
    for (const PageEntry& p : pages_) {
        width = std::max(width, p.Size.cx);
        height = std::max(height, p.Size.cy);
    }
    width = std::max<LONG>(width, 3 * kButtonWidth + 2 * 6);
    LONG clientWidth = width + 2 * kMargin;
    LONG clientHeight = kMargin + kTabHeight + height + kMargin + kButtonHeight + kMargin;
    std::u16string caption = std::u16string(Caption ? Caption : u"") + u" Properties";
    sheet_ = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, u"#32770", caption.c_str(),
                             WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0, Owner, nullptr, nullptr, nullptr);
    auto w = svui::Find(sheet_);
    // The insets from the styles are added, so the client area, not the outer window, gets the
    // computed size.
    RECT insets = svui::FrameInsets(*w);
    SetWindowPos(sheet_, nullptr, 0, 0, clientWidth + insets.left + insets.right,
                 clientHeight + insets.top + insets.bottom, SWP_NOMOVE | SWP_NOZORDER);
    for (size_t i = 0; i < pages_.size(); ++i) {
        // Tab width is 6 px per character plus 16, with a minimum of 60. A 7-character title gives
        // 58, raised to 60; a 10-character title gives 76. Each x is kMargin plus the widths of
        // all earlier tabs.
        LONG tabWidth = std::max<LONG>(60, (LONG)pages_[i].Title.size() * 6 + 16);
        LONG x = kMargin;
        for (size_t k = 0; k < i; ++k) x += std::max<LONG>(60, (LONG)pages_[k].Title.size() * 6 + 16);
        // Tabs are push-like auto radio buttons with the ids kTabBase + i, which SheetProc maps
        // back to page indices.
        CreateWindowExW(0, u"Button", pages_[i].Title.c_str(),
                        WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | BS_PUSHLIKE | (i == 0 ? WS_GROUP : 0), x,
                        kMargin, tabWidth, kTabHeight, sheet_, (HMENU)(ULONG_PTR)(kTabBase + (int)i), nullptr,
                        nullptr);
    }
    // The container in which pages activate, placed under the tabs and sized to the largest page.
    area_ = CreateWindowExW(WS_EX_CONTROLPARENT, u"#32770", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, kMargin,
                            kMargin + kTabHeight, width, height, sheet_, nullptr, nullptr, nullptr);
    LONG y = clientHeight - kMargin - kButtonHeight;
    // The buttons are right-aligned. A client width of 264 gives x = 20, so the buttons sit at 20,
    // 101 and 182.
    LONG x = clientWidth - kMargin - 3 * kButtonWidth - 2 * 6;
    const struct {
        int Id;
        const char16_t* Text;
        DWORD Style;
    } buttons[] = {{IDOK, u"OK", BS_DEFPUSHBUTTON}, {IDCANCEL, u"Cancel", BS_PUSHBUTTON},
                   {kApply, u"&Apply", BS_PUSHBUTTON | WS_DISABLED}};
    for (const auto& b : buttons) {
        CreateWindowExW(0, u"Button", b.Text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | b.Style, x, y, kButtonWidth,
                        kButtonHeight, sheet_, (HMENU)(ULONG_PTR)b.Id, nullptr, nullptr);
        x += kButtonWidth + 6;
    }
    // SheetProc finds the frame through DWLP_USER, so it is stored before the procedure is
    // installed.
    SetWindowLongPtrW(sheet_, DWLP_USER, (LONG_PTR)this);
    SetWindowLongPtrW(sheet_, DWLP_DLGPROC, (LONG_PTR)SheetProc);
}

INT_PTR CALLBACK SvPropertyFrame::SheetProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    auto* frame = (SvPropertyFrame*)GetWindowLongPtrW(hwnd, DWLP_USER);
    // Only button clicks are handled; returning FALSE leaves every other message to the default
    // handling.
    if (!frame || uMsg != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    int id = LOWORD(wParam);
    if (id == IDOK)
        frame->Ok();
    else if (id == IDCANCEL)
        frame->Cancel();
    else if (id == kApply)
        frame->Apply();
    else if (id >= kTabBase && id < kTabBase + (int)frame->pages_.size())
        frame->ShowPage((size_t)(id - kTabBase));
    else
        return FALSE;
    return TRUE;
}

IPropertyPage* SvPropertyFrame::Page(size_t Index) const {
    return Index < pages_.size() ? pages_[Index].Page : nullptr;
}
std::u16string SvPropertyFrame::PageTitle(size_t Index) const {
    return Index < pages_.size() ? pages_[Index].Title : std::u16string();
}
SIZE SvPropertyFrame::PageSize(size_t Index) const { return Index < pages_.size() ? pages_[Index].Size : SIZE{}; }
HRESULT SvPropertyFrame::ConnectResult(size_t Index) const {
    return Index < pages_.size() ? pages_[Index].Connect : E_INVALIDARG;
}

// The first window created under area_ is taken as the page dialog.
HWND SvPropertyFrame::PageWindow() const {
    auto area = svui::Find(area_);
    return area && !area->Children.empty() ? area->Children.front() : nullptr;
}

// Showing the page that is already active does nothing. If Activate fails, active_ already names
// the new index, but no page is active, and the tabs keep their old checks.
HRESULT SvPropertyFrame::ShowPage(size_t Index) {
    if (!sheet_ || Index >= pages_.size()) return E_INVALIDARG;
    if (pageActive_) {
        if (Index == active_) return S_OK;
        pages_[active_].Page->Deactivate();
        pageActive_ = false;
    }
    active_ = Index;
    RECT rc{0, 0, pages_[Index].Size.cx, pages_[Index].Size.cy};
    HRESULT hr = pages_[Index].Page->Activate(area_, &rc, TRUE);
    if (FAILED(hr)) return hr;
    pageActive_ = true;
    // The tab checks are set here, so a direct call to ShowPage also keeps the tabs in step.
    for (size_t i = 0; i < pages_.size(); ++i) SendMessageW(Tab(i), BM_SETCHECK, i == Index ? BST_CHECKED : BST_UNCHECKED, 0);
    return pages_[Index].Page->Show(SW_SHOW);
}

// Only the dirty flag is acted on; Apply is the one place that disables the button again.
void SvPropertyFrame::OnStatusChange(DWORD Flags) {
    if ((Flags & PROPPAGESTATUS_DIRTY) && sheet_) EnableWindow(Button(kApply), TRUE);
}

// Only pages whose IsPageDirty returns S_OK are applied. A failure does not stop the loop: the
// first failure is returned, and the Apply button stays enabled.
HRESULT SvPropertyFrame::Apply() {
    HRESULT result = S_OK;
    for (PageEntry& p : pages_) {
        if (p.Page->IsPageDirty() != S_OK) continue;
        HRESULT hr = p.Page->Apply();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    if (SUCCEEDED(result) && sheet_) EnableWindow(Button(kApply), FALSE);
    return result;
}

// Closes even when Apply failed, and hands back that result.
HRESULT SvPropertyFrame::Ok() {
    HRESULT hr = Apply();
    Close();
    return hr;
}

// Close can be called twice: pages_ is emptied and sheet_ is cleared, so a later call, such as the
// one in the destructor, finds nothing to do.
void SvPropertyFrame::Close() {
    // As the system's frame does, the pages let go of their objects while
    // the active one still shows its dialog: a page that was left with
    // changes can still put its object back the way it was.
    for (PageEntry& p : pages_) p.Page->SetObjects(0, nullptr);
    if (pageActive_) {
        pages_[active_].Page->Deactivate();
        pageActive_ = false;
    }
    for (PageEntry& p : pages_) {
        p.Page->SetPageSite(nullptr);
        // The site is detached before it is released, so a page that still holds the site reaches
        // no frame.
        p.Site->Detach();
        p.Site->Release();
        p.Page->Release();
    }
    pages_.clear();
    if (sheet_) {
        HWND sheet = sheet_;
        sheet_ = area_ = nullptr;
        // With DWLP_USER cleared, messages sent during destruction find no frame and SheetProc
        // returns FALSE.
        SetWindowLongPtrW(sheet, DWLP_USER, 0);
        DestroyWindow(sheet);
    }
}

void SvUiSetPropertyFrameUser(SvPropertyFrameUser User) {
    std::lock_guard<std::mutex> guard(g_userLock);
    TheUser() = std::move(User);
}

// Pointers are checked before any work, and S_OK is returned whenever the checks pass. The frame
// is shown, moved to x, y and passed to the callback, then closed; with no callback set, it closes
// at once.
STDAPI OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption, ULONG cObjects,
                              LPUNKNOWN* ppUnk, ULONG cPages, LPCLSID pPageClsID, LCID lcid, DWORD dwReserved,
                              LPVOID pvReserved) {
    (void)dwReserved;
    (void)pvReserved;
    if (cObjects && !ppUnk) return E_POINTER;
    if (cPages && !pPageClsID) return E_POINTER;
    auto frame = SvPropertyFrame::Create(hwndOwner, lpszCaption, cObjects, ppUnk, cPages, pPageClsID, lcid);
    SetWindowPos(frame->Sheet(), nullptr, (int)x, (int)y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SvPropertyFrameUser user;
    {
        std::lock_guard<std::mutex> guard(g_userLock);
        // The callback is copied and called outside the lock, so it may call
        // SvUiSetPropertyFrameUser without deadlocking.
        user = TheUser();
    }
    if (user) user(*frame);
    frame->Close();
    return S_OK;
}
