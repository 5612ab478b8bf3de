// The property mediators over the real page dialogs (101 and 102, from the
// plug-in's resources) and the camera's capture filter (the real driver over
// a simulated camera, through the proxy), driven as the page drives them:
// trackbar scrolls, check-box and button commands routed to the mediator,
// static-colour messages answered by it, and settings files saved and loaded.
#include <windows.h>
#include <dshow.h>
#include <ksproxy.h>

#include <capture_app.h>
#include <platform/com/testing.h>
#include <platform/dshow/runtime.h>
#include <platform/kernel.h>
#include <rig/plugged_camera.h>
#include <platform/ksproxy/registration.h>
#include <platform/path.h>
#include <platform/profile/testing.h>
#include <platform/text.h>
#include <platform/ui/draw.h>
#include <platform/ui/ui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ext_interfaces.h"
#include "items_camera.h"
#include "page_dialog.h"
#include "property_mediator.h"
#include "prp_install.h"

namespace {

// Extended colour: every picture control but black level, power line,
// gamma, colour, backlight and flip; white balance automatic only.
const char* const CameraName = "13200080";

std::u16string TextOf(const EPropertyPage& e)
{
    return std::u16string((const char16_t*)e.GetText());
}


// Routes the dialog's messages to the mediator as the picture-control page
// does: page and thumb scrolls of trackbars 300-399, option boxes of the
// mediator's table, automatic boxes 500-599, Lock and Reset, and the static
// colours of controls 300-899 by row.
INT_PTR RouteToMediator(PropertyMediator* pMediator, UINT Message, WPARAM wParam, LPARAM lParam)
{
    if (pMediator == NULL) return FALSE;
    if (Message == WM_HSCROLL) {
        const int code = LOWORD(wParam);
        const int id = GetDlgCtrlID((HWND)lParam);
        if (code >= SB_PAGELEFT && code <= SB_THUMBTRACK && id >= 300 && id <= 399) {
            pMediator->OnSliderMoved(id - 300);
            return TRUE;
        }
    } else if (Message == WM_COMMAND) {
        const int id = LOWORD(wParam);
        const int row = pMediator->RowOfOption(id);
        if (row >= 0) {
            pMediator->OnOptionClicked(row);
        } else if (id >= 500 && id <= 599) {
            pMediator->OnAutoClicked(id - 500);
        } else if (id == IDC_WHITEBALANCE_LOCK || id == IDC_WHITEBALANCE_RESET) {
            pMediator->OnButtonClicked(id);
        } else {
            return FALSE;
        }
        return TRUE;
    } else if (Message == WM_CTLCOLORSTATIC) {
        const int id = GetDlgCtrlID((HWND)lParam);
        if (id >= 300 && id <= 899) return (INT_PTR)pMediator->ColorFor(id % 100, (HWND)lParam, (HDC)wParam);
    }
    return FALSE;
}

class MediatorOnCamera : public CameraFilter {
protected:
    MediatorOnCamera() : CameraFilter(CameraName) {}

    void SetUp() override
    {
        CameraFilter::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(S_OK, m_filter->QueryInterface(IID_IAMVideoProcAmp, (void**)&m_procAmp));
        ASSERT_EQ(S_OK, m_filter->QueryInterface(IID_IAMCameraControl, (void**)&m_cameraControl));
        ASSERT_EQ(S_OK, m_filter->QueryInterface(IID_IExtCameraControl, (void**)&m_extControl));
        ASSERT_EQ(S_OK, m_filter->QueryInterface(IID_IExtCameraInfo, (void**)&m_info));
    }
    void TearDown() override
    {
        delete m_mediator;
        m_mediator = NULL;
        m_page.reset();
        for (IUnknown* p : {(IUnknown*)m_procAmp, (IUnknown*)m_cameraControl, (IUnknown*)m_extControl,
                            (IUnknown*)m_info}) {
            if (p) p->Release();
        }
        CameraFilter::TearDown();
    }

    // The dialog and the mediator of DialogType over it, routed and
    // refreshed as the page does at activation.
    void Open(int DialogId, int DialogType)
    {
        m_page.reset();  // one dialog at a time: a page's end clears every window
        m_page = std::make_unique<PageDialog>(DialogId);
        ASSERT_NE(nullptr, m_page->Dialog());
        m_page->SetHandler([this](UINT Message, WPARAM wParam, LPARAM lParam) {
            return RouteToMediator(m_mediator, Message, wParam, lParam);
        });
        PropertyMediatorFactory* pFactory = PropertyMediatorFactory::Create(m_filter, m_page->Dialog());
        m_mediator = pFactory->CreateMediator(DialogType);
        delete pFactory;
        m_mediator->Refresh();
    }

    HWND Item(int Id) const { return m_page->Item(Id); }

    // A property of one of the filter's interfaces: value and flags.
    struct State {
        LONG Value = -1, Flags = -1;
        bool operator==(const State& o) const { return Value == o.Value && Flags == o.Flags; }
    };
    State ProcAmp(LONG Id)
    {
        State s;
        EXPECT_EQ(S_OK, m_procAmp->Get(Id, &s.Value, &s.Flags));
        return s;
    }
    State Ext(LONG Id)
    {
        State s;
        EXPECT_EQ(S_OK, m_extControl->Get(Id, &s.Value, &s.Flags));
        return s;
    }
    ULONG Register0()
    {
        ULONG value = 0;
        EXPECT_EQ(S_OK, m_info->AccessUserRegister(0, 0, &value));
        return value;
    }
    void SetRegister0(ULONG Value) { EXPECT_EQ(S_OK, m_info->AccessUserRegister(0, 1, &Value)); }

    // Keys of a section of a settings file, in file order, with their
    // values.
    std::vector<std::pair<std::u16string, std::u16string>> Keys(const char16_t* Path, const char16_t* Section)
    {
        WCHAR names[2048];
        GetPrivateProfileStringW(Section, NULL, u"", names, 2048, Path);
        std::vector<std::pair<std::u16string, std::u16string>> keys;
        for (const WCHAR* p = names; *p; p += std::char_traits<char16_t>::length(p) + 1) {
            WCHAR value[64];
            GetPrivateProfileStringW(Section, p, u"", value, 64, Path);
            keys.emplace_back(p, value);
        }
        return keys;
    }

    // What the dialog shows of every control the tables name, one line a
    // control: enabled, checked, trackbar position and text.
    std::vector<std::string> Shown()
    {
        std::vector<int> ids;
        for (int id = 300; id <= 316; ++id) ids.push_back(id);
        for (int id = 500; id <= 516; ++id) ids.push_back(id);
        for (int id = 700; id <= 716; ++id) ids.push_back(id);
        for (int id = 800; id <= 816; ++id) ids.push_back(id);
        for (int id : {405, 406, 1070, 1071, 2080, 2081, 2082, 3170, 3171}) ids.push_back(id);
        std::vector<std::string> lines;
        for (int id : ids) {
            HWND control = Item(id);
            if (control == NULL) continue;
            std::string line = std::to_string(id) + (IsWindowEnabled(control) ? " enabled" : " disabled");
            const std::u16string kind = SvUiClassName(control);
            if (kind == u"Button")
                line += SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? " checked" : " unchecked";
            else if (kind == TRACKBAR_CLASSW)
                line += " at " + std::to_string(SendMessageW(control, TBM_GETPOS, 0, 0));
            line += " \"" + SvUtf16ToUtf8(SvUiText(control)) + "\"";
            lines.push_back(line);
        }
        return lines;
    }

    IAMVideoProcAmp* m_procAmp = NULL;
    IAMCameraControl* m_cameraControl = NULL;
    IExtCameraControl* m_extControl = NULL;
    IExtCameraInfo* m_info = NULL;
    std::unique_ptr<PageDialog> m_page;
    PropertyMediator* m_mediator = NULL;
};

const LONG Manual = 2;  // camera value flags
const LONG Automatic = 1;
// Property ids of the camera's own controls.
const LONG ExtRedGain = 0, ExtBlueGain = 1, ExtAEW = 3, ExtAEB = 4;

// Rows that the camera does not offer show nothing and cannot be touched:
// label and trackbar disabled, value text empty, boxes unchecked and
// disabled.
TEST_F(MediatorOnCamera, RowsTheCameraDoesNotOfferAreDisabledAndCleared)
{
    ASSERT_NO_FATAL_FAILURE(Open(IDD_FULL_PAGE, 2));
    for (int row : {PropertyRowGamma, PropertyRowColorEnable, PropertyRowPowerLine, PropertyRowBlackLevel,
                    PropertyRowFlip}) {
        EXPECT_FALSE(m_mediator->IsGroupActive(row)) << row;
    }
    for (int id : {IDC_BLACKLEVEL_LABEL, IDC_BLACKLEVEL_TRACKBAR, IDC_POWERLINE_LABEL, IDC_FLIP_LABEL}) {
        EXPECT_FALSE(IsWindowEnabled(Item(id))) << id;
    }
    EXPECT_EQ(u"", SvUiText(Item(IDC_BLACKLEVEL_VALUE)));
    for (int id : {IDC_GAMMA_BOX, IDC_COLOR_BOX, IDC_POWERLINE_DC, IDC_POWERLINE_50HZ, IDC_POWERLINE_60HZ,
                   IDC_FLIP_VERTICAL, IDC_FLIP_HORIZONTAL}) {
        EXPECT_FALSE(IsWindowEnabled(Item(id))) << id;
        EXPECT_EQ((UINT)BST_UNCHECKED, IsDlgButtonChecked(m_page->Dialog(), id)) << id;
        EXPECT_FALSE(SvUiClick(Item(id))) << id;
    }
    // An offered row keeps its number and range.
    EXPECT_TRUE(m_mediator->IsGroupActive(PropertyRowBrightness));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_BRIGHTNESS_TRACKBAR)));
    EXPECT_EQ(200, SendMessageW(Item(IDC_BRIGHTNESS_TRACKBAR), TBM_GETRANGEMAX, 0, 0));
    EXPECT_EQ(u"0", SvUiText(Item(IDC_BRIGHTNESS_VALUE)));
}

// With white balance automatic, red and blue gain are greyed by the
// mediator: drawn transparent in the dark-shadow colour on the button face.
TEST_F(MediatorOnCamera, GreyedControlsOfOfferedRowsTakeTheMediatorsColours)
{
    ASSERT_NO_FATAL_FAILURE(Open(IDD_FULL_PAGE, 2));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_REDGAIN_TRACKBAR)));
    EXPECT_TRUE(SvUiDrawWindowToPng(m_page->Dialog(), SV_PRP_TEST_OUTPUT "/full_page_on_camera.png"));
    SvControlColors colors;
    ASSERT_TRUE(SvUiGetControlColors(Item(IDC_REDGAIN_VALUE), &colors));
    EXPECT_TRUE(colors.Handled);
    EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), colors.Brush);
    EXPECT_EQ(TRANSPARENT, colors.BkMode);
    EXPECT_EQ((COLORREF)GetSysColor(COLOR_3DDKSHADOW), colors.TextColor);
    // Enabled controls and inactive rows keep the default colours.
    for (int id : {IDC_BRIGHTNESS_VALUE, IDC_BRIGHTNESS_LABEL, IDC_REDGAIN_LABEL, IDC_BLACKLEVEL_LABEL}) {
        ASSERT_TRUE(SvUiGetControlColors(Item(id), &colors)) << id;
        EXPECT_FALSE(colors.Handled) << id;
    }
}

// Trackbars run from the property's minimum; the automatic box switches the
// camera's mode, and back in manual the trackbar shows the camera's value.
TEST_F(MediatorOnCamera, SlidersAndAutomaticBoxesReachTheCamera)
{
    ASSERT_EQ(S_OK, m_cameraControl->Set(CameraControl_Exposure, 40, Automatic));
    ASSERT_NO_FATAL_FAILURE(Open(IDD_FULL_PAGE, 2));
    ASSERT_TRUE(SvUiTrackbarDrag(Item(IDC_BRIGHTNESS_TRACKBAR), {150}));  // -100 to 100
    EXPECT_EQ((State{50, Manual}), ProcAmp(VideoProcAmp_Brightness));
    EXPECT_EQ(u"50", SvUiText(Item(IDC_BRIGHTNESS_VALUE)));

    EXPECT_FALSE(IsWindowEnabled(Item(IDC_EXPOSURE_TRACKBAR)));
    ASSERT_TRUE(SvUiClick(Item(IDC_EXPOSURE_AUTO)));
    State exposure;
    ASSERT_EQ(S_OK, m_cameraControl->Get(CameraControl_Exposure, &exposure.Value, &exposure.Flags));
    EXPECT_EQ(Manual, exposure.Flags);
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_EXPOSURE_TRACKBAR)));
    EXPECT_EQ(exposure.Value, SendMessageW(Item(IDC_EXPOSURE_TRACKBAR), TBM_GETPOS, 0, 0));
    EXPECT_EQ(SvUtf8ToUtf16(std::to_string(exposure.Value)), SvUiText(Item(IDC_EXPOSURE_VALUE)));
    ASSERT_TRUE(SvUiClick(Item(IDC_EXPOSURE_AUTO)));
    ASSERT_EQ(S_OK, m_cameraControl->Get(CameraControl_Exposure, &exposure.Value, &exposure.Flags));
    EXPECT_EQ(Automatic, exposure.Flags);
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_EXPOSURE_VALUE)));
}

// Default: every row to its default value, automatic where it can be.
TEST_F(MediatorOnCamera, DefaultsReturnEveryRowToItsDefault)
{
    ASSERT_EQ(S_OK, m_procAmp->Set(VideoProcAmp_Brightness, -12, Manual));
    ASSERT_EQ(S_OK, m_procAmp->Set(VideoProcAmp_Gain, 20, Manual));
    ASSERT_EQ(S_OK, m_extControl->Set(ExtAEW, 150, Manual));
    ASSERT_NO_FATAL_FAILURE(Open(IDD_FULL_PAGE, 2));
    m_mediator->ResetToDefaults();
    EXPECT_EQ((State{0, Manual}), ProcAmp(VideoProcAmp_Brightness));
    EXPECT_EQ(Automatic, ProcAmp(VideoProcAmp_Gain).Flags);  // the camera keeps its own value
    EXPECT_EQ(80, Ext(ExtAEW).Value);
    EXPECT_EQ(u"0", SvUiText(Item(IDC_BRIGHTNESS_VALUE)));
    EXPECT_EQ(u"80", SvUiText(Item(IDC_AEW_VALUE)));
    EXPECT_EQ((UINT)BST_CHECKED, IsDlgButtonChecked(m_page->Dialog(), IDC_GAIN_AUTO));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_GAIN_TRACKBAR)));
}

// Default and Load make every row re-read the camera; the page must then
// look as a page opened anew on the same camera does: with white balance
// automatic, red and blue gain greyed and Reset disabled. Neither leaves a
// lock, so the page opened anew reads none from the register.
TEST_F(MediatorOnCamera, DefaultAndLoadShowWhatAFreshPageShowsForTheSameCamera)
{
    const struct {
        const char* Case;
        bool Load;
        ULONG LockBefore;
    } cases[] = {
        {"default", false, 0},
        {"load", true, 0},
        {"default while locked", false, 1},
        {"load while locked", true, 1},
    };
    const char16_t* path = u"C:\\Settings\\follow.zcf";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        ASSERT_EQ(S_OK, m_extControl->Set(ExtRedGain, 77, Manual));
        ASSERT_EQ(S_OK, m_extControl->Set(ExtBlueGain, 99, Manual));
        ASSERT_EQ(S_OK, m_procAmp->Set(VideoProcAmp_Brightness, -12, Manual));
        SetRegister0(c.LockBefore);
        ASSERT_NO_FATAL_FAILURE(Open(IDD_FULL_PAGE, 2));
        if (c.Load) {
            m_mediator->SaveTo(path);
            ASSERT_TRUE(SvUiTrackbarDrag(Item(IDC_BRIGHTNESS_TRACKBAR), {150}));
            m_mediator->LoadFrom(path);
            m_mediator->ApplyLoaded();
        } else {
            m_mediator->ResetToDefaults();
        }
        const std::vector<std::string> after = Shown();
        EXPECT_EQ((UINT)BST_CHECKED, IsDlgButtonChecked(m_page->Dialog(), IDC_WHITEBALANCE_AUTO));
        EXPECT_FALSE(IsWindowEnabled(Item(IDC_REDGAIN_TRACKBAR)));
        EXPECT_FALSE(IsWindowEnabled(Item(IDC_BLUEGAIN_VALUE)));
        EXPECT_FALSE(IsWindowEnabled(Item(IDC_WHITEBALANCE_RESET)));
        delete m_mediator;
        m_mediator = NULL;

        SetRegister0(0);
        ASSERT_NO_FATAL_FAILURE(Open(IDD_FULL_PAGE, 2));
        EXPECT_EQ(Shown(), after);
        delete m_mediator;
        m_mediator = NULL;
        m_page.reset();
    }
}

