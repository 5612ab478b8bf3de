// Dialogs from the test module's templates: every control at its id, class,
// style, text and pixel position; creation failures; default window
// behaviour on unknown windows and short buffers.
#include "test_dialog.h"

#include <winbase.h>

#include <cstring>
#include <memory>

namespace {

// Maps the control's screen rectangle into the dialog's client coordinates one corner at a time,
// so the result can be compared field by field with ToPixels output.
RECT InDialog(HWND Dialog, HWND Control) {
    RECT r;
    GetWindowRect(Control, &r);
    POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
    ScreenToClient(Dialog, &topLeft);
    ScreenToClient(Dialog, &bottomRight);
    return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// Only the bits in StyleMask are compared, and they must equal Style exactly; a bit in the mask
// but not in Style must be clear, as WS_GROUP is for the second radio button.
struct ExpectedControl {
    int Id;
    const char16_t* Class;
    DWORD StyleMask;
    DWORD Style;
    const char16_t* Text;
    RECT DialogUnits;  // x, y, x + cx, y + cy
};

// "MS Shell Dlg" 8 gives 6 x 13 pixels per 4 x 8 dialog units.
RECT ToPixels(const RECT& Du) { return {Du.left * 6 / 4, Du.top * 13 / 8, Du.right * 6 / 4, Du.bottom * 13 / 8}; }

// Worked through ToPixels with truncating division, IDC_AUTO at {70, 4, 101, 15} is expected at
// pixels {105, 6, 151, 24}; IDC_FRAME's {0, 0, 200, 120} becomes {0, 0, 300, 195}, the whole
// client area.
const ExpectedControl kControls[] = {
    {IDC_RADIO_ONE, u"Button", BS_TYPEMASK | WS_GROUP, BS_AUTORADIOBUTTON | WS_GROUP, u"One", {10, 14, 50, 24}},
    {IDC_RADIO_TWO, u"Button", BS_TYPEMASK | WS_GROUP, BS_AUTORADIOBUTTON, u"Two", {10, 26, 50, 36}},
    {IDC_AUTO, u"Button", BS_TYPEMASK | BS_PUSHLIKE, BS_AUTOCHECKBOX | BS_PUSHLIKE, u"Auto", {70, 4, 101, 15}},
    {IDC_FLAG, u"Button", BS_TYPEMASK, BS_AUTOCHECKBOX, u"Flag", {70, 18, 110, 28}},
    {IDC_MANUAL, u"Button", BS_TYPEMASK, BS_CHECKBOX, u"Manual", {70, 30, 110, 40}},
    {IDC_PUSH, u"Button", BS_TYPEMASK, BS_PUSHBUTTON, u"Reset", {70, 42, 110, 54}},
    {IDC_EDIT, u"Edit", ES_AUTOHSCROLL | WS_BORDER, ES_AUTOHSCROLL | WS_BORDER, u"", {120, 4, 160, 17}},
    {IDC_NUMBER, u"Edit", ES_NUMBER, ES_NUMBER, u"", {120, 20, 160, 33}},
    {IDC_LABEL, u"Static", SS_TYPEMASK, SS_LEFT, u"&Level", {4, 62, 34, 70}},
    {IDC_VALUE, u"Static", SS_TYPEMASK, SS_RIGHT, u"255", {160, 62, 180, 70}},
    {IDC_TRACKBAR, u"msctls_trackbar32", TBS_BOTH | TBS_NOTICKS | WS_TABSTOP, TBS_BOTH | TBS_NOTICKS | WS_TABSTOP,
     u"", {36, 61, 156, 72}},
    {IDC_FRAME, u"Static", SS_TYPEMASK, SS_ETCHEDFRAME, u"", {0, 0, 200, 120}},
};

TEST_F(ControlsDialog, EveryControlComesUpAtItsIdClassStyleTextAndPixelPosition) {
    for (const ExpectedControl& e : kControls) {
        SCOPED_TRACE(e.Id);
        HWND control = Item(e.Id);
        // An ASSERT inside the loop leaves the whole test, so a missing control skips the checks
        // on all later entries.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(GetDlgCtrlID(control), e.Id);
        EXPECT_EQ(GetParent(control), dialog_);
        EXPECT_EQ(SvUiClassName(control), e.Class);
        DWORD style = (DWORD)GetWindowLongPtrW(control, GWL_STYLE);
        EXPECT_EQ(style & e.StyleMask, e.Style);
        // Every control must be both a child and visible, whatever its StyleMask says.
        EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), (DWORD)(WS_CHILD | WS_VISIBLE));
        EXPECT_EQ(SvUiText(control), e.Text);
        RECT expected = ToPixels(e.DialogUnits), actual = InDialog(dialog_, control);
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.top, expected.top);
        EXPECT_EQ(actual.right, expected.right);
        EXPECT_EQ(actual.bottom, expected.bottom);
    }
}

