// Strings and bitmaps from the test module's resources.
#include "test_dialog.h"

#include <winbase.h>

namespace {

TEST(Strings, LoadStringCopiesCutsAndReportsMissingIds) {
    struct Case {
        UINT Id;
        int Buffer;
        const char16_t* Text;
        int Returned;
    };
    const Case cases[] = {
        {IDS_TITLE, 64, u"Test Page", 9},
        {IDS_SEVENTEEN, 64, u"Seventeen", 9},      // a second block of sixteen
        {IDS_LONG, 7, u"A long", 6},               // cut and terminated
        {IDS_LONG, 1, u"", 0},
        {IDS_EMPTY, 64, u"", 0},                   // an id in a block that lacks it
        {999, 64, u"", 0},                         // a block that does not exist
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Id);
        WCHAR buffer[64];
        buffer[0] = u'x';
        EXPECT_EQ(LoadStringW(nullptr, c.Id, buffer, c.Buffer), c.Returned);
        EXPECT_EQ(std::u16string(buffer), c.Text);
    }
    SetLastError(0);
    WCHAR buffer[8];
    EXPECT_EQ(LoadStringW(nullptr, 999, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), 1814u);  // ERROR_RESOURCE_NAME_NOT_FOUND

    // A zero-sized buffer receives the address of the text itself.
    const WCHAR* direct = nullptr;
    EXPECT_EQ(LoadStringW(nullptr, IDS_TITLE, (LPWSTR)&direct, 0), 9);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(std::u16string(direct, 9), u"Test Page");
}

TEST(Bitmaps, LoadBitmapGivesTheResourcePixels) {
    HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(IDB_PICTURE));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof(info), &info), (int)sizeof(info));
    EXPECT_EQ(info.bmWidth, 16);
    EXPECT_EQ(info.bmHeight, 10);
    EXPECT_EQ(info.bmBitsPixel, 24);
    HANDLE image = LoadImageW(nullptr, MAKEINTRESOURCEW(IDB_PICTURE), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image, (HANDLE)bitmap);  // each load is a new object
    EXPECT_TRUE(DeleteObject(image));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(GetObjectW(bitmap, sizeof(info), &info), 0);

    SetLastError(0);
    EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(201)), nullptr);
    EXPECT_EQ(GetLastError(), 1814u);
}

TEST(Resources, TheTestProgramIsItsOwnModule) {
    HMODULE self = SvUiModuleOf((const void*)&RecordingDialogProc);
    EXPECT_EQ(self, SvUiMainModule());
    WCHAR buffer[16];
    EXPECT_EQ(LoadStringW(self, IDS_TITLE, buffer, 16), 9);
    EXPECT_EQ(SvUiModuleOf(nullptr), nullptr);
}

}  // namespace
