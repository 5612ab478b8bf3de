// Pictures of the test dialog: the trackbar's thumb follows its position,
// the picture control shows its bitmap, and colours follow the answers.
#include "test_dialog.h"

#include <platform/ui/draw.h>

namespace {

RECT InPicture(HWND Dialog, HWND Control) {
    RECT dialog, control;
    GetWindowRect(Dialog, &dialog);
    GetWindowRect(Control, &control);
    return {control.left - dialog.left, control.top - dialog.top, control.right - dialog.left,
            control.bottom - dialog.top};
}

// The thumb is the only highlight-coloured block inside the trackbar: its
// leftmost and rightmost columns on the trackbar's middle row.
std::pair<LONG, LONG> ThumbColumns(const SvPicture& P, const RECT& Trackbar) {
    LONG y = (Trackbar.top + Trackbar.bottom) / 2, first = -1, last = -1;
    for (LONG x = Trackbar.left; x < Trackbar.right; ++x)
        if (P.At(x, y) == GetSysColor(COLOR_HIGHLIGHT)) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

TEST_F(ControlsDialog, DrawnThumbMovesWithTheTrackbarPosition) {
    HWND tb = Item(IDC_TRACKBAR);
    RECT area = InPicture(dialog_, tb);
    SendMessageW(tb, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
    LONG previous = -1;
    for (LONG pos : {0, 25, 50, 75, 100}) {
        SCOPED_TRACE(pos);
        SendMessageW(tb, TBM_SETPOS, TRUE, pos);
        SvPicture picture;
        ASSERT_TRUE(SvUiDrawWindow(dialog_, &picture));
        EXPECT_EQ(picture.Width, 300);
        EXPECT_EQ(picture.Height, 195);
        auto [first, last] = ThumbColumns(picture, area);
        ASSERT_GE(first, area.left);
        ASSERT_LT(last, area.right);
        EXPECT_GT(first, previous);
        previous = first;
        if (pos == 50) {
            LONG centre = (first + last) / 2, middle = (area.left + area.right) / 2;
            EXPECT_NEAR(centre, middle, 2);
        }
    }
    SendMessageW(tb, TBM_SETPOS, TRUE, 30);
    EXPECT_TRUE(SvUiDrawWindowToPng(dialog_, SV_UI_TEST_OUTPUT "/controls_dialog.png"));
    // A disabled trackbar shows a grey thumb.
    EnableWindow(tb, FALSE);
    SvPicture picture;
    ASSERT_TRUE(SvUiDrawWindow(dialog_, &picture));
    EXPECT_EQ(ThumbColumns(picture, area).first, -1);
}

TEST_F(ControlsDialog, DrawingShowsBitmapsChecksAndAnsweredColours) {
    CheckDlgButton(dialog_, IDC_FLAG, BST_CHECKED);
    EnableWindow(Item(IDC_MANUAL), FALSE);
    SvPicture picture;
    ASSERT_TRUE(SvUiDrawWindow(dialog_, &picture));

    RECT bitmap = InPicture(dialog_, Item(IDC_PICTURE));
    EXPECT_EQ(picture.At(bitmap.left, bitmap.top), RGB(0, 200, 0));            // top row green
    EXPECT_EQ(picture.At(bitmap.left + 2, bitmap.top + 5), RGB(220, 0, 0));    // left half red
    EXPECT_EQ(picture.At(bitmap.left + 12, bitmap.top + 5), RGB(0, 0, 220));   // right half blue

    // The label's background is the brush its parent answered with, its ink
    // the colour it set.
    RECT label = InPicture(dialog_, Item(IDC_LABEL));
    EXPECT_EQ(picture.At(label.right - 1, label.bottom - 1), RGB(200, 220, 240));
    bool ink = false, greyInk = false;
    for (LONG y = label.top; y < label.bottom; ++y)
        for (LONG x = label.left; x < label.right; ++x) ink |= picture.At(x, y) == RGB(0x60, 0x60, 0xFF);
    EXPECT_TRUE(ink);
    RECT manual = InPicture(dialog_, Item(IDC_MANUAL));
    for (LONG y = manual.top; y < manual.bottom; ++y)
        for (LONG x = manual.left + 14; x < manual.right; ++x) greyInk |= picture.At(x, y) == GetSysColor(COLOR_GRAYTEXT);
    EXPECT_TRUE(greyInk);

    // The checked box carries a tick, the unchecked one none.
    auto marks = [&](int Id) {
        RECT r = InPicture(dialog_, Item(Id));
        int n = 0;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left + 1; x < r.left + 12; ++x) n += picture.At(x, y) == GetSysColor(COLOR_WINDOWTEXT);
        return n;
    };
    EXPECT_GT(marks(IDC_FLAG), 5);
    EXPECT_EQ(marks(IDC_RADIO_TWO), 0);
    EXPECT_TRUE(SvUiDrawWindowToPng(dialog_, SV_UI_TEST_OUTPUT "/controls_dialog_checked.png"));
    EXPECT_FALSE(SvUiDrawWindowToPng(dialog_, "/nonexistent-folder/x.png"));
}

}  // namespace
