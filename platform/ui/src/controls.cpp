// The standard controls and what the user's hand does to them: buttons,
// statics and pictures, edits and trackbars.
#include "internal.h"

#include <algorithm>

namespace svui {
namespace {

// GroupOf can return siblings of any kind, so Click uses this test to touch only real radio
// buttons.
bool IsRadio(const Window& W) {
    UINT t = ButtonType(W);
    return W.Class == Kind::Button && (t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON);
}

// These are the six types that keep a check state. Push buttons and group boxes are left out, so
// BM_GETCHECK reports them as unchecked.
bool IsCheckable(const Window& W) {
    switch (ButtonType(W)) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_RADIOBUTTON:
        case BS_3STATE:
        case BS_AUTO3STATE:
        case BS_AUTORADIOBUTTON: return true;
    }
    return false;
}

// The siblings of a radio button that form its group: from the nearest
// window at or before it that starts a group (WS_GROUP) up to the next one.
std::vector<HWND> GroupOf(const Window& W) {
    auto parent = Find(W.Parent);
    if (!parent) return {W.Handle};
    const auto& all = parent->Children;
    auto self = std::find(all.begin(), all.end(), W.Handle);
    if (self == all.end()) return {W.Handle};
    auto first = self;
    // The search walks back from the button itself and stops at the first window with WS_GROUP, or
    // at the first child. With children A (WS_GROUP), B, C, D (WS_GROUP) and E, the group of C is
    // A, B and C.
    while (first != all.begin()) {
        auto w = Find(*first);
        if (w && (w->Style & WS_GROUP)) break;
        --first;
    }
    std::vector<HWND> group;
    for (auto it = first; it != all.end(); ++it) {
        auto w = Find(*it);
        if (it != first && w && (w->Style & WS_GROUP)) break;
        group.push_back(*it);
    }
    return group;
}

// The minimum is applied first, so when RangeMin exceeds RangeMax the position ends at RangeMax.
// With min 10, max 5 and position 0, the position becomes 10 and then 5.
void Clamp(Window& W) {
    if (W.Position < W.RangeMin) W.Position = W.RangeMin;
    if (W.Position > W.RangeMax) W.Position = W.RangeMax;
}

bool Touchable(const std::shared_ptr<Window>& W, Kind Class) {
    return W && W->Class == Class && IsShown(*W) && IsEnabledUp(*W);
}

// Clicks a button that is known to be touchable.
void Click(HWND Handle) {
    auto w = Find(Handle);
    if (!w) return;
    // Only the auto types change their own state. BS_CHECKBOX, BS_3STATE, BS_RADIOBUTTON and push
    // buttons only notify the parent.
    switch (ButtonType(*w)) {
        case BS_AUTOCHECKBOX: SendMessageW(Handle, BM_SETCHECK, w->Check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0); break;
        // The state steps 0, 1, 2 and back to 0, which is unchecked, checked, indeterminate,
        // unchecked.
        case BS_AUTO3STATE: SendMessageW(Handle, BM_SETCHECK, (w->Check + 1) % 3, 0); break;
        case BS_AUTORADIOBUTTON:
            for (HWND other : GroupOf(*w))
                if (auto o = Find(other); o && other != Handle && IsRadio(*o)) SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
            SendMessageW(Handle, BM_SETCHECK, BST_CHECKED, 0);
            break;
    }
    // BN_CLICKED is sent after the state change, so the parent reads the new check.
    NotifyParent(Handle, BN_CLICKED);
}

void SendScroll(const Window& W, WORD Code, WORD Position) {
    UINT message = (W.Style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    SendMessageW(W.Parent, message, MAKEWPARAM(Code, Position), (LPARAM)W.Handle);
}

void EditChanged(HWND Handle) {
    if (auto w = Find(Handle)) w->Invalid = true;
    NotifyParent(Handle, EN_UPDATE);
    NotifyParent(Handle, EN_CHANGE);
}

// One typed character; false when the edit refused it.
bool TypeCharacter(HWND Handle, WCHAR C) {
    auto w = Find(Handle);
    if (!w || (w->Style & ES_READONLY)) return false;
    // The selection is put in order and cut to the text length, so a reversed or stale selection
    // still names a valid range.
    DWORD start = std::min<DWORD>(std::min(w->SelStart, w->SelEnd), (DWORD)w->Text.size());
    DWORD end = std::min<DWORD>(std::max(w->SelStart, w->SelEnd), (DWORD)w->Text.size());
    if (C == u'\b') {
        // Backspace removes the selection, or with none the character before the caret: "abc" with
        // the caret at 2 becomes "ac" with the caret at 1. At the start of the text it is refused
        // and nothing is sent.
        if (start == end) {
            if (start == 0) return false;
            --start;
        }
        w->Text.erase(start, end - start);
    } else {
        if ((w->Style & ES_NUMBER) && (C < u'0' || C > u'9')) return false;
        if ((w->Style & ES_UPPERCASE) && C >= u'a' && C <= u'z') C = (WCHAR)(C - u'a' + u'A');
        if ((w->Style & ES_LOWERCASE) && C >= u'A' && C <= u'Z') C = (WCHAR)(C - u'A' + u'a');
        // The length after the replacement is checked against Limit. With Limit 3 and text "abc",
        // typing with no selection needs 4 and sends EN_MAXTEXT. With one character selected it
        // needs 3 and is accepted.
        if (w->Text.size() - (end - start) + 1 > w->Limit) {
            NotifyParent(Handle, EN_MAXTEXT);
            return false;
        }
        w->Text.replace(start, end - start, 1, C);
        ++start;
    }
    w->SelStart = w->SelEnd = start;
    EditChanged(Handle);
    return true;
}

}  // namespace

UINT ButtonType(const Window& W) { return W.Style & BS_TYPEMASK; }

bool IsPushButton(const Window& W) {
    UINT t = ButtonType(W);
    return W.Class == Kind::Button && (t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON);
}

void NotifyParent(HWND Control, WORD Code) {
    auto w = Find(Control);
    if (!w || !w->Parent) return;
    // The low word of wParam carries the control's Id and the high word the code. A window without
    // a parent notifies no one.
    SendMessageW(w->Parent, WM_COMMAND, MAKEWPARAM((WORD)w->Id, Code), (LPARAM)Control);
}

LONG TrackbarPage(const Window& W) {
    // A negative PageSize means the default: a fifth of the range, but at least 1. A range of 0 to
    // 100 gives 20, and a range of 0 to 3 gives 1.
    if (W.PageSize >= 0) return W.PageSize;
    LONG page = (W.RangeMax - W.RangeMin) / 5;
    return page > 0 ? page : 1;
}

// Both rectangles are worked out along the slider's length and across it, then swapped into x and
// y for TBS_VERT. Take a slider 100 by 24 inside the insets, with range 0 to 10 at position 5. The
// thumb is 11 long, the margin is 7 and the channel runs from 7 to 93. The centre is 7 + 5*86/10 =
// 50, so the thumb spans 45 to 56.
void TrackbarGeometry(const Window& W, RECT* Channel, RECT* Thumb) {
    RECT insets = FrameInsets(W);
    LONG width = W.Rect.right - W.Rect.left - insets.left - insets.right;
    LONG height = W.Rect.bottom - W.Rect.top - insets.top - insets.bottom;
    bool vertical = W.Style & TBS_VERT;
    LONG length = vertical ? height : width;
    LONG across = vertical ? width : height;
    // The thumb is a fixed-width block; the channel runs between the
    // thumb's centres at either end of the range.
    LONG thumbLength = std::max<LONG>(5, std::min<LONG>(11, length / 4));
    LONG margin = thumbLength / 2 + 2;
    LONG channelStart = margin, channelEnd = std::max(margin, length - margin);
    LONG span = W.RangeMax - W.RangeMin;
    LONG centre = channelStart;
    // The product is widened to 64 bits so that large ranges and lengths do not overflow. With an
    // empty or reversed range, the thumb sits at the channel start.
    if (span > 0) centre = channelStart + (LONG)((int64_t)(W.Position - W.RangeMin) * (channelEnd - channelStart) / span);
    LONG mid = across / 2;
    LONG thumbAcross = std::max<LONG>(3, across - 4);
    RECT channel{channelStart, mid - 2, channelEnd, mid + 2};
    RECT thumb{centre - thumbLength / 2, mid - thumbAcross / 2, centre - thumbLength / 2 + thumbLength,
               mid - thumbAcross / 2 + thumbAcross};
    if (vertical) {
        channel = {channel.top, channel.left, channel.bottom, channel.right};
        thumb = {thumb.top, thumb.left, thumb.bottom, thumb.right};
    }
    if (Channel) *Channel = channel;
    if (Thumb) *Thumb = thumb;
}

LRESULT CALLBACK ButtonProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hWnd);
    if (!w) return 0;
    switch (Msg) {
        case BM_GETCHECK: return IsCheckable(*w) ? w->Check : BST_UNCHECKED;
        case BM_SETCHECK: {
            if (!IsCheckable(*w)) return 0;
            UINT t = ButtonType(*w);
            UINT check = (UINT)wParam;
            // Only the 3-state types keep indeterminate. Other buttons, and any value above
            // BST_INDETERMINATE, get BST_CHECKED.
            if (check == BST_INDETERMINATE && t != BS_3STATE && t != BS_AUTO3STATE) check = BST_CHECKED;
            if (check > BST_INDETERMINATE) check = BST_CHECKED;
            if (w->Check != check) w->Invalid = true;
            w->Check = check;
            return 0;
        }
        case BM_GETSTATE: return w->Check;
        case BM_CLICK:
            // BM_CLICK does nothing on a hidden or disabled button, or on a group box.
            if (Touchable(w, Kind::Button) && ButtonType(*w) != BS_GROUPBOX) Click(hWnd);
            return 0;
    }
    return DefWindowProcW(hWnd, Msg, wParam, lParam);
}

