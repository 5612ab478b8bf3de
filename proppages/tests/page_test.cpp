// The picture-control page in the property frame, created from the
// installed module by its class id, over a capture filter of fakes: the
// dialog it chooses, its settings folder and presets, and where its control
// messages go.
#include <windows.h>
#include <commctrl.h>
#include <olectl.h>

#include <platform/ui/draw.h>
#include <platform/ui/propertyframe.h>
#include <platform/ui/ui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fake_camera_filter.h"
#include "plugin_machine.h"
#include "prp_guids.h"
#include "resource.h"

namespace {

// Copies the whole file through its stream buffer; the tests use it to read the presets the page
// wrote, and search them for one line.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Looks only at Set calls ('S'), matching property and value and ignoring flags and order, so one
// match anywhere in the recorded calls is enough.
bool HasSet(const std::vector<CameraCall>& calls, LONG property, LONG value)
{
    return std::any_of(calls.begin(), calls.end(),
                       [&](const CameraCall& c) { return c.Op == 'S' && c.Property == property && c.Value == value; });
}

// Each test opens the page in a fresh property frame over m_filter, a fake capture filter, on the
// private machine PluginMachine prepares with the plug-in registered.
class ProcAmpPage : public PluginMachine {
protected:
    void TearDown() override
    {
        // The frame goes first so the page has let go of everything it took from the filter before
        // Balanced is asked; PluginMachine's TearDown runs last because it uninitialises COM and
        // deletes the root the page's files live under.
        m_frame.reset();
        SvUiReset();
        EXPECT_TRUE(m_filter.Balanced());
        PluginMachine::TearDown();
    }

    // Creates a frame holding one object and one page class; a failed ASSERT here returns only
    // from Open, so the calling test goes on with whatever m_frame and m_page then hold.
    void Open()
    {
        IUnknown* object = &m_filter;
        // m_filter is passed by address and owned by the fixture, so its reference count shows
        // exactly what the page took and gave back.
        m_frame = SvPropertyFrame::Create(NULL, u"Camera", 1, &object, 1, &CLSID_CustomProcAmpPropPage);
        ASSERT_NE(nullptr, m_frame);
        ASSERT_EQ(1u, m_frame->PageCount());
        m_page = m_frame->PageWindow();
        ASSERT_NE(nullptr, m_page);
    }
    HWND Control(int id) const { return GetDlgItem(m_page, id); }
    // IsPageDirty answers S_OK only for a changed page; S_FALSE or any error counts as clean here.
    bool Dirty() const { return m_frame->Page(0)->IsPageDirty() == S_OK; }
    // The settings folder as the host sees it under the fake root; WindowsFolder names the default
    // model's same folder as the page sees it, so profile writes and file dialogs land where
    // Folder() reads.
    std::string Folder(const char* model = "KTZM-A03") const
    {
        return m_root + "/C/ProgramData/Kelmont/KTZ2Setting/" + model + "/";
    }
    static std::u16string WindowsFolder() { return u"C:\\ProgramData\\Kelmont\\KTZ2Setting\\KTZM-A03\\"; }

