// Profile (INI) files: reading, writing in place, and the per-user profile.
#include <platform/profile/testing.h>
#include <windows.h>

#include "temp_root.h"

#include <platform/text.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Utf16Bytes(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

// The buffer is prefilled with '#' and cut to the returned count, so a terminator is never part of
// the result. For section or key lists, the count covers the zeros between names and after the
// last one. So a list reads back as "Value\0Mode\0", 11 units.
std::u16string ReadString(LPCWSTR app, LPCWSTR key, LPCWSTR fallback, LPCWSTR file, DWORD size = 256) {
    std::u16string buffer(size, u'#');
    const DWORD n = GetPrivateProfileStringW(app, key, fallback, buffer.data(), size, file);
    return buffer.substr(0, n);
}

using Profiles = TempRoot;

// The same file as kFileBelowRoot, seen through the Windows path: drive C: maps to a folder "C"
// below the temporary root. WCHAR is 16-bit here, so u"" literals serve as wide strings.
constexpr const WCHAR* kFile = u"C:\\ProgramData\\Kelmont\\a.zcf";
constexpr const char* kFileBelowRoot = "C/ProgramData/Kelmont/a.zcf";

// One write call. A null key or value has its own meaning in the delete cases below.
struct Write {
    const WCHAR* app;
    const WCHAR* key;
    const WCHAR* value;
};

TEST_F(Profiles, WritesChangeOnlyTheLinesTheyMeanTo) {
    struct {
        const char* name;
        const char* before;  // nullptr: no file
        std::vector<Write> writes;
        // The exact bytes expected on disk after all writes of the case, compared byte for byte
        // with the line endings and the byte-order mark.
        std::string after;
    } cases[] = {
        {"the first write creates the file in 8-bit text with CRLF", nullptr,
         {{u"Value", u"Brightness", u"10"}, {u"Mode", u"Exposure", u"2"}},
         "[Value]\r\nBrightness=10\r\n[Mode]\r\nExposure=2\r\n"},
        {"a missing key goes after its section's last key; comments, blank lines and foreign keys stay",
         "; made by hand\n[Value]\nBrightness=1\nforeign = kept  \n\n[Mode]\nExposure=2\n",
         {{u"Value", u"Gain", u"-5"}},
         "; made by hand\n[Value]\nBrightness=1\nforeign = kept  \nGain=-5\r\n\n[Mode]\nExposure=2\n"},
        {"an existing key has its value replaced, names matched without regard to case",
         "[VALUE]\r\n  brightness = 1\r\nContrast=3\r\n",
         {{u"value", u"Brightness", u"-7"}},
         "[VALUE]\r\n  brightness =-7\r\nContrast=3\r\n"},
        {"a missing section is appended after an unterminated last line", "[Value]\nA=1",
         {{u"Mode", u"A", u"2"}}, "[Value]\nA=1\r\n[Mode]\r\nA=2\r\n"},
        {"a section without keys gets the key below its header", "[Value]\r\n; note\r\n[Mode]\r\n",
         {{u"Value", u"A", u"1"}}, "[Value]\r\nA=1\r\n; note\r\n[Mode]\r\n"},
        {"bytes that are not UTF-8 in other lines are kept as they were",
         "[X]\r\nk\xff=\xfe\r\n[Value]\r\nA=1\r\n", {{u"Value", u"A", u"2"}},
         "[X]\r\nk\xff=\xfe\r\n[Value]\r\nA=2\r\n"},
        {"a UTF-8 byte-order mark stays", "\xEF\xBB\xBF[Value]\r\nA=1\r\n", {{u"Value", u"A", u"\u00e9"}},
         "\xEF\xBB\xBF[Value]\r\nA=\xc3\xa9\r\n"},
        {"a null value deletes the key", "[Value]\r\nA=1\r\nB=2\r\n", {{u"Value", u"A", nullptr}},
         "[Value]\r\nB=2\r\n"},
        {"a null key deletes the section", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n", {{u"a", nullptr, nullptr}},
         "[B]\r\ny=2\r\n"},
    };
    // Each case starts without the file, so one case's result never feeds the next. When there is
    // no file, the folder is still created, because a write into a missing folder fails with
    // ERROR_PATH_NOT_FOUND and creates nothing.
    for (const auto& c : cases) {
        std::filesystem::remove(Linux(kFileBelowRoot));
        if (c.before)
            WriteBytes(kFileBelowRoot, c.before);
        else
            std::filesystem::create_directories(Linux(kFileBelowRoot).parent_path());
        // Writes run in order, so a later write sees the file the earlier one left.
        for (const auto& w : c.writes) EXPECT_TRUE(WritePrivateProfileStringW(w.app, w.key, w.value, kFile)) << c.name;
        EXPECT_EQ(ReadBytes(kFileBelowRoot), c.after) << c.name;
    }
}

