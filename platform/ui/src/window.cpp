// The window tree: handles, parents and children, geometry, visibility and
// enabling, text, and the window and dialog procedures' default handling.
#include "internal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace svui {
namespace {

// Guards only the handle map and the handle counter, not the fields of a Window. Find hands out
// shared_ptr copies, so a caller's window stays alive even after DestroyWindow erases it from the
// map.
std::mutex g_lock;
// Set when the default handling gave a control its colours, so that a kept
// answer tells a handler's brush from the default one even when they match.
thread_local bool t_defaultColors = false;
// The map owns every live window; erasing an entry drops the map's reference.
std::map<HWND, std::shared_ptr<Window>>& Windows() {
    static std::map<HWND, std::shared_ptr<Window>> windows;
    return windows;
}
// Handles are never reused, so a stale handle stays unknown for good.
uintptr_t g_nextHandle = 0x20000;

// One creatable class: the name it matches, the Kind it becomes and the procedure it starts with.
struct ClassInfo {
    const char16_t* Name;
    Kind Class;
    WNDPROC Proc;
};
// Only these classes can be created. A window's ClassName is copied from this table, not from the
// caller's spelling.
const ClassInfo kClasses[] = {
    {u"#32770", Kind::Dialog, DialogWindowProc}, {u"Button", Kind::Button, ButtonProc},
    {u"Static", Kind::Static, StaticProc},       {u"Edit", Kind::Edit, EditProc},
    {u"msctls_trackbar32", Kind::Trackbar, TrackbarProc},
};

// Edges are held as left/top/right/bottom, so sizes are differences.
LONG Width(const RECT& R) { return R.right - R.left; }
LONG Height(const RECT& R) { return R.bottom - R.top; }

// Copies Text into Buffer of Count characters, cut and terminated.
int CopyText(const std::u16string& Text, LPWSTR Buffer, size_t Count) {
    // With no buffer or no room, it returns 0 and writes nothing.
    if (!Buffer || Count == 0) return 0;
    // Leaves room for the terminator. "Hello" with Count 4 copies "Hel" and returns 3.
    size_t n = std::min(Text.size(), Count - 1);
    std::memcpy(Buffer, Text.data(), n * sizeof(WCHAR));
    Buffer[n] = 0;
    return (int)n;
}

// Built once, on first use, as a 1920x1080 visible window with no parent. It is then retyped to
// Desktop and given DefWindowProcW, so it never runs the dialog procedure or receives colour
// messages.
HWND DesktopHandle() {
    static HWND desktop = [] {
        RECT screen{0, 0, 1920, 1080};
        auto w = NewWindow(u"#32770", WS_VISIBLE, 0, u"", screen, nullptr, 0, nullptr);
        w->Class = Kind::Desktop;
        w->Proc = DefWindowProcW;
        return w->Handle;
    }();
    return desktop;
}

// Does nothing when the parent is already gone.
void Unlink(const Window& W) {
    if (auto parent = Find(W.Parent)) {
        auto& c = parent->Children;
        c.erase(std::remove(c.begin(), c.end(), W.Handle), c.end());
    }
}

}  // namespace

// Returns nullptr for handles that were never issued or have been destroyed.
std::shared_ptr<Window> Find(HWND Handle) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Windows().find(Handle);
    return it == Windows().end() ? nullptr : it->second;
}

bool KnownClass(std::u16string_view ClassName) {
    for (const ClassInfo& c : kClasses)
        if (SameName(ClassName, c.Name)) return true;
    return false;
}

std::shared_ptr<Window> NewWindow(std::u16string_view ClassName, DWORD Style, DWORD ExStyle, std::u16string_view Text,
                                  const RECT& Rect, HWND Parent, LONG_PTR Id, HINSTANCE Instance) {
    // If several entries matched, the last would win; unknown names fail with
    // kErrorCannotFindWndClass.
    const ClassInfo* info = nullptr;
    for (const ClassInfo& c : kClasses)
        if (SameName(ClassName, c.Name)) info = &c;
    if (!info) {
        SetError(kErrorCannotFindWndClass);
        return nullptr;
    }
    auto w = std::make_shared<Window>();
    w->Class = info->Class;
    w->ClassName = info->Name;
    w->Proc = info->Proc;
    w->Style = Style;
    w->ExStyle = ExStyle;
    w->Text = Text;
    w->Rect = Rect;
    w->Parent = Parent;
    w->Id = Id;
    w->Instance = Instance;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Handles step by 4 from 0x20000, so the first one issued is 0x20004.
        g_nextHandle += 4;
        w->Handle = (HWND)g_nextHandle;
        Windows().emplace(w->Handle, w);
    }
    // Runs after g_lock is released, because Find takes the same non-recursive mutex. NewWindow
    // sends no messages; CreateWindowExW does that.
    if (auto parent = Find(Parent)) parent->Children.push_back(w->Handle);
    return w;
}

