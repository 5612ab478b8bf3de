// File-system calls on Windows paths mapped below the root.
#include "internal.h"

#include <platform/path.h>
#include <platform/text.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace sv::profile {

bool MapPath(LPCWSTR WindowsPath, std::string* LinuxPath, DWORD* Error) {
    // A null path becomes an empty view, so neither the mapping nor the scan below dereferences
    // null.
    const std::u16string_view path = WindowsPath ? std::u16string_view(WindowsPath) : std::u16string_view();
    if (!SvMapWindowsPath(path, LinuxPath)) {
        // A forbidden character after the drive (':' in "C:" itself is fine).
        bool forbidden = false;
        // The scan runs only after mapping fails, and it only picks the error code. "C:\a?b" gives
        // ERROR_INVALID_NAME, while "C:\a:b" has its colon at index 4 and is also forbidden. A
        // well-formed path that does not map gives ERROR_PATH_NOT_FOUND.
        for (size_t i = 0; i < path.size(); ++i) {
            const char16_t c = path[i];
            if (c < 0x20 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*' ||
                (c == u':' && i != 1))
                forbidden = true;
        }
        *Error = forbidden ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND;
        return false;
    }
    // The machine's system drive is always there, also in a fresh root.
    if (path[0] == u'c' || path[0] == u'C') {
        std::error_code ignored;  // a failure shows in the call that follows
        // The error_code overload never throws, so a failure here never stops the mapping.
        std::filesystem::create_directories(SvWindowsRoot() + "/C", ignored);
    }
    return true;
}

DWORD ErrorForMissing(const std::string& LinuxPath, int Errno) {
    if (Errno == EACCES || Errno == EPERM || Errno == EROFS) return ERROR_ACCESS_DENIED;
    if (Errno == ENOTDIR) return ERROR_PATH_NOT_FOUND;
    if (Errno == ENAMETOOLONG) return ERROR_FILENAME_EXCED_RANGE;
    // With ENOENT on "/root/C/a/b.txt", "/root/C/a" is tested. If it is missing or not a folder
    // the answer is ERROR_PATH_NOT_FOUND, otherwise ERROR_FILE_NOT_FOUND. A path whose only slash
    // is the first character skips the test.
    const size_t slash = LinuxPath.rfind('/');
    struct stat st;
    if (slash != std::string::npos && slash > 0 &&
        (stat(LinuxPath.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

}  // namespace sv::profile

using namespace sv::profile;

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
    std::string path;
    DWORD error;
    if (!MapPath(lpFileName, &path, &error)) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    // stat follows symbolic links, so a link reports its target's attributes.
    if (stat(path.c_str(), &st) != 0) {
        SetLastError(ErrorForMissing(path, errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    // Only the owner-write bit is consulted, so a file reads as either normal or read-only.
    return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    (void)lpSecurityAttributes;  // no security descriptors on this platform
    // The length is checked before mapping and counts the terminator, hence >=. An overlong name
    // fails this way even when it would map.
    if (lstrlenW(lpPathName) >= kMaxFolderPath) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    std::string path;
    DWORD error;
    if (!MapPath(lpPathName, &path, &error)) {
        SetLastError(error);
        return FALSE;
    }
    // mkdir creates only the last folder. A missing parent gives ENOENT, which ErrorForMissing
    // turns into ERROR_PATH_NOT_FOUND. The mode 0777 is still reduced by the umask.
    if (mkdir(path.c_str(), 0777) != 0) {
        SetLastError(errno == EEXIST ? DWORD(ERROR_ALREADY_EXISTS) : ErrorForMissing(path, errno));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
    std::string path;
    DWORD error;
    if (!MapPath(lpFileName, &path, &error)) {
        SetLastError(error);
        return FALSE;
    }
    struct stat st;
    // lstat examines a symbolic link itself, so unlink removes the link and not its target.
    if (lstat(path.c_str(), &st) != 0) {
        SetLastError(ErrorForMissing(path, errno));
        return FALSE;
    }
    // A folder is refused with ERROR_ACCESS_DENIED, and so is any unlink failure, whatever its
    // errno.
    if (S_ISDIR(st.st_mode) || unlink(path.c_str()) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}
