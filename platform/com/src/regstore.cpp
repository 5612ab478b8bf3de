// The registry file: parsing and formatting the export format, and the
// cached, locked access to it.
#include "regstore.h"

#include <platform/path.h>
#include <platform/text.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace svcom {

std::u16string FoldName(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded) c = SvFoldCase(c);
    return folded;
}

RegKey* RegKey::Find(std::u16string_view name) const {
    auto it = Subkeys.find(FoldName(name));
    return it == Subkeys.end() ? nullptr : it->second.get();
}

RegKey* RegKey::FindOrCreate(std::u16string_view name, bool* created) {
    auto& slot = Subkeys[FoldName(name)];
    if (!slot) {
        slot = std::make_unique<RegKey>();
        slot->Name = name;
        if (created) *created = true;
    }
    return slot.get();
}

RegValue* RegKey::FindValue(std::u16string_view name) {
    const std::u16string folded = FoldName(name);
    for (RegValue& value : Values)
        if (FoldName(value.Name) == folded) return &value;
    return nullptr;
}

const char* HiveName(Hive hive) { return hive == Hive::Machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

// ---------------------------------------------------------------------------
// Text form.
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted string at the start of s ("...", with \\ and \" escapes); moves s
// past it.
bool TakeQuoted(std::string_view* s, std::string* out) {
    if (s->empty() || s->front() != '"') return false;
    out->clear();
    for (size_t i = 1; i < s->size(); ++i) {
        const char c = (*s)[i];
        if (c == '"') {
            s->remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= s->size() || ((*s)[i + 1] != '\\' && (*s)[i + 1] != '"')) return false;
            out->push_back((*s)[++i]);
        } else {
            out->push_back(c);
        }
    }
    return false;
}

bool ParseHexBytes(std::string_view s, std::vector<BYTE>* out) {
    out->clear();
    s = Trim(s);
    if (s.empty()) return true;
    for (;;) {
        s = Trim(s);
        if (s.size() < 2) return false;
        const int hi = HexDigit(s[0]), lo = HexDigit(s[1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(BYTE(hi * 16 + lo));
        s = Trim(s.substr(2));
        if (s.empty()) return true;
        if (s.front() != ',') return false;
        s.remove_prefix(1);
    }
}

// The data part of a value line: "text", dword:XXXXXXXX, hex:..., hex(N):...
bool ParseData(std::string_view s, RegValue* value) {
    std::string text;
    if (!s.empty() && s.front() == '"') {
        if (!TakeQuoted(&s, &text) || !Trim(s).empty()) return false;
        const std::u16string wide = SvUtf8ToUtf16(text);
        value->Type = REG_SZ;
        value->Data.resize((wide.size() + 1) * sizeof(char16_t));
        std::memcpy(value->Data.data(), wide.c_str(), value->Data.size());
        return true;
    }
    if (s.substr(0, 6) == "dword:") {
        s.remove_prefix(6);
        if (s.empty() || s.size() > 8) return false;
        DWORD v = 0;
        for (char c : s) {
            const int d = HexDigit(c);
            if (d < 0) return false;
            v = v * 16 + DWORD(d);
        }
        value->Type = REG_DWORD;
        value->Data.resize(4);
        std::memcpy(value->Data.data(), &v, 4);
        return true;
    }
    if (s.substr(0, 4) == "hex:") {
        value->Type = REG_BINARY;
        return ParseHexBytes(s.substr(4), &value->Data);
    }
    if (s.substr(0, 4) == "hex(") {
        const size_t close = s.find("):");
        if (close == std::string_view::npos || close == 4 || close > 12) return false;
        DWORD type = 0;
        for (char c : s.substr(4, close - 4)) {
            const int d = HexDigit(c);
            if (d < 0) return false;
            type = type * 16 + DWORD(d);
        }
        value->Type = type;
        return ParseHexBytes(s.substr(close + 2), &value->Data);
    }
    return false;
}

// "[HIVE\a\b]" -> the key, created with its parents.
RegKey* ParseSection(std::string_view line, RegTree* tree) {
    if (line.size() < 3 || line.back() != ']') return nullptr;
    const std::u16string path = SvUtf8ToUtf16(line.substr(1, line.size() - 2));
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i)
        if (i == path.size() || path[i] == u'\\') {
            parts.push_back(std::u16string_view(path).substr(start, i - start));
            start = i + 1;
        }
    const std::u16string hive = FoldName(parts[0]);
    RegKey* key;
    if (hive == u"HKEY_LOCAL_MACHINE") key = &tree->Machine;
    else if (hive == u"HKEY_CURRENT_USER") key = &tree->User;
    else if (hive == u"HKEY_CLASSES_ROOT") key = tree->Machine.FindOrCreate(u"SOFTWARE", nullptr)->FindOrCreate(u"Classes", nullptr);
    else return nullptr;
    for (size_t i = 1; i < parts.size(); ++i) {
        if (parts[i].empty()) return nullptr;
        key = key->FindOrCreate(parts[i], nullptr);
    }
    return key;
}

void AppendQuoted(std::string* out, std::string_view text) {
    out->push_back('"');
    for (char c : text) {
        if (c == '"' || c == '\\') out->push_back('\\');
        out->push_back(c);
    }
    out->push_back('"');
}

// REG_SZ data that the quoted form keeps exactly: one terminator at the end,
// no other zero, no control character, and text that survives UTF-8.
bool QuotableString(const RegValue& value, std::string* utf8) {
    if (value.Type != REG_SZ || value.Data.size() < 2 || value.Data.size() % 2) return false;
    std::u16string wide(value.Data.size() / 2 - 1, u'\0');
    std::memcpy(wide.data(), value.Data.data(), wide.size() * 2);
    if (value.Data[value.Data.size() - 1] != 0 || value.Data[value.Data.size() - 2] != 0) return false;
    for (char16_t c : wide)
        if (c < 0x20 || c == 0x7F) return false;
    *utf8 = SvUtf16ToUtf8(wide);
    return SvUtf8ToUtf16(*utf8) == wide;
}

void AppendValue(std::string* out, const RegValue& value) {
    const size_t lineStart = out->size();
    if (value.Name.empty()) out->push_back('@');
    else AppendQuoted(out, SvUtf16ToUtf8(value.Name));
    out->push_back('=');
    std::string text;
    char buffer[16];
    if (QuotableString(value, &text)) {
        AppendQuoted(out, text);
    } else if (value.Type == REG_DWORD && value.Data.size() == 4) {
        DWORD v;
        std::memcpy(&v, value.Data.data(), 4);
        std::snprintf(buffer, sizeof buffer, "dword:%08x", (unsigned)v);
        *out += buffer;
    } else {
        if (value.Type == REG_BINARY) *out += "hex:";
        else {
            std::snprintf(buffer, sizeof buffer, "hex(%x):", (unsigned)value.Type);
            *out += buffer;
        }
        size_t column = out->size() - lineStart;
        for (size_t i = 0; i < value.Data.size(); ++i) {
            std::snprintf(buffer, sizeof buffer, "%02x", value.Data[i]);
            *out += buffer;
            column += 2;
            if (i + 1 < value.Data.size()) {
                out->push_back(',');
                ++column;
                if (column > 76) {  // wrapped as the export format does
                    *out += "\\\n  ";
                    column = 2;
                }
            }
        }
    }
    out->push_back('\n');
}

void AppendKey(std::string* out, const RegKey& key, const std::string& path, bool isRoot) {
    if (!key.Values.empty() || (key.Subkeys.empty() && !isRoot)) {
        *out += "[" + path + "]\n";
        for (const RegValue& value : key.Values) AppendValue(out, value);
        out->push_back('\n');
    }
    for (const auto& [folded, sub] : key.Subkeys) AppendKey(out, *sub, path + "\\" + SvUtf16ToUtf8(sub->Name), false);
}

}  // namespace

bool ParseRegistryText(std::string_view text, RegTree* tree) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    RegKey* current = nullptr;
    bool sawSection = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string line(Trim(text.substr(0, end)));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Hex data continues over lines that end with a backslash.
        while (!line.empty() && line.back() == '\\' && !text.empty() && line.find("=hex") != std::string::npos) {
            line.pop_back();
            end = text.find('\n');
            line += Trim(text.substr(0, end));
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        }
        if (line.empty() || line.front() == ';') continue;
        if (!sawSection && (line == kHeader || line == "REGEDIT4")) continue;
        if (line.front() == '[') {
            current = ParseSection(line, tree);
            if (!current) return false;
            sawSection = true;
            continue;
        }
        if (!current) return false;
        std::string_view rest = line;
        RegValue value;
        std::string name;
        if (rest.front() == '@') rest.remove_prefix(1);
        else if (TakeQuoted(&rest, &name)) value.Name = SvUtf8ToUtf16(name);
        else return false;
        rest = Trim(rest);
        if (rest.empty() || rest.front() != '=') return false;
        rest = Trim(rest.substr(1));
        if (!ParseData(rest, &value)) return false;
        if (RegValue* existing = current->FindValue(value.Name)) *existing = std::move(value);
        else current->Values.push_back(std::move(value));
    }
    return true;
}

