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

// Replaces the root (a Linux folder, made when first written to); an empty
// string goes back to the environment variable. Thread-safe.
void SvSetWindowsRoot(std::string_view Root);

// The root in force: the override, else SV_WINDOWS_ROOT, else
// "<temporary folder>/sv-windows" so an unset variable never writes into the
// current directory.
std::string SvWindowsRoot();

// Maps an absolute drive path ("X:\..." or "X:/...") to its Linux path below
// the root. "." and ".." are resolved lexically and ".." stops at the drive
// root, as Windows does, so no input can leave the root. Repeated separators
// collapse; the drive letter is upper-cased.
//
// Names ignore case, as Windows file names do: after the lexical step each
// name below the drive's folder is looked up in the folder above it. An
// entry of exactly that name is the one meant; else the entry whose name
// differs only in case (ASCII and Latin-1 letters fold, as elsewhere in the
// stand-ins), the first in byte order should several; else the name and all
// after it are new and kept as written. So a file made through any case of
// an existing folder lands in that folder, never in a second one differing
// in case. Only entries of the folder reached so far are candidates, so the
// lookup leads nowhere the path as written could not. It reads the file
// system: one lstat when the path exists as written, a folder scan for each
// name that does not.
// Returns false (and leaves *LinuxPath untouched) for relative paths,
// drive-relative paths ("C:file"), UNC and device paths ("\\server\share",
// "\\?\"), and names holding a character Windows forbids in a path
// component (< > : " | ? * or a control character).
[[nodiscard]] bool SvMapWindowsPath(std::u16string_view WindowsPath, std::string* LinuxPath);
[[nodiscard]] bool SvMapWindowsPath(std::string_view WindowsPath, std::string* LinuxPath);

// A host drive: Drive (a letter) maps onto LinuxFolder, an absolute folder
// of this machine, instead of <root>/<Drive>. For tools that hand a path a
// person typed on this machine to Windows code, which knows only drive
// paths:
//
//     SvSetDriveFolder(u'Z', "/")      Z:\tmp\a.zcf   ->   /tmp/a.zcf
//
// ".." still stops at the drive's root. An empty folder puts the drive back
// below the root. Thread-safe.
void SvSetDriveFolder(char16_t Drive, std::string_view LinuxFolder);

// The Windows path that reaches LinuxPath (absolute; "." and ".." resolved
// lexically) through a host drive: the drive whose folder holds it, the
// deepest folder when several do. False, leaving *WindowsPath untouched,
// when no host drive holds it or when a name on the way cannot be a Windows
// name: not UTF-8, or holding '\' or a character Windows forbids.
[[nodiscard]] bool SvWindowsPathOf(std::string_view LinuxPath, std::u16string* WindowsPath);
