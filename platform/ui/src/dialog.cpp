// Dialogs from a module's templates: the DIALOG and DIALOGEX binary formats,
// dialog units to pixels by the dialog font, and the creation sequence.
#include "internal.h"

namespace svui {
namespace {

// Bounded little-endian reader over one resource: any read past the end
// marks it failed and yields zeros, so a truncated template is refused
// after parsing instead of crashing it.
class Reader {
public:
    // Data must stay valid for as long as the reader is used; reading starts at offset 0 and every
    // read moves forward only.
    Reader(const BYTE* Data, size_t Size) : data_(Data), size_(Size) {}
    bool Ok() const { return ok_; }
    // Low byte first: the bytes 0x34 0x12 give 0x1234. When fewer than two bytes remain it returns
    // 0 and the position does not move.
    WORD Word() {
        if (!Need(2)) return 0;
        WORD v = (WORD)(data_[at_] | (data_[at_ + 1] << 8));
        at_ += 2;
        return v;
    }
    DWORD Dword() {
        // The low word is read into its own variable first, because the two operands of one "|"
        // expression have no fixed order of evaluation and the words could otherwise be swapped.
        DWORD lo = Word();
        return lo | ((DWORD)Word() << 16);
    }
    short Short() { return (short)Word(); }
    BYTE Byte() {
        if (!Need(1)) return 0;
        return data_[at_++];
    }
    // Skipping past the end marks the reader failed and leaves the position where it was.
    void Skip(size_t n) {
        if (Need(n)) at_ += n;
    }
    void Align(size_t n) {
        // Rounds the position up to a multiple of n: at 13 with n = 4 it moves to 16. Landing
        // exactly on the end is allowed; padding that would run past the end fails.
        size_t aligned = (at_ + n - 1) / n * n;
        if (aligned > size_) {
            ok_ = false;
            return;
        }
        at_ = aligned;
    }
    // Reads WORD characters up to a zero terminator. On truncation it returns the characters read
    // so far and the reader stays failed.
    std::u16string Text() {
        std::u16string s;
        for (;;) {
            WCHAR c = Word();
            if (!ok_ || c == 0) return s;
            s.push_back(c);
        }
    }
    // A string or an ordinal (0xFFFF then a WORD); an empty string is 0.
    void TextOrOrdinal(std::u16string* Text, WORD* Ordinal, bool* IsOrdinal) {
        *IsOrdinal = false;
        *Ordinal = 0;
        Text->clear();
        // The 0xFFFF marker is checked on the raw bytes, so a string that does not start with it
        // is read whole by Text. With fewer than two bytes left, the outputs stay cleared and the
        // reader fails.
        if (!Need(2)) return;
        if (data_[at_] == 0xFF && data_[at_ + 1] == 0xFF) {
            at_ += 2;
            *IsOrdinal = true;
            *Ordinal = Word();
            return;
        }
        *Text = this->Text();
    }

private:
    // Compares n with the bytes left rather than adding n to the position, so a huge n cannot
    // overflow. at_ never passes size_, so the subtraction cannot wrap. Once failed, every later
    // read fails too.
    bool Need(size_t n) {
        if (!ok_ || n > size_ - at_) {
            ok_ = false;
            return false;
        }
        return true;
    }
    const BYTE* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

// One control entry as read from the template, with coordinates in dialog units. Id holds a WORD
// for DIALOG and a DWORD for DIALOGEX.
struct Item {
    DWORD Style, ExStyle;
    short X, Y, Cx, Cy;
    DWORD Id;
    std::u16string ClassName;
    std::u16string Title;
    WORD TitleOrdinal;
    bool TitleIsOrdinal;
};

// The dialog header. PointSize stays 0 when DS_SETFONT is absent, and an empty ClassName selects
// the default dialog class.
struct Template {
    DWORD Style, ExStyle;
    short X, Y, Cx, Cy;
    std::u16string ClassName;
    std::u16string Title;
    int PointSize = 0;
    std::u16string Face;
    std::vector<Item> Items;
};

// The predefined classes that a template names by atom.
const char16_t* ClassOfAtom(WORD Atom) {
    // Any other atom gives the empty name, which KnownClass in CreateDialogParamW then has to
    // accept or refuse.
    switch (Atom) {
        case 0x80: return u"Button";
        case 0x81: return u"Edit";
        case 0x82: return u"Static";
        case 0x83: return u"ListBox";
        case 0x84: return u"ScrollBar";
        case 0x85: return u"ComboBox";
    }
    return u"";
}

bool Parse(const BYTE* Data, size_t Size, Template* T) {
    Reader r(Data, Size);
    // A DIALOGEX template begins with the bytes 01 00 FF FF (version 1, signature 0xFFFF).
    // Anything else is read as a plain DIALOG.
    bool extended = Size >= 4 && Data[0] == 1 && Data[1] == 0 && Data[2] == 0xFF && Data[3] == 0xFF;
    if (extended) {
        // Steps over the version and signature words.
        r.Skip(4);
        r.Dword();  // help id
        T->ExStyle = r.Dword();
        T->Style = r.Dword();
    } else {
        T->Style = r.Dword();
        T->ExStyle = r.Dword();
    }
    WORD count = r.Word();
    T->X = r.Short();
    T->Y = r.Short();
    T->Cx = r.Short();
    T->Cy = r.Short();
    std::u16string text;
    WORD ordinal;
    bool isOrdinal;
    // The menu is read only to move past it, and its value is discarded.
    r.TextOrOrdinal(&text, &ordinal, &isOrdinal);  // menu: a child dialog has none
    r.TextOrOrdinal(&T->ClassName, &ordinal, &isOrdinal);
    // A class given by atom is dropped, so the dialog falls back to the default class.
    if (isOrdinal) T->ClassName.clear();
    T->Title = r.Text();
    if (T->Style & DS_SETFONT) {
        T->PointSize = r.Word();
        // DIALOGEX puts weight, italic and character set between the point size and the face name.
        if (extended) {
            r.Word();  // weight
            r.Byte();  // italic
            r.Byte();  // character set
        }
        T->Face = r.Text();
    }
    // Stops early once a read has failed; the final Ok decides the result, even though T may
    // already hold partly read items.
    for (WORD i = 0; i < count && r.Ok(); ++i) {
        Item item{};
        // Each item starts on a DWORD boundary counted from the start of the resource.
        r.Align(4);
        if (extended) {
            r.Dword();  // help id
            item.ExStyle = r.Dword();
            item.Style = r.Dword();
        } else {
            item.Style = r.Dword();
            item.ExStyle = r.Dword();
        }
        item.X = r.Short();
        item.Y = r.Short();
        item.Cx = r.Short();
        item.Cy = r.Short();
        item.Id = extended ? r.Dword() : r.Word();
        std::u16string className;
        r.TextOrOrdinal(&className, &ordinal, &isOrdinal);
        item.ClassName = isOrdinal ? ClassOfAtom(ordinal) : className;
        r.TextOrOrdinal(&item.Title, &item.TitleOrdinal, &item.TitleIsOrdinal);
        // Creation data is a WORD length followed by that many bytes, all of which are skipped.
        WORD extra = r.Word();
        r.Skip(extra);
        T->Items.push_back(std::move(item));
    }
    return r.Ok();
}

// One horizontal dialog unit is BaseX/4 pixels and one vertical unit is BaseY/8. With BaseX 8 and
// BaseY 16, X 10 and Cx 50 give left 20 and right 120, while Y 5 and Cy 14 give top 10 and bottom
// 38. Each edge is truncated on its own.
RECT Pixels(const Window& Dialog, short X, short Y, short Cx, short Cy) {
    return {X * Dialog.BaseX / 4, Y * Dialog.BaseY / 8, (X + Cx) * Dialog.BaseX / 4, (Y + Cy) * Dialog.BaseY / 8};
}

}  // namespace
}  // namespace svui

using namespace svui;

// Works in a fixed order: find and parse the template, check the parent and the classes, create
// the dialog hidden, set its units, create the controls, send WM_INITDIALOG, and only then show
// it. Each failure returns null.
HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam) {
    ResourceData resource;
    if (!FindResourceData(hInstance, RT_DIALOG, lpTemplateName, &resource)) return nullptr;
    Template t;
    if (!Parse(resource.Data, resource.Size, &t)) {
        SetError(kErrorInvalidData);
        return nullptr;
    }
    // A parent that is not null must be a live window.
    if (hWndParent && !IsWindow(hWndParent)) {
        SetError(kErrorInvalidWindowHandle);
        return nullptr;
    }
    // A child dialog needs an explicit parent, because the desktop is substituted only after this
    // check.
    if ((t.Style & WS_CHILD) && !hWndParent) {
        SetError(kErrorInvalidParameter);
        return nullptr;
    }
    // Every control class must exist before anything is created, as a
    // dialog with a control it cannot make is not made at all.
    for (const Item& item : t.Items) {
        if (!KnownClass(item.ClassName)) {
            SetError(kErrorCannotFindWndClass);
            return nullptr;
        }
    }

    if (!hWndParent) hWndParent = GetDesktopWindow();
    RECT none{};
    // Created without WS_VISIBLE and with an empty rect, since its size depends on base units that
    // are set only after creation. "#32770" is used when the template names no class.
    auto dialog = NewWindow(t.ClassName.empty() ? u"#32770" : std::u16string_view(t.ClassName),
                            t.Style & ~WS_VISIBLE, t.ExStyle, t.Title, none, hWndParent, 0, hInstance);
    if (!dialog) return nullptr;
    // A named class that does not produce a dialog window is destroyed again and refused.
    if (dialog->Class != Kind::Dialog) {
        DestroyWindow(dialog->Handle);
        SetError(kErrorCannotFindWndClass);
        return nullptr;
    }
    // The base units must be set before Pixels is called below.
    BaseUnitsForPointSize(t.PointSize, &dialog->BaseX, &dialog->BaseY);
    dialog->DialogProc = lpDialogFunc;
    RECT client = Pixels(*dialog, t.X, t.Y, t.Cx, t.Cy);
    RECT insets = FrameInsets(*dialog);
    // Grows the client size by the frame insets: a client of {10,20,210,120} with insets
    // {3,25,3,3} gives {10,20,216,148}.
    dialog->Rect = {client.left, client.top, client.right + insets.left + insets.right,
                    client.bottom + insets.top + insets.bottom};
    HWND handle = dialog->Handle;

    for (const Item& item : t.Items) {
        RECT rect = Pixels(*dialog, item.X, item.Y, item.Cx, item.Cy);
        // A title given as an ordinal is passed as empty text.
        std::u16string_view title = item.TitleIsOrdinal ? std::u16string_view() : std::u16string_view(item.Title);
        // WS_CHILD is always added, and the item id travels as the HMENU argument. The temporary
        // strings last until the end of the full expression, so their c_str pointers stay valid
        // during the call.
        HWND control = CreateWindowExW(item.ExStyle, std::u16string(item.ClassName).c_str(), std::u16string(title).c_str(),
                                       item.Style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                                       rect.bottom - rect.top, handle, (HMENU)(ULONG_PTR)item.Id, hInstance, nullptr);
        // One failed control destroys the whole dialog, and nothing is returned.
        if (!control) {
            DestroyWindow(handle);
            return nullptr;
        }
        // A picture control may name its bitmap in the template.
        if (item.TitleIsOrdinal && (item.Style & SS_TYPEMASK) == SS_BITMAP &&
            SameName(SvUiClassName(control), u"Static")) {
            if (HBITMAP bitmap = LoadBitmapW(hInstance, MAKEINTRESOURCEW(item.TitleOrdinal))) {
                SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)bitmap);
                // Records on the control that it was given this loaded bitmap.
                if (auto c = Find(control)) c->OwnsImage = true;
            }
        }
    }

    HWND firstTab = nullptr;
    // The first child in Children order with WS_TABSTOP goes to WM_INITDIALOG as its wParam; it
    // stays null when no child has that style.
    for (HWND child : dialog->Children)
        if (auto c = Find(child); c && (c->Style & WS_TABSTOP) && !firstTab) firstTab = child;
    SendMessageW(handle, WM_INITDIALOG, (WPARAM)firstTab, dwInitParam);
    if (!IsWindow(handle)) return nullptr;  // the dialog procedure destroyed it
    // The visible style from the template is applied only now, after initialisation.
    if (t.Style & WS_VISIBLE) ShowWindow(handle, SW_SHOWNORMAL);
    return handle;
}