LRESULT CALLBACK StaticProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hWnd);
    if (!w) return 0;
    switch (Msg) {
        case STM_SETIMAGE: {
            // Only bitmaps are taken. Any other image type returns 0 and leaves the control as it
            // was.
            if (wParam != IMAGE_BITMAP) return 0;
            HBITMAP old = w->Image;
            // An owned bitmap is deleted here, so the caller gets null rather than a deleted
            // handle. Afterwards the control never owns the new bitmap.
            if (w->OwnsImage) {
                DeleteObject(old);  // the template's bitmap belongs to the control
                old = nullptr;
                w->OwnsImage = false;
            }
            w->Image = (HBITMAP)lParam;
            w->Invalid = true;
            // A picture control takes the size of its bitmap unless told to
            // keep its own.
            auto pixels = BitmapOf(w->Image);
            if (pixels && (w->Style & SS_TYPEMASK) == SS_BITMAP && !(w->Style & (SS_REALSIZECONTROL | SS_CENTERIMAGE))) {
                RECT insets = FrameInsets(*w);
                w->Rect.right = w->Rect.left + pixels->Width + insets.left + insets.right;
                w->Rect.bottom = w->Rect.top + pixels->Height + insets.top + insets.bottom;
            }
            return (LRESULT)old;
        }
        case STM_GETIMAGE: return wParam == IMAGE_BITMAP ? (LRESULT)w->Image : 0;
        case WM_NCDESTROY:
            if (w->OwnsImage) DeleteObject(w->Image);
            w->Image = nullptr;
            break;
    }
    return DefWindowProcW(hWnd, Msg, wParam, lParam);
}