// Sizes of the frame around the client area, used by GetClientRect, ClientToScreen and WM_SIZE.
// WS_CAPTION is both the border and dialog-frame bits, so the full-mask test tells a caption apart
// from either bit alone. Edges add on top: caption plus WS_EX_CLIENTEDGE gives {5, 28, 5, 5}.
RECT FrameInsets(const Window& W) {
    RECT r{0, 0, 0, 0};
    if ((W.Style & WS_CAPTION) == WS_CAPTION) {
        r = {3, 26, 3, 3};  // a caption bar over a thin frame
    } else if (W.Style & (WS_BORDER | WS_DLGFRAME)) {
        r = {1, 1, 1, 1};
    }
    if (W.ExStyle & WS_EX_CLIENTEDGE) r = {r.left + 2, r.top + 2, r.right + 2, r.bottom + 2};
    if (W.ExStyle & WS_EX_STATICEDGE) r = {r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
    return r;
}

// Shown only if this window and every ancestor carry WS_VISIBLE. A parent handle that no longer
// resolves counts as hidden.
bool IsShown(const Window& W) {
    if (!(W.Style & WS_VISIBLE)) return false;
    if (!W.Parent) return true;
    auto parent = Find(W.Parent);
    return parent && IsShown(*parent);
}

// Same walk as IsShown, for WS_DISABLED; IsWindowEnabled, by contrast, looks at the window's own
// bit only.
bool IsEnabledUp(const Window& W) {
    if (W.Style & WS_DISABLED) return false;
    if (!W.Parent) return true;
    auto parent = Find(W.Parent);
    return parent && IsEnabledUp(*parent);
}

void BaseUnitsForPointSize(int PointSize, int* BaseX, int* BaseY) {
    // The built-in font: a line is 1.6 times the point size at 96 dots per
    // inch (13 pixels for 8 points), a character about 6/13 of the line.
    if (PointSize <= 0) PointSize = 8;
    // Rounds to the nearest pixel. 8 points gives y = 133/10 = 13 and x = 84/13 = 6; 10 points
    // gives 16 and 7.
    int y = (PointSize * 16 + 5) / 10;
    *BaseY = y;
    *BaseX = (y * 6 + 6) / 13;
}

// Paints the visible subtree depth-first. Each window is asked for its colours with the message
// ColorMessageFor picks. The returned brush and the device-context state are kept in Colors, which
// SvUiGetControlColors reads back. Hidden windows and their children are skipped entirely.
void PaintTree(HWND Handle) {
    auto w = Find(Handle);
    if (!w || !IsShown(*w)) return;
    UINT message = ColorMessageFor(*w);
    // A dialog answers its own WM_CTLCOLORDLG; a control's colours are asked of its parent.
    HWND target = w->Class == Kind::Dialog ? w->Handle : w->Parent;
    if (message && target) {
        HDC dc = CreateContext(Handle);
        // Cleared before sending; DefWindowProcW sets it when it supplies the colours. Handled is
        // therefore true only for a non-null brush from a handler that never fell through to the
        // default.
        t_defaultColors = false;
        HBRUSH answer = (HBRUSH)SendMessageW(target, message, (WPARAM)dc, (LPARAM)Handle);
        DeviceContext state;
        // The window is looked up again because the handler may have destroyed it. The context is
        // read before DeleteContext, and Painted is set only when both still exist.
        if (auto again = Find(Handle); again && ContextState(dc, &state)) {
            again->Colors.Message = message;
            again->Colors.Brush = answer;
            again->Colors.BkMode = state.BkMode;
            again->Colors.TextColor = state.TextColor;
            again->Colors.BkColor = state.BkColor;
            again->Colors.Handled = answer != nullptr && !t_defaultColors;
            again->Painted = true;
        }
        DeleteContext(dc);
    }
    // Invalid is cleared even when no colour message was sent. The children are copied first
    // because painting can add or remove windows.
    if (auto again = Find(Handle)) {
        again->Invalid = false;
        std::vector<HWND> children = again->Children;
        for (HWND child : children) PaintTree(child);
    }
}

// Push buttons get WM_CTLCOLORBTN, while check boxes and radios get WM_CTLCOLORSTATIC. An edit
// that is read-only, or disabled itself or through an ancestor, is asked as static rather than as
// an edit field.
UINT ColorMessageFor(const Window& W) {
    switch (W.Class) {
        case Kind::Dialog: return WM_CTLCOLORDLG;
        case Kind::Button: return IsPushButton(W) ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC;
        case Kind::Edit:
            return (W.Style & (ES_READONLY | WS_DISABLED)) || !IsEnabledUp(W) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
        case Kind::Static:
        case Kind::Trackbar: return WM_CTLCOLORSTATIC;
        case Kind::Desktop: return 0;
    }
    return 0;
}

}  // namespace svui

