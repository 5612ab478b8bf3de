// The mediator over the full dialog and a filter whose camera offers what no
// catalogue camera has (every VideoProcAmp property, power-line frequency and
// gamma included): the option boxes of flag and exclusive rows, and a build
// that fails part-way leaving nothing held.
#include <windows.h>
#include <commctrl.h>

#include <platform/ui/draw.h>
#include <platform/ui/ui.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_camera_interfaces.h"
#include "page_dialog.h"
#include "property_mediator.h"

namespace {

std::u16string TextOf(const EPropertyPage& e)
{
    return std::u16string((const char16_t*)e.GetText());
}

class MediatorOnFakeCamera : public testing::Test {
protected:
    void SetUp() override
    {
        m_filter.ProcAmp = &m_procAmp;
        m_filter.CameraControl = &m_cameraControl;
        m_filter.VideoControl = &m_videoControl;
        m_filter.ExtCameraControl = &m_extControl;
        m_procAmp.Caps = 2;  // manual only
        m_procAmp.Value = 0;
        m_page = std::make_unique<PageDialog>(IDD_FULL_PAGE);
        ASSERT_NE(nullptr, m_page->Dialog());
        m_page->SetHandler([this](UINT Message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
            if (!m_mediator) return FALSE;
            if (Message == WM_CTLCOLORSTATIC) {
                const int id = GetDlgCtrlID((HWND)lParam);
                if (id < 300 || id > 899) return FALSE;
                return (INT_PTR)m_mediator->ColorFor(id % 100, (HWND)lParam, (HDC)wParam);
            }
            if (Message != WM_COMMAND) return FALSE;
            const int row = m_mediator->RowOfOption(LOWORD(wParam));
            if (row < 0) return FALSE;
            m_mediator->OnOptionClicked(row);
            return TRUE;
        });
    }
    void TearDown() override
    {
        delete m_mediator;
        m_page.reset();
        // Every reference the mediator took is given back.
        EXPECT_EQ(1, m_filter.Refs);
        EXPECT_EQ(1, m_procAmp.Refs);
        EXPECT_EQ(1, m_cameraControl.Refs);
        EXPECT_EQ(1, m_extControl.Refs);
    }

    void Build()
    {
        std::unique_ptr<PropertyMediatorFactory> factory(PropertyMediatorFactory::Create(&m_filter, m_page->Dialog()));
        m_mediator = factory->CreateMediator(2);
        m_mediator->Refresh();
    }
    bool Checked(int Id) const { return IsDlgButtonChecked(m_page->Dialog(), Id) == BST_CHECKED; }
    HWND Item(int Id) const { return m_page->Item(Id); }
    const CameraCall& LastSet() const
    {
        static const CameraCall none = {0, -1, -1, -1};
        for (auto it = m_procAmp.Calls.rbegin(); it != m_procAmp.Calls.rend(); ++it)
            if (it->Op == 'S') return *it;
        return none;
    }

    FakeVideoProcAmp m_procAmp;
    FakeCameraControl m_cameraControl;
    FakeVideoControl m_videoControl;
    FakeExtCameraControl m_extControl;
    FakeFilterUnknown m_filter;
    std::unique_ptr<PageDialog> m_page;
    PropertyMediator* m_mediator = NULL;
};

// "Power line" is the power-line frequency: its boxes stand for 0, 1 and 2,
// one at a time.
TEST_F(MediatorOnFakeCamera, PowerLineBoxesSendTheFrequencyOneAtATime)
{
    m_procAmp.Value = 2;
    ASSERT_NO_FATAL_FAILURE(Build());
    ASSERT_TRUE(m_mediator->IsGroupActive(PropertyRowPowerLine));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_POWERLINE_50HZ)));
    EXPECT_FALSE(Checked(IDC_POWERLINE_DC));
    EXPECT_TRUE(Checked(IDC_POWERLINE_60HZ));

    ASSERT_TRUE(SvUiClick(Item(IDC_POWERLINE_DC)));
    // Both boxes are checked now; the first in order gives the value.
    EXPECT_EQ(13, LastSet().Property);
    EXPECT_EQ(0, LastSet().Value);
    ASSERT_TRUE(SvUiClick(Item(IDC_POWERLINE_DC)));
    ASSERT_TRUE(SvUiClick(Item(IDC_POWERLINE_50HZ)));
    ASSERT_TRUE(SvUiClick(Item(IDC_POWERLINE_60HZ)));  // unchecks it: 50Hz remains
    EXPECT_EQ(13, LastSet().Property);
    EXPECT_EQ(1, LastSet().Value);
}

// Gamma and colour are flag rows of one box each: checked sends 1,
// unchecked 0; a camera value with the bit shows checked.
TEST_F(MediatorOnFakeCamera, FlagBoxesSendTheirBits)
{
    m_procAmp.Value = 3;
    ASSERT_NO_FATAL_FAILURE(Build());
    EXPECT_TRUE(Checked(IDC_GAMMA_BOX));
    ASSERT_TRUE(SvUiClick(Item(IDC_GAMMA_BOX)));
    EXPECT_EQ(5, LastSet().Property);
    EXPECT_EQ(0, LastSet().Value);
    ASSERT_TRUE(SvUiClick(Item(IDC_COLOR_BOX)));
    EXPECT_EQ(6, LastSet().Property);
    EXPECT_EQ(0, LastSet().Value);
    ASSERT_TRUE(SvUiClick(Item(IDC_COLOR_BOX)));
    EXPECT_EQ(1, LastSet().Value);
    // Flip's boxes belong to a row without capability: no click reaches it.
    EXPECT_FALSE(SvUiClick(Item(IDC_FLIP_VERTICAL)));
    EXPECT_EQ(-1, m_mediator->RowOfOption(IDC_WHITEBALANCE_LOCK));
    EXPECT_EQ(PropertyRowFlip, m_mediator->RowOfOption(IDC_FLIP_HORIZONTAL));
}

// A manual-only property with an automatic box on the dialog has an inactive
// box; an auto-capable one without a box is switched to automatic.
TEST_F(MediatorOnFakeCamera, AutomaticBoxesFollowTheCapabilities)
{
    m_cameraControl.Caps = 1;  // exposure automatic only
    m_cameraControl.Flags = 2;
    ASSERT_NO_FATAL_FAILURE(Build());
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_GAIN_AUTO)));
    EXPECT_FALSE(Checked(IDC_GAIN_AUTO));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_GAIN_TRACKBAR)));
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_EXPOSURE_AUTO)));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_EXPOSURE_TRACKBAR)));
    EXPECT_EQ(u"", SvUiText(Item(IDC_EXPOSURE_VALUE)));

    // Exposure's label belongs to an active family (its box) and is greyed:
    // the mediator colours it; gain's greyed box is of no active family.
    SvPicture picture;
    ASSERT_TRUE(SvUiDrawWindow(m_page->Dialog(), &picture));
    SvControlColors colors;
    ASSERT_TRUE(SvUiGetControlColors(Item(IDC_EXPOSURE_LABEL), &colors));
    EXPECT_TRUE(colors.Handled);
    EXPECT_EQ((COLORREF)GetSysColor(COLOR_3DDKSHADOW), colors.TextColor);
    ASSERT_TRUE(SvUiGetControlColors(Item(IDC_GAIN_LABEL), &colors));
    EXPECT_FALSE(colors.Handled);
}

TEST_F(MediatorOnFakeCamera, AFailedBuildLeavesNothingHeld)
{
    m_filter.ExtCameraControl = NULL;  // red gain's interface is missing
    std::unique_ptr<PropertyMediatorFactory> factory(PropertyMediatorFactory::Create(&m_filter, m_page->Dialog()));
    EXPECT_EQ(2, m_filter.Refs);
    try {
        delete factory->CreateMediator(2);
        ADD_FAILURE() << "no throw";
    } catch (const EPropertyPage& e) {
        EXPECT_EQ(u"No IExtCameraControl interface.", TextOf(e));
    }
    EXPECT_EQ(1, m_procAmp.Refs);
    EXPECT_EQ(1, m_cameraControl.Refs);
}

}  // namespace
