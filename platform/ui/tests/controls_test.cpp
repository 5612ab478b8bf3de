// The controls' behaviour: trackbar messages and the user's moves, button
// clicks, typing, pictures, and the colours a control is given as it paints.
#include "test_dialog.h"

namespace {

// The steps run in order on one trackbar, so each row's expected values start from the row before.
// The control starts at 0..100.
TEST_F(ControlsDialog, TrackbarRangeAndPositionMessages) {
    HWND tb = Item(IDC_TRACKBAR);
    EXPECT_EQ(SendMessageW(tb, TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(SendMessageW(tb, TBM_GETRANGEMAX, 0, 0), 100);
    struct Step {
        const char* Name;
        UINT Message;
        WPARAM wParam;
        LPARAM lParam;
        LONG Min, Max, Pos;
    };
    // MAKELPARAM packs two 16-bit halves, so -100 sign-extends back to -100. 40000 read as signed
    // 16 bits is 40000 - 65536 = -25536, and the position 1234 then reports -25536. The final
    // 0..255 pulls the position back to 0.
    const Step steps[] = {
        {"range -100..100", TBM_SETRANGE, TRUE, MAKELPARAM(-100, 100), -100, 100, 0},
        {"position clamps to max", TBM_SETPOS, TRUE, 500, -100, 100, 100},
        {"position clamps to min", TBM_SETPOS, FALSE, -500, -100, 100, -100},
        {"32-bit minimum", TBM_SETRANGEMIN, FALSE, -70000, -70000, 100, -100},
        {"32-bit maximum", TBM_SETRANGEMAX, FALSE, 70000, -70000, 70000, -100},
        {"position inside", TBM_SETPOS, TRUE, 1234, -70000, 70000, 1234},
        // A span beyond 16 bits wraps: 0..40000 arrives as 0..-25536.
        {"16-bit span wraps", TBM_SETRANGE, FALSE, MAKELPARAM(0, 40000), 0, -25536, -25536},
        {"0..255", TBM_SETRANGE, FALSE, MAKELPARAM(0, 255), 0, 255, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Name);
        SendMessageW(tb, s.Message, s.wParam, s.lParam);
        EXPECT_EQ(SendMessageW(tb, TBM_GETRANGEMIN, 0, 0), s.Min);
        EXPECT_EQ(SendMessageW(tb, TBM_GETRANGEMAX, 0, 0), s.Max);
        EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), s.Pos);
    }
    // Only the user's moves, not program messages, send WM_HSCROLL to the parent.
    EXPECT_TRUE(SeenOf(WM_HSCROLL).empty());  // programs moving a trackbar hear nothing back
}

// From 20 on 0..50: a line step is 1 and a page step is 10. End and Home jump to 50 and 0. A right
// arrow at the maximum still notifies but stays at 50. Every move sends its code, then
// SB_ENDSCROLL.
TEST_F(ControlsDialog, TrackbarKeysAndDragReachTheParentAsTheUserMovesIt) {
    HWND tb = Item(IDC_TRACKBAR);
    SendMessageW(tb, TBM_SETRANGE, FALSE, MAKELPARAM(0, 50));
    SendMessageW(tb, TBM_SETPOS, FALSE, 20);
    struct Move {
        int Key;
        WORD Code;
        LONG Pos;
    };
    const Move moves[] = {
        {VK_RIGHT, SB_LINERIGHT, 21}, {VK_LEFT, SB_LINELEFT, 20}, {VK_NEXT, SB_PAGERIGHT, 30},
        {VK_PRIOR, SB_PAGELEFT, 20},  {VK_END, SB_RIGHT, 50},     {VK_RIGHT, SB_LINERIGHT, 50},
        {VK_HOME, SB_LEFT, 0},
    };
    for (const Move& m : moves) {
        g_seen.clear();
        ASSERT_TRUE(SvUiTrackbarKey(tb, m.Key));
        EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), m.Pos);
        auto scroll = SeenOf(WM_HSCROLL);
        ASSERT_EQ(scroll.size(), 2u);
        EXPECT_EQ(LOWORD(scroll[0].wParam), m.Code);
        EXPECT_EQ((HWND)scroll[0].lParam, tb);
        EXPECT_EQ(LOWORD(scroll[1].wParam), SB_ENDSCROLL);
    }

    g_seen.clear();
    // The drag to 60 is clamped to 50. Each point sends SB_THUMBTRACK, then SB_THUMBPOSITION
    // repeats the final position, then SB_ENDSCROLL carries 0 in the high word.
    ASSERT_TRUE(SvUiTrackbarDrag(tb, {5, 12, 60}));
    auto scroll = SeenOf(WM_HSCROLL);
    ASSERT_EQ(scroll.size(), 5u);
    const WORD codes[] = {SB_THUMBTRACK, SB_THUMBTRACK, SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL};
    const WORD positions[] = {5, 12, 50, 50, 0};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(LOWORD(scroll[i].wParam), codes[i]);
        EXPECT_EQ(HIWORD(scroll[i].wParam), positions[i]);
        EXPECT_EQ((HWND)scroll[i].lParam, tb);
    }
    EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 50);

    // A disabled trackbar refuses keys and drags and sends nothing.
    EnableWindow(tb, FALSE);
    g_seen.clear();
    EXPECT_FALSE(SvUiTrackbarKey(tb, VK_LEFT));
    EXPECT_FALSE(SvUiTrackbarDrag(tb, {1}));
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(ControlsDialog, ClicksChangeButtonsThenReachTheDialogProcedure) {
    struct Click {
        int Id;
        UINT One, Two, Three, Auto, Flag, Manual;
    };
    // Each row holds the check states after that click, carried forward. Clicking a radio clears
    // the others in its group, and clicking a checked radio keeps it checked. IDC_AUTO and
    // IDC_FLAG toggle, while IDC_MANUAL and IDC_PUSH leave every state unchanged. Each click sends
    // exactly one BN_CLICKED.
    const Click clicks[] = {
        {IDC_RADIO_TWO, 0, 1, 0, 0, 0, 0},   {IDC_RADIO_THREE, 0, 0, 1, 0, 0, 0},
        {IDC_RADIO_THREE, 0, 0, 1, 0, 0, 0}, {IDC_AUTO, 0, 0, 1, 1, 0, 0},
        {IDC_FLAG, 0, 0, 1, 1, 1, 0},        {IDC_AUTO, 0, 0, 1, 0, 1, 0},
        {IDC_MANUAL, 0, 0, 1, 0, 1, 0},      {IDC_PUSH, 0, 0, 1, 0, 1, 0},
        {IDC_RADIO_ONE, 1, 0, 0, 0, 1, 0},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.Id);
        g_seen.clear();
        ASSERT_TRUE(SvUiClick(Item(c.Id)));
        EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_RADIO_ONE), c.One);
        EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_RADIO_TWO), c.Two);
        EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_RADIO_THREE), c.Three);
        EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_AUTO), c.Auto);
        EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_FLAG), c.Flag);
        EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_MANUAL), c.Manual);
        auto commands = SeenOf(WM_COMMAND);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].wParam, MAKEWPARAM(c.Id, BN_CLICKED));
        EXPECT_EQ((HWND)commands[0].lParam, Item(c.Id));
    }
    // Programs check buttons without notifications.
    g_seen.clear();
    // Setting checks from the program sends no WM_COMMAND.
    ASSERT_TRUE(CheckRadioButton(dialog_, IDC_RADIO_ONE, IDC_RADIO_THREE, IDC_RADIO_TWO));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_RADIO_ONE), 0u);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_RADIO_TWO), 1u);
    ASSERT_TRUE(CheckDlgButton(dialog_, IDC_MANUAL, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_MANUAL), 1u);
    EXPECT_EQ(SendMessageW(Item(IDC_PUSH), BM_GETCHECK, 0, 0), 0);
    EXPECT_TRUE(SeenOf(WM_COMMAND).empty());
    // BM_CLICK is the same click.
    SendMessageW(Item(IDC_FLAG), BM_CLICK, 0, 0);
    // IDC_FLAG was checked, so the BM_CLICK toggles it off and notifies once.
    EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_FLAG), 0u);
    EXPECT_EQ(SeenOf(WM_COMMAND).size(), 1u);
}

