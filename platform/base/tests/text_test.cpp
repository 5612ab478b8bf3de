// GUID text, UTF-16 helpers and the Windows path mapping.
#include <platform/guid.h>
#include <platform/path.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

// A known GUID, used as the round-trip value in both text directions and as the value a rejected
// parse must leave in place.
SV_DEFINE_GUID(kCameraControl, 0xCCA6A830, 0x4FCB, 0x4780, 0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF);

TEST(GuidText, FormatsAndParsesTheBracedForm) {
    EXPECT_EQ(SvGuidToString(kCameraControl), "{CCA6A830-4FCB-4780-8668-936BAB92C0AF}");
    EXPECT_EQ(SvGuidToWideString(kCameraControl), u"{CCA6A830-4FCB-4780-8668-936BAB92C0AF}");
    GUID parsed{};
    // Lower-case input parses to the same value, although formatting emits upper case.
    ASSERT_TRUE(SvGuidFromString("{cca6a830-4fcb-4780-8668-936bab92c0af}", &parsed));
    EXPECT_EQ(parsed, kCameraControl);
    GUID wide{};
    ASSERT_TRUE(SvGuidFromString(std::u16string_view(u"{CCA6A830-4FCB-4780-8668-936BAB92C0AF}"), &wide));
    EXPECT_EQ(wide, kCameraControl);
    EXPECT_FALSE(IsEqualGUID(kCameraControl, GUID_NULL));
}

TEST(GuidText, RejectsMalformedText) {
    // Each entry fails a different check: braces, length, separator position or hex digit. The
    // empty string fails the length check first.
    const char* bad[] = {
        "CCA6A830-4FCB-4780-8668-936BAB92C0AF",      // no braces
        "{CCA6A830-4FCB-4780-8668-936BAB92C0A}",     // short
        "{CCA6A830-4FCB-4780-8668-936BAB92C0AF}x",   // trailing
        "{CCA6A830-4FCB-4780-8668+936BAB92C0AF}",    // wrong separator
        "{CCA6A83G-4FCB-4780-8668-936BAB92C0AF}",    // not hex
        "{CCA6A830 4FCB-4780-8668-936BAB92C0AF}",
        "",
    };
    for (const char* text : bad) {
        GUID guid = kCameraControl;
        EXPECT_FALSE(SvGuidFromString(text, &guid)) << text;
        EXPECT_EQ(guid, kCameraControl) << "untouched on failure: " << text;
    }
}

TEST(Utf16, LengthAndBoundedCopy) {
    EXPECT_EQ(SvWcsLen(u"camera"), 6u);
    EXPECT_EQ(SvWcsLen(nullptr), 0u);
    // Four units hold three characters plus the terminator, the longest string that fits.
    WCHAR buffer[4];
    EXPECT_TRUE(SvWcsCopy(buffer, 4, u"abc"));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    // Only three units are copied. The buffer is still terminated and holds the truncated "abc".
    EXPECT_FALSE(SvWcsCopy(buffer, 4, u"abcd")) << "no room for the terminator";
    EXPECT_EQ(std::u16string(buffer), u"abc");
    // A zero count is refused before anything is written.
    EXPECT_FALSE(SvWcsCopy(buffer, 0, u"a"));
}

TEST(Utf16, ConvertsToAndFromUtf8) {
    // Covers one-, two- and four-byte UTF-8 sequences; U+1F4F7 is a surrogate pair in UTF-16.
    const std::u16string text = u"Grüße \u00B0 \U0001F4F7";
    const std::string utf8 = SvUtf16ToUtf8(text);
    EXPECT_EQ(utf8, "Grüße ° 📷");
    EXPECT_EQ(SvUtf8ToUtf16(utf8), text);
    // Ill-formed input becomes U+FFFD, never a lost or overlong string.
    EXPECT_EQ(SvUtf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"a"), "\xEF\xBF\xBD" "a");
    // A two-byte lead cut off by the end of the text gives one replacement.
    EXPECT_EQ(SvUtf8ToUtf16("a\xC3"), u"a\uFFFD");
    // C0 AF decodes to 0x2F, which is below the two-byte minimum of 0x80, so both bytes become a
    // single replacement.
    EXPECT_EQ(SvUtf8ToUtf16("\xC0\xAF"), u"\uFFFD") << "overlong form of '/'";
    // ED A0 80 decodes to 0xD800, a surrogate, and is rejected as a single replacement.
    EXPECT_EQ(SvUtf8ToUtf16("\xED\xA0\x80"), u"\uFFFD") << "encoded surrogate";
    // The cast selects the PCWSTR overload, which turns null into an empty string.
    EXPECT_EQ(SvUtf16ToUtf8(static_cast<PCWSTR>(nullptr)), "");
}

