// Special folders, deep folder creation and the small file calls.
#include <shlobj.h>
#include <windows.h>

#include <platform/profile/testing.h>

#include "temp_root.h"

#include <functional>
#include <set>
#include <string>

namespace {

using ShellFolders = TempRoot;

// The common application data folder is C:\ProgramData with or without CSIDL_FLAG_CREATE, and the
// call makes it on disk below the root either way; any other folder id gets E_INVALIDARG, and a
// null buffer gets E_POINTER.
TEST_F(ShellFolders, CommonAppDataIsProgramDataBelowTheRootAndExists) {
    for (int csidl : {CSIDL_COMMON_APPDATA, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE}) {
        WCHAR path[MAX_PATH] = {};
        ASSERT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
        EXPECT_EQ(std::u16string(path), u"C:\\ProgramData");
        EXPECT_TRUE(std::filesystem::is_directory(Linux("C/ProgramData")));
    }
    WCHAR path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0005, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, nullptr), E_POINTER);
}

TEST_F(ShellFolders, CreateDirectoryExAnswersEachCaseWithItsWindowsCode) {
    WriteBytes("C/ProgramData/file.txt", "x");
    // Folder paths end 12 units short of MAX_PATH, leaving room for a file.
    const std::u16string longest = u"C:\\" + std::u16string(MAX_PATH - 12 - 1 - 3, u'a');
    const std::u16string tooLong = longest + u"b";
    struct {
        const char* name;
        std::u16string path;
        int expected;
    } cases[] = {
        {"every missing parent is made", u"C:\\ProgramData\\Kelmont\\KTZ2Setting\\KTZM-A03\\", ERROR_SUCCESS},
        {"existing folder", u"C:\\ProgramData\\Kelmont\\KTZ2Setting\\KTZM-A03", ERROR_ALREADY_EXISTS},
        {"forward slashes", u"C:/ProgramData/Kelmont/other", ERROR_SUCCESS},
        {"existing file", u"C:\\ProgramData\\file.txt", ERROR_FILE_EXISTS},
        {"file on the way", u"C:\\ProgramData\\file.txt\\sub", ERROR_FILE_EXISTS},
        {"relative", u"Kelmont\\KTZ2Setting", ERROR_BAD_PATHNAME},
        {"drive-relative", u"C:Kelmont", ERROR_BAD_PATHNAME},
        {"empty", u"", ERROR_BAD_PATHNAME},
        {"missing drive", u"Q:\\Kelmont", ERROR_PATH_NOT_FOUND},
        {"network path", u"\\\\server\\share\\x", ERROR_PATH_NOT_FOUND},
        {"forbidden character", u"C:\\ProgramData\\a?b", ERROR_INVALID_NAME},
        {"longest", longest, ERROR_SUCCESS},
        {"too long", tooLong, ERROR_FILENAME_EXCED_RANGE},
    };
    // Order matters: the existing-folder case relies on the first case having made that folder,
    // and the file cases rely on file.txt written above.
    for (const auto& c : cases) {
        // A value no case expects is set first, so each success also proves the call sets the last
        // error to ERROR_SUCCESS.
        SetLastError(12345);
        EXPECT_EQ(SHCreateDirectoryExW(nullptr, c.path.c_str(), nullptr), c.expected) << c.name;
        EXPECT_EQ(GetLastError(), DWORD(c.expected)) << c.name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(Linux("C/ProgramData/Kelmont/KTZ2Setting/KTZM-A03")));
    EXPECT_TRUE(std::filesystem::is_directory(Linux("C/ProgramData/Kelmont/other")));
    // A null path has length 0 and is refused like the empty one.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, nullptr, nullptr), ERROR_BAD_PATHNAME);
}

// Each ".." above the drive root stays at the drive root, for folder creation and profile writes
// alike: C:\..\..\..\escaped\x lands at C/escaped/x.
TEST_F(ShellFolders, PathsNeverLeaveTheRoot) {
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, u"C:\\..\\..\\..\\escaped\\x", nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_directory(Linux("C/escaped/x")));
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"C:\\a\\..\\..\\..\\escape.ini"));
    EXPECT_EQ(ReadBytes("C/escape.ini"), "[S]\r\nk=v\r\n");
}