using namespace svui;

HWND WINAPI GetDesktopWindow(void) { return DesktopHandle(); }

// Creation order: validate, default the parent to the desktop, build the window hidden, send
// WM_NCCREATE and WM_CREATE, then show it if it was asked to be visible.
HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    (void)lpParam;
    // Class atoms (integer resources) are not supported and fail as an unknown class.
    if (!lpClassName || IS_INTRESOURCE(lpClassName)) {
        SetError(kErrorCannotFindWndClass);
        return nullptr;
    }
    if (hWndParent && !Find(hWndParent)) {
        SetError(kErrorInvalidWindowHandle);
        return nullptr;
    }
    if ((dwStyle & WS_CHILD) && !hWndParent) {
        SetError(kErrorInvalidParameter);
        return nullptr;
    }
    if (!hWndParent) hWndParent = GetDesktopWindow();  // top-level windows hang below the desktop
    // Negative widths and heights become zero-sized rectangles.
    RECT rect{X, Y, X + std::max(nWidth, 0), Y + std::max(nHeight, 0)};
    bool visible = dwStyle & WS_VISIBLE;
    // WS_VISIBLE is stripped so the window is hidden during creation. ShowWindow then sets it and
    // sends WM_SHOWWINDOW. The id is taken from hMenu only for child windows.
    auto w = NewWindow(lpClassName, dwStyle & ~WS_VISIBLE, dwExStyle, lpWindowName ? lpWindowName : u"", rect,
                       hWndParent, (dwStyle & WS_CHILD) ? (LONG_PTR)hMenu : 0, hInstance);
    if (!w) return nullptr;
    HWND handle = w->Handle;
    if (SendMessageW(handle, WM_NCCREATE, 0, 0) == 0 && IsWindow(handle)) {
        // Only built-in classes exist, and they all accept creation.
    }
    // A procedure answering -1 to WM_CREATE refuses creation; the half-built window is destroyed
    // and the call fails.
    if (SendMessageW(handle, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (visible && IsWindow(handle)) ShowWindow(handle, SW_SHOW);
    // A procedure may destroy its own window during creation, so the handle is checked once more.
    return IsWindow(handle) ? handle : nullptr;
}

// Sends WM_DESTROY, destroys the children depth-first, sends WM_NCDESTROY, and only then unlinks
// and forgets the handle. Procedures can therefore still query the window and its children while
// these messages arrive. The desktop cannot be destroyed.
BOOL WINAPI DestroyWindow(HWND hWnd) {
    auto w = Find(hWnd);
    if (!w || w->Class == Kind::Desktop) {
        SetError(kErrorInvalidWindowHandle);
        return FALSE;
    }
    if (w->Destroying) return TRUE;  // a procedure destroying its window again while it goes
    w->Destroying = true;
    SendMessageW(hWnd, WM_DESTROY, 0, 0);
    // Copied because each child's Unlink edits this list.
    std::vector<HWND> children = w->Children;
    for (HWND child : children) DestroyWindow(child);
    SendMessageW(hWnd, WM_NCDESTROY, 0, 0);
    Unlink(*w);
    std::lock_guard<std::mutex> guard(g_lock);
    Windows().erase(hWnd);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) { return Find(hWnd) ? TRUE : FALSE; }

// Any command other than SW_HIDE shows the window. The return value is the previous visibility.
// WM_SHOWWINDOW and repainting happen only on a real change.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    auto w = Find(hWnd);
    if (!w) return FALSE;
    BOOL wasVisible = (w->Style & WS_VISIBLE) ? TRUE : FALSE;
    bool show = nCmdShow != SW_HIDE;
    if (show != (bool)wasVisible) {
        if (show)
            w->Style |= WS_VISIBLE;
        else
            w->Style &= ~WS_VISIBLE;
        SendMessageW(hWnd, WM_SHOWWINDOW, show, 0);
        w->Invalid = true;
    }
    return wasVisible;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
    auto w = Find(hWnd);
    return w && IsShown(*w) ? TRUE : FALSE;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    auto w = Find(hWnd);
    if (!w) return FALSE;
    BOOL wasDisabled = (w->Style & WS_DISABLED) ? TRUE : FALSE;
    // The flag changes only when bEnable equals the old disabled state. An enabled window
    // (wasDisabled FALSE) given bEnable FALSE becomes disabled. The return value is the previous
    // disabled state.
    if ((bool)bEnable == (bool)wasDisabled) {
        if (bEnable)
            w->Style &= ~WS_DISABLED;
        else
            w->Style |= WS_DISABLED;
        w->Invalid = true;
        SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    }
    return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    auto w = Find(hWnd);
    return w && !(w->Style & WS_DISABLED) ? TRUE : FALSE;
}

