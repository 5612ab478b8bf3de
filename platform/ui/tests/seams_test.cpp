// The user as a test plays them: message boxes, file dialogs, the key state,
// and the posted-message pump.
#include "test_dialog.h"

#include <commdlg.h>
#include <platform/path.h>

#include <cstdio>
#include <filesystem>

#include <unistd.h>

namespace {

class Seams : public ::testing::Test {
protected:
    // SvUiReset clears what a test set through the SvUi calls, such as the key state
    // KeyStateIsWhatTheTestSets checks, so none of it carries into the next test.
    void TearDown() override { SvUiReset(); }
};

TEST_F(Seams, MessageBoxesAreRecordedAndAnswered) {
    // This real window exists only so that the recorded Owner can be compared with a live handle.
    HWND owner = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    struct Case {
        UINT Type;
        int Answer;
    };
    // With no answerer set, each box gets its default button. That is the first button unless
    // MB_DEFBUTTON2 picks the second, which is why MB_YESNO | MB_DEFBUTTON2 expects IDNO.
    const Case defaults[] = {{MB_OK, IDOK},         {MB_OK | MB_ICONERROR, IDOK}, {MB_OKCANCEL, IDOK},
                             {MB_YESNO, IDYES},     {MB_YESNO | MB_DEFBUTTON2, IDNO},
                             {MB_RETRYCANCEL, IDRETRY}};
    for (const Case& c : defaults) EXPECT_EQ(MessageBoxW(owner, u"text", u"Error", c.Type), c.Answer);
    // Each call is recorded in call order, the six default-answered boxes included.
    auto boxes = SvUiMessageBoxes();
    ASSERT_EQ(boxes.size(), 6u);
    EXPECT_EQ(boxes[0].Owner, owner);
    EXPECT_EQ(boxes[0].Text, u"text");
    EXPECT_EQ(boxes[0].Caption, u"Error");
    EXPECT_EQ(boxes[1].Type, (UINT)(MB_OK | MB_ICONERROR));

    // Clearing first leaves the single call below as the only recorded box.
    SvUiClearMessageBoxes();
    // The answerer receives the whole call. Here only the text "Save?" gets IDNO and anything else
    // gets IDCANCEL.
    SvUiSetMessageBoxAnswerer([](const SvMessageBoxCall& call) { return call.Text == u"Save?" ? IDNO : IDCANCEL; });
    EXPECT_EQ(MessageBoxW(nullptr, u"Save?", nullptr, MB_YESNOCANCEL), IDNO);
    boxes = SvUiMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, u"Error");  // no caption reads "Error"
}

TEST_F(Seams, KeyStateIsWhatTheTestSets) {
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    SvUiSetKeyDown(VK_CONTROL, true);
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    // Control is released first, so the check below shows that the right-hand key alone makes the
    // generic VK_CONTROL read as down.
    SvUiSetKeyDown(VK_CONTROL, false);
    SvUiSetKeyDown(VK_RCONTROL, true);
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);  // either control key
    // Setting one key leaves the others up.
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    // This is the same reset TearDown performs, and it returns every key to up.
    SvUiReset();
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

// The structure the picture-control page fills for its open dialog.
struct OpenDialog {
    // The buffer starts empty, so the dialog has no initial name. Its 1024 characters must match
    // nMaxFile.
    WCHAR File[1024] = u"";
    OPENFILENAMEW Ofn{};
    OpenDialog() {
        Ofn.lStructSize = sizeof(Ofn);
        // The filter is description/pattern pairs, each ending in a NUL, with one more NUL closing
        // the list.
        Ofn.lpstrFilter = u"KTZ Setting file(*.zcf)\0*.zcf\0all file(*.*)\0*.*\0";
        Ofn.nFilterIndex = 1;
        // The chosen path is written back through lpstrFile into File.
        Ofn.lpstrFile = File;
        Ofn.nMaxFile = 1024;
        Ofn.lpstrInitialDir = u"C:\\ProgramData\\Settings\\";
        Ofn.lpstrTitle = u"Load";
        // OFN_FILEMUSTEXIST is what makes a chosen but absent file fail in
        // CancelMissingFilesAndShortBuffersGiveFalse.
        Ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
        Ofn.lpstrDefExt = u"zcf";
    }
};