// 300 x 195 is 200 x 120 dialog units at 6 x 13 pixels per 4 x 8 units, the same size as
// IDC_FRAME.
TEST_F(ControlsDialog, DialogSizeFollowsItsFontAndInitDialogCarriesTheParameter) {
    RECT client;
    ASSERT_TRUE(GetClientRect(dialog_, &client));
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 195);
    EXPECT_EQ(GetParent(dialog_), parent_);
    // Mapping exactly 4 x 8 dialog units yields the horizontal and vertical base units directly.
    RECT du{0, 0, 4, 8};
    ASSERT_TRUE(MapDialogRect(dialog_, &du));
    EXPECT_EQ(du.right, 6);
    EXPECT_EQ(du.bottom, 13);

    // WM_INITDIALOG must arrive exactly once, and its lParam is the creation parameter, so 1234
    // has to match what the dialog was created with.
    auto init = SeenOf(WM_INITDIALOG);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].lParam, 1234);
    EXPECT_EQ((HWND)init[0].wParam, Item(IDC_RADIO_ONE));  // the first control with a tab stop
}

// A 10-point font gives 7 x 16 pixels per 4 x 8 units, so a 160 x 60 unit template becomes 280 x
// 120 pixels; with no fixture here, SvUiReset clears the window afterwards.
TEST(DialogFonts, TenPointFontGivesLargerBaseUnits) {
    HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_PAGE), GetDesktopWindow(), nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, 160 * 7 / 4);
    EXPECT_EQ(client.bottom, 60 * 16 / 8);
    SvUiReset();
}

TEST(DialogCreation, FailsWithoutACrashAndSaysWhy) {
    struct Case {
        const char* Name;
        HINSTANCE Module;
        LPCWSTR Template;
        DWORD Error;
    };
    const Case cases[] = {
        {"unknown control class", nullptr, MAKEINTRESOURCEW(IDD_UNKNOWN_CLASS), 1407},  // ERROR_CANNOT_FIND_WND_CLASS
        {"missing template id", nullptr, MAKEINTRESOURCEW(999), 1814},                   // ERROR_RESOURCE_NAME_NOT_FOUND
        {"missing template name", nullptr, u"NOSUCHDIALOG", 1814},
        {"module without resources", (HINSTANCE)0x1000, MAKEINTRESOURCEW(IDD_CONTROLS), 1813},
    };
    // Each creation gets the same existing dialog-class window as parent, so only the module and
    // the template vary between cases.
    HWND before = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Clearing the last error means a code left by an earlier case cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(CreateDialogParamW(c.Module, c.Template, before, RecordingDialogProc, 0), nullptr);
        EXPECT_EQ(GetLastError(), c.Error);
    }
    SvUiReset();
}

// A .res image of one resource, built byte by byte as the resource compiler
// lays it out.
std::vector<BYTE> ResImage(WORD Type, WORD Name, const std::vector<BYTE>& Data) {
    // The leading 32 bytes form the empty entry that opens a .res file: data size 0, header size
    // 32, and type and name each as 0xFFFF with ordinal 0.
    std::vector<BYTE> out(32, 0);
    out[4] = 32;
    out[8] = out[9] = 0xFF;
    out[12] = out[13] = 0xFF;
    // Little-endian, lowest byte first: 0x1030 is pushed as 0x30 then 0x10.
    auto dword = [&](DWORD v) {
        for (int i = 0; i < 4; ++i) out.push_back((BYTE)(v >> (8 * i)));
    };
    auto word = [&](WORD v) {
        out.push_back((BYTE)v);
        out.push_back((BYTE)(v >> 8));
    };
    dword((DWORD)Data.size());
    // 32 counts the header from DataSize through Characteristics: 4+4+4+4+4+2+2+4+4. The data
    // follows directly without padding.
    dword(32);
    word(0xFFFF), word(Type), word(0xFFFF), word(Name);
    dword(0), word(0x1030), word(0x0409), dword(0), dword(0);
    out.insert(out.end(), Data.begin(), Data.end());
    return out;
}

