// The plug-in's resources as the page builds them: dialogs 101 to 104 with
// every control at its id, class, style, text and place, the page titles and
// the full page's picture; and the property tables naming only controls that
// their dialog has, of the kind each column expects.
#include <windows.h>
#include <commctrl.h>

#include <platform/text.h>
#include <platform/ui/draw.h>
#include <platform/ui/ui.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "page_dialog.h"
#include "property_table.h"
#include "resource.h"

namespace {

// Checks the module's dialog resources, page titles, picture and property tables as a page loads
// them through PageDialog. FullPage and LightPage list each expected control with its class,
// style, text and position in dialog units. ExpectPlaced finds each control by id and compares its
// class, its style under the class's type mask plus WS_VISIBLE, and its text. It converts units to
// pixels by the ratio of frame 200's pixel size to the dialog's size in units. The full and light
// pages are also drawn to PNG files, and the last test ties the two property tables to their
// dialogs' controls.
struct Placed {
    int Id;
    const char16_t* Class;
    DWORD Style;  // compared under the class's type mask, plus WS_VISIBLE
    // nullptr skips the text check for that control.
    const char16_t* Text;
    int X, Y, Cx, Cy;  // dialog units
};

const DWORD Box = BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_VISIBLE;
// Without WS_VISIBLE in the expected style, the masked comparison requires the box to be hidden
// when the dialog loads.
const DWORD HiddenBox = BS_AUTOCHECKBOX | BS_PUSHLIKE;
const DWORD Push = BS_PUSHBUTTON | WS_VISIBLE;
const DWORD Left = SS_LEFT | WS_VISIBLE;
const DWORD Right = SS_RIGHT | WS_VISIBLE;
// Only these trackbar bits are compared, following TypeMask's choice for classes other than Button
// and Static.
const DWORD Bar = TBS_BOTH | TBS_NOTICKS | WS_VISIBLE;
const DWORD Frame = SS_ETCHEDFRAME | WS_VISIBLE;

// A property line of the full page: label, trackbar and value text at line k.
#define LINE(Label, Text, k)                                                  \
    {Label, u"Static", Left, Text, 6, 7 + 11 * (k), 42, 8},                   \
    {Label - 400, u"msctls_trackbar32", Bar, u"", 80, 8 + 11 * (k), 156, 9}, \
    {Label + 100, u"Static", Right, u"255", 238, 7 + 11 * (k), 20, 8}

// Each LINE gives three controls whose ids derive from the label's: the trackbar is label - 400
// and the value text label + 100. For example, LINE(712, Red Gain, 9) expects static 712 at y 106,
// trackbar 312 at y 107 and static 812 at y 106. k jumps from 6 to 9, so rows 7 and 8 hold no
// line. Frame 200 spans the whole 266 by 229 dialog and serves as the scale reference. Control
// 10016 is expected at x -500, left of the dialog's edge.
const Placed FullPage[] = {
    LINE(700, u"Brightness", 0),
    LINE(701, u"Contrast", 1),
    LINE(702, u"Hue", 2),
    LINE(703, u"Saturation", 3),
    LINE(704, u"Sharpness", 4),
    LINE(709, u"Gain", 5),
    LINE(711, u"Exposure", 6),
    LINE(712, u"Red Gain", 9),
    LINE(713, u"Blue Gain", 10),
    LINE(714, u"Black Level", 11),
    LINE(715, u"AEW", 12),
    LINE(716, u"AEB", 13),
    {600, u"Button", HiddenBox, u"Manual", 49, 6, 31, 11},
    {602, u"Button", HiddenBox, u"Manual", 49, 28, 31, 11},
    {604, u"Button", HiddenBox, u"Manual", 49, 50, 31, 11},
    {509, u"Button", Box, u"Auto", 49, 61, 31, 11},
    {511, u"Button", Box, u"Auto", 49, 72, 31, 11},
    {710, u"Static", Left, u"Power line", 6, 84, 42, 8},
    {2080, u"Button", Box, u"DC", 84, 83, 27, 11},
    {2081, u"Button", Box, u"50Hz", 116, 83, 27, 11},
    {2082, u"Button", Box, u"60Hz", 148, 83, 27, 11},
    {707, u"Static", Left, u"White Blance", 6, 95, 42, 8},
    {507, u"Button", Box, u"Auto", 49, 94, 31, 11},
    {1070, u"Button", Box, u"Lock", 84, 94, 27, 11},
    {1071, u"Button", Push, u"Reset", 49, 110, 31, 12},
    {10012, u"Static", Left, u"[CTRL]+", 49, 145, 31, 8},
    {717, u"Static", Left, u"Flip", 6, 161, 42, 8},
    {3170, u"Button", Box, u"Vertical", 49, 160, 40, 11},
    {3171, u"Button", Box, u"Horizontal", 94, 160, 40, 11},
    {405, u"Button", Box, u"Gamma", 167, 160, 30, 11},
    {406, u"Button", Box, u"Color", 202, 160, 30, 11},
    {10000, u"Button", Push, u"Load", 72, 181, 33, 12},
    {10001, u"Button", Push, u"Save", 109, 181, 33, 12},
    {10004, u"Button", Push, u"Default", 72, 195, 70, 12},
    {10005, u"Button", Push, u"PR 0", 156, 181, 23, 12},
    {10006, u"Button", Push, u"PR 1", 184, 181, 23, 12},
    {10007, u"Button", Push, u"PR 2", 212, 181, 23, 12},
    {10008, u"Button", Push, u"PR 3", 156, 195, 23, 12},
    {10009, u"Button", Push, u"PR 4", 184, 195, 23, 12},
    {10010, u"Button", Push, u"PR 5", 212, 195, 23, 12},
    {10011, u"Static", Left, u"[CTRL]+Click to preset.", 156, 207, 77, 8},
    {10014, u"Static", Left, nullptr, 8, 218, 234, 8},
    {200, u"Static", Frame, u"", 0, 0, 266, 229},
    {201, u"Static", Frame, u"", 0, 0, 266, 177},
    {10016, u"Button", Push, u"Dummy", -500, 0, 10, 10},
};

// The ids here don't follow LINE's pattern for every label. Labels 700, 701 and 711 pair with
// trackbars 300, 301 and 311 and with values 800, 801 and 811, but label 707 has no trackbar.
// Label widths vary, and frame 200 spans the 266 by 101 dialog.
const Placed LightPage[] = {
    {700, u"Static", Left, u"Brightness", 6, 7, 55, 8},
    {701, u"Static", Left, u"Contrast", 6, 18, 45, 8},
    {711, u"Static", Left, u"Exposure", 6, 29, 41, 8},
    {707, u"Static", Left, u"White Blance", 6, 40, 43, 8},
    {300, u"msctls_trackbar32", Bar, u"", 80, 8, 156, 9},
    {301, u"msctls_trackbar32", Bar, u"", 80, 19, 156, 9},
    {311, u"msctls_trackbar32", Bar, u"", 80, 30, 156, 9},
    {800, u"Static", Right, u"255", 238, 7, 20, 8},
    {801, u"Static", Right, u"255", 238, 18, 20, 8},
    {811, u"Static", Right, u"255", 238, 29, 20, 8},
    {511, u"Button", Box, u"Auto", 49, 28, 31, 11},
    {507, u"Button", Box, u"Auto", 49, 39, 31, 11},
    {600, u"Button", HiddenBox, u"Manual", 49, 6, 31, 11},
    {10004, u"Button", Push, u"Default", 49, 57, 44, 12},
    {10015, u"Static", Left, nullptr, 50, 77, 199, 8},
    {10014, u"Static", Left, nullptr, 50, 87, 109, 10},
    {200, u"Static", Frame, u"", 0, 0, 266, 101},
};

DWORD TypeMask(const std::u16string& Class)
{
    // Other style bits, such as WS_TABSTOP, fall outside these masks and so don't affect the
    // comparison.
    if (Class == u"Button") return BS_TYPEMASK | BS_PUSHLIKE;
    if (Class == u"Static") return SS_TYPEMASK;
    return TBS_BOTH | TBS_NOTICKS;
}

// Every control's pixel rectangle, from dialog units scaled by the frame
// that covers the whole dialog (frame 200 at 0, 0 and the dialog's size).
void ExpectPlaced(const PageDialog& Page, const Placed* Controls, size_t Count, int WidthDu, int HeightDu)
{
    RECT frame;
    ASSERT_TRUE(GetWindowRect(Page.Item(IDC_PAGE_FRAME), &frame));
    // For example, if frame 200 is 532 pixels wide for 266 units, sx is 2, and a control at X 49
    // must start 98 pixels, within 1, right of the frame's left edge.
    const double sx = (frame.right - frame.left) / (double)WidthDu;
    const double sy = (frame.bottom - frame.top) / (double)HeightDu;
    for (size_t i = 0; i < Count; ++i) {
        const Placed& c = Controls[i];
        SCOPED_TRACE(c.Id);
        HWND control = Page.Item(c.Id);
        ASSERT_NE(nullptr, control);
        EXPECT_EQ(c.Class, SvUiClassName(control));
        const DWORD style = (DWORD)GetWindowLongPtrW(control, GWL_STYLE);
        EXPECT_EQ(c.Style, style & (TypeMask(c.Class) | WS_VISIBLE));
        if (c.Text) {
            EXPECT_EQ(c.Text, SvUiText(control));
        }
        RECT r;
        ASSERT_TRUE(GetWindowRect(control, &r));
        // The one-pixel tolerance absorbs rounding when Windows converts dialog units to pixels.
        EXPECT_NEAR(c.X * sx, r.left - frame.left, 1.0);
        EXPECT_NEAR(c.Y * sy, r.top - frame.top, 1.0);
        // A static with SS_BITMAP sizes itself to its picture, so only its position is checked.
        if ((style & SS_TYPEMASK) != SS_BITMAP) {
            EXPECT_NEAR(c.Cx * sx, r.right - r.left, 1.0);
            EXPECT_NEAR(c.Cy * sy, r.bottom - r.top, 1.0);
        }
    }
}

TEST(PageResources, FullPageHoldsEveryControlAtItsPlace)
{
    PageDialog page(IDD_FULL_PAGE);
    ASSERT_NE(nullptr, page.Dialog());
    ExpectPlaced(page, FullPage, sizeof FullPage / sizeof FullPage[0], 266, 229);
    // Drawing the shown dialog into full_page.png under SV_PRP_TEST_OUTPUT must succeed.
    EXPECT_TRUE(SvUiDrawWindowToPng(page.Dialog(), SV_PRP_TEST_OUTPUT "/full_page.png"));
}

TEST(PageResources, LightPageHoldsEveryControlAtItsPlace)
{
    PageDialog page(IDD_LIGHT_PAGE);
    ASSERT_NE(nullptr, page.Dialog());
    ExpectPlaced(page, LightPage, sizeof LightPage / sizeof LightPage[0], 266, 101);
    // The light page has no white-balance lock or reset control.
    EXPECT_EQ(nullptr, page.Item(IDC_WHITEBALANCE_LOCK));
    EXPECT_EQ(nullptr, page.Item(IDC_WHITEBALANCE_RESET));
    EXPECT_TRUE(SvUiDrawWindowToPng(page.Dialog(), SV_PRP_TEST_OUTPUT "/light_page.png"));
}

TEST(PageResources, OtherPagesAreTheirEmptyDialogs)
{
    {
        PageDialog page(IDD_CAMERA_CONTROL_PAGE);
        ASSERT_NE(nullptr, page.Dialog());
        // The camera-control dialog only needs to load with its caption; the stream-config dialog
        // below must also carry its OK and Cancel buttons.
        EXPECT_EQ(u"Dialog", SvUiText(page.Dialog()));
    }
    PageDialog page(IDD_STREAM_CONFIG_PAGE);
    ASSERT_NE(nullptr, page.Dialog());
    EXPECT_EQ(u"Dialog", SvUiText(page.Dialog()));
    ASSERT_NE(nullptr, page.Item(IDOK));
    EXPECT_EQ(u"OK", SvUiText(page.Item(IDOK)));
    // OK must be the default push button.
    EXPECT_EQ((DWORD)BS_DEFPUSHBUTTON, (DWORD)GetWindowLongPtrW(page.Item(IDOK), GWL_STYLE) & BS_TYPEMASK);
    ASSERT_NE(nullptr, page.Item(IDCANCEL));
    EXPECT_EQ(u"?????", SvUiText(page.Item(IDCANCEL)));
}

TEST(PageResources, TitlesAndPictureLoad)
{
    const struct {
        UINT Id;
        const char16_t* Text;
    } titles[] = {
        {IDS_TITLE_FULL_PAGE, u"Sorvine VideoProcAmp Property Page"},
        {IDS_TITLE_LIGHT_PAGE, u"Sorvine VideoProcAmp Property Page"},
        {IDS_TITLE_CAMERA_CONTROL, u"Sorvine CameraControl Property Page"},
        {IDS_TITLE_STREAM_CONFIG, u"Sorvine StreamConfig Property Page"},
    };
    for (const auto& t : titles) {
        WCHAR text[80] = {};
        // LoadStringW returns the copied length, so a positive value means the title exists in the
        // module.
        EXPECT_LT(0, LoadStringW(nullptr, t.Id, text, 80));
        EXPECT_EQ(std::u16string(t.Text), std::u16string(text)) << t.Id;
    }
    HBITMAP picture = LoadBitmapW(nullptr, MAKEINTRESOURCEW(IDB_PAGE_PICTURE));
    ASSERT_NE(nullptr, picture);
    BITMAP info = {};
    ASSERT_NE(0, GetObjectW(picture, sizeof info, &info));
    // The picture must load as an 81 by 68 bitmap with 24 bits per pixel.
    EXPECT_EQ(81, info.bmWidth);
    EXPECT_EQ(68, info.bmHeight);
    EXPECT_EQ(24, info.bmBitsPixel);
    DeleteObject(picture);
}

// Every control that a table names is on its dialog, of the kind its column
// expects; the light table names no control that the light page lacks.
TEST(PageResources, TablesNameOnlyControlsOfTheirDialog)
{
    const struct {
        const PropertyTableRow* Table;
        int Dialog;
    } tables[] = {{FullPropertyTable, IDD_FULL_PAGE}, {LightPropertyTable, IDD_LIGHT_PAGE}};
    for (const auto& t : tables) {
        PageDialog page(t.Dialog);
        ASSERT_NE(nullptr, page.Dialog());
        // Both tables have PropertyTableRowCount rows; an id of 0 marks a column that the row
        // doesn't use, and such ids are skipped.
        for (int i = 0; i < PropertyTableRowCount; ++i) {
            const PropertyTableRow& row = t.Table[i];
            SCOPED_TRACE(testing::Message() << t.Dialog << " row " << i);
            const struct {
                LONG Id;
                const char16_t* Class;
            } named[] = {{row.labelId, u"Static"},
                         {row.trackbarId, u"msctls_trackbar32"},
                         {row.valueTextId, u"Static"},
                         {row.autoBoxId, u"Button"}};
            for (const auto& n : named)
                if (n.Id) {
                    ASSERT_NE(nullptr, page.Item(n.Id)) << n.Id;
                    EXPECT_EQ(n.Class, SvUiClassName(page.Item(n.Id)));
                }
            // Every nonzero option id must be a button on the dialog.
            for (LONG id : row.optionIds)
                if (id) {
                    ASSERT_NE(nullptr, page.Item(id)) << id;
                    EXPECT_EQ(u"Button", SvUiClassName(page.Item(id)));
                }
        }
    }
}

}  // namespace
