#include <platform/path.h>
#include <platform/text.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace {

std::mutex g_rootLock;
std::string g_rootOverride;
std::map<char16_t, std::string> g_driveFolders;  // host drives, by upper-case letter

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsForbidden(char16_t c) {
    return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' ||
           c == u'*';
}

char16_t UpperDrive(char16_t drive) {
    return drive >= u'a' && drive <= u'z' ? char16_t(drive - u'a' + u'A') : drive;
}

// The entry of Folder that Name means when no entry has exactly that name:
// the one whose name differs only in case, the first in byte order when
// several do. Empty when none does (or Folder cannot be read). Only names
// of Folder itself are candidates, so the answer never leaves it.
std::string EntryNamed(const std::string& folder, std::u16string_view name) {
    DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir) return {};
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view candidate = entry->d_name;
        if (candidate == "." || candidate == "..") continue;
        const std::u16string wide = SvUtf8ToUtf16(candidate);
        if (SvUtf16ToUtf8(wide) != candidate) continue;  // not UTF-8: no Windows name says it
        if (SvEqualNoCase(wide, name) && (found.empty() || candidate < found)) found = candidate;
    }
    closedir(dir);
    return found;
}

// Appends Parts to Path (a folder that exists or not), each name as the file
// system has it when only its case differs: existing files and folders are
// reached in any case, and a new name stays as written. Lexical resolution
// is done, so each step goes one entry down from where the last one ended.
void AppendNames(std::string& path, const std::vector<std::u16string_view>& parts) {
    std::string written = path;
    for (const auto& part : parts) {
        written += '/';
        written += SvUtf16ToUtf8(part);
    }
    struct stat st;
    // The usual case, a path written as the file system has it, costs one call.
    if (parts.empty() || lstat(written.c_str(), &st) == 0) {
        path = std::move(written);
        return;
    }
    size_t k = 0;
    for (; k < parts.size(); ++k) {
        const std::string name = SvUtf16ToUtf8(parts[k]);
        const std::string exact = path + '/' + name;
        if (lstat(exact.c_str(), &st) == 0) {
            path = exact;
            continue;
        }
        const std::string other = EntryNamed(path, parts[k]);
        if (other.empty()) break;
        path += '/';
        path += other;
    }
    // From the first name nothing matches on, the rest is new: as written.
    for (; k < parts.size(); ++k) {
        path += '/';
        path += SvUtf16ToUtf8(parts[k]);
    }
}

// The names of an absolute Linux path, "." and ".." resolved lexically
// (".." stops at "/").
std::vector<std::string_view> LinuxNames(std::string_view path) {
    std::vector<std::string_view> names;
    size_t i = 0;
    while (i < path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(i, end - i);
        if (name.empty() || name == ".") {
        } else if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else {
            names.push_back(name);
        }
        i = end + 1;
    }
    return names;
}

}  // namespace

void SvSetDriveFolder(char16_t Drive, std::string_view LinuxFolder) {
    std::lock_guard<std::mutex> lock(g_rootLock);
    Drive = UpperDrive(Drive);
    if (LinuxFolder.empty())
        g_driveFolders.erase(Drive);
    else
        g_driveFolders[Drive] = std::string(LinuxFolder);
}

bool SvWindowsPathOf(std::string_view LinuxPath, std::u16string* WindowsPath) {
    if (!WindowsPath || LinuxPath.empty() || LinuxPath[0] != '/') return false;
    std::map<char16_t, std::string> drives;
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        drives = g_driveFolders;
    }
    const std::vector<std::string_view> names = LinuxNames(LinuxPath);
    char16_t drive = 0;
    size_t depth = 0;
    for (const auto& [letter, folder] : drives) {
        const std::vector<std::string_view> folderNames = LinuxNames(folder);
        if (folderNames.size() > names.size() || (drive != 0 && folderNames.size() <= depth)) continue;
        bool holds = true;
        for (size_t k = 0; k < folderNames.size() && holds; ++k) holds = folderNames[k] == names[k];
        if (!holds) continue;
        drive = letter;
        depth = folderNames.size();
    }
    if (drive == 0) return false;
    std::u16string path(1, drive);
    path.append(u":\\");
    for (size_t k = depth; k < names.size(); ++k) {
        const std::u16string name = SvUtf8ToUtf16(names[k]);
        if (SvUtf16ToUtf8(name) != names[k]) return false;  // not UTF-8: no Windows name says it
        for (char16_t c : name)
            if (c == u'\\' || IsForbidden(c)) return false;
        if (k > depth) path += u'\\';
        path += name;
    }
    *WindowsPath = std::move(path);
    return true;
}

void SvSetWindowsRoot(std::string_view Root) {
    std::lock_guard<std::mutex> lock(g_rootLock);
    g_rootOverride.assign(Root);
}

std::string SvWindowsRoot() {
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        if (!g_rootOverride.empty()) return g_rootOverride;
    }
    if (const char* root = std::getenv(SV_WINDOWS_ROOT_VARIABLE); root && *root) return root;
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/sv-windows";
}

bool SvMapWindowsPath(std::u16string_view WindowsPath, std::string* LinuxPath) {
    if (!LinuxPath || WindowsPath.size() < 3) return false;
    const char16_t drive = UpperDrive(WindowsPath[0]);
    if (drive < u'A' || drive > u'Z' || WindowsPath[1] != u':' || !IsSeparator(WindowsPath[2])) return false;

    // Lexical resolution: ".." at the drive root stays at the root, so the
    // result is always below <root>/<drive>.
    std::vector<std::u16string_view> parts;
    size_t i = 3;
    while (i <= WindowsPath.size()) {
        size_t end = i;
        while (end < WindowsPath.size() && !IsSeparator(WindowsPath[end])) ++end;
        const std::u16string_view part = WindowsPath.substr(i, end - i);
        if (part.empty() || part == u".") {
            // repeated separator or current folder
        } else if (part == u"..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            for (char16_t c : part)
                if (IsForbidden(c)) return false;
            parts.push_back(part);
        }
        i = end + 1;
    }

    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        const auto host = g_driveFolders.find(drive);
        if (host != g_driveFolders.end()) path = host->second;
    }
    if (path.empty()) {
        path = SvWindowsRoot();
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        path += '/';
        path += char(drive);
    }
    while (!path.empty() && path.back() == '/') path.pop_back();
    AppendNames(path, parts);
    // The root of a drive on "/" is "/".
    *LinuxPath = path.empty() ? std::string(1, '/') : std::move(path);
    return true;
}

bool SvMapWindowsPath(std::string_view WindowsPath, std::string* LinuxPath) {
    return SvMapWindowsPath(std::u16string_view(SvUtf8ToUtf16(WindowsPath)), LinuxPath);
}
