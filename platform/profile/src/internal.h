// Helpers shared by the profile area's sources.
#pragma once

#include <winbase.h>

#include <platform/text.h>

#include <string>
#include <string_view>

namespace sv::profile {

// Folder paths leave room for an 8.3 file name below them, as Windows
// requires of CreateDirectory: MAX_PATH - 12 units, terminator included.
inline constexpr int kMaxFolderPath = MAX_PATH - 12;

// Case folding for names (sections, keys, lstrcmpiW): the stand-ins' one fold.
inline WCHAR FoldCase(WCHAR c) { return SvFoldCase(c); }
inline bool EqualNoCase(std::u16string_view a, std::u16string_view b) { return SvEqualNoCase(a, b); }

// Maps a Windows path below the root. On failure returns false and the Win32
// code that Windows gives for a path of that shape: ERROR_INVALID_NAME when a
// component holds a forbidden character, ERROR_PATH_NOT_FOUND otherwise.
// Drive C is always present (its folder below the root is created on
// demand); other drives exist only when their folder does.
bool MapPath(LPCWSTR WindowsPath, std::string* LinuxPath, DWORD* Error);

// The Win32 code for a failed file-system call on Path: ERROR_FILE_NOT_FOUND
// when only the last name is missing, ERROR_PATH_NOT_FOUND when a folder on
// the way is missing or is a file, ERROR_ACCESS_DENIED for permissions.
DWORD ErrorForMissing(const std::string& LinuxPath, int Errno);

// The write-failure seam (SvProfileFailWritesFrom): true when a write of a
// file's content may go ahead, false when the disk counts as full. Each call
// is one write.
bool TakeWrite();

}  // namespace sv::profile