TEST(WindowsPaths, MapBelowTheRoot) {
    // The root's trailing slash is trimmed, so exactly one slash comes before the drive letter in
    // the results.
    SvSetWindowsRoot("/tmp/root/");
    struct Case {
        const char* windows;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\ProgramData\\Vendor\\Preset0.zcf", "/tmp/root/C/ProgramData/Vendor/Preset0.zcf"},
        {"c:/ProgramData//Vendor\\.\\a.zcf", "/tmp/root/C/ProgramData/Vendor/a.zcf"},
        {"C:\\a\\b\\..\\c", "/tmp/root/C/a/c"},
        {"C:\\..\\..\\etc\\passwd", "/tmp/root/C/etc/passwd"},  // ".." stops at the drive root
        {"D:\\", "/tmp/root/D"},
    };
    for (const Case& c : cases) {
        std::string mapped;
        ASSERT_TRUE(SvMapWindowsPath(std::string_view(c.windows), &mapped)) << c.windows;
        EXPECT_EQ(mapped, c.expected);
    }
    // These lack a drive letter followed by a separator (relative, drive-relative, UNC and device
    // forms), contain ':' or '?' in a name, use a non-letter drive, or are too short.
    const char* refused[] = {"relative\\path", "C:file", "\\\\server\\share\\x", "\\\\?\\C:\\x",
                             "C:\\a\\b:stream", "C:\\a?b", "1:\\x", ""};
    for (const char* path : refused) {
        // The sentinel shows that the output is written only on success.
        std::string mapped = "unchanged";
        EXPECT_FALSE(SvMapWindowsPath(std::string_view(path), &mapped)) << path;
        EXPECT_EQ(mapped, "unchanged");
    }
    std::string wide;
    // Non-ASCII names reach the Linux path as UTF-8.
    ASSERT_TRUE(SvMapWindowsPath(std::u16string_view(u"C:\\Grüße"), &wide));
    EXPECT_EQ(wide, "/tmp/root/C/Grüße");
    // An empty override hands the root back to the environment or the temporary default, for the
    // tests that follow.
    SvSetWindowsRoot("");
}

// A host drive reaches folders of this machine outside the root, both ways.
TEST(WindowsPaths, AHostDriveReachesAFolderOfThisMachine) {
    SvSetWindowsRoot("/tmp/root");
    SvSetDriveFolder(u'z', "/");
    // H lies deeper than Z, so paths under /home/user prefer H. The trailing slash does not matter
    // because folders are compared name by name.
    SvSetDriveFolder(u'H', "/home/user/");
    struct Case {
        const char* linux;
        const char16_t* windows;
    };
    const Case cases[] = {
        {"/tmp/x.zcf", u"Z:\\tmp\\x.zcf"},
        {"/home/user/a b/Grüße.zcf", u"H:\\a b\\Grüße.zcf"},  // the deepest drive holding it
        {"/home/userx/a.zcf", u"Z:\\home\\userx\\a.zcf"},
        {"/tmp/./a/../b.zcf", u"Z:\\tmp\\b.zcf"},
        {"/", u"Z:\\"},
    };
    for (const Case& c : cases) {
        std::u16string windows;
        // The chosen drive is the one whose folder matches the most leading names. /home/userx
        // shares no whole name with /home/user, so it falls back to Z.
        ASSERT_TRUE(SvWindowsPathOf(c.linux, &windows)) << c.linux;
        EXPECT_EQ(windows, c.windows) << c.linux;
        std::string back;
        ASSERT_TRUE(SvMapWindowsPath(std::u16string_view(windows), &back)) << c.linux;
        // Mapping the result back gives the lexically normalised Linux path, so every case
        // round-trips once "." and ".." are resolved.
        EXPECT_EQ(back, std::filesystem::path(c.linux).lexically_normal().string()) << c.linux;
    }
    // Names no Windows path can say, and paths that are not absolute.
    for (const char* path : {"/tmp/a:b.zcf", "/tmp/a\\b.zcf", "/tmp/a?.zcf", "/tmp/\xC3.zcf", "tmp/a.zcf", ""}) {
        std::u16string windows = u"unchanged";
        // ':', '\\' and '?' have no Windows spelling, a lone 0xC3 is not UTF-8, and relative or
        // empty paths are not absolute.
        EXPECT_FALSE(SvWindowsPathOf(path, &windows)) << path;
        EXPECT_EQ(windows, u"unchanged");
    }
    std::string mapped;
    ASSERT_TRUE(SvMapWindowsPath(std::string_view("Z:\\..\\..\\etc"), &mapped));
    EXPECT_EQ(mapped, "/etc");  // ".." stops at the drive's root
    // Trimming the trailing slash from "/" leaves an empty path, which the mapping turns back into
    // "/".
    ASSERT_TRUE(SvMapWindowsPath(std::string_view("Z:\\"), &mapped));
    EXPECT_EQ(mapped, "/");

    // Put back, the drives lie below the root again and reach nothing outside.
    SvSetDriveFolder(u'Z', "");
    // A lower-case h removes the same entry as H, because letters are upper-cased before the
    // lookup.
    SvSetDriveFolder(u'h', "");
    ASSERT_TRUE(SvMapWindowsPath(std::string_view("Z:\\tmp\\x.zcf"), &mapped));
    // Without a host folder, Z falls back to <root>/Z.
    EXPECT_EQ(mapped, "/tmp/root/Z/tmp/x.zcf");
    std::u16string windows;
    // With no host drives left, no Linux path has a Windows name.
    EXPECT_FALSE(SvWindowsPathOf("/tmp/x.zcf", &windows));
    SvSetWindowsRoot("");
}

