// A test dialog procedure that records what reaches it, and a fixture that
// creates the test module's control dialog under a top-level window.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <platform/ui/ui.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource.h"

struct Seen {
    UINT Message;
    WPARAM wParam;
    LPARAM lParam;
};

// Messages that reached the dialog procedure, WM_COMMAND, WM_HSCROLL,
// WM_INITDIALOG and WM_CTLCOLORSTATIC only.
extern std::vector<Seen> g_seen;
// The brush the procedure answers WM_CTLCOLORSTATIC with for IDC_LABEL.
extern HBRUSH g_labelBrush;

INT_PTR CALLBACK RecordingDialogProc(HWND Dialog, UINT Message, WPARAM wParam, LPARAM lParam);

class ControlsDialog : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    HWND Item(int Id) const { return GetDlgItem(dialog_, Id); }
    std::vector<::Seen> SeenOf(UINT Message) const;

    HWND parent_ = nullptr;
    HWND dialog_ = nullptr;
};
