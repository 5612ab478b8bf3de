// Profile (INI) files: parsed line by line, each line kept with its original
// bytes so that a write changes exactly the lines it means to change.
#include <platform/profile/testing.h>

#include "internal.h"

#include <platform/text.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace sv::profile;

namespace {

constexpr WCHAR kUserProfile[] = u"C:\\Users\\User\\win.ini";

// One writer at a time: a write reads, edits and replaces the whole file,
// and two interleaved writes would lose one's key. The mutex orders this
// process's threads, a lock on the file's folder other processes (the file
// itself is replaced by each write, so it cannot carry the lock).
std::mutex g_writeLock;

class FolderLock {
public:
    explicit FolderLock(const std::string& filePath) {
        const size_t slash = filePath.rfind('/');
        fd_ = open(slash == std::string::npos ? "." : filePath.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY);
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock() {
        if (fd_ >= 0) close(fd_);  // closing drops the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;  // -1 when the folder is missing: the write fails anyway
};

std::atomic<unsigned> g_tempCounter{0};

enum class Encoding { Ansi, Utf16 };

struct Line {
    std::string content;     // bytes without the line end
    std::string terminator;  // "\r\n", "\n" or "" (last line), encoded
    std::u16string text;     // content decoded
};

struct IniFile {
    Encoding encoding = Encoding::Ansi;
    std::string header;  // byte-order mark, written back unchanged
    std::vector<Line> lines;
};

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::u16string_view name;
    std::u16string_view value;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

Parsed Classify(std::u16string_view text) {
    Parsed parsed;
    text = Trim(text);
    if (text.empty() || text[0] == u';') return parsed;
    if (text[0] == u'[') {
        const size_t close = text.find(u']');
        parsed.kind = Kind::Section;
        parsed.name = Trim(text.substr(1, close == text.npos ? text.npos : close - 1));
        return parsed;
    }
    const size_t equals = text.find(u'=');
    if (equals == text.npos) return parsed;
    parsed.kind = Kind::Key;
    parsed.name = Trim(text.substr(0, equals));
    std::u16string_view value = Trim(text.substr(equals + 1));
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\''))
        value = value.substr(1, value.size() - 2);
    parsed.value = value;
    return parsed;
}

std::string Encode(Encoding encoding, std::u16string_view text) {
    if (encoding == Encoding::Ansi) return SvUtf16ToUtf8(text);
    std::string bytes;
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

std::u16string DecodeUtf16(std::string_view bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
    return text;
}

void Parse(std::string_view bytes, IniFile* file) {
    const size_t unit = file->encoding == Encoding::Utf16 ? 2 : 1;
    const auto isUnit = [&](size_t at, char c) {
        return at + unit <= bytes.size() && bytes[at] == c && (unit == 1 || bytes[at + 1] == 0);
    };
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = start;
        while (end + unit <= bytes.size() && !isUnit(end, '\n')) end += unit;
        if (end + unit > bytes.size()) end = bytes.size();  // last line
        Line line;
        size_t contentEnd = end;
        if (end < bytes.size()) {
            if (contentEnd >= start + unit && isUnit(contentEnd - unit, '\r')) contentEnd -= unit;
            line.terminator.assign(bytes.substr(contentEnd, end + unit - contentEnd));
        }
        line.content.assign(bytes.substr(start, contentEnd - start));
        line.text = unit == 2 ? DecodeUtf16(line.content) : SvUtf8ToUtf16(line.content);
        file->lines.push_back(std::move(line));
        start = end < bytes.size() ? end + unit : bytes.size();
    }
}

// Reads and parses a whole file. Answers ERROR_SUCCESS, or the Win32 code of
// a file that cannot be read: only a regular file is a profile, and opening
// never waits, so a folder, FIFO or device in its place reads as no file.
DWORD Load(const std::string& path, IniFile* file) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A reader says only that the file is not there, whichever part is missing.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? DWORD(ERROR_FILE_NOT_FOUND) : ErrorForMissing(path, errno);
    struct stat st = {};
    DWORD error = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_ACCESS_DENIED);
    std::string bytes;
    char buffer[16384];
    while (error == ERROR_SUCCESS) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n > 0) bytes.append(buffer, size_t(n));
        else if (errno != EINTR) error = ERROR_READ_FAULT;
    }
    close(fd);
    if (error != ERROR_SUCCESS) return error;
    std::string_view body(bytes);
    if (body.size() >= 2 && uint8_t(body[0]) == 0xFF && uint8_t(body[1]) == 0xFE) {
        file->encoding = Encoding::Utf16;
        file->header.assign(body.substr(0, 2));
        body.remove_prefix(2);
        if (body.size() % 2 != 0) {
            // A stray last byte is padded to a whole unit, so that lines
            // written after it stay aligned.
            Parse(std::string(body) + '\0', file);
            return ERROR_SUCCESS;
        }
    } else if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") {
        file->header.assign(body.substr(0, 3));
        body.remove_prefix(3);
    }
    Parse(body, file);
    return ERROR_SUCCESS;
}

