// wsprintfW and the C runtime's bounded wide formatting, one formatter for
// both. Numbers are formatted by hand and with std::to_chars, never by the C
// library's printf, so the text never depends on the process locale.
#include <winbase.h>

#include <platform/text.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Collects output up to Capacity - 1 units and remembers whether more came.
struct Sink {
    WCHAR* buffer;
    size_t capacity;
    size_t length = 0;
    bool overflow = false;

    // The last slot is kept for the terminator. With capacity 5, four units are stored and the
    // fifth Put sets overflow. With capacity 0 every Put only sets overflow.
    void Put(WCHAR c) {
        if (length + 1 < capacity)
            buffer[length++] = c;
        else
            overflow = true;
    }
    void Put(std::u16string_view text) {
        for (WCHAR c : text) Put(c);
    }
    // length is at most capacity - 1 here, so the terminator always fits. A zero capacity writes
    // nothing.
    void Terminate() {
        if (capacity > 0) buffer[length] = 0;
    }
};

struct Conversion {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    int width = 0;
    int precision = -1;  // -1: none given
};

// Pads Body (with its Prefix: sign or "0x") to the conversion's width.
void Emit(Sink& sink, const Conversion& conv, std::u16string_view prefix, std::u16string_view body, bool zeroPad) {
    const size_t length = prefix.size() + body.size();
    // Example: width 8, prefix "-" and body "42" give pad 5. A width at or below the length gives
    // no padding.
    const size_t pad = conv.width > 0 && size_t(conv.width) > length ? size_t(conv.width) - length : 0;
    if (!conv.left && !zeroPad)
        for (size_t i = 0; i < pad; ++i) sink.Put(u' ');
    sink.Put(prefix);
    // Zeros go after the prefix, giving "-0000042" rather than "00000-42". Left justification pads
    // with spaces after the body and ignores zeroPad.
    if (!conv.left && zeroPad)
        for (size_t i = 0; i < pad; ++i) sink.Put(u'0');
    sink.Put(body);
    if (conv.left)
        for (size_t i = 0; i < pad; ++i) sink.Put(u' ');
}

std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

void EmitInteger(Sink& sink, const Conversion& conv, uint64_t magnitude, bool negative, int base, bool upper) {
    // 72 chars hold the 64 binary digits of any uint64_t, so the larger bases used here always
    // fit.
    char digits[72];
    auto result = std::to_chars(digits, digits + sizeof(digits), magnitude, base);
    std::string body(digits, result.ptr);
    if (upper)
        for (char& c : body) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (conv.precision >= 0) {
        // As in C, "%.0d" of 0 prints no digits, though width still pads.
        if (conv.precision == 0 && magnitude == 0) body.clear();
        // Precision zero-fills the digits: "%.5d" of 42 gives "00042".
        if (body.size() < size_t(conv.precision)) body = std::string(size_t(conv.precision) - body.size(), '0') + body;
    }
    std::u16string prefix;
    if (negative)
        prefix = u"-";
    else if (base == 10 && conv.plus)
        prefix = u"+";
    else if (base == 10 && conv.space)
        prefix = u" ";
    // This replaces any sign prefix, and a zero value gets no "0x".
    if (base == 16 && conv.alternate && magnitude != 0) prefix = upper ? u"0X" : u"0x";
    // The 0 flag is ignored when a precision is given or the field is left-justified.
    Emit(sink, conv, prefix, Widen(body), conv.zero && !conv.left && conv.precision < 0);
}

void EmitFloat(Sink& sink, const Conversion& conv, double value, char type) {
    const bool upper = type == 'E' || type == 'G' || type == 'F';
    // Precision defaults to 6 and is capped at 400, which keeps the body buffer below large
    // enough.
    int precision = conv.precision < 0 ? 6 : std::min(conv.precision, 400);
    std::chars_format format = std::chars_format::fixed;
    if (type == 'e' || type == 'E') format = std::chars_format::scientific;
    if (type == 'g' || type == 'G') {
        format = std::chars_format::general;
        // As in C, %g treats precision 0 as 1 significant digit.
        if (precision == 0) precision = 1;
    }
    // signbit catches -0.0, so it prints as "-0.000000".
    const bool negative = std::signbit(value);
    const double magnitude = negative ? -value : value;
    // 800 bytes fit the longest fixed output: about 309 integer digits of 1e308, a point and 400
    // decimals. A failed conversion leaves an empty body.
    std::string body(800, '\0');
    auto result = std::to_chars(body.data(), body.data() + body.size(), magnitude, format, precision);
    body.resize(result.ec == std::errc() ? size_t(result.ptr - body.data()) : 0);
    if (format == std::chars_format::scientific || format == std::chars_format::general) {
        // The C runtime writes at least two exponent digits ("1e+05").
        const size_t e = body.find('e');
        // Exactly one exponent digit gets a '0' inserted after its sign: "1e+5" becomes "1e+05".
        if (e != std::string::npos && body.size() - e == 3) body = body.substr(0, e + 2) + '0' + body.substr(e + 2);
    }
    // Upper case also turns "inf" and "nan" into "INF" and "NAN".
    if (upper)
        for (char& c : body) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::u16string prefix = negative ? u"-" : conv.plus ? u"+" : conv.space ? u" " : u"";
    const bool finite = std::isfinite(value);
    // Infinities and NaN never zero-pad; they get spaces instead.
    Emit(sink, conv, prefix, Widen(body), finite && conv.zero && !conv.left);
}