    FakeCameraFilter m_filter;
    std::unique_ptr<SvPropertyFrame> m_frame;
    HWND m_page = NULL;
};

TEST_F(ProcAmpPage, ChoosesItsDialogAndMediatorFromTheCameraAndNamesTheModelInTheCaption)
{
    const struct {
        const char* Case;
        ULONG VendorProduct, Revision, ModelCode;
        HRESULT VendorResult;
        const char16_t* Caption;
        const char* Folder;
        bool FullDialog, FullTable;
    } cases[] = {
        {"extended colour", 0x8020EF10, 0x8005, 0x13300080, S_OK, u"KTZM-A03", "KTZM-A03", true, true},
        {"base colour", 0x8020EF10, 0x0005, 0x13300000, S_OK, u"KTZM-A03", "KTZM-A03", false, false},
        {"extended monochrome", 0x8020EF11, 0x8000, 0x13201080, S_OK, u"KTZM-A02", "KTZM-A02", true, true},
        {"another device", 0x12345678, 0x8005, 0x13300180, S_OK, u"KTZM-A04", "KTZM-A04", true, false},
        {"unknown model", 0x8020EF10, 0x8005, 0x77000000, S_OK, u"Unknown", "Unknown", true, true},
        {"unreadable camera", 0x8020EF10, 0x8005, 0x13300080, E_FAIL, u"Unknown", "Unknown", true, false},
    };
    // Each case sets the fake camera's identity before Open, then closes the frame and deletes the
    // settings tree, so the next case starts with no folder and no presets.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        m_filter.InfoFake.VendorProduct = c.VendorProduct;
        m_filter.InfoFake.Revision = c.Revision;
        m_filter.InfoFake.ModelCode = c.ModelCode;
        m_filter.InfoFake.VendorProductResult = c.VendorResult;
        Open();
        EXPECT_EQ(S_OK, m_frame->ConnectResult(0));
        EXPECT_EQ(c.Caption, SvUiText(m_frame->Sheet()));
        // IDC_PRESET_FIRST exists only in the full dialog, so finding it tells which dialog was
        // chosen.
        EXPECT_EQ(c.FullDialog, Control(IDC_PRESET_FIRST) != NULL);
        // Only the full table fills Hue's value text; the dialog's own text
        // stays on a full dialog under the light table.
        EXPECT_EQ(c.FullTable ? u"10" : c.FullDialog ? u"255" : u"", SvUiText(Control(IDC_HUE_VALUE)));
        // The folder is made for every case, the Unknown model included, while presets are written
        // only under the extended mediator.
        EXPECT_TRUE(std::filesystem::is_directory(Folder(c.Folder)));
        // Only the extended mediator keeps presets.
        EXPECT_EQ(c.FullDialog && c.FullTable, std::filesystem::exists(Folder(c.Folder) + "Preset0.zcf"));
        m_frame.reset();
        // Balance is checked after every case, not only at teardown, so a reference kept by one
        // configuration is caught in its own trace.
        EXPECT_TRUE(m_filter.Balanced());
        std::filesystem::remove_all(m_root + "/C/ProgramData/Kelmont");
    }
}

// Without the camera-information interface SetObjects answers E_NOINTERFACE yet keeps the filter
// (Refs 2); SetObjects(0, NULL) lets it go back to 1, and the final Release returning 0 shows the
// page itself is gone.
TEST_F(ProcAmpPage, AFilterWithoutCameraInformationIsKeptButRefused)
{
    m_filter.Info = NULL;
    IPropertyPage* page = NULL;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CustomProcAmpPropPage, NULL, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                     (void**)&page));
    IUnknown* object = &m_filter;
    EXPECT_EQ(E_NOINTERFACE, page->SetObjects(1, &object));
    EXPECT_EQ(2, m_filter.Refs);
    EXPECT_EQ(S_OK, page->SetObjects(0, NULL));
    EXPECT_EQ(1, m_filter.Refs);
    EXPECT_EQ(0u, page->Release());
}

// The camera-control page class cannot be created at all, with the out pointer left null; the
// stream-config page opens with its fixed title and text, and Apply succeeds without one call on
// the picture controls.
TEST_F(ProcAmpPage, TheOtherTwoPagesAreRefusedOrEmpty)
{
    IUnknown* unknown = NULL;
    EXPECT_EQ(E_FAIL, CoCreateInstance(CLSID_CustomCameraControlPropPage, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                       (void**)&unknown));
    EXPECT_EQ(nullptr, unknown);
    IUnknown* object = &m_filter;
    auto frame = SvPropertyFrame::Create(NULL, u"Camera", 1, &object, 1, &CLSID_CustomStreamConfigPropPage);
    ASSERT_EQ(1u, frame->PageCount());
    EXPECT_EQ(u"Sorvine StreamConfig Property Page", frame->PageTitle(0));
    EXPECT_EQ(u"?????", SvUiText(GetDlgItem(frame->PageWindow(), 2)));
    EXPECT_EQ(S_OK, frame->Apply());
    frame.reset();
    EXPECT_TRUE(m_filter.ProcAmpFake.Calls.empty());
}

