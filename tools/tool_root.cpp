// The tools' default machine (see tool_root.h).
#include "tool_root.h"

#include <platform/path.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tools {

void UseMachineBesideTools() {
    if (const char* root = std::getenv(SV_WINDOWS_ROOT_VARIABLE); root && *root) return;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without it the platform's default root holds.
    if (error || !self.is_absolute()) return;
    SvSetWindowsRoot((self.parent_path().parent_path() / "machine").string());
}

}  // namespace tools
