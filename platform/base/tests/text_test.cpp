// GUID text, UTF-16 helpers and the Windows path mapping.
#include <platform/guid.h>
#include <platform/path.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <filesystem>

SV_DEFINE_GUID(kCameraControl, 0xCCA6A830, 0x4FCB, 0x4780, 0x86, 0x68, 0x93, 0x6B, 0xAB, 0x92, 0xC0, 0xAF);

TEST(GuidText, FormatsAndParsesTheBracedForm) {
    EXPECT_EQ(SvGuidToString(kCameraControl), "{CCA6A830-4FCB-4780-8668-936BAB92C0AF}");
    EXPECT_EQ(SvGuidToWideString(kCameraControl), u"{CCA6A830-4FCB-4780-8668-936BAB92C0AF}");
    GUID parsed{};
    ASSERT_TRUE(SvGuidFromString("{cca6a830-4fcb-4780-8668-936bab92c0af}", &parsed));
    EXPECT_EQ(parsed, kCameraControl);
    GUID wide{};
    ASSERT_TRUE(SvGuidFromString(std::u16string_view(u"{CCA6A830-4FCB-4780-8668-936BAB92C0AF}"), &wide));
    EXPECT_EQ(wide, kCameraControl);
    EXPECT_FALSE(IsEqualGUID(kCameraControl, GUID_NULL));
}

TEST(GuidText, RejectsMalformedText) {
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
    WCHAR buffer[4];
    EXPECT_TRUE(SvWcsCopy(buffer, 4, u"abc"));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_FALSE(SvWcsCopy(buffer, 4, u"abcd")) << "no room for the terminator";
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_FALSE(SvWcsCopy(buffer, 0, u"a"));
}

TEST(Utf16, ConvertsToAndFromUtf8) {
    const std::u16string text = u"Grüße \u00B0 \U0001F4F7";
    const std::string utf8 = SvUtf16ToUtf8(text);
    EXPECT_EQ(utf8, "Grüße ° 📷");
    EXPECT_EQ(SvUtf8ToUtf16(utf8), text);
    // Ill-formed input becomes U+FFFD, never a lost or overlong string.
    EXPECT_EQ(SvUtf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"a"), "\xEF\xBF\xBD" "a");
    EXPECT_EQ(SvUtf8ToUtf16("a\xC3"), u"a\uFFFD");
    EXPECT_EQ(SvUtf8ToUtf16("\xC0\xAF"), u"\uFFFD") << "overlong form of '/'";
    EXPECT_EQ(SvUtf8ToUtf16("\xED\xA0\x80"), u"\uFFFD") << "encoded surrogate";
    EXPECT_EQ(SvUtf16ToUtf8(static_cast<PCWSTR>(nullptr)), "");
}

TEST(WindowsPaths, MapBelowTheRoot) {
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
    const char* refused[] = {"relative\\path", "C:file", "\\\\server\\share\\x", "\\\\?\\C:\\x",
                             "C:\\a\\b:stream", "C:\\a?b", "1:\\x", ""};
    for (const char* path : refused) {
        std::string mapped = "unchanged";
        EXPECT_FALSE(SvMapWindowsPath(std::string_view(path), &mapped)) << path;
        EXPECT_EQ(mapped, "unchanged");
    }
    std::string wide;
    ASSERT_TRUE(SvMapWindowsPath(std::u16string_view(u"C:\\Grüße"), &wide));
    EXPECT_EQ(wide, "/tmp/root/C/Grüße");
    SvSetWindowsRoot("");
}

// A host drive reaches folders of this machine outside the root, both ways.
TEST(WindowsPaths, AHostDriveReachesAFolderOfThisMachine) {
    SvSetWindowsRoot("/tmp/root");
    SvSetDriveFolder(u'z', "/");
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
        ASSERT_TRUE(SvWindowsPathOf(c.linux, &windows)) << c.linux;
        EXPECT_EQ(windows, c.windows) << c.linux;
        std::string back;
        ASSERT_TRUE(SvMapWindowsPath(std::u16string_view(windows), &back)) << c.linux;
        EXPECT_EQ(back, std::filesystem::path(c.linux).lexically_normal().string()) << c.linux;
    }
    // Names no Windows path can say, and paths that are not absolute.
    for (const char* path : {"/tmp/a:b.zcf", "/tmp/a\\b.zcf", "/tmp/a?.zcf", "/tmp/\xC3.zcf", "tmp/a.zcf", ""}) {
        std::u16string windows = u"unchanged";
        EXPECT_FALSE(SvWindowsPathOf(path, &windows)) << path;
        EXPECT_EQ(windows, u"unchanged");
    }
    std::string mapped;
    ASSERT_TRUE(SvMapWindowsPath(std::string_view("Z:\\..\\..\\etc"), &mapped));
    EXPECT_EQ(mapped, "/etc");  // ".." stops at the drive's root
    ASSERT_TRUE(SvMapWindowsPath(std::string_view("Z:\\"), &mapped));
    EXPECT_EQ(mapped, "/");

    // Put back, the drives lie below the root again and reach nothing outside.
    SvSetDriveFolder(u'Z', "");
    SvSetDriveFolder(u'h', "");
    ASSERT_TRUE(SvMapWindowsPath(std::string_view("Z:\\tmp\\x.zcf"), &mapped));
    EXPECT_EQ(mapped, "/tmp/root/Z/tmp/x.zcf");
    std::u16string windows;
    EXPECT_FALSE(SvWindowsPathOf("/tmp/x.zcf", &windows));
    SvSetWindowsRoot("");
}

TEST(WindowsPaths, RootComesFromTheEnvironmentUnlessOverridden) {
    setenv(SV_WINDOWS_ROOT_VARIABLE, "/srv/windows", 1);
    EXPECT_EQ(SvWindowsRoot(), "/srv/windows");
    SvSetWindowsRoot("/tmp/other");
    EXPECT_EQ(SvWindowsRoot(), "/tmp/other");
    SvSetWindowsRoot("");
    unsetenv(SV_WINDOWS_ROOT_VARIABLE);
    EXPECT_NE(SvWindowsRoot().find("sv-windows"), std::string::npos);
}