TEST_F(ProcAmpPage, MissingPresetsAreWrittenOnActivationAndExistingOnesLeftAlone)
{
    // Preset2 is written by hand first; Open must fill the other five from the camera
    // (Brightness=10 is the fake's value) and leave this one byte for byte.
    std::filesystem::create_directories(Folder());
    const std::string mine = "[Value]\nBrightness=5\n";
    std::ofstream(Folder() + "Preset2.zcf") << mine;
    Open();
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        const std::string preset = ReadFile(Folder() + "Preset" + std::to_string(n) + ".zcf");
        if (n == 2)
            EXPECT_EQ(mine, preset);
        else
            EXPECT_NE(std::string::npos, preset.find("Brightness=10")) << preset;
        EXPECT_TRUE(IsWindowEnabled(Control(IDC_PRESET_FIRST + n)));
    }
    // Writing presets on activation is not a change, so the page stays clean.
    EXPECT_FALSE(Dirty());
}

TEST_F(ProcAmpPage, AnUnusableSettingsFolderDisablesThePresets)
{
    // No drive C: no common application-data folder.
    std::ofstream(m_root + "/C") << "a file where the drive belongs";
    Open();
    for (int id = IDC_PRESET_FIRST; id <= IDC_PRESET_LAST; ++id) EXPECT_FALSE(IsWindowEnabled(Control(id))) << id;
    EXPECT_TRUE(SvUiMessageBoxes().empty());
}

TEST_F(ProcAmpPage, CtrlPresetSavesWithoutMarkingThePagePlainPresetLoadsAndMarksItOnlyOnSuccess)
{
    Open();
    const std::string preset3 = Folder() + "Preset3.zcf";
    // Removing Preset3 first makes the Ctrl-click's file proof that it was written by that click.
    std::filesystem::remove(preset3);
    SvUiSetKeyDown(VK_CONTROL, true);
    ASSERT_TRUE(SvUiClick(Control(IDC_PRESET_FIRST + 3)));
    // Ctrl is released so the next clicks on the same button are plain loads.
    SvUiSetKeyDown(VK_CONTROL, false);
    EXPECT_NE(std::string::npos, ReadFile(preset3).find("Brightness=10"));
    EXPECT_FALSE(Dirty());
    EXPECT_FALSE(m_frame->ApplyEnabled());

    // A value out of range loads nothing and says why.
    const std::u16string path3 = WindowsFolder() + u"Preset3.zcf";
    // The profile call uses the page's own path, which maps to Folder()+"Preset3.zcf" under the
    // root.
    ASSERT_TRUE(WritePrivateProfileStringW(u"Value", u"Brightness", u"999", path3.c_str()));
    // Calls are cleared so any Set seen next can only come from this failed load.
    m_filter.ProcAmpFake.Calls.clear();
    ASSERT_TRUE(SvUiClick(Control(IDC_PRESET_FIRST + 3)));
    ASSERT_EQ(1u, SvUiMessageBoxes().size());
    EXPECT_EQ(u"Error", SvUiMessageBoxes()[0].Caption);
    EXPECT_EQ(u"(Value:Brightness) is invalid", SvUiMessageBoxes()[0].Text);
    EXPECT_EQ(m_page, SvUiMessageBoxes()[0].Owner);
    EXPECT_EQ((UINT)MB_OK, SvUiMessageBoxes()[0].Type);
    EXPECT_FALSE(std::any_of(m_filter.ProcAmpFake.Calls.begin(), m_filter.ProcAmpFake.Calls.end(),
                             [](const CameraCall& c) { return c.Op == 'S'; }));
    EXPECT_FALSE(Dirty());

    // 77 is in range, so this load sets Brightness (property 0) to 77, shows it, and dirties the
    // page; the message count still being 1 shows no new box came.
    ASSERT_TRUE(WritePrivateProfileStringW(u"Value", u"Brightness", u"77", path3.c_str()));
    ASSERT_TRUE(SvUiClick(Control(IDC_PRESET_FIRST + 3)));
    EXPECT_EQ(1u, SvUiMessageBoxes().size());
    EXPECT_TRUE(HasSet(m_filter.ProcAmpFake.Calls, 0, 77));
    EXPECT_EQ(u"77", SvUiText(Control(IDC_BRIGHTNESS_VALUE)));
    EXPECT_TRUE(Dirty());
    EXPECT_TRUE(m_frame->ApplyEnabled());
}

