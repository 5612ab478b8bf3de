/*
 * Records the messages that reach the test dialogs and builds the control-dialog fixture around
 * them. RecordingDialogProc appends WM_INITDIALOG, WM_COMMAND, WM_HSCROLL and WM_CTLCOLORSTATIC to
 * the shared g_seen, and answers IDC_LABEL's colour message with g_labelBrush. SetUp clears g_seen
 * and creates that brush before it creates the dialog, so the dialog's own WM_INITDIALOG is
 * recorded. TearDown expects SvUiReset to have destroyed the dialog, then deletes the brush.
 * SeenOf filters g_seen by message.
 */
#include "test_dialog.h"

std::vector<Seen> g_seen;
HBRUSH g_labelBrush = nullptr;

INT_PTR CALLBACK RecordingDialogProc(HWND Dialog, UINT Message, WPARAM wParam, LPARAM lParam) {
    (void)Dialog;
    switch (Message) {
        case WM_INITDIALOG:
        case WM_COMMAND:
        case WM_HSCROLL:
            g_seen.push_back({Message, wParam, lParam});
            return TRUE;
        case WM_CTLCOLORSTATIC:
            g_seen.push_back({Message, wParam, lParam});
            if (GetDlgCtrlID((HWND)lParam) == IDC_LABEL) {
                SetBkMode((HDC)wParam, TRANSPARENT);
                SetTextColor((HDC)wParam, RGB(0x60, 0x60, 0xFF));
                // A dialog procedure answers WM_CTLCOLORSTATIC by returning the brush cast to
                // INT_PTR. The mode and colour set on the DC above apply to the label's text.
                return (INT_PTR)g_labelBrush;
            }
            return FALSE;
    }
    return FALSE;
}

void ControlsDialog::SetUp() {
    g_seen.clear();
    g_labelBrush = CreateSolidBrush(RGB(200, 220, 240));
    parent_ = CreateWindowExW(0, u"#32770", u"Host", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    dialog_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_CONTROLS), parent_, RecordingDialogProc, 1234);
    ASSERT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOW);
}

void ControlsDialog::TearDown() {
    SvUiReset();
    EXPECT_FALSE(IsWindow(dialog_));
    DeleteObject(g_labelBrush);
}

std::vector<Seen> ControlsDialog::SeenOf(UINT Message) const {
    std::vector<::Seen> out;
    for (const ::Seen& s : g_seen)
        if (s.Message == Message) out.push_back(s);
    return out;
}