class FileDialogs : public Seams {
protected:
    void SetUp() override {
        // The process id in the name keeps concurrent runs from sharing or deleting each other's
        // tree.
        root_ = std::filesystem::temp_directory_path() / ("sv-ui-test-" + std::to_string(::getpid()));
        // This mirrors C:\ProgramData\Settings under root_, so a.zcf exists there for the
        // existence checks and the None folder does not.
        std::filesystem::create_directories(root_ / "C" / "ProgramData" / "Settings");
        std::FILE* f = std::fopen((root_ / "C" / "ProgramData" / "Settings" / "a.zcf").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        SvSetWindowsRoot(root_.string());
    }
    void TearDown() override {
        // The root is unset before its directory is removed, then the base fixture resets the SvUi
        // state.
        SvSetWindowsRoot("");
        std::filesystem::remove_all(root_);
        Seams::TearDown();
    }
    std::filesystem::path root_;
};

TEST_F(FileDialogs, TheChooserSeesTheWholeRequestAndItsAnswerFillsTheBuffer) {
    OpenDialog d;
    std::vector<std::u16string> filter;
    // The chooser sees the dialog kind and the structure as the caller filled it, and it returns
    // the chosen name or nullopt.
    SvUiSetFileChooser([&](SvFileDialog kind, const OPENFILENAMEW& ofn) -> std::optional<std::u16string> {
        EXPECT_EQ(kind, SvFileDialog::Open);
        // Each step skips one string and its NUL. The walk stops on the empty string that the
        // list's closing NUL forms.
        for (LPCWSTR p = ofn.lpstrFilter; *p; p += std::u16string(p).size() + 1) filter.push_back(p);
        EXPECT_EQ(ofn.nFilterIndex, 1u);
        EXPECT_EQ(ofn.nMaxFile, 1024u);
        EXPECT_EQ(std::u16string(ofn.lpstrInitialDir), u"C:\\ProgramData\\Settings\\");
        EXPECT_EQ(std::u16string(ofn.lpstrTitle), u"Load");
        EXPECT_EQ(std::u16string(ofn.lpstrDefExt), u"zcf");
        EXPECT_TRUE(ofn.Flags & OFN_FILEMUSTEXIST);
        return u"C:\\ProgramData\\Settings\\a";  // the dialog adds the default extension
    });
    ASSERT_TRUE(GetOpenFileNameW(&d.Ofn));
    EXPECT_EQ(filter, (std::vector<std::u16string>{u"KTZ Setting file(*.zcf)", u"*.zcf", u"all file(*.*)", u"*.*"}));
    // The chosen name had no extension, so ".zcf" from lpstrDefExt was appended.
    EXPECT_EQ(std::u16string(d.File), u"C:\\ProgramData\\Settings\\a.zcf");
    // Worked offsets: "C:\" is 3 characters, "ProgramData\" is 12 and "Settings\" is 9, so "a"
    // starts at 24, "." is at 25 and "zcf" starts at 26.
    EXPECT_EQ(d.Ofn.nFileOffset, 24);
    EXPECT_EQ(d.Ofn.nFileExtension, 26);
}

TEST_F(FileDialogs, CancelMissingFilesAndShortBuffersGiveFalse) {
    struct Case {
        const char* Name;
        std::optional<std::u16string> Choice;
        DWORD MaxFile;
        DWORD Error;
    };
    // Cancel gives false with error 0. A missing file gives false with error 0 after the warning
    // box. The 29-character path plus its NUL does not fit a limit of 10.
    const Case cases[] = {
        {"cancel", std::nullopt, 1024, 0},
        {"file must exist", u"C:\\ProgramData\\Settings\\missing.zcf", 1024, 0},
        {"buffer too small", u"C:\\ProgramData\\Settings\\a.zcf", 10, 0x3003},  // FNERR_BUFFERTOOSMALL
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenDialog d;
        // Only nMaxFile shrinks, while File stays 1024 wide, so the limit the caller states is
        // what gets checked.
        d.Ofn.nMaxFile = c.MaxFile;
        // The lambda captures c by reference, and it is replaced on each pass before
        // GetOpenFileNameW runs.
        SvUiSetFileChooser([&](SvFileDialog, const OPENFILENAMEW&) { return c.Choice; });
        EXPECT_FALSE(GetOpenFileNameW(&d.Ofn));
        EXPECT_EQ(CommDlgExtendedError(), c.Error);
    }
    // A name the rules refuse gets the dialog's warning box, which says what
    // is missing.
    const std::vector<SvMessageBoxCall> boxes = SvUiMessageBoxes();
    // Of the three cases, only the missing file raised a box.
    ASSERT_EQ(boxes.size(), 1u);
    // The warning takes its caption from lpstrTitle.
    EXPECT_EQ(boxes[0].Caption, u"Load");
    // A match at position 0 means the text starts with the refused path, then a newline and the
    // reason.
    EXPECT_EQ(boxes[0].Text.find(u"C:\\ProgramData\\Settings\\missing.zcf\nThe file does not exist."), 0u);
    SvUiClearMessageBoxes();
    SvUiSetFileChooser([](SvFileDialog, const OPENFILENAMEW&) -> std::optional<std::u16string> {
        return u"C:\\ProgramData\\None\\new.zcf";
    });
    // This save has no title, and the chooser names a file in a folder that was never created
    // under root_, so OFN_PATHMUSTEXIST refuses it.
    OpenDialog save;
    save.Ofn.lpstrTitle = nullptr;
    save.Ofn.Flags = OFN_PATHMUSTEXIST;
    EXPECT_FALSE(GetSaveFileNameW(&save.Ofn));
    ASSERT_EQ(SvUiMessageBoxes().size(), 1u);
    // With lpstrTitle null, the warning falls back to the caption "Save As".
    EXPECT_EQ(SvUiMessageBoxes()[0].Caption, u"Save As");
    EXPECT_NE(SvUiMessageBoxes()[0].Text.find(u"The folder does not exist."), std::u16string::npos);
    SvUiClearMessageBoxes();
    // Without a chooser the user cancels; a save may name a new file.
    SvUiSetFileChooser(nullptr);
    OpenDialog d;
    // With no chooser set, the call behaves as a cancel and returns false.
    EXPECT_FALSE(GetSaveFileNameW(&d.Ofn));
    SvUiSetFileChooser([](SvFileDialog kind, const OPENFILENAMEW&) -> std::optional<std::u16string> {
        EXPECT_EQ(kind, SvFileDialog::Save);
        return u"C:\\ProgramData\\Settings\\new.zcf";
    });
    // new.zcf does not exist but its folder does, so a save that only needs the path to exist
    // accepts it.
    d.Ofn.Flags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
    EXPECT_TRUE(GetSaveFileNameW(&d.Ofn));
    // The size no longer equals sizeof(OPENFILENAMEW), so the call is refused before any chooser
    // runs.
    d.Ofn.lStructSize = 12;
    EXPECT_FALSE(GetSaveFileNameW(&d.Ofn));
    EXPECT_EQ(CommDlgExtendedError(), 1u);  // CDERR_STRUCTSIZE
}

TEST_F(Seams, PostedMessagesWaitForThePump) {
    HWND host = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_CONTROLS), host, RecordingDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    // Clearing after creation drops the WM_INITDIALOG recorded while the dialog was being built.
    g_seen.clear();
    ASSERT_TRUE(PostMessageW(dialog, WM_COMMAND, 1, 0));
    ASSERT_TRUE(PostMessageW(dialog, WM_COMMAND, 2, 0));
    // PostMessageW only queues the messages, so nothing reaches the procedure until the pump runs.
    EXPECT_TRUE(g_seen.empty());
    // The quit is posted after both commands, and the test expects both to be dispatched before
    // GetMessageW returns false.
    PostQuitMessage(3);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    // GetMessageW leaves WM_QUIT in msg, with the PostQuitMessage code in wParam.
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].wParam, 1u);
    EXPECT_EQ(g_seen[1].wParam, 2u);
    // The loop drained the queue, so nothing is left to peek.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace
