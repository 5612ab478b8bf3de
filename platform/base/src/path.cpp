#include <platform/path.h>
#include <platform/text.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

std::mutex g_rootLock;
std::string g_rootOverride;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsForbidden(char16_t c) {
    return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' ||
           c == u'*';
}

}  // namespace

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
    char16_t drive = WindowsPath[0];
    if (drive >= u'a' && drive <= u'z') drive = char16_t(drive - u'a' + u'A');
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

    std::string path = SvWindowsRoot();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    path += '/';
    path += char(drive);
    for (const auto& part : parts) {
        path += '/';
        path += SvUtf16ToUtf8(part);
    }
    *LinuxPath = std::move(path);
    return true;
}

bool SvMapWindowsPath(std::string_view WindowsPath, std::string* LinuxPath) {
    return SvMapWindowsPath(std::u16string_view(SvUtf8ToUtf16(WindowsPath)), LinuxPath);
}