TEST_F(ProcAmpPage, LoadAndSaveGoThroughTheFileDialogsOnTheSettingsFolder)
{
    Open();
    std::u16string initialFolder;
    std::u16string answer = u"mine";
    // The chooser records the dialog's initial folder and answers "mine" without an extension; the
    // values then appear in mine.zcf, so the page supplies ".zcf" itself.
    SvUiSetFileChooser([&](SvFileDialog, const OPENFILENAMEW& ofn) -> std::optional<std::u16string> {
        initialFolder = (const char16_t*)ofn.lpstrInitialDir;
        return WindowsFolder() + answer;
    });
    ASSERT_TRUE(SvUiClick(Control(IDC_SAVE)));
    EXPECT_EQ(WindowsFolder(), initialFolder);
    EXPECT_NE(std::string::npos, ReadFile(Folder() + "mine.zcf").find("Brightness=10"));
    EXPECT_FALSE(Dirty());

    // Contrast is changed in the saved file so the load's Set of property 1 to 33 can only have
    // come from reading it back.
    ASSERT_TRUE(WritePrivateProfileStringW(u"Value", u"Contrast", u"33", (WindowsFolder() + u"mine.zcf").c_str()));
    ASSERT_TRUE(SvUiClick(Control(IDC_LOAD)));
    EXPECT_TRUE(HasSet(m_filter.ProcAmpFake.Calls, 1, 33));
    EXPECT_TRUE(Dirty());
    EXPECT_TRUE(SvUiMessageBoxes().empty());
}