HWND WINAPI GetParent(HWND hWnd) {
    auto w = Find(hWnd);
    // Top-level windows hang below the hidden desktop, so they report no parent.
    if (!w || w->Parent == DesktopHandle()) return nullptr;
    return w->Parent;
}

// Searches direct children only and returns the first whose id, cut to int, matches.
HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    auto w = Find(hDlg);
    if (!w) return nullptr;
    for (HWND child : w->Children)
        if (auto c = Find(child); c && (int)c->Id == nIDDlgItem) return child;
    SetError(kErrorInvalidWindowHandle);
    return nullptr;
}

// Windows without WS_CHILD report 0, whatever their stored id.
int WINAPI GetDlgCtrlID(HWND hWnd) {
    auto w = Find(hWnd);
    return w && (w->Style & WS_CHILD) ? (int)w->Id : 0;
}

// Unlike GetParent, GWLP_HWNDPARENT returns the stored parent, including the desktop. The DWLP_
// indexes work only on dialogs and fail with kErrorInvalidParameter elsewhere.
LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
    auto w = Find(hWnd);
    if (!w) {
        SetError(kErrorInvalidWindowHandle);
        return 0;
    }
    bool dialog = w->Class == Kind::Dialog;
    switch (nIndex) {
        case GWL_STYLE: return (LONG_PTR)w->Style;
        case GWL_EXSTYLE: return (LONG_PTR)w->ExStyle;
        case GWLP_WNDPROC: return (LONG_PTR)w->Proc;
        case GWLP_HINSTANCE: return (LONG_PTR)w->Instance;
        case GWLP_HWNDPARENT: return (LONG_PTR)w->Parent;
        case GWLP_USERDATA: return w->UserData;
        case GWLP_ID: return w->Id;
        case DWLP_MSGRESULT:
            if (dialog) return w->MsgResult;
            break;
        case DWLP_DLGPROC:
            if (dialog) return (LONG_PTR)w->DialogProc;
            break;
        case DWLP_USER:
            if (dialog) return w->DialogUser;
            break;
    }
    SetError(kErrorInvalidParameter);
    return 0;
}

