// Wide text helpers, formatting, code-page conversion and the per-thread
// last error.
#include <windows.h>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <thread>

namespace {

// One formatting case: format writes into the given buffer and returns what wsprintfW returned.
struct FormatCase {
    const char* name;
    std::u16string expected;
    std::function<int(WCHAR*)> format;
};

TEST(WsprintfW, FormatsEachConversionAsWindowsDoes) {
    // Written as -2147483647 - 1 because 2147483648 does not fit in a 32-bit int, so negating that
    // literal would not give an int value.
    const LONG minLong = -2147483647 - 1;
    // Besides the usual conversions, these cases show that %s reads wide text in a wide format,
    // while %S and %hs read narrow UTF-8. %f is copied literally, since floating point is not
    // formatted, and an unknown conversion is copied as written.
    const FormatCase cases[] = {
        {"decimal", u"-42", [](WCHAR* b) { return wsprintfW(b, TEXT("%d"), -42); }},
        {"integer", u"7", [](WCHAR* b) { return wsprintfW(b, TEXT("%i"), 7); }},
        {"long is 32 bits", u"-2147483648",
         [&](WCHAR* b) { return wsprintfW(b, TEXT("%ld"), minLong); }},
        {"unsigned", u"4294967295", [](WCHAR* b) { return wsprintfW(b, TEXT("%u"), 0xFFFFFFFFu); }},
        {"hex lower and upper", u"ff FF", [](WCHAR* b) { return wsprintfW(b, TEXT("%x %X"), 255, 255); }},
        {"hex alternate and zero-padded", u"0x1f 0000001F",
         [](WCHAR* b) { return wsprintfW(b, TEXT("%#x %08X"), 31, 31); }},
        {"64-bit", u"-9000000000", [](WCHAR* b) { return wsprintfW(b, TEXT("%I64d"), -9000000000LL); }},
        {"width and left", u"[  5][5  ]", [](WCHAR* b) { return wsprintfW(b, TEXT("[%3d][%-3d]"), 5, 5); }},
        {"zero pad keeps sign first", u"-0005", [](WCHAR* b) { return wsprintfW(b, TEXT("%05d"), -5); }},
        {"plus flag", u"+3", [](WCHAR* b) { return wsprintfW(b, TEXT("%+d"), 3); }},
        {"integer precision", u"007", [](WCHAR* b) { return wsprintfW(b, TEXT("%.3d"), 7); }},
        {"%s is wide in a wide format", u"(Value:Gain) Write error.",
         [](WCHAR* b) { return wsprintfW(b, TEXT("(Value:%s) Write error."), TEXT("Gain")); }},
        {"%ls wide, %S and %hs narrow", u"a b c",
         [](WCHAR* b) { return wsprintfW(b, TEXT("%ls %S %hs"), TEXT("a"), "b", "c"); }},
        {"narrow text is UTF-8", u"\u00e9", [](WCHAR* b) { return wsprintfW(b, TEXT("%S"), "\xc3\xa9"); }},
        {"string precision and width", u"  Bri", [](WCHAR* b) { return wsprintfW(b, TEXT("%5.3s"), TEXT("Bright")); }},
        {"null string", u"(null)", [](WCHAR* b) { return wsprintfW(b, TEXT("%s"), (LPCWSTR)nullptr); }},
        {"character and percent", u"x%", [](WCHAR* b) { return wsprintfW(b, TEXT("%c%%"), u'x'); }},
        {"star width", u"   9", [](WCHAR* b) { return wsprintfW(b, TEXT("%*d"), 4, 9); }},
        {"preset name", u"Preset3.zcf", [](WCHAR* b) { return wsprintfW(b, TEXT("Preset%d.zcf"), 3); }},
        {"no floating point", u"%f", [](WCHAR* b) { return wsprintfW(b, TEXT("%f"), 1.5); }},
        {"unknown conversion copied", u"%q1", [](WCHAR* b) { return wsprintfW(b, TEXT("%q%d"), 1); }},
    };
    for (const auto& c : cases) {
        WCHAR buffer[1024];
        // The 0xCCCC fill makes a missing terminator show as extra units in the compared string.
        std::fill(std::begin(buffer), std::end(buffer), WCHAR(0xCCCC));
        const int n = c.format(buffer);
        EXPECT_EQ(std::u16string(buffer), c.expected) << c.name;
        // The return value counts the units written, without the terminator.
        EXPECT_EQ(n, int(c.expected.size())) << c.name;
    }
}

TEST(WsprintfW, StopsAtItsWindowsLimitOf1024Units) {
    std::u16string longText(3000, u'a');
    std::u16string buffer(2000, u'#');
    // Output stops at 1024 units including the terminator. So 1023 characters come back, a zero
    // sits at index 1023, and index 1024 keeps its '#'.
    const int n = wsprintfW(buffer.data(), TEXT("%s"), longText.c_str());
    EXPECT_EQ(n, 1023);
    EXPECT_EQ(buffer[1023], 0);
    EXPECT_EQ(buffer[1024], u'#');
}

TEST(Swprintf, FormatsFloatingPointWithADotWhateverTheLocale) {
    // A locale with a decimal comma must not leak into number text.
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct {
        const char* name;
        std::u16string expected;
        const WCHAR* format;
        double value;
    } cases[] = {
        {"default six places", u"2.000000", TEXT("%f"), 2.0},
        {"rounded", u"0.33", TEXT("%.2f"), 1.0 / 3},
        {"negative with width", u"  -5.5", TEXT("%6.1f"), -5.5},
        {"zero padded", u"005.50", TEXT("%06.2f"), 5.5},
        {"exponent", u"1.500000e+03", TEXT("%e"), 1500.0},
        {"general", u"0.0001", TEXT("%g"), 0.0001},
        {"general large", u"1E+06", TEXT("%G"), 1e6},
    };
    for (const auto& c : cases) {
        WCHAR buffer[64];
        EXPECT_EQ(swprintf(buffer, 64, c.format, c.value), int(c.expected.size())) << c.name;
        EXPECT_EQ(std::u16string(buffer), c.expected) << c.name;
    }
    // setlocale returns null when the German locale is not installed; then the numeric locale was
    // never changed and is left alone.
    if (previous) std::setlocale(LC_NUMERIC, "C");
}

TEST(Swprintf, TruncatesToTheCountAndReportsIt) {
    WCHAR buffer[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
    // Count 4 leaves room for three digits and a terminator, and the truncation is reported as -1.
    // The unit after the count keeps its '#'.
    EXPECT_EQ(swprintf(buffer, 4, TEXT("%d"), 123456), -1);
    EXPECT_EQ(std::u16string(buffer), u"123");
    EXPECT_EQ(buffer[4], u'#');
    EXPECT_EQ(swprintf_s(buffer, 6, TEXT("%s"), TEXT("abc")), 3);
    EXPECT_EQ(std::u16string(buffer), u"abc");
}

TEST(WideStrings, CopyCompareAndMeasureAsWindowsDoes) {
    WCHAR buffer[16];
    EXPECT_EQ(lstrlenW(TEXT("Gain")), 4);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    // The count includes the terminator, so 5 copies four characters, "Brig". The destination
    // pointer is returned.
    EXPECT_EQ(lstrcpynW(buffer, TEXT("Brightness"), 5), buffer);
    EXPECT_EQ(std::u16string(buffer), u"Brig");
    lstrcpynW(buffer, TEXT("AEW"), 16);
    lstrcatW(buffer, TEXT("\\x"));
    EXPECT_EQ(std::u16string(buffer), u"AEW\\x");
    lstrcpyW(buffer, TEXT("Mode"));
    EXPECT_EQ(std::u16string(buffer), u"Mode");
    EXPECT_EQ(lstrcmpiW(TEXT("Value"), TEXT("vALUE")), 0);
    // Case-insensitive comparison also folds letters beyond ASCII, such as É and é.
    EXPECT_EQ(lstrcmpiW(TEXT("\u00c9t\u00e9"), TEXT("\u00e9T\u00c9")), 0);
    EXPECT_NE(lstrcmpW(TEXT("Value"), TEXT("vALUE")), 0);
    // The strings first differ at 'i' against 'm', and a string that is a prefix of another sorts
    // first.
    EXPECT_LT(lstrcmpW(TEXT("Gain"), TEXT("Gamma")), 0);
    EXPECT_GT(lstrcmpiW(TEXT("b"), TEXT("A")), 0);
    EXPECT_LT(lstrcmpW(TEXT("ab"), TEXT("abc")), 0);
}

TEST(CodePages, RoundTripUtf8AndUtf16IncludingSurrogatePairs) {
    const char utf8[] = "Kelmont \xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xb7";  // e-acute, euro, camera
    const int units = MultiByteToWideChar(CP_ACP, 0, utf8, -1, nullptr, 0);
    // "Kelmont " is 8 units, e-acute and euro are one each, the camera needs a surrogate pair of
    // 2, and the terminator is 1: 13 in all. Sizing with CP_ACP and converting with CP_UTF8 must
    // agree, so the ANSI page acts as UTF-8 here.
    ASSERT_EQ(units, 8 + 1 + 1 + 2 + 1);
    std::u16string wide(size_t(units), u'\0');
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), units), units);
    EXPECT_EQ(wide, std::u16string(u"Kelmont \u00e9\u20ac\U0001F4F7", 13));

    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // With a length of -1 the terminator is converted too, so the byte count equals sizeof(utf8).
    ASSERT_EQ(bytes, int(sizeof(utf8)));
    std::string back(size_t(bytes), '\0');
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, back.data(), bytes, nullptr, nullptr), bytes);
    EXPECT_STREQ(back.c_str(), utf8);
}