TEST_F(ProcAmpPage, ArrowKeyStepsReachTheCameraOnlyWithAPageOrThumbMove)
{
    Open();
    HWND trackbar = Control(IDC_BRIGHTNESS_TRACKBAR);
    m_filter.ProcAmpFake.Calls.clear();
    // Two arrow steps move the thumb from 10 to 12 but reach neither the camera nor the dirty
    // flag.
    ASSERT_TRUE(SvUiTrackbarKey(trackbar, VK_RIGHT));
    ASSERT_TRUE(SvUiTrackbarKey(trackbar, VK_RIGHT));
    EXPECT_EQ(12, SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    EXPECT_FALSE(std::any_of(m_filter.ProcAmpFake.Calls.begin(), m_filter.ProcAmpFake.Calls.end(),
                             [](const CameraCall& c) { return c.Op == 'S'; }));
    EXPECT_FALSE(Dirty());

    ASSERT_TRUE(SvUiTrackbarKey(trackbar, VK_NEXT));
    // The position is read back because the page step size belongs to the trackbar.
    const LONG position = (LONG)SendMessageW(trackbar, TBM_GETPOS, 0, 0);
    EXPECT_TRUE(HasSet(m_filter.ProcAmpFake.Calls, 0, position));
    EXPECT_TRUE(Dirty());

    ASSERT_TRUE(SvUiTrackbarDrag(trackbar, {40, 60}));
    EXPECT_TRUE(HasSet(m_filter.ProcAmpFake.Calls, 0, 60));
    EXPECT_EQ(u"60", SvUiText(Control(IDC_BRIGHTNESS_VALUE)));
}

TEST_F(ProcAmpPage, FiftyHzReachesThePowerLineRowOnlyWhenTheTableListsIt)
{
    Open();
    m_filter.ProcAmpFake.Calls.clear();
    ASSERT_TRUE(SvUiClick(Control(IDC_POWERLINE_50HZ)));
    // Either property 10 or 13 with value 1 is accepted as the power-line row.
    const bool powerLineSet = HasSet(m_filter.ProcAmpFake.Calls, 10, 1) || HasSet(m_filter.ProcAmpFake.Calls, 13, 1);
    EXPECT_TRUE(powerLineSet);
    EXPECT_TRUE(Dirty());
    // The frame is closed before the identity changes, since the page reads it only when opened.
    m_frame.reset();

    // Another device: the full dialog under the light table, which has no
    // power-line options.
    m_filter.InfoFake.VendorProduct = 0x12345678;
    Open();
    m_filter.ProcAmpFake.Calls.clear();
    ASSERT_TRUE(SvUiClick(Control(IDC_POWERLINE_50HZ)));
    EXPECT_FALSE(std::any_of(m_filter.ProcAmpFake.Calls.begin(), m_filter.ProcAmpFake.Calls.end(),
                             [](const CameraCall& c) { return c.Op == 'S'; }));
    EXPECT_FALSE(Dirty());
}

TEST_F(ProcAmpPage, AutoBoxesAndDefaultMarkThePageChangedWhileLockAndResetDoNot)
{
    // The picture controls share one fake: when they can be automatic the
    // page turns those without an auto box to automatic, white balance with
    // them (Lock usable); manual-only, white balance stays manual (Reset
    // usable).
    const struct {
        int Id;
        LONG CameraCaps;
        bool Changed;
    } cases[] = {
        {IDC_WHITEBALANCE_RESET, 2, false},
        {IDC_WHITEBALANCE_LOCK, 3, false},
        {IDC_GAIN_AUTO, 3, true},
        {IDC_DEFAULT, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Id);
        // Caps on the one ProcAmp fake apply to every picture control: 2 is manual-only, so white
        // balance stays manual and Reset is the usable box; 3 also allows automatic, making Lock
        // usable.
        m_filter.ProcAmpFake.Caps = c.CameraCaps;
        Open();
        ASSERT_TRUE(SvUiClick(Control(c.Id)));
        EXPECT_EQ(c.Changed, Dirty());
        // A fresh frame per case, so one click's dirtiness cannot leak into the next.
        m_frame.reset();
    }
}

TEST_F(ProcAmpPage, TheCtrlHintIsDisabledWhenAewOrAebIsMissing)
{
    Open();
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_CTRL_HINT)));
    m_frame.reset();
    // With no extended capabilities the hint that names the Ctrl shortcut is disabled.
    m_filter.ExtFake.Caps = 0;
    Open();
    EXPECT_FALSE(IsWindowEnabled(Control(IDC_CTRL_HINT)));
}