// Names ignore case against what is on disk: a private root per test.
class CaseOfNames : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so pattern then names the new folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "sv-path-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        top_ = pattern;
        // The Windows root sits one level below top_, which leaves room beside it for folders the
        // mapping must not reach.
        SvSetWindowsRoot((top_ / "root").string());
    }
    void TearDown() override {
        // Drive Z is cleared in case a test set it, so later tests see the default mapping.
        SvSetDriveFolder(u'Z', "");
        SvSetWindowsRoot("");
        std::error_code ignored;
        // The error_code overload keeps teardown from throwing if the removal fails.
        std::filesystem::remove_all(top_, ignored);
    }
    // Makes a file (and its folders) below the private folder.
    void Make(const std::string& below) const {
        std::filesystem::create_directories((top_ / below).parent_path());
        // Writes a one-character file so that the entry exists on disk for the case lookup.
        std::ofstream(top_ / below) << "x";
    }
    std::string Mapped(const char* windows) const {
        std::string linux;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(SvMapWindowsPath(std::string_view(windows), &linux)) << windows;
        return linux;
    }
    // The names in a folder below the private folder, sorted.
    std::vector<std::string> Names(const std::string& below) const {
        std::vector<std::string> names;
        // The order of directory_iterator is unspecified, hence the sort.
        for (const auto& entry : std::filesystem::directory_iterator(top_ / below))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path top_;
};

TEST_F(CaseOfNames, AnExistingNameIsReachedInAnyCaseANewOneAsWritten) {
    // Mixed-case names on disk that lookups written in other cases must find.
    Make("root/C/ProgramData/Kelmont/KTZ2Setting/KTZM-A01/Preset1.zcf");
    Make("root/C/Twins/ABC");
    // ABC and abc differ only in case, so they exercise the exact-match rule first and then byte
    // order: 'A' (0x41) sorts before 'a' (0x61), so aBc resolves to ABC.
    Make("root/C/Twins/abc");
    Make("root/C/Twins/Abc.d/x");
    Make("root/C/Grüße/Ä.txt");
    // Placed beside the root, so that ".." can be shown not to reach it.
    Make("Outside/secret");  // beside the root
    struct Case {
        const char* windows;
        const char* expected;  // below the private folder
    };
    // After the first name that matches nothing, even case-insensitively, every later name is kept
    // as written.
    const Case cases[] = {
        {"c:\\programdata\\kelmont\\ktz2setting\\ktzm-a01\\preset1.zcf",
         "root/C/ProgramData/Kelmont/KTZ2Setting/KTZM-A01/Preset1.zcf"},
        {"C:\\PROGRAMDATA\\Kelmont\\ktz2SETTING\\KtZm-A01", "root/C/ProgramData/Kelmont/KTZ2Setting/KTZM-A01"},
        // New names in an existing folder, and everything after a new name.
        {"c:\\programdata\\kelmont\\ktz2setting\\ktzm-a01\\Preset2.zcf",
         "root/C/ProgramData/Kelmont/KTZ2Setting/KTZM-A01/Preset2.zcf"},
        {"c:\\programdata\\NewMaker\\ktz2setting\\ktzm-a01\\preset1.zcf",
         "root/C/ProgramData/NewMaker/ktz2setting/ktzm-a01/preset1.zcf"},
        // A file on the way is no folder: what follows it stays as written.
        {"c:\\programdata\\kelmont\\ktz2setting\\ktzm-a01\\preset1.zcf\\Sub",
         "root/C/ProgramData/Kelmont/KTZ2Setting/KTZM-A01/Preset1.zcf/Sub"},
        // The exact name first; else the first in byte order of those that match.
        {"C:\\twins\\abc", "root/C/Twins/abc"},
        {"C:\\twins\\ABC", "root/C/Twins/ABC"},
        {"C:\\twins\\aBc", "root/C/Twins/ABC"},
        {"C:\\TWINS\\abc.D\\X", "root/C/Twins/Abc.d/x"},
        {"C:\\GRÜßE\\ä.TXT", "root/C/Grüße/Ä.txt"},    // Latin-1 letters fold
        {"C:\\grüsse\\ä.txt", "root/C/grüsse/ä.txt"},  // ß is not "ss"
        // ".." is lexical and stops at the drive's root before any look-up.
        {"C:\\..\\..\\OUTSIDE\\Secret", "root/C/OUTSIDE/Secret"},
        {"c:\\programdata\\..\\..\\..\\programdata\\.\\kelmont", "root/C/ProgramData/Kelmont"},
        {"C:\\", "root/C"},
    };
    for (const Case& c : cases) EXPECT_EQ(Mapped(c.windows), (top_ / c.expected).string()) << c.windows;
}