// The light page has no box for gain: nobody could set it back from there,
// so the camera is left to set it itself.
TEST_F(MediatorOnCamera, LightPageSwitchesGainToAutomatic)
{
    ASSERT_EQ(S_OK, m_procAmp->Set(VideoProcAmp_Gain, 20, Manual));
    ASSERT_NO_FATAL_FAILURE(Open(IDD_LIGHT_PAGE, 1));
    EXPECT_EQ(Automatic, ProcAmp(VideoProcAmp_Gain).Flags);
    EXPECT_FALSE(m_mediator->IsGroupActive(PropertyRowGain));
    EXPECT_TRUE(SvUiDrawWindowToPng(m_page->Dialog(), SV_PRP_TEST_OUTPUT "/light_page_on_camera.png"));
}

struct CouplingCase {
    const char* Name;
    bool Ctrl;
    int MovedRow;
    LONG To;
    LONG Aew, Aeb;  // both afterwards; AEW starts at 150, AEB at 100
};

void PrintTo(const CouplingCase& c, std::ostream* os)
{
    *os << c.Name;
}

class AewAebCoupling : public MediatorOnCamera, public testing::WithParamInterface<CouplingCase> {};

TEST_P(AewAebCoupling, MovesOrRefusesAsTheCtrlKeySays)
{
    const CouplingCase& c = GetParam();
    ASSERT_EQ(S_OK, m_extControl->Set(ExtAEW, 150, Manual));
    ASSERT_EQ(S_OK, m_extControl->Set(ExtAEB, 100, Manual));
    ASSERT_NO_FATAL_FAILURE(Open(IDD_FULL_PAGE, 2));
    SvUiSetKeyDown(VK_CONTROL, c.Ctrl);
    const int trackbar = 300 + c.MovedRow;
    ASSERT_TRUE(SvUiTrackbarDrag(Item(trackbar), {c.To}));
    EXPECT_EQ(c.Aew, Ext(ExtAEW).Value);
    EXPECT_EQ(c.Aeb, Ext(ExtAEB).Value);
    // The trackbars and numbers show what the camera holds.
    EXPECT_EQ(c.Aew, SendMessageW(Item(IDC_AEW_TRACKBAR), TBM_GETPOS, 0, 0));
    EXPECT_EQ(c.Aeb, SendMessageW(Item(IDC_AEB_TRACKBAR), TBM_GETPOS, 0, 0));
    EXPECT_EQ(std::to_string(c.Aeb), SvUtf16ToUtf8(SvUiText(Item(IDC_AEB_VALUE))));
}

const CouplingCase CouplingCases[] = {
    {"CtrlAewEightAboveAeb", true, PropertyRowAEW, 108, 108, 100},
    {"CtrlAewSevenAboveAebRefused", true, PropertyRowAEW, 107, 150, 100},
    {"CtrlAebEightBelowAew", true, PropertyRowAEB, 142, 150, 142},
    {"CtrlAebSevenBelowAewRefused", true, PropertyRowAEB, 143, 150, 100},
    {"AewUpMovesAebAlong", false, PropertyRowAEW, 160, 160, 110},
    {"AebDownMovesAewAlong", false, PropertyRowAEB, 90, 140, 90},
    {"AewDownToAebsMinimum", false, PropertyRowAEW, 50, 50, 0},
    {"AewBelowAebsMinimumRefused", false, PropertyRowAEW, 49, 150, 100},
    {"AebUpToAewsMaximum", false, PropertyRowAEB, 205, 255, 205},
    {"AebAboveAewsMaximumRefused", false, PropertyRowAEB, 206, 150, 100},
};

INSTANTIATE_TEST_SUITE_P(FullPage, AewAebCoupling, testing::ValuesIn(CouplingCases),
                         [](const testing::TestParamInfo<CouplingCase>& i) { return std::string(i.param.Name); });

