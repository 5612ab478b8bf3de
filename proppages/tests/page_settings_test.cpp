// The picture-control page's model names, settings folder, page choice and
// file dialogs, on a fresh machine.
#include <windows.h>
#include <commdlg.h>

#include <platform/text.h>
#include <platform/ui/ui.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "page_settings.h"
#include "plugin_machine.h"

namespace {

// Tests the page-settings helpers on a PluginMachine. ModelNameOf maps a model code to a name.
// ChoosePage overrides a default PageChoice for some vendor/product and revision pairs.
// PrepareSettingsFolder builds and creates the per-model folder under C:\ProgramData, and the two
// file choosers fill an OPENFILENAMEW that the callback given to SvUiSetFileChooser inspects and
// answers. The settings-folder fixtures clear m_install, and FileDialogs calls SvUiReset before
// the base TearDown. Text views a WCHAR string as a u16string for the comparisons.
std::u16string Text(LPCWSTR p) { return std::u16string((const char16_t*)p); }

TEST(ModelName, NamesTheModelWithTheLowByteClearedAndUnknownOtherwise)
{
    const struct {
        ULONG Code;
        const char16_t* Name;
    } cases[] = {
        {0x13300080, u"KTZM-A03"}, {0x13300000, u"KTZM-A03"}, {0x13300180, u"KTZM-A04"},
        {0x13200080, u"KTZM-A01"}, {0x132010FF, u"KTZM-A02"}, {0x50100080, u"KTZM-A09"},
        {0, u"Unknown"},           {0x13300200, u"Unknown"},  {0x12345678, u"Unknown"},
    };
    // The cases show that only the low byte is ignored. 0x13300080 and 0x13300000 give the same
    // name, but 0x13300200 differs in its second byte and maps to Unknown.
    for (const auto& c : cases) EXPECT_EQ(c.Name, Text(ModelNameOf(c.Code))) << std::hex << c.Code;
}

TEST(PageChoice, FamilyCamerasGetTheLightOrTheExtendedFullPageAndOthersKeepTheDefaults)
{
    const struct {
        ULONG VendorProduct, Revision;
        int Mode, Dialog, Title;
    } cases[] = {
        {0x8020EF10, 0x8005, PAGE_MODE_EXTENDED, 101, 1}, {0x8020EF10, 0x0005, PAGE_MODE_STANDARD, 102, 2},
        {0x8020EF11, 0x8000, PAGE_MODE_EXTENDED, 101, 1}, {0x8020EF11, 0x7FFF, PAGE_MODE_STANDARD, 102, 2},
        {0x12345678, 0x8005, PAGE_MODE_STANDARD, 101, 1}, {0x8020EF12, 0x8005, PAGE_MODE_STANDARD, 101, 1},
    };
    for (const auto& c : cases) {
        // Each case starts from the same default choice, so a case that ChoosePage leaves alone
        // reads back 101 and title 1.
        PageChoice choice = {PAGE_MODE_STANDARD, 101, 1};
        ChoosePage(c.VendorProduct, c.Revision, &choice);
        // For EF10 and EF11, a revision with bit 0x8000 set gives the extended mode, and without
        // it the standard mode with dialog 102 and title 2. The pair 0x8000 and 0x7FFF marks the
        // edge. Any other vendor/product keeps the defaults.
        EXPECT_EQ(c.Mode, choice.DialogMode) << std::hex << c.VendorProduct << " " << c.Revision;
        EXPECT_EQ(c.Dialog, choice.DialogId) << std::hex << c.VendorProduct << " " << c.Revision;
        EXPECT_EQ(c.Title, choice.TitleId) << std::hex << c.VendorProduct << " " << c.Revision;
    }
}

class SettingsFolder : public PluginMachine {
protected:
    SettingsFolder() { m_install = false; }
};

TEST_F(SettingsFolder, IsMadeBelowTheCommonApplicationDataFolderAndUsableWhenAlreadyThere)
{
    WCHAR folder[PAGE_PATH_CHARS];
    ASSERT_TRUE(PrepareSettingsFolder(TEXT("KTZM-A03"), folder, PAGE_PATH_CHARS));
    // The path ends in a backslash, so a file name can be appended directly.
    EXPECT_EQ(u"C:\\ProgramData\\Kelmont\\KTZ2Setting\\KTZM-A03\\", Text(folder));
    const DWORD attributes = GetFileAttributesW(folder);
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    // A second call on an existing folder still succeeds.
    EXPECT_TRUE(PrepareSettingsFolder(TEXT("KTZM-A03"), folder, PAGE_PATH_CHARS));

    // An unrecognised code gives the name Unknown and therefore its own folder.
    ASSERT_TRUE(PrepareSettingsFolder(ModelNameOf(0x99000000), folder, PAGE_PATH_CHARS));
    EXPECT_EQ(u"C:\\ProgramData\\Kelmont\\KTZ2Setting\\Unknown\\", Text(folder));
}

TEST_F(SettingsFolder, AFileInTheFoldersPlaceCountsAsUsable)
{
    // m_root holds drive C under /C, so the fake file sits exactly where the model's folder would
    // go.
    std::filesystem::create_directories(m_root + "/C/ProgramData/Kelmont/KTZ2Setting");
    std::ofstream(m_root + "/C/ProgramData/Kelmont/KTZ2Setting/KTZM-A05") << "not a folder";
    WCHAR folder[PAGE_PATH_CHARS];
    EXPECT_TRUE(PrepareSettingsFolder(TEXT("KTZM-A05"), folder, PAGE_PATH_CHARS));
}

TEST_F(SettingsFolder, APathThatWouldNotFitIsNeitherCutNorMade)
{
    WCHAR folder[40];
    // The full path needs 45 characters with its terminator, more than 40. The call fails and
    // leaves only the part it wrote, and it creates no folder.
    EXPECT_FALSE(PrepareSettingsFolder(TEXT("KTZM-A03"), folder, 40));
    EXPECT_EQ(u"C:\\ProgramData", Text(folder));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/C/ProgramData/Kelmont"));
}

class FileDialogs : public SettingsFolder {
protected:
    void TearDown() override
    {
        SvUiReset();
        SettingsFolder::TearDown();
    }
};

TEST_F(FileDialogs, OpenOnTheSettingsFolderWithTheSettingsFilterAndReturnTheChoice)
{
    WCHAR folder[PAGE_PATH_CHARS];
    ASSERT_TRUE(PrepareSettingsFolder(TEXT("KTZM-A03"), folder, PAGE_PATH_CHARS));
    // The file must exist, because loading refuses a missing file (see the next test).
    std::ofstream(m_root + "/C/ProgramData/Kelmont/KTZ2Setting/KTZM-A03/mine.zcf") << "[Value]\n";
    std::vector<OPENFILENAMEW> seen;
    std::vector<SvFileDialog> kinds;
    // The chooser answers without an extension, and both calls must add .zcf.
    const std::u16string chosen = Text(folder) + u"mine";
    SvUiSetFileChooser([&](SvFileDialog kind, const OPENFILENAMEW& ofn) -> std::optional<std::u16string> {
        kinds.push_back(kind);
        seen.push_back(ofn);
        EXPECT_EQ(0, ofn.lpstrFile[0]);  // emptied before the dialog opens
        return chosen;
    });
    // Pre-filling the buffer shows that the chooser is handed it emptied.
    WCHAR file[PAGE_PATH_CHARS] = TEXT("left over");
    ASSERT_TRUE(ChooseSettingsFileToLoad(file, folder));
    EXPECT_EQ(chosen + u".zcf", Text(file));
    wsprintfW(file, TEXT("left over"));
    ASSERT_TRUE(ChooseSettingsFileToSave(file, folder));
    EXPECT_EQ(chosen + u".zcf", Text(file));

    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(SvFileDialog::Open, kinds[0]);
    EXPECT_EQ(SvFileDialog::Save, kinds[1]);
    // Two pairs and the empty text that ends them.
    const char16_t filterText[] = u"KTZ Setting file(*.zcf)\0*.zcf\0all file(*.*)\0*.*\0";
    // Dividing the sizeof by the element size counts the literal's own terminator, so the
    // comparison also covers the zero that ends the list.
    const std::u16string filter(filterText, sizeof(filterText) / sizeof(filterText[0]));
    for (const OPENFILENAMEW& ofn : seen) {
        EXPECT_EQ(sizeof(OPENFILENAMEW), ofn.lStructSize);
        EXPECT_EQ(nullptr, ofn.hwndOwner);
        EXPECT_EQ(filter, std::u16string((const char16_t*)ofn.lpstrFilter, filter.size()));
        EXPECT_EQ(1u, ofn.nFilterIndex);
        EXPECT_EQ((DWORD)PAGE_PATH_CHARS, ofn.nMaxFile);
        EXPECT_EQ(Text(folder), Text(ofn.lpstrInitialDir));
        EXPECT_EQ(u"zcf", Text(ofn.lpstrDefExt));
    }
    EXPECT_EQ(u"Load the KTZ Seeting File", Text(seen[0].lpstrTitle));
    EXPECT_EQ((DWORD)(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY), seen[0].Flags);
    EXPECT_EQ(u"Save the KTZ Setting File", Text(seen[1].lpstrTitle));
    EXPECT_EQ((DWORD)(OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOTESTFILECREATE),
              seen[1].Flags);
}

TEST_F(FileDialogs, CancelOrAMissingFileToLoadChoosesNothing)
{
    WCHAR folder[PAGE_PATH_CHARS];
    ASSERT_TRUE(PrepareSettingsFolder(TEXT("KTZM-A03"), folder, PAGE_PATH_CHARS));
    WCHAR file[PAGE_PATH_CHARS];
    // With no chooser set, the dialog counts as cancelled.
    EXPECT_FALSE(ChooseSettingsFileToLoad(file, folder));  // no chooser: the user cancels
    SvUiSetFileChooser([&](SvFileDialog, const OPENFILENAMEW&) -> std::optional<std::u16string> {
        return Text(folder) + u"absent.zcf";
    });
    EXPECT_FALSE(ChooseSettingsFileToLoad(file, folder));
    // Saving accepts a file that doesn't exist yet.
    EXPECT_TRUE(ChooseSettingsFileToSave(file, folder));
}

}  // namespace
