// The property frame: what OleCreatePropertyFrame does, as an object that a
// test or a tool drives the way a user drives the dialog. It hosts property
// pages, created by class id, for one set of objects in a sheet window with
// a tab per page and OK, Cancel and Apply buttons:
//
//   sheet (caption "<caption> Properties", which a page may change)
//     +-- tab buttons, one per page
//     +-- page area  <-- each page's dialog is created here, so a page's
//     |                  parent's parent is the sheet
//     +-- OK, Cancel, Apply (enabled once a page reports itself dirty)
//
// Runs on the user-interface thread. Stand-in only.
#pragma once

#include <windows.h>
#include <olectl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class SvPageSite;

class SvPropertyFrame {
public:
    // Creates each page by class id with CoCreateInstance (a page whose
    // creation fails is left out), gives it a page site, SetObjects with the
    // objects and GetPageInfo; then makes the sheet, activates the first
    // page into it and shows it. A page keeps its place even when its
    // SetObjects fails (ConnectResult tells), as it still holds what it took.
    // The frame holds a reference on each page and none on the objects
    // beyond what the pages take.
    static std::unique_ptr<SvPropertyFrame> Create(HWND Owner, LPCOLESTR Caption, ULONG cObjects, LPUNKNOWN* ppUnk,
                                                   ULONG cPages, const CLSID* pPageClsID, LCID Locale = 0x0409);
    // Closes the frame if it is still open.
    ~SvPropertyFrame();
    SvPropertyFrame(const SvPropertyFrame&) = delete;
    SvPropertyFrame& operator=(const SvPropertyFrame&) = delete;

    size_t PageCount() const { return pages_.size(); }
    IPropertyPage* Page(size_t Index) const;  // borrowed
    std::u16string PageTitle(size_t Index) const;
    SIZE PageSize(size_t Index) const;
    HRESULT ConnectResult(size_t Index) const;
    size_t ActivePage() const { return active_; }

    HWND Sheet() const { return sheet_; }
    HWND PageArea() const { return area_; }
    // The active page's dialog: the page area's child.
    HWND PageWindow() const;
    HWND Button(int Id) const { return GetDlgItem(sheet_, Id); }
    HWND Tab(size_t Index) const { return GetDlgItem(sheet_, kTabBase + (int)Index); }
    bool ApplyEnabled() const { return IsWindowEnabled(Button(kApply)) != FALSE; }
    bool IsOpen() const { return sheet_ != nullptr; }

    // What the buttons do (clicking them through the user's hand calls
    // these). ShowPage deactivates the active page, then activates and shows
    // the other. Apply applies every page that says it is dirty and disables
    // the Apply button when all succeeded. Ok applies, then closes; Cancel
    // closes.
    HRESULT ShowPage(size_t Index);
    HRESULT Apply();
    HRESULT Ok();
    void Cancel() { Close(); }
    // Every page SetObjects(0, NULL) first, while the active page still
    // shows its dialog; then the active page is deactivated; then each page's
    // SetPageSite(NULL) and the frame's release; then the sheet is destroyed.
    void Close();

    static constexpr int kApply = 0x3021;
    static constexpr int kTabBase = 0x3100;

private:
    friend class SvPageSite;
    struct PageEntry {
        IPropertyPage* Page = nullptr;  // referenced
        SvPageSite* Site = nullptr;     // referenced
        std::u16string Title;
        SIZE Size{};
        HRESULT Connect = S_OK;
    };
    SvPropertyFrame() = default;
    void OnStatusChange(DWORD Flags);
    void Layout(LPCOLESTR Caption, HWND Owner);
    static INT_PTR CALLBACK SheetProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    std::vector<PageEntry> pages_;
    size_t active_ = 0;
    bool pageActive_ = false;
    HWND sheet_ = nullptr;
    HWND area_ = nullptr;
    LCID locale_ = 0x0409;
};

// What the user does while OleCreatePropertyFrame's frame is up: called with
// the open frame; when it returns with the frame still open, the user closed
// it with the close box (Cancel). Without a user the frame closes at once.
using SvPropertyFrameUser = std::function<void(SvPropertyFrame&)>;
void SvUiSetPropertyFrameUser(SvPropertyFrameUser User);

// The Windows entry: a modal frame for the objects and pages, here driven by
// the user set above. x and y place the sheet in its owner; lcid is what the
// page sites answer.
STDAPI OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption, ULONG cObjects,
                              LPUNKNOWN* ppUnk, ULONG cPages, LPCLSID pPageClsID, LCID lcid, DWORD dwReserved,
                              LPVOID pvReserved);