// Automatic to manual: red and blue gain start from what the camera holds at
// that moment, become usable, and the lock falls.
TEST_F(MediatorOnCamera, WhiteBalanceToManualKeepsTheGainsAndUnlocks)
{
    ASSERT_EQ(S_OK, m_extControl->Set(ExtRedGain, 77, Manual));
    ASSERT_EQ(S_OK, m_extControl->Set(ExtBlueGain, 99, Manual));
    SetRegister0(1);
    ASSERT_NO_FATAL_FAILURE(Open(IDD_FULL_PAGE, 2));
    // Locked: the automatic box and the Lock box checked, the gains greyed.
    EXPECT_EQ((UINT)BST_CHECKED, IsDlgButtonChecked(m_page->Dialog(), IDC_WHITEBALANCE_AUTO));
    EXPECT_EQ((UINT)BST_CHECKED, IsDlgButtonChecked(m_page->Dialog(), IDC_WHITEBALANCE_LOCK));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_WHITEBALANCE_LOCK)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_WHITEBALANCE_RESET)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_REDGAIN_TRACKBAR)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_BLUEGAIN_TRACKBAR)));

    ASSERT_TRUE(SvUiClick(Item(IDC_WHITEBALANCE_AUTO)));
    EXPECT_EQ((State{77, Manual}), Ext(ExtRedGain));
    EXPECT_EQ((State{99, Manual}), Ext(ExtBlueGain));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_REDGAIN_TRACKBAR)));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_BLUEGAIN_VALUE)));
    EXPECT_EQ(77, SendMessageW(Item(IDC_REDGAIN_TRACKBAR), TBM_GETPOS, 0, 0));
    EXPECT_EQ(u"99", SvUiText(Item(IDC_BLUEGAIN_VALUE)));
    EXPECT_EQ((UINT)BST_UNCHECKED, IsDlgButtonChecked(m_page->Dialog(), IDC_WHITEBALANCE_LOCK));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_WHITEBALANCE_LOCK)));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_WHITEBALANCE_RESET)));

    // The register changes only when the page is left: then with the
    // committed lock, now 0.
    EXPECT_EQ(1u, Register0());
    m_mediator->Commit();
    m_mediator->Revert();
    EXPECT_EQ(0u, Register0());

    // Reset takes both gains to their defaults.
    ASSERT_TRUE(SvUiClick(Item(IDC_WHITEBALANCE_RESET)));
    EXPECT_EQ(134, Ext(ExtRedGain).Value);
    EXPECT_EQ(144, Ext(ExtBlueGain).Value);
    EXPECT_EQ(u"144", SvUiText(Item(IDC_BLUEGAIN_VALUE)));
}

TEST_F(MediatorOnCamera, LockBoxLocksAutomaticWhiteBalanceAndRevertWritesTheCommittedLock)
{
    ASSERT_NO_FATAL_FAILURE(Open(IDD_FULL_PAGE, 2));
    EXPECT_EQ((UINT)BST_CHECKED, IsDlgButtonChecked(m_page->Dialog(), IDC_WHITEBALANCE_AUTO));
    EXPECT_EQ((UINT)BST_UNCHECKED, IsDlgButtonChecked(m_page->Dialog(), IDC_WHITEBALANCE_LOCK));
    ASSERT_TRUE(SvUiClick(Item(IDC_WHITEBALANCE_LOCK)));
    m_mediator->Revert();  // nothing committed yet: still unlocked
    EXPECT_EQ(0u, Register0());
    m_mediator->Commit();
    m_mediator->Revert();
    EXPECT_EQ(1u, Register0());
}

// Only a dialog with a Lock box takes the camera-information interface: the
// light page's mediator leaves the register alone, the full dialog's writes
// its committed lock even with the standard mediator.
TEST_F(MediatorOnCamera, OnlyADialogWithALockBoxTouchesTheLockRegister)
{
    const struct {
        int Dialog, Type;
        ULONG After;
    } cases[] = {{IDD_LIGHT_PAGE, 1, 1}, {IDD_FULL_PAGE, 1, 0}};
    for (const auto& c : cases) {
        SetRegister0(1);
        ASSERT_NO_FATAL_FAILURE(Open(c.Dialog, c.Type));
        m_mediator->Commit();
        m_mediator->Revert();
        EXPECT_EQ(c.After, Register0()) << c.Dialog;
        delete m_mediator;
        m_mediator = NULL;
        m_page.reset();
    }
}

// Loading sends every row's file copies: rows without controls on the light
// page get back what the camera held when the page was opened.
TEST_F(MediatorOnCamera, LoadingOnTheLightPageResendsRowsWithoutControls)
{
    ASSERT_EQ(S_OK, m_procAmp->Set(VideoProcAmp_Hue, 30, Manual));
    ASSERT_NO_FATAL_FAILURE(Open(IDD_LIGHT_PAGE, 1));
    const char16_t* path = u"C:\\Settings\\light.zcf";
    m_mediator->SaveTo(path);
    ASSERT_EQ(S_OK, m_procAmp->Set(VideoProcAmp_Hue, -60, Manual));
    m_mediator->LoadFrom(path);
    EXPECT_EQ(-60, ProcAmp(VideoProcAmp_Hue).Value);  // reading touches nothing
    m_mediator->ApplyLoaded();
    EXPECT_EQ((State{30, Manual}), ProcAmp(VideoProcAmp_Hue));
}