std::string FormatRegistryText(const RegTree& tree) {
    std::string out(kHeader);
    out += "\n\n";
    AppendKey(&out, tree.Machine, HiveName(Hive::Machine), true);
    AppendKey(&out, tree.User, HiveName(Hive::User), true);
    return out;
}

// ---------------------------------------------------------------------------
// File access.
namespace {

struct FileIdentity {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
    timespec Changed{};
    bool operator==(const FileIdentity& o) const {
        return Exists == o.Exists && Device == o.Device && Inode == o.Inode && Size == o.Size &&
               Modified.tv_sec == o.Modified.tv_sec && Modified.tv_nsec == o.Modified.tv_nsec &&
               Changed.tv_sec == o.Changed.tv_sec && Changed.tv_nsec == o.Changed.tv_nsec;
    }
};

FileIdentity Identify(const std::string& path) {
    FileIdentity id;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return id;
    id.Exists = true;
    id.Device = st.st_dev;
    id.Inode = st.st_ino;
    id.Size = st.st_size;
    id.Modified = st.st_mtim;
    id.Changed = st.st_ctim;
    return id;
}

// Reads the whole file without ever blocking on a special file in its place.
// ERROR_SUCCESS also for a missing file (an empty registry); otherwise the
// reason the registry cannot be had: ERROR_ACCESS_DENIED when the file may
// not be read, ERROR_BADDB when it is no regular file or reading it failed.
LONG ReadFile(const std::string& path, std::string* text) {
    text->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ERROR_SUCCESS;
        return errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_BADDB;
    }
    struct stat st;
    LONG status = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ERROR_SUCCESS : ERROR_BADDB;
    char buffer[65536];
    while (status == ERROR_SUCCESS) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n > 0) text->append(buffer, size_t(n));
        else if (errno != EINTR) status = ERROR_BADDB;
    }
    ::close(fd);
    return status;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool MakeFolders(const std::string& folder) {
    for (size_t i = 1; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == '/') {
            const std::string part = folder.substr(0, i);
            if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    return true;
}

struct Cache {
    std::mutex Lock;  // one reader or writer of the process at a time
    std::string Path;
    FileIdentity Identity;
    std::unique_ptr<RegTree> Tree;
    // ERROR_SUCCESS, or why the file could not be read whole; then Tree is
    // empty and the file must not be written back.
    LONG Status = ERROR_SUCCESS;
};

Cache& TheCache() {
    static Cache* cache = new Cache;
    return *cache;
}

// Under the cache lock: brings the cache up to the file at path.
void RefreshLocked(Cache& c, const std::string& path, bool force) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const FileIdentity id = Identify(path);
        if (!force && c.Tree && c.Path == path && c.Identity == id) return;
        std::string text;
        auto tree = std::make_unique<RegTree>();
        LONG status = ReadFile(path, &text);
        // Anything short of the whole file (a line this format does not
        // know, another encoding) is no registry we may rewrite.
        if (status == ERROR_SUCCESS && !ParseRegistryText(text, tree.get())) status = ERROR_REGISTRY_CORRUPT;
        if (status != ERROR_SUCCESS) tree = std::make_unique<RegTree>();
        // A writer may have renamed a new file in while this one was read;
        // take the identity that matches what was read.
        if (Identify(path) == id || attempt == 2) {
            c.Path = path;
            c.Identity = id;
            c.Tree = std::move(tree);
            c.Status = status;
            return;
        }
    }
}