LRESULT CALLBACK EditProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hWnd);
    if (!w) return 0;
    switch (Msg) {
        case WM_SETTEXT: {
            // The default procedure stores the text first. The caret then goes to the start, and
            // the change is announced in the same way as typing.
            LRESULT r = DefWindowProcW(hWnd, Msg, wParam, lParam);
            w->SelStart = w->SelEnd = 0;
            EditChanged(hWnd);
            return r;
        }
        case WM_CHAR: TypeCharacter(hWnd, (WCHAR)wParam); return 0;
        case EM_LIMITTEXT: w->Limit = wParam ? (UINT)wParam : 0x7FFFFFFE; return 0;
        case EM_GETLIMITTEXT: return w->Limit;
        case EM_SETREADONLY:
            if (wParam)
                w->Style |= ES_READONLY;
            else
                w->Style &= ~ES_READONLY;
            return TRUE;
        case EM_SETSEL: {
            DWORD size = (DWORD)w->Text.size();
            LONG start = (LONG)wParam, end = (LONG)lParam;
            // A negative start drops the selection and puts the caret at the end. A negative end
            // means the end of the text. Both ends are cut to the text length and kept in the
            // order given, so on "hello", (2, -1) selects 2 to 5.
            if (start < 0) {
                w->SelStart = w->SelEnd = size;  // -1 removes the selection
                return 0;
            }
            if (end < 0) end = (LONG)size;
            w->SelStart = std::min<DWORD>((DWORD)start, size);
            w->SelEnd = std::min<DWORD>((DWORD)end, size);
            return 0;
        }
        case EM_GETSEL:
            if (wParam) *(DWORD*)wParam = std::min(w->SelStart, w->SelEnd);
            if (lParam) *(DWORD*)lParam = std::max(w->SelStart, w->SelEnd);
            return MAKELONG(std::min(w->SelStart, w->SelEnd), std::max(w->SelStart, w->SelEnd));
        case EM_REPLACESEL: {
            // A null lParam replaces the selection with nothing, which deletes it. The caret ends
            // after the inserted text.
            std::u16string_view text = lParam ? (LPCWSTR)lParam : u"";
            DWORD size = (DWORD)w->Text.size();
            DWORD start = std::min(std::min(w->SelStart, w->SelEnd), size);
            DWORD end = std::min(std::max(w->SelStart, w->SelEnd), size);
            w->Text.replace(start, end - start, text);
            w->SelStart = w->SelEnd = start + (DWORD)text.size();
            EditChanged(hWnd);
            return 0;
        }
    }
    return DefWindowProcW(hWnd, Msg, wParam, lParam);
}