// BlackLevel has no capability: its group is inactive, so no file holds it
// and no file's BlackLevel can fail a load.
TEST_F(MediatorOnCamera, BlackLevelIsNeverSavedOrLoaded)
{
    ASSERT_NO_FATAL_FAILURE(Open(IDD_FULL_PAGE, 2));
    const char16_t* path = u"C:\\Settings\\full.zcf";
    m_mediator->SaveTo(path);
    ASSERT_TRUE(WritePrivateProfileStringW(u"Value", u"BlackLevel", u"999", path));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Mode", u"BlackLevel", u"0", path));
    EXPECT_NO_THROW(m_mediator->LoadFrom(path));
    EXPECT_NO_THROW(m_mediator->ApplyLoaded());
}

// Files written by each page, key for key: a value for every row with an
// active group that is manual-capable, a mode for those also auto-capable
// (the auto-only white balance in neither), in table order.
TEST_F(MediatorOnCamera, SettingsFilesOfBothPagesHoldTheirActiveRows)
{
    ASSERT_EQ(S_OK, m_procAmp->Set(VideoProcAmp_Brightness, -12, Manual));
    ASSERT_EQ(S_OK, m_procAmp->Set(VideoProcAmp_Contrast, 300, Manual));
    ASSERT_EQ(S_OK, m_procAmp->Set(VideoProcAmp_Gain, 20, Manual));
    ASSERT_EQ(S_OK, m_cameraControl->Set(CameraControl_Exposure, 99, Manual));
    using KeyList = std::vector<std::pair<std::u16string, std::u16string>>;

    ASSERT_NO_FATAL_FAILURE(Open(IDD_LIGHT_PAGE, 1));
    m_mediator->SaveTo(u"C:\\Settings\\light.zcf");
    EXPECT_EQ((KeyList{{u"Brightness", u"-12"}, {u"Contrast", u"300"}, {u"Exposure", u"99"}}),
              Keys(u"C:\\Settings\\light.zcf", u"Value"));
    EXPECT_EQ((KeyList{{u"Exposure", u"1"}}), Keys(u"C:\\Settings\\light.zcf", u"Mode"));
    delete m_mediator;
    m_mediator = NULL;

    // The light page left gain automatic.
    ASSERT_EQ(S_OK, m_procAmp->Set(VideoProcAmp_Gain, 20, Manual));
    ASSERT_NO_FATAL_FAILURE(Open(IDD_FULL_PAGE, 2));
    m_mediator->SaveTo(u"C:\\Settings\\full.zcf");
    const KeyList values = Keys(u"C:\\Settings\\full.zcf", u"Value");
    std::vector<std::u16string> names;
    for (const auto& k : values) names.push_back(k.first);
    EXPECT_EQ((std::vector<std::u16string>{u"Brightness", u"Contrast", u"Hue", u"Saturation", u"Sharpness",
                                           u"Gain", u"Exposure", u"RedGain", u"BlueGain", u"AEW", u"AEB"}),
              names);
    EXPECT_EQ((std::pair<std::u16string, std::u16string>{u"Gain", u"20"}), values[5]);
    EXPECT_EQ((KeyList{{u"Gain", u"1"}, {u"Exposure", u"1"}}), Keys(u"C:\\Settings\\full.zcf", u"Mode"));
}

