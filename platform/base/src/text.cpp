/*
 * Provides a null-tolerant UTF-16 length, a bounded copy, and conversions between UTF-16 and
 * UTF-8. Both converters turn ill-formed input into U+FFFD instead of dropping it. In UTF-16 that
 * means unpaired surrogates; in UTF-8 it means bad lead bytes, truncated sequences, overlong
 * forms, encoded surrogates and values above U+10FFFF. Code points above U+FFFF become surrogate
 * pairs on the UTF-16 side and four-byte sequences on the UTF-8 side.
 */
#include <platform/text.h>

#include <algorithm>

SIZE_T SvWcsLen(PCWSTR String) {
    if (!String) return 0;
    SIZE_T length = 0;
    while (String[length]) ++length;
    return length;
}

bool SvWcsCopy(PWSTR Destination, SIZE_T DestinationCount, PCWSTR Source) {
    if (!Destination || DestinationCount == 0) return false;
    SIZE_T i = 0;
    if (Source) {
        // Copies at most DestinationCount - 1 units, so there is always room for the terminator;
        // with a count of 4 and "abcd", it stops at i = 3.
        for (; Source[i] && i + 1 < DestinationCount; ++i) Destination[i] = Source[i];
    }
    Destination[i] = 0;
    // True only when the whole source fit. A truncated copy is still terminated, and a null source
    // gives an empty string and true.
    return !Source || Source[i] == 0;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string SvUtf16ToUtf8(std::u16string_view Text) {
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        char32_t c = Text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
                // Example: D83D DCF7 gives 0x10000 + (0x3D << 10) + 0xF7 = 0x1F4F7.
                c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(Text[i + 1]) - 0xDC00);
                ++i;
            } else {
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string SvUtf16ToUtf8(PCWSTR Text) {
    return Text ? SvUtf16ToUtf8(std::u16string_view(Text, SvWcsLen(Text))) : std::string();
}

std::u16string SvUtf8ToUtf16(std::string_view Text) {
    std::u16string out;
    out.reserve(Text.size());
    size_t i = 0;
    while (i < Text.size()) {
        const auto lead = uint8_t(Text[i]);
        int extra;
        char32_t c;
        char32_t minimum;
        // minimum is the smallest code point each sequence length may carry; a smaller decoded
        // value means an overlong form.
        if (lead < 0x80) {
            extra = 0, c = lead, minimum = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            out += char16_t(kReplacement);
            ++i;
            continue;
        }
        // A truncated or broken sequence costs one replacement for its lead
        // byte; scanning resumes at the first byte that is not a continuation.
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= Text.size() || (uint8_t(Text[j]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (uint8_t(Text[j]) & 0x3F);
        }
        if (!ok || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += char16_t(kReplacement);
            // For a broken sequence, j is the byte that stopped it, and scanning resumes there; a
            // complete but out-of-range sequence is consumed whole. Example: C0 AF decodes to
            // 0x2F, below 0x80, which gives one replacement and i = 2.
            i = ok ? j : std::max(j, i + 1);
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            // Splits the code point into a surrogate pair, the inverse of the decoding in
            // SvUtf16ToUtf8.
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i = j;
    }
    return out;
}
