// UTF-16 text helpers for the stand-ins. Deliverable code keeps text in
// WCHAR (UTF-16); conversion to UTF-8 happens only inside the stand-ins,
// where text meets Linux (file names, diagnostics).
#pragma once

#include <platform/base.h>

#include <string>
#include <string_view>

// Units before the terminating 0 (wcslen). A null pointer has length 0.
SIZE_T SvWcsLen(PCWSTR String);

// Bounded copy (wcscpy_s-like): copies Source into Destination of
// DestinationCount units and always terminates it when DestinationCount > 0.
// Returns false when Source did not fit; Destination then holds the
// truncated, terminated prefix.
bool SvWcsCopy(PWSTR Destination, SIZE_T DestinationCount, PCWSTR Source);

// Conversions. Ill-formed input (unpaired surrogates, invalid UTF-8) becomes
// U+FFFD rather than failing: these feed diagnostics and file names, where a
// visible replacement beats a lost string.
std::string SvUtf16ToUtf8(std::u16string_view Text);
std::string SvUtf16ToUtf8(PCWSTR Text);  // null-terminated; null gives ""
std::u16string SvUtf8ToUtf16(std::string_view Text);

// Case folding as the stand-ins compare Windows names (files, registry keys,
// profile sections, lstrcmpiW): ASCII and the Latin-1 letters upper-cased;
// U+00D7 and U+00F7, the multiplication and division signs, are no letters.
inline char16_t SvFoldCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return char16_t(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);
    return c;
}
inline bool SvEqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (SvFoldCase(a[i]) != SvFoldCase(b[i])) return false;
    return true;
}

// The characters of a UNICODE_STRING (Length is in bytes).
inline std::u16string_view SvUnicodeStringView(const UNICODE_STRING& String) {
    return String.Buffer ? std::u16string_view(String.Buffer, String.Length / sizeof(WCHAR))
                         : std::u16string_view();
}