LRESULT CALLBACK TrackbarProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hWnd);
    if (!w) return 0;
    // Every setter clamps the position, and a nonzero wParam marks the control for redrawing.
    auto changed = [&] {
        Clamp(*w);
        if (wParam) w->Invalid = true;
    };
    switch (Msg) {
        case TBM_GETPOS: return w->Position;
        case TBM_GETRANGEMIN: return w->RangeMin;
        case TBM_GETRANGEMAX: return w->RangeMax;
        case TBM_SETPOS: w->Position = (LONG)lParam; changed(); return 0;
        case TBM_SETRANGE:
            // Two signed 16-bit halves: a wider span wraps as it does on Windows.
            w->RangeMin = (SHORT)LOWORD(lParam);
            w->RangeMax = (SHORT)HIWORD(lParam);
            changed();
            return 0;
        case TBM_SETRANGEMIN: w->RangeMin = (LONG)lParam; changed(); return 0;
        case TBM_SETRANGEMAX: w->RangeMax = (LONG)lParam; changed(); return 0;
        case TBM_SETPAGESIZE: {
            // The previous page is returned as TrackbarPage reports it, so it is the default when
            // none was set. A negative size restores the default.
            LONG old = TrackbarPage(*w);
            w->PageSize = (LONG)lParam;
            return old;
        }
        case TBM_GETPAGESIZE: return TrackbarPage(*w);
        case TBM_SETLINESIZE: {
            LONG old = w->LineSize;
            w->LineSize = (LONG)lParam;
            return old;
        }
        case TBM_GETLINESIZE: return w->LineSize;
        // The frequency is at least 1. Single tics are accepted and cleared without being stored.
        case TBM_SETTICFREQ: w->TicFrequency = wParam > 0 ? (LONG)wParam : 1; return 0;
        case TBM_SETTIC: return TRUE;
        case TBM_CLEARTICS: return 0;
        case TBM_GETTHUMBRECT: TrackbarGeometry(*w, nullptr, (RECT*)lParam); return 0;
        case TBM_GETCHANNELRECT: TrackbarGeometry(*w, (RECT*)lParam, nullptr); return 0;
    }
    return DefWindowProcW(hWnd, Msg, wParam, lParam);
}

}  // namespace svui

using namespace svui;

BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
    HWND button = GetDlgItem(hDlg, nIDButton);
    if (!button) return FALSE;
    SendMessageW(button, BM_SETCHECK, uCheck, 0);
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton) {
    HWND button = GetDlgItem(hDlg, nIDButton);
    return button ? (UINT)SendMessageW(button, BM_GETCHECK, 0, 0) : 0;
}

BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    auto dialog = Find(hDlg);
    if (!dialog) return FALSE;
    // The child list is copied before any message is sent. Every child whose id lies in the
    // inclusive range is set, checked only if it is nIDCheckButton, and TRUE is returned even when
    // none matched.
    std::vector<HWND> children = dialog->Children;
    for (HWND child : children) {
        int id = GetDlgCtrlID(child);
        if (id >= nIDFirstButton && id <= nIDLastButton)
            SendMessageW(child, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}

void WINAPI InitCommonControls(void) {}
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    return picce && picce->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

// This follows the same path as BM_CLICK, but it tells the caller whether anything could be
// clicked.
bool SvUiClick(HWND Button) {
    auto w = Find(Button);
    if (!Touchable(w, Kind::Button) || ButtonType(*w) == BS_GROUPBOX) return false;
    Click(Button);
    return true;
}

bool SvUiTrackbarKey(HWND Trackbar, int VirtualKey) {
    auto w = Find(Trackbar);
    if (!Touchable(w, Kind::Trackbar)) return false;
    WORD code;
    LONG pos = w->Position;
    // Left and up step back by LineSize, and right and down step forward. Page Up and Page Down
    // move by a page, and Home and End jump to the ends of the range. Any other key returns false
    // and sends nothing.
    switch (VirtualKey) {
        case VK_LEFT:
        case VK_UP: code = SB_LINELEFT; pos -= w->LineSize; break;
        case VK_RIGHT:
        case VK_DOWN: code = SB_LINERIGHT; pos += w->LineSize; break;
        case VK_PRIOR: code = SB_PAGELEFT; pos -= TrackbarPage(*w); break;
        case VK_NEXT: code = SB_PAGERIGHT; pos += TrackbarPage(*w); break;
        case VK_HOME: code = SB_LEFT; pos = w->RangeMin; break;
        case VK_END: code = SB_RIGHT; pos = w->RangeMax; break;
        default: return false;
    }
    // The move is clamped, so at 100 on a 0 to 100 slider the right key still sends SB_LINERIGHT
    // but stays at 100. The parent gets the code with position 0, then SB_ENDSCROLL.
    w->Position = pos;
    Clamp(*w);
    w->Invalid = true;
    SendScroll(*w, code, 0);
    SendScroll(*w, SB_ENDSCROLL, 0);
    return true;
}

bool SvUiTrackbarDrag(HWND Trackbar, const std::vector<LONG>& Positions) {
    auto w = Find(Trackbar);
    if (!Touchable(w, Kind::Trackbar)) return false;
    // Each position is clamped and reported with SB_THUMBTRACK as a WORD. The last position then
    // goes out with SB_THUMBPOSITION and SB_ENDSCROLL. An empty list sends only those two
    // messages, with the current position.
    for (LONG p : Positions) {
        w->Position = p;
        Clamp(*w);
        w->Invalid = true;
        SendScroll(*w, SB_THUMBTRACK, (WORD)w->Position);
    }
    SendScroll(*w, SB_THUMBPOSITION, (WORD)w->Position);
    SendScroll(*w, SB_ENDSCROLL, 0);
    return true;
}

bool SvUiType(HWND Edit, std::u16string_view Characters) {
    auto w = Find(Edit);
    if (!Touchable(w, Kind::Edit)) return false;
    // The caret moves to the end first, so the characters are appended. Each one passes through
    // WM_CHAR, where the edit rules may refuse it, and true is returned regardless.
    w->SelStart = w->SelEnd = (DWORD)w->Text.size();
    for (WCHAR c : Characters) SendMessageW(Edit, WM_CHAR, c, 0);
    return true;
}

bool SvUiReplaceText(HWND Edit, std::u16string_view Characters) {
    auto w = Find(Edit);
    if (!Touchable(w, Kind::Edit)) return false;
    // Everything is selected, so the first character replaces the whole text. An empty string
    // sends a backspace, which clears the text; on an already empty edit the backspace is refused
    // and nothing is sent.
    w->SelStart = 0;
    w->SelEnd = (DWORD)w->Text.size();
    if (Characters.empty()) {
        SendMessageW(Edit, WM_CHAR, u'\b', 0);
        return true;
    }
    for (WCHAR c : Characters) SendMessageW(Edit, WM_CHAR, c, 0);
    return true;
}