void EmitText(Sink& sink, const Conversion& conv, std::u16string_view text) {
    // Precision cuts strings in code units: "%.3s" of "abcdef" gives "abc".
    if (conv.precision >= 0 && text.size() > size_t(conv.precision)) text = text.substr(0, size_t(conv.precision));
    Emit(sink, conv, u"", text, false);
}

// Formats into sink; floating-point conversions only when AllowFloat.
void Format(Sink& sink, const WCHAR* format, va_list args, bool allowFloat) {
    // A null format produces empty output; the callers still terminate the buffer.
    if (!format) return;
    for (const WCHAR* p = format; *p; ++p) {
        if (*p != u'%') {
            sink.Put(*p);
            continue;
        }
        // start keeps the '%' so that an unknown conversion can be copied whole.
        const WCHAR* start = p++;
        Conversion conv;
        for (;; ++p) {
            if (*p == u'-') conv.left = true;
            else if (*p == u'+') conv.plus = true;
            else if (*p == u' ') conv.space = true;
            else if (*p == u'#') conv.alternate = true;
            else if (*p == u'0') conv.zero = true;
            else break;
        }
        if (*p == u'*') {
            conv.width = va_arg(args, int);
            // As in C, a negative width read through '*' means left-justify with its absolute
            // value.
            if (conv.width < 0) conv.left = true, conv.width = -conv.width;
            ++p;
        } else {
            // The cap of 4096 keeps width * 10 + 9 inside int however many digits follow.
            for (; *p >= u'0' && *p <= u'9'; ++p) conv.width = std::min(conv.width * 10 + (*p - u'0'), 4096);
        }
        if (*p == u'.') {
            ++p;
            // A '.' with no digits means precision 0.
            conv.precision = 0;
            if (*p == u'*') {
                conv.precision = va_arg(args, int);
                // A negative precision read through '*' counts as none given.
                if (conv.precision < 0) conv.precision = -1;
                ++p;
            } else {
                for (; *p >= u'0' && *p <= u'9'; ++p)
                    conv.precision = std::min(conv.precision * 10 + (*p - u'0'), 4096);
            }
        }
        // Sizes: 32 bits by default and for 'l' (LONG is 32-bit on Windows).
        enum { Default, Short, Wide64, Pointer } size = Default;
        bool narrowText = false, wideText = false;
        if (*p == u'h') {
            // 'h' also selects narrow text for %s and %c. "hh" is accepted but truncates to 16
            // bits like 'h'.
            size = Short, narrowText = true, ++p;
            if (*p == u'h') ++p;
        } else if (*p == u'l') {
            wideText = true, ++p;
            // A single 'l' keeps 32 bits and only selects wide text; "ll" reads 64 bits.
            if (*p == u'l') size = Wide64, ++p;
        } else if (*p == u'I' && p[1] == u'6' && p[2] == u'4') {
            size = Wide64, p += 3;
        } else if (*p == u'I' && p[1] == u'3' && p[2] == u'2') {
            p += 3;
        } else if (*p == u'I' || *p == u'z') {
            size = Pointer, ++p;
        } else if (*p == u'L') {
            ++p;
        }
        const WCHAR type = *p;
        switch (type) {
        case u'd':
        case u'i': {
            // The va_arg type must match what the caller passed, or every later argument is
            // misread.
            int64_t v = size == Wide64 ? int64_t(va_arg(args, long long))
                        : size == Pointer ? int64_t(va_arg(args, intptr_t))
                                          : int64_t(va_arg(args, int));
            // Example: 70000 becomes int16_t 4464, and -1 stays -1.
            if (size == Short) v = int16_t(v);
            // Unsigned subtraction gives INT64_MIN its magnitude 9223372036854775808 without
            // signed overflow.
            const uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
            EmitInteger(sink, conv, magnitude, v < 0, 10, false);
            break;
        }
        case u'u':
        case u'x':
        case u'X':
        case u'o': {
            uint64_t v = size == Wide64 ? uint64_t(va_arg(args, unsigned long long))
                         : size == Pointer ? uint64_t(va_arg(args, uintptr_t))
                                           : uint64_t(va_arg(args, unsigned int));
            // Example: 0x12345 becomes 0x2345.
            if (size == Short) v = uint16_t(v);
            EmitInteger(sink, conv, v, false, type == u'u' ? 10 : type == u'o' ? 8 : 16, type == u'X');
            break;
        }
        case u'p': {
            Conversion pointer = conv;
            // The digit count is 2 * sizeof(void*): 16 upper-case digits where pointers are 8
            // bytes, such as "000000000000ABCD". A '#' adds "0X".
            pointer.precision = int(2 * sizeof(void*));
            EmitInteger(sink, pointer, uint64_t(uintptr_t(va_arg(args, void*))), false, 16, true);
            break;
        }
        case u'c':
        case u'C': {
            const int c = va_arg(args, int);
            // %C, or an 'h' without an 'l', keeps only the low byte as an unsigned char. Otherwise
            // the full 16-bit unit is used.
            const WCHAR unit = (type == u'C' || narrowText) && !wideText ? WCHAR(static_cast<unsigned char>(c))
                                                                         : WCHAR(c);
            Emit(sink, conv, u"", std::u16string_view(&unit, 1), false);
            break;
        }
        case u's':
        case u'S': {
            // In a wide format %s is wide and %S narrow; h and l force either.
            const bool narrow = narrowText || (type == u'S' && !wideText);
            if (narrow) {
                const char* s = va_arg(args, const char*);
                EmitText(sink, conv, s ? SvUtf8ToUtf16(s) : std::u16string(u"(null)"));
            } else {
                const WCHAR* s = va_arg(args, const WCHAR*);
                EmitText(sink, conv, s ? std::u16string_view(s) : std::u16string_view(u"(null)"));
            }
            break;
        }
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
            // wvsprintfW passes allowFloat false, so a float conversion reads no double and is
            // copied as literal text.
            if (allowFloat) {
                EmitFloat(sink, conv, va_arg(args, double), char(type));
                break;
            }
            [[fallthrough]];
        default:
            // Unknown conversions are copied as they stand; a lone '%' at
            // the end of the format ends the output.
            if (type == u'%') {
                sink.Put(u'%');
            } else {
                // This copies from the '%' through the conversion character, and stops at the
                // terminator when the format ended early.
                for (const WCHAR* q = start; q <= p && *q; ++q) sink.Put(*q);
            }
            // A zero type means the format ended inside a conversion. Returning here keeps the
            // loop's ++p from stepping past the terminator.
            if (!type) return;
            break;
        }
    }
}