using FileCalls = TempRoot;

TEST_F(FileCalls, AttributesCreateAndDeleteAnswerAsWindowsDoes) {
    WriteBytes("C/data/file.ini", "x");
    struct {
        const char* name;
        const WCHAR* path;
        DWORD attributes;
        DWORD error;
    } attributeCases[] = {
        {"folder", u"C:\\data", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"file", u"C:\\data\\file.ini", FILE_ATTRIBUTE_NORMAL, 0},
        {"drive root", u"C:\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"missing name", u"C:\\data\\none.ini", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"missing folder", u"C:\\none\\file.ini", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"file used as folder", u"C:\\data\\file.ini\\x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"relative", u"data\\file.ini", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"forbidden character", u"C:\\data\\f*.ini", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
    };
    for (const auto& c : attributeCases) {
        // With the last error cleared first, the success cases show that no error code is set.
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesW(c.path), c.attributes) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }

    EXPECT_TRUE(CreateDirectoryW(u"C:\\data\\sub", nullptr));
    EXPECT_EQ(GetFileAttributesW(u"C:\\data\\sub"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(CreateDirectoryW(u"C:\\data\\sub", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // An existing file where the folder should go also gives ERROR_ALREADY_EXISTS, not a
    // file-specific code.
    EXPECT_FALSE(CreateDirectoryW(u"C:\\data\\file.ini", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryW(u"C:\\none\\sub", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    // 3 + MAX_PATH - 15 = MAX_PATH - 12 units, one past the longest folder the folder tests
    // accept.
    EXPECT_FALSE(CreateDirectoryW((u"C:\\" + std::u16string(MAX_PATH - 15, u'a')).c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILENAME_EXCED_RANGE));

    // A folder cannot be deleted as a file.
    EXPECT_FALSE(DeleteFileW(u"C:\\data\\sub"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(DeleteFileW(u"C:\\data\\file.ini"));
    EXPECT_FALSE(std::filesystem::exists(Linux("C/data/file.ini")));
    // A second delete finds nothing; a missing folder on the way gives the path code instead.
    EXPECT_FALSE(DeleteFileW(u"C:\\data\\file.ini"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(DeleteFileW(u"C:\\none\\file.ini"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

// Saving a file whole: a work file beside it, a copy of the old content, and
// a move that replaces the old file.
TEST_F(FileCalls, WorkFilesCopiesAndMovesReplaceAFileWhole) {
    WriteBytes("C/data/old.zcf", "[Value]\r\nHue=3\r\n");
    WCHAR work[MAX_PATH] = {};
    // The prefix "zcfile" is cut to "zcf", and the hex of the returned number follows it.
    const UINT unique = GetTempFileNameW(u"C:\\data", u"zcfile", 0, work);
    ASSERT_NE(unique, 0u);
    WCHAR expected[MAX_PATH];
    wsprintfW(expected, u"C:\\data\\zcf%X.tmp", unique);
    EXPECT_EQ(std::u16string(work), expected);
    EXPECT_EQ(GetFileAttributesW(work), DWORD(FILE_ATTRIBUTE_NORMAL));  // made empty, so no other save takes it
    WCHAR second[MAX_PATH] = {};
    // A trailing separator is not doubled, and the first work file already exists, so this call
    // must pick another number.
    ASSERT_NE(GetTempFileNameW(u"C:\\data\\", u"zcf", 0, second), 0u);
    EXPECT_NE(std::u16string(second), std::u16string(work));
    WCHAR named[MAX_PATH] = {};
    EXPECT_EQ(GetTempFileNameW(u"C:\\none", u"zcf", 0xBEEF, named), 0xBEEFu);  // a name only
    // The folder does not exist, yet the name comes back.
    EXPECT_EQ(std::u16string(named), u"C:\\none\\zcfBEEF.tmp");

    // The save itself: copy the old content into the work file, change it there, then move it over
    // the old file; until the move, the old file stays unchanged.
    ASSERT_TRUE(CopyFileW(u"C:\\data\\old.zcf", work, FALSE));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Value", u"Gain", u"7", work));
    EXPECT_EQ(ReadBytes("C/data/old.zcf"), "[Value]\r\nHue=3\r\n");
    // Without MOVEFILE_REPLACE_EXISTING an existing target is refused.
    EXPECT_FALSE(MoveFileExW(work, u"C:\\data\\old.zcf", 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    ASSERT_TRUE(MoveFileExW(work, u"C:\\data\\old.zcf", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(ReadBytes("C/data/old.zcf"), "[Value]\r\nHue=3\r\nGain=7\r\n");
    // The move took the work file away.
    EXPECT_EQ(GetFileAttributesW(work), INVALID_FILE_ATTRIBUTES);

    // Each failure with its Windows code.
    std::filesystem::create_directories(Linux("C/data/folder"));
    WriteBytes("C/data/readonly.zcf", "x");
    // Removing the owner's write bit is what these calls treat as read-only.
    std::filesystem::permissions(Linux("C/data/readonly.zcf"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    // 3 + MAX_PATH - 16 = MAX_PATH - 13 units, one over the MAX_PATH - 14 that GetTempFileNameW
    // allows.
    const std::u16string tooLong = u"C:\\" + std::u16string(MAX_PATH - 16, u'a');
    struct {
        const char* name;
        std::function<bool()> call;
        DWORD error;
    } cases[] = {
        {"work file in a missing folder", [&] { return GetTempFileNameW(u"C:\\none", u"zcf", 0, named) != 0; },
         ERROR_DIRECTORY},
        {"work file in too long a folder", [&] { return GetTempFileNameW(tooLong.c_str(), u"zcf", 0, named) != 0; },
         ERROR_BUFFER_OVERFLOW},
        {"copy of a missing file", [&] { return CopyFileW(u"C:\\data\\none.zcf", second, FALSE) != 0; },
         ERROR_FILE_NOT_FOUND},
        {"copy onto an existing file when told not to",
         [&] { return CopyFileW(u"C:\\data\\old.zcf", second, TRUE) != 0; }, ERROR_FILE_EXISTS},
        {"copy of a folder", [&] { return CopyFileW(u"C:\\data\\folder", second, FALSE) != 0; },
         ERROR_ACCESS_DENIED},
        {"copy onto a read-only file",
         [&] { return CopyFileW(u"C:\\data\\old.zcf", u"C:\\data\\readonly.zcf", FALSE) != 0; },
         ERROR_ACCESS_DENIED},
        {"move of a missing file",
         [&] { return MoveFileExW(u"C:\\data\\none.zcf", second, MOVEFILE_REPLACE_EXISTING) != 0; },
         ERROR_FILE_NOT_FOUND},
        {"move onto a read-only file",
         [&] { return MoveFileExW(second, u"C:\\data\\readonly.zcf", MOVEFILE_REPLACE_EXISTING) != 0; },
         ERROR_ACCESS_DENIED},
        {"move onto a folder",
         [&] { return MoveFileExW(second, u"C:\\data\\folder", MOVEFILE_REPLACE_EXISTING) != 0; },
         ERROR_ACCESS_DENIED},
        {"move into a missing folder",
         [&] { return MoveFileExW(second, u"C:\\none\\x.zcf", MOVEFILE_REPLACE_EXISTING) != 0; },
         ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // The last error is cleared before each case, so a case that fails without setting a code
        // shows up as a mismatch.
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // The failed calls left the read-only file and the folder as they were.
    EXPECT_EQ(ReadBytes("C/data/readonly.zcf"), "x");
    EXPECT_TRUE(std::filesystem::exists(Linux("C/data/folder")));
}

// Names ignore case: a settings file saved through a path in another case
// than its folders replaces the file in those folders, and no second folder
// or file differing only in case appears.
TEST_F(FileCalls, APathInAnotherCaseReachesTheExistingFolderAndFile) {
    // Written in the folders' own case; every later path uses another case.
    WriteBytes("C/ProgramData/Kelmont/KTZ2Setting/KTZM-A01/Preset1.zcf", "[Value]\r\nHue=3\r\n");
    const WCHAR* folder = u"c:\\programdata\\kelmont\\ktz2setting\\ktzm-a01";
    const WCHAR* file = u"c:\\programdata\\kelmont\\ktz2setting\\ktzm-a01\\preset1.zcf";
    EXPECT_EQ(GetFileAttributesW(folder), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetPrivateProfileIntW(u"Value", u"Hue", 0, file), 3u);
    ASSERT_TRUE(WritePrivateProfileStringW(u"Value", u"Gain", u"7", file));
    // The save of the page: a work file beside it, then a move over it.
    WCHAR work[MAX_PATH] = {};
    ASSERT_NE(GetTempFileNameW(folder, u"zcf", 0, work), 0u);
    ASSERT_TRUE(CopyFileW(file, work, FALSE));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Value", u"Hue", u"4", work));
    // The upper-case target replaces Preset1.zcf and keeps its name.
    ASSERT_TRUE(MoveFileExW(work, u"C:\\PROGRAMDATA\\KELMONT\\KTZ2SETTING\\KTZM-A01\\PRESET1.ZCF",
                            MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadBytes("C/ProgramData/Kelmont/KTZ2Setting/KTZM-A01/Preset1.zcf"), "[Value]\r\nHue=4\r\nGain=7\r\n");
    // Folders made through another case go into the existing ones.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, u"c:\\programdata\\kelmont\\ktz2setting\\ktzm-a02", nullptr),
              ERROR_SUCCESS);
    // Creating an existing folder through another case clashes with it instead of making a new
    // one.
    EXPECT_FALSE(CreateDirectoryW(u"C:\\programdata\\KELMONT", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    const auto names = [&](const std::string& below) {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(Linux(below)))
            found.insert(entry.path().filename().string());
        return found;
    };
    EXPECT_EQ(names("C/ProgramData"), std::set<std::string>{"Kelmont"});
    // The new folder keeps the case it was asked in, while the parts of its path that already
    // existed keep theirs.
    EXPECT_EQ(names("C/ProgramData/Kelmont/KTZ2Setting"), (std::set<std::string>{"KTZM-A01", "ktzm-a02"}));
    EXPECT_EQ(names("C/ProgramData/Kelmont/KTZ2Setting/KTZM-A01"), std::set<std::string>{"Preset1.zcf"});
}

// The disk fills up at the Nth write: that write and every later one fail
// and leave their files as they were.
TEST_F(FileCalls, AFullDiskFailsTheNthWriteAndEveryOneAfter) {
    WriteBytes("C/data/a.ini", "[S]\r\nk=1\r\n");
    // Writes 1 and 2 succeed; write 3 and every later one fail.
    SvProfileFailWritesFrom(3);
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"2", u"C:\\data\\a.ini"));  // 1
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"none", nullptr, u"C:\\data\\a.ini"));  // changes nothing
    EXPECT_TRUE(CopyFileW(u"C:\\data\\a.ini", u"C:\\data\\b.ini", FALSE));       // 2
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"3", u"C:\\data\\a.ini"));  // 3
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    EXPECT_FALSE(CopyFileW(u"C:\\data\\a.ini", u"C:\\data\\c.ini", FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    // The budget is checked before the target is opened, so the failed copy leaves no file.
    EXPECT_FALSE(std::filesystem::exists(Linux("C/data/c.ini")));
    // The failed write left a.ini holding the value from write 1.
    EXPECT_EQ(ReadBytes("C/data/a.ini"), "[S]\r\nk=2\r\n");
    EXPECT_EQ(ReadBytes("C/data/b.ini"), "[S]\r\nk=2\r\n");
    // Zero turns the seam off, so writes succeed again.
    SvProfileFailWritesFrom(0);
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"3", u"C:\\data\\a.ini"));
    EXPECT_EQ(ReadBytes("C/data/a.ini"), "[S]\r\nk=3\r\n");
}

}  // namespace