// Builds an extended dialog template holding one static control, with every field in little-endian
// order.
std::vector<BYTE> OneStaticDialogEx() {
    std::vector<BYTE> d;
    auto word = [&](WORD v) {
        d.push_back((BYTE)v);
        d.push_back((BYTE)(v >> 8));
    };
    // Low word first, so the bytes come out in the same order as the ResImage lambda writes them.
    auto dword = [&](DWORD v) { word((WORD)v), word((WORD)(v >> 16)); };
    auto text = [&](const char16_t* s) {
        for (; *s; ++s) word(*s);
        word(0);
    };
    // Fields in order: version 1, the 0xFFFF signature, help id, extended style, style, then one
    // item.
    word(1), word(0xFFFF), dword(0), dword(0), dword(DS_SETFONT | WS_CHILD), word(1);
    word(0), word(0), word(100), word(40);
    word(0), word(0), text(u"");         // no menu, default class, no title
    // These font fields exist only because DS_SETFONT is in the style: point size 8, weight 400,
    // and a zero word for the italic and charset bytes.
    word(8), word(400), word(0), text(u"MS Shell Dlg");
    while (d.size() % 4) d.push_back(0);
    // Items start on a 4-byte boundary. In the extended form the id is a DWORD, and 77 is what the
    // successful creation looks up.
    dword(0), dword(0), dword(WS_CHILD | WS_VISIBLE), word(4), word(4), word(40), word(8), dword(77);
    // Class ordinal 0x0082 is the predefined Static class. The trailing zero word says there are
    // no creation-data bytes.
    word(0xFFFF), word(0x0082), text(u"Text"), word(0);
    return d;
}

TEST(DialogCreation, EveryTruncationOfATemplateFailsCleanly) {
    const std::vector<BYTE> full = OneStaticDialogEx();
    // The handle value only has to agree between registration and CreateDialogParamW.
    HMODULE module = (HMODULE)0x5000;
    {
        // Type 5 is RT_DIALOG. The untruncated template is shown to work first, so later failures
        // can come only from truncation.
        std::vector<BYTE> image = ResImage(5, 1, full);
        SvUiRegisterResources(module, image.data(), image.size());
        HWND dialog = CreateDialogParamW(module, MAKEINTRESOURCEW(1), GetDesktopWindow(), nullptr, 0);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(SvUiText(GetDlgItem(dialog, 77)), u"Text");
        SvUiUnregisterResources(image.data());
    }
    // The template is 104 bytes, so cuts run from 0 (no data at all) through 102, and every one
    // must fail with ERROR_INVALID_DATA.
    for (size_t cut = 0; cut < full.size() - 1; ++cut) {
        SCOPED_TRACE(cut);
        std::vector<BYTE> data(full.begin(), full.begin() + (ptrdiff_t)cut);
        std::vector<BYTE> image = ResImage(5, 1, data);
        // An exact-size copy, so a read past the end is caught.
        std::unique_ptr<BYTE[]> exact(new BYTE[image.size()]);
        std::memcpy(exact.get(), image.data(), image.size());
        SvUiRegisterResources(module, exact.get(), image.size());
        SetLastError(0);
        EXPECT_EQ(CreateDialogParamW(module, MAKEINTRESOURCEW(1), GetDesktopWindow(), nullptr, 0), nullptr);
        EXPECT_EQ(GetLastError(), 13u);  // ERROR_INVALID_DATA
        // Registration is undone by the same data pointer it was made with.
        SvUiUnregisterResources(exact.get());
    }
    SvUiReset();
}

