// Wide string helpers and code-page conversion.
#include "internal.h"

#include <string>

namespace {

using sv::profile::FoldCase;

// Compares code unit by code unit, folding both units first when ignoreCase; null counts as empty.
// The terminator sorts before any unit, so "ab" against "abc" meets 0 against 'c' and gives -1.
int Compare(LPCWSTR a, LPCWSTR b, bool ignoreCase) {
    if (!a) a = u"";
    if (!b) b = u"";
    for (;; ++a, ++b) {
        WCHAR x = ignoreCase ? FoldCase(*a) : *a;
        WCHAR y = ignoreCase ? FoldCase(*b) : *b;
        // Units are unsigned, so order follows code unit values, and the result is only ever -1, 0
        // or 1.
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

// The ANSI and OEM code pages are both taken as UTF-8; the converters refuse every other code
// page.
bool IsUtf8(UINT codePage) { return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_UTF8; }

// Decodes one UTF-8 sequence at s[i]; returns false for an ill-formed one
// (overlong, surrogate, beyond U+10FFFF, truncated) and then consumes one byte.
bool DecodeUtf8(const unsigned char* s, size_t n, size_t* i, char32_t* out) {
    const unsigned char c = s[*i];
    size_t len = 0;
    char32_t cp = 0, min = 0;
    // The lead byte fixes the length, its payload bits and the least value that length may hold,
    // which catches overlong forms: C0 80 decodes to 0, below 0x80, and is refused.
    if (c < 0x80) {
        *out = c;
        ++*i;
        return true;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        // A continuation byte, or F8 to FF, as a lead is refused on its own.
        ++*i;
        return false;
    }
    // A sequence cut off by the end of input fails: with E2 82 as the last two bytes, E2 fails
    // here and 82 then fails as a lead, so each byte becomes its own error.
    if (*i + len > n) {
        ++*i;
        return false;
    }
    for (size_t k = 1; k < len; ++k) {
        if ((s[*i + k] & 0xC0) != 0x80) {
            ++*i;
            return false;
        }
        cp = (cp << 6) | (s[*i + k] & 0x3F);
    }
    // F5 to F7 leads can reach past 0x10FFFF, and three-byte forms can land on surrogates such as
    // ED A0 80 giving 0xD800; both are refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++*i;
        return false;
    }
    *i += len;
    *out = cp;
    return true;
}

}  // namespace

int WINAPI lstrlenW(LPCWSTR lpString) {
    // Null has length 0, so the other helpers treat it as empty.
    if (!lpString) return 0;
    int n = 0;
    while (lpString[n]) ++n;
    return n;
}

LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
    if (!lpString1) return nullptr;
    if (!lpString2) lpString2 = u"";
    LPWSTR d = lpString1;
    // Copies up to and including the terminator; a null source copies just a terminator.
    while ((*d++ = *lpString2++) != 0) {
    }
    return lpString1;
}

LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2) {
    if (!lpString1) return nullptr;
    // Copies the second string over the first one's terminator.
    lstrcpyW(lpString1 + lstrlenW(lpString1), lpString2);
    return lpString1;
}

LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) {
    if (!lpString1 || iMaxLength <= 0) return lpString1;
    if (!lpString2) lpString2 = u"";
    int i = 0;
    // Copies at most iMaxLength - 1 units and always terminates: "abcd" with 3 gives "ab".
    for (; i < iMaxLength - 1 && lpString2[i]; ++i) lpString1[i] = lpString2[i];
    lpString1[i] = 0;
    return lpString1;
}

int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) { return Compare(lpString1, lpString2, false); }

int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) { return Compare(lpString1, lpString2, true); }

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
    // Refuses any code page but the UTF-8 ones, null or empty input, a negative output size, an
    // output size without a buffer, and any flag but MB_ERR_INVALID_CHARS.
    if (!IsUtf8(CodePage) || !lpMultiByteStr || cbMultiByte == 0 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr) || (dwFlags & ~DWORD(MB_ERR_INVALID_CHARS)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    // A negative length means a terminated string; the terminator is converted too, so it appears
    // in both the count and the output.
    const size_t n = cbMultiByte < 0 ? std::char_traits<char>::length(lpMultiByteStr) + 1 : size_t(cbMultiByte);
    std::u16string out;
    for (size_t i = 0; i < n;) {
        char32_t cp;
        if (!DecodeUtf8(s, n, &i, &cp)) {
            if (dwFlags & MB_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            // Without MB_ERR_INVALID_CHARS each bad sequence becomes U+FFFD.
            cp = 0xFFFD;
        }
        // Above U+FFFF a surrogate pair is written: U+1F600 less 0x10000 is 0xF600, whose top ten
        // bits 0x3D and low ten bits 0x200 give D83D DE00.
        if (cp >= 0x10000) {
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    // Output size zero only asks for the count; the whole input is converted first, so a buffer
    // that is too small gets nothing written.
    if (cchWideChar == 0) return int(out.size());
    if (out.size() > size_t(cchWideChar)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    out.copy(lpWideCharStr, out.size());
    return int(out.size());
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
    if (!IsUtf8(CodePage) || !lpWideCharStr || cchWideChar == 0 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr) || lpDefaultChar || lpUsedDefaultChar ||
        (dwFlags & ~DWORD(WC_ERR_INVALID_CHARS)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length counts the terminator, as in MultiByteToWideChar.
    const size_t n = cchWideChar < 0 ? size_t(lstrlenW(lpWideCharStr)) + 1 : size_t(cchWideChar);
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = lpWideCharStr[i];
        // A high surrogate followed by a low one joins: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && lpWideCharStr[i + 1] >= 0xDC00 &&
            lpWideCharStr[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lpWideCharStr[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (dwFlags & WC_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    // The same count-then-copy rule as the wide conversion applies; the output is terminated only
    // if the input held a terminator.
    if (cbMultiByte == 0) return int(out.size());
    if (out.size() > size_t(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    out.copy(lpMultiByteStr, out.size());
    return int(out.size());
}