// Returns the previous value. Failures also return 0, so a caller can tell them from an old value
// of 0 only by the error code. GWLP_HWNDPARENT is not settable here.
LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    auto w = Find(hWnd);
    if (!w) {
        SetError(kErrorInvalidWindowHandle);
        return 0;
    }
    bool dialog = w->Class == Kind::Dialog;
    LONG_PTR old = 0;
    switch (nIndex) {
        case GWL_STYLE: old = (LONG_PTR)w->Style; w->Style = (DWORD)dwNewLong; break;
        case GWL_EXSTYLE: old = (LONG_PTR)w->ExStyle; w->ExStyle = (DWORD)dwNewLong; break;
        case GWLP_WNDPROC:
            old = (LONG_PTR)w->Proc;
            // A null procedure is refused silently: the old one stays, and its value is still
            // returned.
            if (dwNewLong) w->Proc = (WNDPROC)dwNewLong;
            break;
        case GWLP_HINSTANCE: old = (LONG_PTR)w->Instance; w->Instance = (HINSTANCE)dwNewLong; break;
        case GWLP_USERDATA: old = w->UserData; w->UserData = dwNewLong; break;
        case GWLP_ID: old = w->Id; w->Id = dwNewLong; break;
        case DWLP_MSGRESULT:
            if (!dialog) goto bad;
            old = w->MsgResult;
            w->MsgResult = dwNewLong;
            break;
        case DWLP_DLGPROC:
            if (!dialog) goto bad;
            old = (LONG_PTR)w->DialogProc;
            w->DialogProc = (DLGPROC)dwNewLong;
            break;
        case DWLP_USER:
            if (!dialog) goto bad;
            old = w->DialogUser;
            w->DialogUser = dwNewLong;
            break;
        default: goto bad;
    }
    return old;
bad:
    SetError(kErrorInvalidParameter);
    return 0;
}

// Both narrow to LONG, so values above 32 bits are cut.
LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) { return (LONG)GetWindowLongPtrW(hWnd, nIndex); }
LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
    return (LONG)SetWindowLongPtrW(hWnd, nIndex, dwNewLong);
}

int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
    auto w = Find(hWnd);
    if (!w || nMaxCount <= 0) return 0;
    return CopyText(w->ClassName, lpClassName, (size_t)nMaxCount);
}

// Z order is ignored. A move keeps the size, and sizes below zero become zero. WM_MOVE carries the
// new left/top. WM_SIZE carries the client size: 200x100 with a caption sends 194x71. The window
// is marked for repainting even when nothing changed, and show or hide happens after the size
// messages.
BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    (void)hWndInsertAfter;
    auto w = Find(hWnd);
    if (!w) return FALSE;
    RECT r = w->Rect;
    if (!(uFlags & SWP_NOMOVE)) {
        r.right = X + Width(r);
        r.bottom = Y + Height(r);
        r.left = X;
        r.top = Y;
    }
    if (!(uFlags & SWP_NOSIZE)) {
        r.right = r.left + std::max(cx, 0);
        r.bottom = r.top + std::max(cy, 0);
    }
    bool sized = Width(r) != Width(w->Rect) || Height(r) != Height(w->Rect);
    bool moved = r.left != w->Rect.left || r.top != w->Rect.top;
    w->Rect = r;
    w->Invalid = true;
    if (moved) SendMessageW(hWnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    if (sized) {
        RECT insets = FrameInsets(*w);
        SendMessageW(hWnd, WM_SIZE, 0,
                     MAKELPARAM(Width(r) - insets.left - insets.right, Height(r) - insets.top - insets.bottom));
    }
    if (uFlags & SWP_SHOWWINDOW) ShowWindow(hWnd, SW_SHOW);
    if (uFlags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    (void)bRepaint;
    // Always passes position and size, so the window is both moved and sized; bRepaint is ignored.
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER);
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    auto w = Find(hWnd);
    if (!w || !lpRect) return FALSE;
    // Client width and height never go below zero, even when the frame is larger than the window.
    RECT insets = FrameInsets(*w);
    *lpRect = {0, 0, std::max<LONG>(0, Width(w->Rect) - insets.left - insets.right),
               std::max<LONG>(0, Height(w->Rect) - insets.top - insets.bottom)};
    return TRUE;
}

// A window's Rect is relative to its parent's client area. Adding each level's left/top plus its
// frame insets, up to the desktop, gives screen coordinates.
BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    auto w = Find(hWnd);
    if (!w || !lpPoint) return FALSE;
    for (; w; w = Find(w->Parent)) {
        RECT insets = FrameInsets(*w);
        lpPoint->x += w->Rect.left + insets.left;
        lpPoint->y += w->Rect.top + insets.top;
    }
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    if (!lpPoint) return FALSE;
    POINT origin{0, 0};
    // The screen position of client (0, 0) is the offset to subtract.
    if (!ClientToScreen(hWnd, &origin)) return FALSE;
    lpPoint->x -= origin.x;
    lpPoint->y -= origin.y;
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    auto w = Find(hWnd);
    if (!w || !lpRect) return FALSE;
    POINT origin{0, 0};
    // The window's own rectangle, shifted by the parent's client origin on the screen.
    if (w->Parent) ClientToScreen(w->Parent, &origin);
    *lpRect = {w->Rect.left + origin.x, w->Rect.top + origin.y, w->Rect.right + origin.x, w->Rect.bottom + origin.y};
    return TRUE;
}

BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect) {
    auto w = Find(hDlg);
    if (!w || w->Class != Kind::Dialog || !lpRect) return FALSE;
    // Horizontal dialog units are quarters of BaseX and vertical ones eighths of BaseY, with
    // integer division truncating. With BaseX 6 and BaseY 13, a left of 10 becomes 15 and a top of
    // 8 becomes 13.
    lpRect->left = lpRect->left * w->BaseX / 4;
    lpRect->right = lpRect->right * w->BaseX / 4;
    lpRect->top = lpRect->top * w->BaseY / 8;
    lpRect->bottom = lpRect->bottom * w->BaseY / 8;
    return TRUE;
}

LONG WINAPI GetDialogBaseUnits(void) {
    int x, y;
    // Always the built-in 8-point font, so the result is MAKELONG(6, 13).
    BaseUnitsForPointSize(8, &x, &y);
    return MAKELONG(x, y);
}

// The whole window is marked; painting happens only when UpdateWindow runs PaintTree.
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
    (void)lpRect;
    (void)bErase;
    auto w = Find(hWnd);
    if (!w) return FALSE;
    w->Invalid = true;
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
    auto w = Find(hWnd);
    if (!w) return FALSE;
    PaintTree(hWnd);
    return TRUE;
}

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    // Succeeds only when the procedure answers WM_SETTEXT with non-zero; a null string sets empty
    // text.
    return Find(hWnd) && SendMessageW(hWnd, WM_SETTEXT, 0, (LPARAM)(lpString ? lpString : u"")) ? TRUE : FALSE;
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    if (!lpString || nMaxCount <= 0) return 0;
    // Cleared first, so an unknown handle leaves an empty string.
    lpString[0] = 0;
    if (!Find(hWnd)) return 0;
    return (int)SendMessageW(hWnd, WM_GETTEXT, (WPARAM)nMaxCount, (LPARAM)lpString);
}

int WINAPI GetWindowTextLengthW(HWND hWnd) { return (int)SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0); }

BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? SetWindowTextW(item, lpString) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
    // Cleared before the lookup, so a missing item also leaves an empty string.
    if (lpString && cchMax > 0) lpString[0] = 0;
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? (UINT)GetWindowTextW(item, lpString, cchMax) : 0;
}

BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
    std::u16string text;
    bool negative = bSigned && (INT)uValue < 0;
    // Negation goes through 64 bits so INT_MIN does not overflow. 0xFFFFFFFF becomes "-1" when
    // signed and "4294967295" when not.
    uint64_t v = negative ? (uint64_t)(-(int64_t)(INT)uValue) : uValue;
    do {
        text.insert(text.begin(), (char16_t)(u'0' + v % 10));
        v /= 10;
    } while (v);
    if (negative) text.insert(text.begin(), u'-');
    return SetDlgItemTextW(hDlg, nIDDlgItem, text.c_str());
}

// Accepts optional spaces, a '-' only when bSigned, then digits and optional spaces, and nothing
// else. " -42 " signed gives -42 (0xFFFFFFD6) with *lpTranslated TRUE. "12a", an empty text or an
// out-of-range value gives 0 with FALSE.
UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
    WCHAR buffer[64];
    if (lpTranslated) *lpTranslated = FALSE;
    // Text that comes back empty still goes on for an existing item; its first character then
    // fails the digit test.
    if (!GetDlgItemTextW(hDlg, nIDDlgItem, buffer, 64) && !GetDlgItem(hDlg, nIDDlgItem)) return 0;
    const WCHAR* p = buffer;
    while (*p == u' ') ++p;
    bool negative = false;
    if (bSigned && *p == u'-') {
        negative = true;
        ++p;
    }
    if (*p < u'0' || *p > u'9') return 0;
    int64_t v = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        v = v * 10 + (*p - u'0');
        // Stopping as soon as the value passes 32 bits keeps the 64-bit accumulator from
        // overflowing on long digit runs.
        if (v > 0xFFFFFFFFLL) return 0;
    }
    while (*p == u' ') ++p;
    if (*p) return 0;
    if (negative) v = -v;
    // Signed results must fit in int32: "3000000000" passes unsigned but fails signed.
    if (bSigned ? (v < INT32_MIN || v > INT32_MAX) : v > 0xFFFFFFFFLL) return 0;
    if (lpTranslated) *lpTranslated = TRUE;
    return (UINT)v;
}