TEST_F(ProcAmpPage, ClosingAChangedPageRestoresTheCommittedStateAndWritesTheCommittedLock)
{
    // White balance automatic, so its Lock box can be used.
    m_filter.ProcAmpFake.Flags = 1;
    Open();
    // Brightness is dragged from 10 to 50 and sent straight away; closing unapplied must send 10
    // back and write the register with the lock left at 0.
    ASSERT_TRUE(SvUiTrackbarDrag(Control(IDC_BRIGHTNESS_TRACKBAR), {50}));
    EXPECT_TRUE(HasSet(m_filter.ProcAmpFake.Calls, 0, 50));
    m_filter.ProcAmpFake.Calls.clear();
    m_frame->Close();
    EXPECT_TRUE(HasSet(m_filter.ProcAmpFake.Calls, 0, 10));
    // Checked non-empty first because back() on an empty vector is undefined.
    ASSERT_FALSE(m_filter.InfoFake.RegisterCalls.empty());
    EXPECT_EQ(1u, m_filter.InfoFake.RegisterCalls.back().Write);
    EXPECT_EQ(0u, m_filter.InfoFake.Registers[0]);

    // Locked and applied: that is what closing puts back.
    Open();
    ASSERT_TRUE(SvUiClick(Control(IDC_WHITEBALANCE_LOCK)));
    ASSERT_TRUE(SvUiTrackbarDrag(Control(IDC_BRIGHTNESS_TRACKBAR), {50}));
    // Apply commits the lock and Brightness 50; the later drag to 70 is then the only uncommitted
    // change, so Close sends 50 and writes the register once, now holding 1.
    ASSERT_EQ(S_OK, m_frame->Apply());
    ASSERT_TRUE(SvUiTrackbarDrag(Control(IDC_BRIGHTNESS_TRACKBAR), {70}));
    m_filter.ProcAmpFake.Calls.clear();
    m_filter.InfoFake.RegisterCalls.clear();
    m_frame->Close();
    EXPECT_TRUE(HasSet(m_filter.ProcAmpFake.Calls, 0, 50));
    ASSERT_EQ(1u, m_filter.InfoFake.RegisterCalls.size());
    EXPECT_EQ(1u, m_filter.InfoFake.RegisterCalls[0].Write);
    EXPECT_EQ(1u, m_filter.InfoFake.Registers[0]);
}

TEST_F(ProcAmpPage, AnUnchangedPageClosesWithoutTouchingTheCamera)
{
    Open();
    m_filter.ProcAmpFake.Calls.clear();
    m_filter.InfoFake.RegisterCalls.clear();
    m_frame->Close();
    EXPECT_TRUE(m_filter.ProcAmpFake.Calls.empty());
    EXPECT_TRUE(m_filter.InfoFake.RegisterCalls.empty());
}

TEST_F(ProcAmpPage, AFailedActivationIsShownAndLeavesEveryMessageToTheBasePage)
{
    // Without the ProcAmp interface activation fails with one error box, and a later click on
    // Default changes nothing.
    m_filter.ProcAmp = NULL;
    Open();
    ASSERT_EQ(1u, SvUiMessageBoxes().size());
    EXPECT_EQ(u"Error", SvUiMessageBoxes()[0].Caption);
    EXPECT_EQ(u"No IAMVideoProcAmp interface.", SvUiMessageBoxes()[0].Text);
    ASSERT_TRUE(SvUiClick(Control(IDC_DEFAULT)));
    EXPECT_FALSE(Dirty());
}

TEST_F(ProcAmpPage, NoticeLinesAreDrawnInTheirOwnColourOnTheButtonFace)
{
    // Revision 0x0005 gives the base-colour case, whose light page carries both notice lines.
    m_filter.InfoFake.Revision = 0x0005;  // the light page has both lines
    Open();
    SvPicture picture;
    // The sheet is drawn first so the controls have been painted before their colour replies are
    // read.
    ASSERT_TRUE(SvUiDrawWindow(m_frame->Sheet(), &picture));
    for (int id : {IDC_MAKER_NOTICE, IDC_PRODUCT_TITLE}) {
        SCOPED_TRACE(id);
        SvControlColors colors;
        ASSERT_TRUE(SvUiGetControlColors(Control(id), &colors));
        EXPECT_TRUE(colors.Handled);
        EXPECT_EQ(TRANSPARENT, colors.BkMode);
        EXPECT_EQ(0xFF6060u, colors.TextColor);
        EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), colors.Brush);
    }
}

}  // namespace
