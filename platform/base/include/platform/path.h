// Windows paths on Linux. Deliverables build paths as on Windows
// ("C:\ProgramData\Vendor\file.zcf"); the stand-ins map them below one root
// folder, so that every drive letter becomes a folder of that root:
//
//     C:\ProgramData\X\a.zcf   ->   <root>/C/ProgramData/X/a.zcf
//
// The root is the SV_WINDOWS_ROOT environment variable, read when first
// needed; tests override it with SvSetWindowsRoot (a temporary folder).
#pragma once

#include <platform/base.h>

#include <string>
#include <string_view>

inline constexpr const char* SV_WINDOWS_ROOT_VARIABLE = "SV_WINDOWS_ROOT";

// Replaces the root (an existing Linux folder); an empty string goes back to
// the environment variable. Thread-safe.
void SvSetWindowsRoot(std::string_view Root);

// The root in force: the override, else SV_WINDOWS_ROOT, else
// "<temporary folder>/sv-windows" so an unset variable never writes into the
// current directory.
std::string SvWindowsRoot();

// Maps an absolute drive path ("X:\..." or "X:/...") to its Linux path below
// the root. "." and ".." are resolved lexically and ".." stops at the drive
// root, as Windows does, so no input can leave the root. Repeated separators
// collapse; the drive letter is upper-cased; the rest keeps its case.
// Returns false (and leaves *LinuxPath untouched) for relative paths,
// drive-relative paths ("C:file"), UNC and device paths ("\\server\share",
// "\\?\"), and names holding a character Windows forbids in a path
// component (< > : " | ? * or a control character).
[[nodiscard]] bool SvMapWindowsPath(std::u16string_view WindowsPath, std::string* LinuxPath);
[[nodiscard]] bool SvMapWindowsPath(std::string_view WindowsPath, std::string* LinuxPath);