// A file with a UTF-16 byte-order mark is read as UTF-16, with section and key names matched
// regardless of case. Rewrites, including an appended section, keep that encoding and CRLF.
TEST_F(Profiles, Utf16FilesAreReadAndStayUtf16WhenWritten) {
    WriteBytes(kFileBelowRoot, Utf16Bytes(u"[Value]\r\nHue=-12\r\nName=\u00e9t\u00e9\r\n"));
    EXPECT_EQ(INT(GetPrivateProfileIntW(u"Value", u"Hue", 0, kFile)), -12);
    EXPECT_EQ(ReadString(u"VALUE", u"name", u"", kFile), u"\u00e9t\u00e9");
    ASSERT_TRUE(WritePrivateProfileStringW(u"Value", u"Hue", u"3", kFile));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Mode", u"Hue", u"2", kFile));
    EXPECT_EQ(ReadBytes(kFileBelowRoot), Utf16Bytes(u"[Value]\r\nHue=3\r\nName=\u00e9t\u00e9\r\n[Mode]\r\nHue=2\r\n"));
}

// The two lines above the first header sit in no section, so they never answer for [Value]. The
// last header has spaces inside the brackets and text after them, yet still answers as "mode".
TEST_F(Profiles, NumbersAndStringsReadAsWindowsReadsThem) {
    WriteBytes(kFileBelowRoot,
               "; Brightness=99\r\n"
               "Brightness=98\r\n"
               "[Value]\r\n"
               "Brightness=12\r\n"
               "Contrast =  -34 \r\n"
               "Hue=+5\r\n"
               "Gain=12ab\r\n"
               "Gamma=ab\r\n"
               "Sharpness=\r\n"
               "Power line=4000000000\r\n"
               "Quoted=\"  spaced  \"\r\n"
               " [ Mode ] trailing\r\n"
               "Exposure=2\r\n");
    // Expected results with a default of -10000. "12ab" yields its leading 12, "ab" yields 0
    // rather than the default, and an empty value yields the default. 4000000000 wraps as unsigned
    // 32-bit into INT, and a key name may contain a space.
    struct {
        const WCHAR* app;
        const WCHAR* key;
        INT expected;
    } numbers[] = {
        {u"Value", u"Brightness", 12},  {u"vALUE", u"BRIGHTNESS", 12}, {u"Value", u"Contrast", -34},
        {u"Value", u"Hue", 5},          {u"Value", u"Gain", 12},       {u"Value", u"Gamma", 0},
        {u"Value", u"Sharpness", -10000}, {u"Value", u"Missing", -10000}, {u"Nothing", u"Brightness", -10000},
        {u"mode", u"exposure", 2},      {u"Value", u"Power line", INT(4000000000u)},
    };
    for (const auto& n : numbers)
        EXPECT_EQ(INT(GetPrivateProfileIntW(n.app, n.key, -10000, kFile)), n.expected)
            << SvUtf16ToUtf8(n.app) << "/" << SvUtf16ToUtf8(n.key);

    // Surrounding double quotes are removed, and the spaces inside them are kept.
    EXPECT_EQ(ReadString(u"Value", u"Quoted", u"", kFile), u"  spaced  ");
    // A default that is used has its trailing spaces trimmed, and a null default reads as an empty
    // string.
    EXPECT_EQ(ReadString(u"Value", u"Missing", u"5.0  ", kFile), u"5.0");
    EXPECT_EQ(ReadString(u"Value", u"Missing", nullptr, kFile), u"");
    // Lists: sections, then the keys of one section, each ending in a zero.
    EXPECT_EQ(ReadString(nullptr, nullptr, u"", kFile), std::u16string(u"Value\0Mode\0", 11));
    // The key list finds its section without regard to case and ends each name with a zero.
    EXPECT_EQ(ReadString(u"MODE", nullptr, u"", kFile), std::u16string(u"Exposure\0", 9));
}

TEST_F(Profiles, ShortBuffersAreCutAsWindowsCutsThem) {
    WriteBytes(kFileBelowRoot, "[Value]\r\nBrightness=12345\r\nContrast=1\r\n");
    WCHAR buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // With nSize 3, two units fit before the terminator, so the call returns 2 = nSize - 1. The
    // unit after the terminator keeps its '#'.
    EXPECT_EQ(GetPrivateProfileStringW(u"Value", u"Brightness", u"", buffer, 3, kFile), 2u);
    EXPECT_EQ(std::u16string(buffer, 4), std::u16string(u"12\0#", 4));
    // Value, key name and section lists cut with two zeros and nSize - 2.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // With nSize 6, a key list keeps four units, "Brig", adds two zeros and returns 4. The seventh
    // unit is not touched.
    EXPECT_EQ(GetPrivateProfileStringW(u"Value", nullptr, u"", buffer, 6, kFile), 4u);
    EXPECT_EQ(std::u16string(buffer, 7), std::u16string(u"Brig\0\0#", 7));
    // A zero size or a null buffer copies nothing and returns 0.
    EXPECT_EQ(GetPrivateProfileStringW(u"Value", u"Brightness", u"", buffer, 0, kFile), 0u);
    EXPECT_EQ(GetPrivateProfileStringW(u"Value", u"Brightness", u"", nullptr, 8, kFile), 0u);
}