std::u16string SvUiClassName(HWND Window) {
    auto w = Find(Window);
    return w ? w->ClassName : std::u16string();
}

// Reads the stored text directly, without sending WM_GETTEXT to the procedure.
std::u16string SvUiText(HWND Window) {
    auto w = Find(Window);
    return w ? w->Text : std::u16string();
}

bool SvUiGetControlColors(HWND Control, SvControlColors* Colors) {
    auto w = Find(Control);
    // Fails until PaintTree has painted the control at least once.
    if (!w || !w->Painted || !Colors) return false;
    *Colors = w->Colors;
    return true;
}

// ---------------------------------------------------------------------------
// Default handling.

LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    // Handles only the messages below; every other message answers 0.
    switch (Msg) {
        // TRUE lets creation go on.
        case WM_NCCREATE: return TRUE;
        case WM_SETTEXT: {
            auto w = Find(hWnd);
            if (!w) return FALSE;
            // A null string clears the text.
            w->Text = lParam ? std::u16string((LPCWSTR)lParam) : std::u16string();
            w->Invalid = true;
            return TRUE;
        }
        case WM_GETTEXT: {
            auto w = Find(hWnd);
            // wParam is the buffer size in characters, terminator included.
            return w ? CopyText(w->Text, (LPWSTR)lParam, (size_t)wParam) : 0;
        }
        case WM_GETTEXTLENGTH: {
            auto w = Find(hWnd);
            return w ? (LRESULT)w->Text.size() : 0;
        }
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC: {
            // Editable fields sit on the window colour, everything else on the
            // face of the dialog.
            bool field = Msg == WM_CTLCOLOREDIT || Msg == WM_CTLCOLORLISTBOX;
            // Marks the answer as the default one, so PaintTree records Handled as false.
            t_defaultColors = true;
            HDC dc = (HDC)wParam;
            if (dc) {
                SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
                SetBkColor(dc, GetSysColor(field ? COLOR_WINDOW : COLOR_BTNFACE));
            }
            // Edits and list boxes get the window colour, all others the button face; the text
            // colours are set only when a context was given.
            return (LRESULT)GetSysColorBrush(field ? COLOR_WINDOW : COLOR_BTNFACE);
        }
        // Closing a plain window destroys it.
        case WM_CLOSE: DestroyWindow(hWnd); return 0;
    }
    return 0;
}

LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    // A null procedure answers 0 instead of being called.
    return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

namespace svui {

// The window procedure of every dialog: the dialog procedure sees each
// message first; what it leaves (FALSE) gets the default handling.
LRESULT CALLBACK DialogWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hWnd);
    if (!w) return 0;
    if (w->DialogProc) {
        // Cleared before each call so a DWLP_MSGRESULT left from an earlier message cannot become
        // this message's answer.
        w->MsgResult = 0;
        INT_PTR handled = w->DialogProc(hWnd, Msg, wParam, lParam);
        switch (Msg) {
            // These answer with the dialog procedure's own return value.
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
            case WM_INITDIALOG:
                // A colour message or WM_INITDIALOG answered FALSE still gets the default handling
                // below.
                if (handled) return handled;
                break;
            default:
                // Other handled messages answer with whatever the procedure stored in
                // DWLP_MSGRESULT. The dialog is looked up again because the procedure may have
                // destroyed it.
                if (handled) {
                    auto again = Find(hWnd);
                    return again ? again->MsgResult : 0;
                }
        }
    }
    // The default handling would destroy the window, so an unhandled WM_CLOSE skips it.
    if (Msg == WM_CLOSE) return 0;  // a dialog closes only when its owner says so
    return DefWindowProcW(hWnd, Msg, wParam, lParam);
}

}  // namespace svui