// Where a section and key stand: the section header's line, the end of the
// section (next header or end of file) and the key's line.
struct Where {
    std::optional<size_t> section;
    size_t end = 0;
    std::optional<size_t> key;
    std::optional<size_t> lastKey;
};

Where Find(const IniFile& file, std::u16string_view section, const WCHAR* key) {
    Where where;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        const Parsed parsed = Classify(file.lines[i].text);
        if (!where.section) {
            if (parsed.kind == Kind::Section && EqualNoCase(parsed.name, section)) where.section = i;
            continue;
        }
        if (parsed.kind == Kind::Section) {
            where.end = i;
            return where;
        }
        if (parsed.kind == Kind::Key) {
            where.lastKey = i;
            if (key && !where.key && EqualNoCase(parsed.name, key)) where.key = i;
        }
    }
    where.end = file.lines.size();
    return where;
}

// A profile file name: NULL is the per-user profile, a bare name a file of
// the Windows folder, anything else a Windows path. The Windows folder and
// the user's folder belong to every machine, a fresh root included.
bool ResolveFile(LPCWSTR name, std::string* path, DWORD* error) {
    std::string standard;
    for (const WCHAR* folder : {u"C:\\Windows", u"C:\\Users\\User"}) {
        if (!MapPath(folder, &standard, error)) return false;
        std::error_code ignored;  // a missing folder shows when the file is used
        std::filesystem::create_directories(standard, ignored);
    }
    const std::u16string_view view = name ? std::u16string_view(name) : std::u16string_view();
    if (!name) return MapPath(kUserProfile, path, error);
    if (!view.empty() && view.find_first_of(u"\\/:") == view.npos)
        return MapPath((u"C:\\Windows\\" + std::u16string(view)).c_str(), path, error);
    return MapPath(name, path, error);
}

struct Answer {
    std::u16string text;
    bool list = false;  // names, each terminated
};

// The text a GetProfileString call answers, before it meets the buffer.
Answer Query(LPCWSTR app, LPCWSTR key, LPCWSTR defaultText, LPCWSTR fileName) {
    Answer answer;
    answer.list = !app || !key;
    IniFile file;
    std::string path;
    DWORD error = ERROR_SUCCESS;
    if (ResolveFile(fileName, &path, &error)) error = Load(path, &file);
    // What the file could not give reads as an empty file: defaults answer.
    if (error != ERROR_SUCCESS) SetLastError(error);
    if (!app) {
        std::vector<std::u16string_view> names;
        for (const auto& line : file.lines) {
            const Parsed parsed = Classify(line.text);
            if (parsed.kind != Kind::Section) continue;
            bool seen = false;
            for (auto n : names) seen = seen || EqualNoCase(n, parsed.name);
            if (seen) continue;
            names.push_back(parsed.name);
            answer.text.append(parsed.name);
            answer.text += u'\0';
        }
        return answer;
    }
    const Where where = Find(file, app, key);
    if (!key) {
        if (where.section)
            for (size_t i = *where.section + 1; i < where.end; ++i) {
                const Parsed parsed = Classify(file.lines[i].text);
                if (parsed.kind != Kind::Key) continue;
                answer.text.append(parsed.name);
                answer.text += u'\0';
            }
        return answer;
    }
    if (where.key) {
        answer.text = Classify(file.lines[*where.key].text).value;
    } else {
        std::u16string_view fallback = defaultText ? std::u16string_view(defaultText) : std::u16string_view();
        while (!fallback.empty() && fallback.back() == u' ') fallback.remove_suffix(1);
        answer.text = fallback;
    }
    return answer;
}

// Puts an answer in a caller's buffer with the Windows truncation rules.
template <class C>
DWORD CopyOut(const std::basic_string<C>& text, bool list, C* out, DWORD size) {
    if (!out || size == 0) return 0;
    if (!list) {
        const size_t n = std::min<size_t>(text.size(), size - 1);
        text.copy(out, n);
        out[n] = 0;
        return DWORD(n);
    }
    if (text.size() + 1 <= size) {
        text.copy(out, text.size());
        out[text.size()] = 0;
        if (text.empty() && size >= 2) out[1] = 0;
        return DWORD(text.size());
    }
    if (size < 2) {
        out[0] = 0;
        return 0;
    }
    text.copy(out, size - 2);
    out[size - 2] = 0;
    out[size - 1] = 0;
    return size - 2;
}

// Replaces the file whole: written aside in the same folder, then renamed.
// Mode: the permissions of the file replaced, or 0 for a new file.
DWORD Store(const std::string& path, const IniFile& file, mode_t mode) {
    const std::string temp = path + ".~" + std::to_string(getpid()) + "." + std::to_string(g_tempCounter++);
    FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) return ErrorForMissing(temp, errno);
    if (mode != 0) (void)fchmod(fileno(out), mode & 07777);  // best effort: the content matters most
    bool ok = std::fwrite(file.header.data(), 1, file.header.size(), out) == file.header.size();
    for (const auto& line : file.lines) {
        ok = ok && std::fwrite(line.content.data(), 1, line.content.size(), out) == line.content.size();
        ok = ok && std::fwrite(line.terminator.data(), 1, line.terminator.size(), out) == line.terminator.size();
    }
    ok = (std::fclose(out) == 0) && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        const int failure = errno;
        std::remove(temp.c_str());
        return failure == ENOSPC ? DWORD(ERROR_WRITE_FAULT) : DWORD(ERROR_ACCESS_DENIED);
    }
    return ERROR_SUCCESS;
}