TEST_F(ControlsDialog, DestroyedWindowsAnswerNothing) {
    HWND label = Item(IDC_LABEL);
    // Destroying the dialog also destroys its children, so the label's handle is dead as well.
    ASSERT_TRUE(DestroyWindow(dialog_));
    EXPECT_FALSE(IsWindow(label));
    EXPECT_EQ(SendMessageW(dialog_, WM_GETTEXTLENGTH, 0, 0), 0);
    EXPECT_EQ(SendMessageW(label, BM_GETCHECK, 0, 0), 0);
    EXPECT_FALSE(SetWindowTextW(label, u"x"));
    // The buffer is prefilled so that the zero check proves GetWindowTextW wrote a terminator even
    // though it failed.
    WCHAR buffer[8] = u"junk";
    EXPECT_EQ(GetWindowTextW(label, buffer, 8), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_FALSE(PostMessageW(label, WM_COMMAND, 0, 0));
    EXPECT_FALSE(DestroyWindow(dialog_));
    EXPECT_EQ(GetDlgItem(dialog_, IDC_LABEL), nullptr);
    EXPECT_FALSE(IsWindowVisible(label));
    // The dialog told its children's deaths to nobody: its procedure saw no
    // command after WM_INITDIALOG.
    EXPECT_TRUE(SeenOf(WM_COMMAND).empty());
}

TEST_F(ControlsDialog, TextThatDoesNotFitIsCutAndTerminated) {
    WCHAR buffer[4];
    // Four WCHARs hold three characters plus the terminator, so "&Level" comes back as "&Le" with
    // a count of 3.
    EXPECT_EQ(GetDlgItemTextW(dialog_, IDC_LABEL, buffer, 4), 3u);
    EXPECT_EQ(std::u16string(buffer), u"&Le");
    EXPECT_EQ(GetWindowTextW(Item(IDC_LABEL), buffer, 1), 0);
    EXPECT_EQ(buffer[0], 0);
    // The length is 6 because the '&' is stored as part of the text.
    EXPECT_EQ(GetWindowTextLengthW(Item(IDC_LABEL)), 6);
    // With the signed flag, (UINT)-42 is written as "-42", replacing "255", and reads back as -42
    // with ok set.
    ASSERT_TRUE(SetDlgItemInt(dialog_, IDC_VALUE, (UINT)-42, TRUE));
    BOOL ok = FALSE;
    EXPECT_EQ((int)GetDlgItemInt(dialog_, IDC_VALUE, &ok, TRUE), -42);
    EXPECT_TRUE(ok);
}

TEST_F(ControlsDialog, VisibilityAndEnablingFollowTheParentChain) {
    HWND flag = Item(IDC_FLAG);
    EXPECT_TRUE(IsWindowVisible(flag));
    // Hiding the dialog hides the flag without touching the flag's own style, and a click on it is
    // refused.
    ShowWindow(dialog_, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(flag));
    EXPECT_FALSE(SvUiClick(flag));
    ShowWindow(dialog_, SW_SHOW);
    EXPECT_FALSE(EnableWindow(flag, FALSE));  // was enabled
    EXPECT_FALSE(IsWindowEnabled(flag));
    EXPECT_FALSE(SvUiClick(flag));
    EXPECT_TRUE(EnableWindow(flag, TRUE));    // was disabled
    EXPECT_TRUE(SvUiClick(flag));
}

TEST_F(ControlsDialog, MovedControlsReportTheirNewRectangles) {
    HWND edit = Item(IDC_EDIT);
    // A 50 x 30 window at (10, 20) ends at (60, 50). Its client width is 50 less the border, 48.
    ASSERT_TRUE(MoveWindow(edit, 10, 20, 50, 30, TRUE));
    RECT r = InDialog(dialog_, edit);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 60);
    EXPECT_EQ(r.bottom, 50);
    RECT client;
    GetClientRect(edit, &client);  // the border takes a pixel each side
    EXPECT_EQ(client.right, 48);
    // SWP_NOMOVE keeps the left edge at 10, so a width of 70 puts the right edge at 80.
    ASSERT_TRUE(SetWindowPos(edit, nullptr, 0, 0, 70, 20, SWP_NOMOVE | SWP_NOZORDER));
    r = InDialog(dialog_, edit);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 80);
}

}  // namespace