// With a limit of 5, "1.25e9" keeps "1.25e". The first notification is EN_UPDATE and the last is
// EN_MAXTEXT. Two backspaces then leave "1.2", and replacing the text sets it whole.
TEST_F(ControlsDialog, TypingKeepsTheLimitAndTheNumberStyleAndNotifies) {
    HWND edit = Item(IDC_EDIT);
    SendMessageW(edit, EM_LIMITTEXT, 5, 0);
    g_seen.clear();
    ASSERT_TRUE(SvUiType(edit, u"1.25e9"));
    EXPECT_EQ(SvUiText(edit), u"1.25e");
    auto commands = SeenOf(WM_COMMAND);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().wParam, MAKEWPARAM(IDC_EDIT, EN_MAXTEXT));
    EXPECT_EQ(commands.front().wParam, MAKEWPARAM(IDC_EDIT, EN_UPDATE));
    ASSERT_TRUE(SvUiType(edit, u"\b\b"));
    EXPECT_EQ(SvUiText(edit), u"1.2");
    ASSERT_TRUE(SvUiReplaceText(edit, u"7"));
    EXPECT_EQ(SvUiText(edit), u"7");

    HWND number = Item(IDC_NUMBER);
    // The number-style edit drops the 'x' and keeps the digits.
    ASSERT_TRUE(SvUiType(number, u"4x2"));
    EXPECT_EQ(SvUiText(number), u"42");

    // A program setting the text is heard as a change too.
    g_seen.clear();
    ASSERT_TRUE(SetDlgItemTextW(dialog_, IDC_EDIT, u"2.000000"));
    commands = SeenOf(WM_COMMAND);
    // SetDlgItemTextW sends two notifications, the second being EN_CHANGE.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1].wParam, MAKEWPARAM(IDC_EDIT, EN_CHANGE));
}