std::string FileBytes(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FolderNames(const std::string& Folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// A save is all or nothing. Whichever write the disk fills up at, the file
// holds what it held before and nothing is left beside it; a save that goes
// through holds every key and keeps the keys it did not write.
TEST_F(MediatorOnCamera, ASaveThatFailsPartWayLeavesTheFileAsItWas)
{
    ASSERT_EQ(S_OK, m_procAmp->Set(VideoProcAmp_Brightness, -12, Manual));
    ASSERT_NO_FATAL_FAILURE(Open(IDD_FULL_PAGE, 2));
    const char16_t* path = u"C:\\Settings\\full.zcf";
    const std::string folder = m_root + "/C/Settings";
    std::filesystem::create_directories(folder);
    const std::string before = "[Value]\r\nBrightness=7\r\nHue=5\r\n[Other]\r\nkept=1\r\n";
    std::ofstream(folder + "/full.zcf", std::ios::binary) << before;

    int n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 40);
        SvProfileFailWritesFrom(n);
        std::u16string message;
        try {
            m_mediator->SaveTo(path);
        } catch (const EPropertyPage& e) {
            message = TextOf(e);
        }
        SvProfileFailWritesFrom(0);
        if (message.empty()) break;
        EXPECT_NE(std::u16string::npos, message.find(u") Write error.")) << n;
        EXPECT_EQ(before, FileBytes(folder + "/full.zcf")) << "disk full at write " << n;
        EXPECT_EQ(std::vector<std::string>{"full.zcf"}, FolderNames(folder)) << n;
    }
    // The copy of the old file, eleven values and two modes.
    EXPECT_EQ(15, n);
    const auto values = Keys(path, u"Value");
    ASSERT_EQ(11u, values.size());
    EXPECT_EQ((std::pair<std::u16string, std::u16string>{u"Brightness", u"-12"}), values[0]);
    EXPECT_EQ(2u, Keys(path, u"Mode").size());
    EXPECT_EQ((std::vector<std::pair<std::u16string, std::u16string>>{{u"kept", u"1"}}), Keys(path, u"Other"));
    EXPECT_EQ(std::vector<std::string>{"full.zcf"}, FolderNames(folder));
}

// A file that takes no key fails at the first row that writes one, with the
// message writing it there gives, and nothing is made or changed.
TEST_F(MediatorOnCamera, ASaveToAFileThatTakesNoKeyFailsAtTheFirstKey)
{
    ASSERT_NO_FATAL_FAILURE(Open(IDD_FULL_PAGE, 2));
    const std::string folder = m_root + "/C/Settings";
    std::filesystem::create_directories(folder + "/folder.zcf");
    std::ofstream(folder + "/readonly.zcf", std::ios::binary) << "[Value]\r\n";
    std::filesystem::permissions(folder + "/readonly.zcf", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    const struct {
        const char16_t* path;
        int fullFrom;  // the write the disk fills up at, 0 for never
        const char16_t* message;
    } cases[] = {
        {u"C:\\Missing\\a.zcf", 0, u"(Value:Brightness) Write error."},
        {u"C:\\Settings\\readonly.zcf", 0, u"(Value:Brightness) Write error."},
        {u"C:\\Settings\\folder.zcf", 0, u"(Value:Brightness) Write error."},
        {u"C:\\Settings\\new.zcf", 1, u"(Value:Brightness) Write error."},
        {u"C:\\Settings\\new.zcf", 2, u"(Value:Contrast) Write error."},
    };
    for (const auto& c : cases) {
        SvProfileFailWritesFrom(c.fullFrom);
        std::u16string message;
        try {
            m_mediator->SaveTo(c.path);
        } catch (const EPropertyPage& e) {
            message = TextOf(e);
        }
        SvProfileFailWritesFrom(0);
        EXPECT_EQ(c.message, message) << SvUtf16ToUtf8(c.path);
        EXPECT_EQ((std::vector<std::string>{"folder.zcf", "readonly.zcf"}), [&] {
            auto names = FolderNames(folder);
            std::sort(names.begin(), names.end());
            return names;
        }()) << SvUtf16ToUtf8(c.path);
    }
    EXPECT_EQ("[Value]\r\n", FileBytes(folder + "/readonly.zcf"));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/C/Missing"));
}

TEST_F(MediatorOnCamera, FactoryRefusesAMissingFilterAndAnUnknownDialogType)
{
    try {
        PropertyMediatorFactory::Create(NULL, NULL);
        ADD_FAILURE() << "no throw";
    } catch (const EPropertyPage& e) {
        EXPECT_EQ(u"Invalid interface pointer.", TextOf(e));
    }
    PageDialog page(IDD_FULL_PAGE);
    std::unique_ptr<PropertyMediatorFactory> factory(PropertyMediatorFactory::Create(m_filter, page.Dialog()));
    for (int type : {0, 3}) {
        try {
            delete factory->CreateMediator(type);
            ADD_FAILURE() << "no throw for " << type;
        } catch (const EPropertyPage& e) {
            EXPECT_EQ(u"Invalid Dialog type.", TextOf(e));
        }
    }
    try {
        delete PropertyMediatorExtended::Create(m_filter, NULL, page.Dialog());
        ADD_FAILURE() << "no throw";
    } catch (const EPropertyPage& e) {
        EXPECT_EQ(u"Invalid pointer.", TextOf(e));
    }
}

}  // namespace