TEST_F(Profiles, MissingFileReadsDefaultsAndWritesThatCannotBeDoneFailWithTheirCodes) {
    SetLastError(0);
    // A read from a missing file answers with the default and sets ERROR_FILE_NOT_FOUND, and a
    // missing folder gives the default as well.
    EXPECT_EQ(ReadString(u"Value", u"Gain", u"def", u"C:\\ProgramData\\none.zcf"), u"def");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(INT(GetPrivateProfileIntW(u"Value", u"Gain", -10000, u"C:\\none\\none.zcf")), -10000);

    // A write into a missing folder fails and does not create the folder. A relative path with a
    // folder part fails the same way, unlike the bare file name in
    // ABareFileNameIsAFileOfTheWindowsFolder.
    EXPECT_FALSE(WritePrivateProfileStringW(u"Value", u"Gain", u"1", u"C:\\ProgramData\\Missing\\a.zcf"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(std::filesystem::exists(Linux("C/ProgramData/Missing")));
    EXPECT_FALSE(WritePrivateProfileStringW(u"Value", u"Gain", u"1", u"relative\\a.zcf"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    // A null section name is rejected before the file is touched.
    EXPECT_FALSE(WritePrivateProfileStringW(nullptr, u"Gain", u"1", kFile));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    WriteBytes(kFileBelowRoot, "[Value]\r\nGain=3\r\n");
    // With only owner_read left, the file reports exactly FILE_ATTRIBUTE_READONLY. The write fails
    // with ERROR_ACCESS_DENIED and leaves the bytes as they were.
    std::filesystem::permissions(Linux(kFileBelowRoot), std::filesystem::perms::owner_read);
    EXPECT_EQ(GetFileAttributesW(kFile), DWORD(FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(WritePrivateProfileStringW(u"Value", u"Gain", u"1", kFile));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadBytes(kFileBelowRoot), "[Value]\r\nGain=3\r\n");
    std::filesystem::remove(Linux(kFileBelowRoot));
    std::filesystem::create_directories(Linux(kFileBelowRoot));  // a folder where the file should be
    EXPECT_FALSE(WritePrivateProfileStringW(u"Value", u"Gain", u"1", kFile));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

// A profile path that is no readable file (a folder, a FIFO, a file that
// may not be read) reads as a missing file does: the defaults answer and the
// last error says why; writes fail; nothing throws, and nothing waits for a
// FIFO's writer.
TEST_F(Profiles, APathThatIsNoReadableFileAnswersDefaultsAndNeverBlocks) {
    const struct {
        const char* what;
        const WCHAR* file;
        const char* belowRoot;
    } files[] = {{"the per-user profile", SvUserProfileFile(), "C/Users/User/win.ini"},
                 {"a settings file", kFile, kFileBelowRoot}};
    // Folder, FIFO and write-only file: three ways for a path to exist without being a readable
    // regular file.
    enum Kind { Folder, Fifo, Unreadable };
    for (const auto& f : files)
        for (Kind kind : {Folder, Fifo, Unreadable}) {
            // Names the file and the kind in every failure, since one loop covers six
            // combinations.
            SCOPED_TRACE(std::string(f.what) + (kind == Folder ? " as a folder" : kind == Fifo ? " as a FIFO" : " unreadable"));
            if (kind == Unreadable && geteuid() == 0) continue;  // permissions do not stop root
            const std::string path = Linux(f.belowRoot).string();
            // The parent is needed both for mkfifo and for the per-user profile's folder, which
            // nothing else has created yet.
            std::filesystem::create_directories(Linux(f.belowRoot).parent_path());
            if (kind == Folder) std::filesystem::create_directories(path);
            if (kind == Fifo) {
                ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
            }
            if (kind == Unreadable) {
                // The contents would answer EffectStart=9 and Gain=9 if read. Since only
                // owner_write is left, the defaults below prove the file was never read.
                WriteBytes(f.belowRoot, "[Quartz]\r\nEffectStart=9\r\n[Value]\r\nGain=9\r\n");
                std::filesystem::permissions(path, std::filesystem::perms::owner_write);
            }
            // The calls run on another thread so this thread can time out instead of hanging on a
            // FIFO open. Last error is kept per thread, which is why SetLastError is called inside
            // the lambda.
            auto calls = std::async(std::launch::async, [&] {
                SetLastError(0);
                EXPECT_EQ(ReadString(u"Value", u"Gain", u"def", f.file), u"def");
                // Such a path gives ERROR_ACCESS_DENIED, not the ERROR_FILE_NOT_FOUND of a path
                // that does not exist.
                EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
                EXPECT_EQ(INT(GetPrivateProfileIntW(u"Value", u"Gain", -7, f.file)), -7);
                EXPECT_EQ(ReadString(nullptr, nullptr, u"", f.file), u"");
                char narrow[60];
                // The narrow call reads the per-user profile. For the per-user row that is the
                // blocked path itself; for the other row the profile does not exist. Either way
                // "2.0" answers, and the return value 3 is its length.
                EXPECT_EQ(GetProfileStringA("Quartz", "EffectStart", "2.0", narrow, 60), 3u);
                EXPECT_STREQ(narrow, "2.0");
                SetLastError(0);
                EXPECT_FALSE(WritePrivateProfileStringW(u"Value", u"Gain", u"1", f.file));
                EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
            });
            // Twenty seconds is far beyond the time these calls take; reaching it means a call is
            // blocked.
            if (calls.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                ADD_FAILURE() << "a profile call is waiting on the file";
                // Let the stuck reader go: a writer that opens and leaves.
                const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) close(fd);
            }
            // get() waits for the thread and rethrows anything it threw.
            calls.get();
            // The failed write must not have replaced the folder or the FIFO with a regular file.
            EXPECT_EQ(std::filesystem::is_directory(path), kind == Folder);
            EXPECT_EQ(std::filesystem::is_fifo(path), kind == Fifo);
            // Full owner rights come back before removal so each kind starts from an empty path.
            if (kind == Unreadable) std::filesystem::permissions(path, std::filesystem::perms::owner_all);
            std::filesystem::remove(path);
        }
}

// A name with no folder part is placed in C:\Windows below the root, and the full path reads the
// same file.
TEST_F(Profiles, ABareFileNameIsAFileOfTheWindowsFolder) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"sorvine.ini"));
    EXPECT_EQ(ReadBytes("C/Windows/sorvine.ini"), "[S]\r\nk=v\r\n");
    EXPECT_EQ(ReadString(u"S", u"k", u"", u"C:\\Windows\\sorvine.ini"), u"v");
}

// WritePrivateProfileStringW on SvUserProfileFile() creates C/Users/User/win.ini, and
// GetProfileStringA then reads it. Section names match regardless of case, and a missing key gives
// the default.
TEST_F(Profiles, PerUserProfileAnswersTheNarrowCall) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"Quartz", u"EffectStart", u"3.5", SvUserProfileFile()));
    EXPECT_TRUE(std::filesystem::exists(Linux("C/Users/User/win.ini")));
    char buffer[60];
    EXPECT_EQ(GetProfileStringA("Quartz", "EffectStart", "2.0", buffer, 60), 3u);
    EXPECT_STREQ(buffer, "3.5");
    EXPECT_EQ(GetProfileStringA("quartz", "EffectLength", "5.0", buffer, 60), 3u);
    EXPECT_STREQ(buffer, "5.0");
    // With a buffer of 2, one character fits before the terminator, so the call returns 1.
    EXPECT_EQ(GetProfileStringA("Quartz", "EffectStart", "2.0", buffer, 2), 1u);
    EXPECT_STREQ(buffer, "3");
    WCHAR wide[8];
    EXPECT_EQ(GetProfileStringW(u"Quartz", u"EffectStart", u"", wide, 8), 3u);
    EXPECT_EQ(std::u16string(wide), u"3.5");
}