TEST(CodePages, ShortBuffersAndBadInputFailWithTheirCodes) {
    WCHAR wide[4];
    SetLastError(0);
    // "hello" with its terminator needs six units and only four fit, so the call returns 0.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "hello", -1, wide, 4), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, wide, 4), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\xff", 1, wide, 4), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
    // Without the flag an ill-formed byte becomes U+FFFD.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a\xff", 2, wide, 4), 2);
    EXPECT_EQ(wide[1], 0xFFFD);
    // Counted input without its terminator converts exactly that many.
    char narrow[4] = {'#', '#', '#', '#'};
    // An explicit count of 2 converts "ab" without adding a terminator, so narrow[2] keeps its
    // '#'.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, TEXT("abc"), 2, narrow, 4, nullptr, nullptr), 2);
    EXPECT_EQ(narrow[2], '#');
    const WCHAR lone[] = {0xD800, 0};
    // A lone high surrogate is rejected when WC_ERR_INVALID_CHARS is given.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, lone, -1, narrow, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(LastError, IsKeptPerThread) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    DWORD seenByOther = 1234;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
    });
    other.join();
    // A new thread starts with ERROR_SUCCESS, and its SetLastError does not reach the main thread.
    EXPECT_EQ(seenByOther, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST(HresultFromWin32, WrapsCodesInTheWin32Facility) {
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
    // A code becomes a failure HRESULT in the Win32 facility, 0x8007 in the high word, with the
    // code in the low word. Zero maps to S_OK, a value that is already an HRESULT passes through
    // unchanged, and HRESULT_CODE recovers the low word.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), (HRESULT)0x80070002);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_MORE_DATA), (HRESULT)0x800700EA);
    EXPECT_EQ(HRESULT_FROM_WIN32(E_FAIL), E_FAIL);
    EXPECT_EQ(HRESULT_CODE(HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME)), ERROR_BAD_PATHNAME);
}

}  // namespace