TEST_F(ControlsDialog, PictureControlShowsItsTemplateBitmapAndTakesNewOnes) {
    HWND picture = Item(IDC_PICTURE);
    HBITMAP fromTemplate = (HBITMAP)SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0);
    ASSERT_NE(fromTemplate, nullptr);
    RECT client;
    GetClientRect(picture, &client);
    // The client area takes the template bitmap's size, 16 by 10.
    EXPECT_EQ(client.right, 16);  // the control takes the bitmap's size
    EXPECT_EQ(client.bottom, 10);
    HBITMAP mine = LoadBitmapW(nullptr, MAKEINTRESOURCEW(IDB_PICTURE));
    ASSERT_NE(mine, nullptr);
    // The template's bitmap belonged to the control, which frees it.
    EXPECT_EQ(SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)mine), 0);
    // Clearing the image hands back the caller's bitmap, which the caller still owns and deletes.
    EXPECT_EQ((HBITMAP)SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, 0), mine);
    EXPECT_TRUE(DeleteObject(mine));
}

// Before painting, nothing is kept. After UpdateWindow, IDC_LABEL holds the dialog procedure's own
// brush with transparent text. IDC_VALUE holds the default face brush with Handled false.
// Disabling IDC_NUMBER makes it ask as static rather than as an edit.
TEST_F(ControlsDialog, ColourAnswersArePaintedAndKept) {
    SvControlColors colors;
    EXPECT_FALSE(SvUiGetControlColors(Item(IDC_LABEL), &colors));  // nothing painted yet
    EnableWindow(Item(IDC_NUMBER), FALSE);
    g_seen.clear();
    ASSERT_TRUE(UpdateWindow(dialog_));

    ASSERT_TRUE(SvUiGetControlColors(Item(IDC_LABEL), &colors));
    EXPECT_EQ(colors.Message, (UINT)WM_CTLCOLORSTATIC);
    EXPECT_TRUE(colors.Handled);
    EXPECT_EQ(colors.Brush, g_labelBrush);
    EXPECT_EQ(colors.BkMode, TRANSPARENT);
    EXPECT_EQ(colors.TextColor, RGB(0x60, 0x60, 0xFF));

    ASSERT_TRUE(SvUiGetControlColors(Item(IDC_VALUE), &colors));
    EXPECT_FALSE(colors.Handled);
    EXPECT_EQ(colors.Brush, GetSysColorBrush(COLOR_BTNFACE));
    EXPECT_EQ(colors.BkMode, OPAQUE);

    struct Which {
        int Id;
        UINT Message;
    };
    const Which kinds[] = {{IDC_TRACKBAR, WM_CTLCOLORSTATIC}, {IDC_FLAG, WM_CTLCOLORSTATIC},
                           {IDC_AUTO, WM_CTLCOLORSTATIC},     {IDC_PUSH, WM_CTLCOLORBTN},
                           {IDC_EDIT, WM_CTLCOLOREDIT},       {IDC_NUMBER, WM_CTLCOLORSTATIC}};
    for (const Which& w : kinds) {
        SCOPED_TRACE(w.Id);
        ASSERT_TRUE(SvUiGetControlColors(Item(w.Id), &colors));
        EXPECT_EQ(colors.Message, w.Message);
    }
    // Each WM_CTLCOLORSTATIC reached the dialog procedure with a device
    // context and the control.
    for (const ::Seen& s : SeenOf(WM_CTLCOLORSTATIC)) {
        EXPECT_NE(s.wParam, 0u);
        EXPECT_EQ(GetParent((HWND)s.lParam), dialog_);
    }
    // The system colour table and the brush made for COLOR_BTNFACE must agree on the same colour.
    EXPECT_EQ(GetSysColor(COLOR_3DDKSHADOW), RGB(105, 105, 105));
    COLORREF face;
    ASSERT_TRUE(SvUiBrushColor(GetSysColorBrush(COLOR_BTNFACE), &face));
    EXPECT_EQ(face, GetSysColor(COLOR_BTNFACE));
}

}  // namespace