// The write fault plan (a test seam): writes that would change the file
// are counted from 1.
std::mutex g_faultLock;
SvRegistryFault g_fault = SvRegistryFault::None;
ULONG g_faultAt = 0;
ULONG g_writesSeen = 0;

// What the fault plan does to the write about to be made.
SvRegistryFault FaultForThisWrite() {
    std::lock_guard<std::mutex> lock(g_faultLock);
    if (g_fault == SvRegistryFault::None) return SvRegistryFault::None;
    const ULONG n = ++g_writesSeen;
    if (g_fault == SvRegistryFault::Fail) return n == g_faultAt ? SvRegistryFault::Fail : SvRegistryFault::None;
    return n >= g_faultAt ? SvRegistryFault::Stop : SvRegistryFault::None;
}

// Files written aside by writers that died before renaming theirs, named
// after their process ("registry.reg.<pid>.new"). Called under the file
// lock, so no live writer is using one.
void ClearStaleAside(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        constexpr std::string_view prefix = "registry.reg.", suffix = ".new";
        if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
            name.substr(name.size() - suffix.size()) != suffix)
            continue;
        const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (middle.find_first_not_of("0123456789") != std::string_view::npos) continue;
        (void)::unlink((folder + "/" + std::string(name)).c_str());  // gone already is fine
    }
    ::closedir(dir);
}

}  // namespace