TEST_F(Profiles, CorruptFilesReadAsFarAsTheyParseAndNeverCrash) {
    // A fixed seed makes every round repeat identically, so a failing round number can be rerun.
    std::mt19937 random(18);
    // The literal holds 15 bytes: brackets, '=', ';', line breaks, quotes, letters and bytes that
    // are not valid UTF-8. The zero byte is appended separately because a C string would stop
    // there.
    const std::string alphabet = std::string("[]=;\r\n \t\"'ab\xff\xfe\xc3", 15) + std::string(1, '\0');
    for (int round = 0; round < 300; ++round) {
        // Every third round starts with the UTF-16 byte-order mark, so both decoders get malformed
        // input. Lengths run from 0 to 199.
        std::string bytes = round % 3 == 0 ? "\xFF\xFE" : "";
        const size_t length = random() % 200;
        for (size_t i = 0; i < length; ++i) bytes += alphabet[random() % alphabet.size()];
        WriteBytes(kFileBelowRoot, bytes);
        // The read results are ignored; these calls only have to return without crashing.
        WCHAR buffer[64];
        (void)GetPrivateProfileStringW(nullptr, nullptr, u"", buffer, 64, kFile);
        (void)GetPrivateProfileStringW(u"a", nullptr, u"", buffer, 64, kFile);
        (void)GetPrivateProfileIntW(u"a", u"b", 0, kFile);
        // Whatever the bytes were, a write must succeed and read back as 77. The failure message
        // shows the input and the rewritten file.
        ASSERT_TRUE(WritePrivateProfileStringW(u"Value", u"Gain", u"77", kFile)) << round;
        ASSERT_EQ(GetPrivateProfileIntW(u"Value", u"Gain", 0, kFile), 77u) << round << ": " << ::testing::PrintToString(bytes) << " -> " << ::testing::PrintToString(ReadBytes(kFileBelowRoot));
    }
}

// Two threads each write 60 keys into their own section of one file while a third thread keeps
// reading. A read-modify-write by one writer that ran over the other's would drop keys, and the
// final loop would find them missing.
TEST_F(Profiles, ThreadsWritingOneFileLoseNoKey) {
    constexpr int kKeys = 60;
    std::filesystem::create_directories(Linux(kFileBelowRoot).parent_path());
    auto writer = [&](const char16_t* section) {
        for (int i = 0; i < kKeys; ++i) {
            WCHAR key[16], value[16];
            wsprintfW(key, u"Key%d", i);
            wsprintfW(value, u"%d", i * 3);
            EXPECT_TRUE(WritePrivateProfileStringW(section, key, value, kFile));
        }
    };
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) (void)GetPrivateProfileIntW(u"A", u"Key1", 0, kFile);
    });
    std::thread a(writer, u"A"), b(writer, u"B");
    a.join();
    b.join();
    reader.join();
    for (const WCHAR* section : {u"A", u"B"})
        for (int i = 0; i < kKeys; ++i) {
            WCHAR key[16];
            wsprintfW(key, u"Key%d", i);
            // Each key must hold its own i * 3, with no value lost or swapped.
            EXPECT_EQ(INT(GetPrivateProfileIntW(section, key, -1, kFile)), i * 3);
        }
}

}  // namespace

namespace {

using ProfileProcesses = TempRoot;

TEST_F(ProfileProcesses, TwoProcessesWritingOneFileLoseNoKey) {
    constexpr int kKeys = 40;
    std::filesystem::create_directories(Linux(kFileBelowRoot).parent_path());
    auto write = [&](const char16_t* section) {
        bool ok = true;
        for (int i = 0; i < kKeys; ++i) {
            WCHAR key[16];
            wsprintfW(key, u"Key%d", i);
            ok = WritePrivateProfileStringW(section, key, u"1", kFile) && ok;
        }
        return ok;
    };
    // After fork, the child writes section B and the parent section A into the same file, so the
    // two processes must not overwrite each other's changes.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child ends with _exit right away, so it never returns into the test body or the
    // fixture's TearDown, which would delete the shared root. Its exit code reports whether every
    // write succeeded.
    if (child == 0) _exit(write(u"B") ? 0 : 1);
    EXPECT_TRUE(write(u"A"));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const WCHAR* section : {u"A", u"B"})
        for (int i = 0; i < kKeys; ++i) {
            WCHAR key[16];
            wsprintfW(key, u"Key%d", i);
            // GetPrivateProfileIntW returns UINT, hence the unsigned 1u.
            EXPECT_EQ(GetPrivateProfileIntW(section, key, 0, kFile), 1u) << i;
        }
}

}  // namespace
