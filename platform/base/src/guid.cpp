/*
 * Converts GUIDs to and from the braced text form, in narrow and UTF-16 variants. Parsing reads
 * the 32 hex digits into 16 bytes in text order. It then packs the first four bytes as Data1 and
 * the next two pairs as Data2 and Data3, most significant first, so the result does not depend on
 * host byte order. Formatting writes the same fields back in upper case, with dashes at the same
 * places.
 */
#include <platform/guid.h>

namespace {

int HexValue(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

// Shared by the narrow and wide forms: the text is only ASCII when valid.
template <typename Char>
bool Parse(std::basic_string_view<Char> text, GUID* guid) {
    // Every check runs before anything is written, so a rejected string leaves *guid as it was.
    if (!guid || text.size() != SV_GUID_STRING_LENGTH) return false;
    if (text.front() != '{' || text.back() != '}') return false;
    // Hex digit groups of 8-4-4-4-12 between the braces.
    uint8_t bytes[16];
    size_t byte = 0;
    for (size_t i = 1; i < SV_GUID_STRING_LENGTH - 1;) {
        // The dashes sit at fixed offsets: '{' is at 0 and eight digits fill 1..8, so the first
        // dash is at 9.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (text[i] != '-') return false;
            ++i;
            continue;
        }
        // Widening to char32_t first means that no non-ASCII character can compare equal to a hex
        // digit.
        const int hi = HexValue(char32_t(text[i]));
        const int lo = HexValue(char32_t(text[i + 1]));
        if (hi < 0 || lo < 0) return false;
        bytes[byte++] = uint8_t(hi << 4 | lo);
        i += 2;
    }
    // Example: the text CCA6A830 gives bytes CC A6 A8 30, which makes Data1 0xCCA6A830.
    guid->Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    guid->Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    guid->Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i) guid->Data4[i] = bytes[8 + i];
    return true;
}

}  // namespace

bool SvGuidFromString(std::string_view Text, GUID* Guid) { return Parse(Text, Guid); }
bool SvGuidFromString(std::u16string_view Text, GUID* Guid) { return Parse(Text, Guid); }

std::string SvGuidToString(const GUID& Guid) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(SV_GUID_STRING_LENGTH);
    // Emits hexDigits nibbles, most significant first: put(0x4FCB, 4) shifts by 12, 8, 4 and 0,
    // giving '4', 'F', 'C', 'B'.
    auto put = [&](uint64_t value, int hexDigits) {
        for (int shift = (hexDigits - 1) * 4; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
    };
    text += '{';
    put(Guid.Data1, 8);
    text += '-';
    put(Guid.Data2, 4);
    text += '-';
    put(Guid.Data3, 4);
    text += '-';
    put(Guid.Data4[0], 2);
    put(Guid.Data4[1], 2);
    text += '-';
    for (int i = 2; i < 8; ++i) put(Guid.Data4[i], 2);
    text += '}';
    return text;
}

std::u16string SvGuidToWideString(const GUID& Guid) {
    const std::string narrow = SvGuidToString(Guid);
    // Every character of the narrow form is ASCII, so widening it unit by unit gives the same text
    // in UTF-16.
    return std::u16string(narrow.begin(), narrow.end());
}