int Bounded(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
    // A null buffer or zero count returns -1 without writing anything.
    if (!buffer || count == 0) return -1;
    Sink sink{buffer, count};
    Format(sink, format, args, true);
    sink.Terminate();
    // On overflow the buffer still holds the truncated, terminated text, but the result is -1.
    return sink.overflow ? -1 : int(sink.length);
}

// 1023 units of text plus the terminator.
constexpr size_t kWsprintfLimit = 1024;

}  // namespace

int WINAPI wvsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist) {
    if (!lpOut) return 0;
    Sink sink{lpOut, kWsprintfLimit};
    Format(sink, lpFmt, arglist, false);
    sink.Terminate();
    // Truncation is not reported: the result is the number of units actually stored.
    return int(sink.length);
}

int WINAPIV wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...) {
    va_list args;
    va_start(args, lpFmt);
    // The va_list is handed on once and ended here, after the formatter is done with it.
    const int n = wvsprintfW(lpOut, lpFmt, args);
    va_end(args);
    return n;
}

int vswprintf(WCHAR* Buffer, size_t Count, const WCHAR* Format, va_list Args) {
    return Bounded(Buffer, Count, Format, Args);
}

int swprintf(WCHAR* Buffer, size_t Count, const WCHAR* Format, ...) {
    va_list args;
    va_start(args, Format);
    const int n = Bounded(Buffer, Count, Format, args);
    va_end(args);
    return n;
}

// Behaves exactly as swprintf: -1 on truncation, with the truncated text left terminated.
int swprintf_s(WCHAR* Buffer, size_t Count, const WCHAR* Format, ...) {
    va_list args;
    va_start(args, Format);
    const int n = Bounded(Buffer, Count, Format, args);
    va_end(args);
    return n;
}