std::string RegistryFilePath() {
    std::string root = SvWindowsRoot();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root + "/registry/registry.reg";
}

std::string RegistryFolder() {
    const std::string path = RegistryFilePath();
    return path.substr(0, path.rfind('/'));
}

bool MakeRegistryFolder() { return MakeFolders(RegistryFolder()); }

LONG ReadRegistry(const std::function<LONG(const RegTree&)>& Reader) {
    Cache& c = TheCache();
    const std::string path = RegistryFilePath();
    std::lock_guard<std::mutex> lock(c.Lock);
    RefreshLocked(c, path, false);
    if (c.Status != ERROR_SUCCESS) return c.Status;
    return Reader(*c.Tree);
}

LONG WriteRegistry(const std::function<LONG(RegTree&, bool* changed)>& Writer) {
    Cache& c = TheCache();
    const std::string path = RegistryFilePath();
    const std::string folder = RegistryFolder();
    std::lock_guard<std::mutex> lock(c.Lock);
    if (!MakeFolders(folder)) return ERROR_CANTWRITE;
    const int lockFd = ::open((folder + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd < 0) return ERROR_CANTWRITE;
    while (::flock(lockFd, LOCK_EX) != 0)
        if (errno != EINTR) {
            ::close(lockFd);
            return ERROR_CANTWRITE;
        }
    // Under the file lock the file is the truth: always re-read it.
    RefreshLocked(c, path, true);
    LONG status = c.Status;
    bool changed = false;
    if (status == ERROR_SUCCESS) status = Writer(*c.Tree, &changed);
    if (status == ERROR_SUCCESS && changed) {
        ClearStaleAside(folder);
        const SvRegistryFault fault = FaultForThisWrite();
        const std::string text = FormatRegistryText(*c.Tree);
        // One writer at a time holds the lock, so one name serves them all
        // and a writer killed before its rename leaves nothing the next one
        // does not overwrite.
        const std::string aside = path + ".new";
        const int fd = fault == SvRegistryFault::Fail
                           ? -1
                           : ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        bool written = fd >= 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
        if (fd >= 0) written = (::close(fd) == 0) && written;
        // A stopped writer dies here: its file aside stays, the registry is
        // as it was.
        written = written && fault != SvRegistryFault::Stop && ::rename(aside.c_str(), path.c_str()) == 0;
        if (!written) {
            if (fault != SvRegistryFault::Stop) ::unlink(aside.c_str());
            c.Tree.reset();  // the change did not land: forget it
            status = ERROR_CANTWRITE;
        } else {
            c.Identity = Identify(path);
        }
    }
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return status;
}

void SetRegistryFault(SvRegistryFault fault, ULONG write) {
    std::lock_guard<std::mutex> lock(g_faultLock);
    g_fault = fault;
    g_faultAt = write;
    g_writesSeen = 0;
}

ULONG RegistryWritesSeen() {
    std::lock_guard<std::mutex> lock(g_faultLock);
    return g_writesSeen;
}

}  // namespace svcom