Line MakeLine(Encoding encoding, std::u16string_view text) {
    return Line{Encode(encoding, text), Encode(encoding, u"\r\n"), std::u16string(text)};
}

// Gives the line before a new one a line end, when it is the unterminated
// last line of the file.
void EndLineBefore(IniFile& file, size_t at) {
    if (at > 0 && file.lines[at - 1].terminator.empty()) file.lines[at - 1].terminator = Encode(file.encoding, u"\r\n");
}

// Applies one write to the parsed file; returns false when nothing changes.
bool Edit(IniFile& file, LPCWSTR app, LPCWSTR key, LPCWSTR value) {
    const Where where = Find(file, app, key);
    if (!key) {
        if (!where.section) return false;
        file.lines.erase(file.lines.begin() + std::ptrdiff_t(*where.section),
                         file.lines.begin() + std::ptrdiff_t(where.end));
        return true;
    }
    if (!value) {
        if (!where.key) return false;
        file.lines.erase(file.lines.begin() + std::ptrdiff_t(*where.key));
        return true;
    }
    if (where.key) {
        // Keep the key's bytes up to its '=' exactly; replace what follows.
        Line& line = file.lines[*where.key];
        const std::string equals = Encode(file.encoding, u"=");
        size_t at = line.content.find(equals);
        while (at != std::string::npos && at % equals.size() != 0) at = line.content.find(equals, at + 1);
        line.text = line.text.substr(0, line.text.find(u'=') + 1) + value;
        line.content = at == std::string::npos ? Encode(file.encoding, line.text)
                                               : line.content.substr(0, at + equals.size()) + Encode(file.encoding, value);
        return true;
    }
    const std::u16string entry = std::u16string(key) + u"=" + value;
    if (where.section) {
        const size_t at = (where.lastKey ? *where.lastKey : *where.section) + 1;
        EndLineBefore(file, at);
        file.lines.insert(file.lines.begin() + std::ptrdiff_t(at), MakeLine(file.encoding, entry));
        return true;
    }
    EndLineBefore(file, file.lines.size());
    file.lines.push_back(MakeLine(file.encoding, u"[" + std::u16string(app) + u"]"));
    file.lines.push_back(MakeLine(file.encoding, entry));
    return true;
}

}  // namespace

LPCWSTR SvUserProfileFile() { return kUserProfile; }

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                      LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
    if (!lpReturnedString || nSize == 0) return 0;
    const Answer answer = Query(lpAppName, lpKeyName, lpDefault, lpFileName);
    return CopyOut(answer.text, answer.list, lpReturnedString, nSize);
}

UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
    if (!lpAppName || !lpKeyName) return UINT(nDefault);
    const Answer answer = Query(lpAppName, lpKeyName, nullptr, lpFileName);
    // A missing key answers the empty default, as does an empty value.
    if (answer.text.empty()) return UINT(nDefault);
    std::u16string_view text = answer.text;
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    UINT number = 0;  // wraps as a 32-bit register would
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        number = number * 10u + UINT(c - u'0');
    }
    return negative ? 0u - number : number;
}

BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                       LPCWSTR lpFileName) {
    if (!lpAppName) {
        // All three null asks to flush a cache; there is none.
        if (!lpKeyName && !lpString) return TRUE;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path;
    DWORD error;
    if (!ResolveFile(lpFileName, &path, &error)) {
        SetLastError(error);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g_writeLock);
    const FolderLock folderLock(path);
    struct stat st = {};
    IniFile file;
    if (stat(path.c_str(), &st) != 0) {
        // A missing file is created; a missing folder fails when it is written.
        if (errno != ENOENT) {
            SetLastError(ErrorForMissing(path, errno));
            return FALSE;
        }
        st.st_mode = 0;
    } else if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR) || Load(path, &file) != ERROR_SUCCESS) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!Edit(file, lpAppName, lpKeyName, lpString)) return TRUE;
    error = TakeWrite() ? Store(path, file, st.st_mode) : DWORD(ERROR_DISK_FULL);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize) {
    return GetPrivateProfileStringW(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, kUserProfile);
}

DWORD WINAPI GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize) {
    if (!lpReturnedString || nSize == 0) return 0;
    const auto widen = [](LPCSTR s) { return s ? std::optional<std::u16string>(SvUtf8ToUtf16(s)) : std::nullopt; };
    const auto app = widen(lpAppName), key = widen(lpKeyName), fallback = widen(lpDefault);
    const Answer answer = Query(app ? app->c_str() : nullptr, key ? key->c_str() : nullptr,
                                fallback ? fallback->c_str() : nullptr, kUserProfile);
    return CopyOut(SvUtf16ToUtf8(answer.text), answer.list, lpReturnedString, nSize);
}