TEST_F(CaseOfNames, TwoNamesDifferingInCaseAreNeverBothCreated) {
    // A folder and a file made through one case...
    std::filesystem::create_directories(Mapped("C:\\Shared\\Sub"));
    std::ofstream(Mapped("C:\\Shared\\Sub\\Settings.ini")) << "first";
    // ...are the ones another case writes and makes folders in.
    std::ofstream(Mapped("c:\\SHARED\\sub\\settings.INI")) << "second";
    // Only "deeper" is new, so it is created inside the existing Sub.
    std::filesystem::create_directories(Mapped("c:\\shared\\SUB\\deeper"));
    std::ofstream(Mapped("C:\\shared\\sub\\DEEPER\\new.ini")) << "third";
    // A single entry at each level shows that no second spelling was ever created.
    EXPECT_EQ(Names("root/C"), std::vector<std::string>{"Shared"});
    EXPECT_EQ(Names("root/C/Shared"), std::vector<std::string>{"Sub"});
    EXPECT_EQ(Names("root/C/Shared/Sub"), (std::vector<std::string>{"Settings.ini", "deeper"}));
    EXPECT_EQ(Names("root/C/Shared/Sub/deeper"), std::vector<std::string>{"new.ini"});
    std::string text;
    std::ifstream(top_ / "root/C/Shared/Sub/Settings.ini") >> text;
    // The second write landed in the same file as the first.
    EXPECT_EQ(text, "second");
}

TEST_F(CaseOfNames, AHostDriveLooksUpNamesBelowItsFolderOnly) {
    Make("host/Data/File.txt");
    Make("Host2/x");  // beside the drive's folder
    SvSetDriveFolder(u'Z', (top_ / "host").string());
    // Case-insensitive lookup works below a host folder just as it does below the root.
    EXPECT_EQ(Mapped("z:\\DATA\\file.TXT"), (top_ / "host/Data/File.txt").string());
    EXPECT_EQ(Mapped("Z:\\data\\new.txt"), (top_ / "host/Data/new.txt").string());
    // ".." stops at the host folder, so Host2 beside it is never matched and the names stay as
    // written below host.
    EXPECT_EQ(Mapped("Z:\\..\\..\\host2\\X"), (top_ / "host/host2/X").string());
    // The drive root maps to the host folder itself, without a trailing slash.
    EXPECT_EQ(Mapped("Z:\\"), (top_ / "host").string());
}

TEST(WindowsPaths, RootComesFromTheEnvironmentUnlessOverridden) {
    // The environment variable counts only while no override is set.
    setenv(SV_WINDOWS_ROOT_VARIABLE, "/srv/windows", 1);
    EXPECT_EQ(SvWindowsRoot(), "/srv/windows");
    SvSetWindowsRoot("/tmp/other");
    EXPECT_EQ(SvWindowsRoot(), "/tmp/other");
    SvSetWindowsRoot("");
    unsetenv(SV_WINDOWS_ROOT_VARIABLE);
    // With neither the override nor the variable set, the root falls back to $TMPDIR or /tmp,
    // followed by sv-windows.
    EXPECT_NE(SvWindowsRoot().find("sv-windows"), std::string::npos);
}
