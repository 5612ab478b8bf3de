// Special folders and deep folder creation.
#include <shlobj.h>

#include "internal.h"

#include <platform/path.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

using namespace sv::profile;

namespace {

// Creates one folder of a deep path; returns the Win32 code.
DWORD CreateStep(const std::string& path, bool last) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return ERROR_FILE_EXISTS;
        return last ? DWORD(ERROR_ALREADY_EXISTS) : DWORD(ERROR_SUCCESS);
    }
    if (errno != ENOENT) return ErrorForMissing(path, errno);
    if (mkdir(path.c_str(), 0777) == 0) return ERROR_SUCCESS;
    if (errno == EEXIST) {
        // Another thread made it in between: for a folder on the way that is
        // as good; for the folder asked for, it already exists.
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return last ? DWORD(ERROR_ALREADY_EXISTS) : DWORD(ERROR_SUCCESS);
        return ERROR_FILE_EXISTS;
    }
    return ErrorForMissing(path, errno);
}

DWORD CreateDeep(LPCWSTR pszPath) {
    const int length = lstrlenW(pszPath);
    if (length == 0) return ERROR_BAD_PATHNAME;
    if (length >= kMaxFolderPath) return ERROR_FILENAME_EXCED_RANGE;
    // A relative path (no drive and root, no "\\" prefix) is refused.
    const bool driveRooted = length >= 3 && pszPath[1] == u':' && (pszPath[2] == u'\\' || pszPath[2] == u'/');
    const bool uncOrDevice = length >= 2 && (pszPath[0] == u'\\' || pszPath[0] == u'/') &&
                             (pszPath[1] == u'\\' || pszPath[1] == u'/');
    if (!driveRooted && !uncOrDevice) return ERROR_BAD_PATHNAME;

    std::string path;
    DWORD error;
    if (!MapPath(pszPath, &path, &error)) return error;
    // path is "<root>/<drive>/a/b/c"; the drive folder must exist, then each
    // folder below it is made in turn.
    const std::string root = [] {
        std::string r = SvWindowsRoot();
        while (r.size() > 1 && r.back() == '/') r.pop_back();
        return r;
    }();
    const size_t driveEnd = root.size() + 2;  // "/X"
    struct stat st;
    if (stat(path.substr(0, driveEnd).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    if (path.size() == driveEnd) return ERROR_ALREADY_EXISTS;
    for (size_t at = path.find('/', driveEnd + 1);; at = path.find('/', at + 1)) {
        const bool last = at == std::string::npos;
        const DWORD step = CreateStep(last ? path : path.substr(0, at), last);
        if (step != ERROR_SUCCESS || last) return step;
    }
}

}  // namespace

HRESULT WINAPI SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath) {
    (void)hwnd;     // no user interface is shown for these folders
    (void)hToken;   // one user per machine here
    (void)dwFlags;  // current and default paths are the same
    if (!pszPath) return E_POINTER;
    if ((csidl & ~CSIDL_FLAG_MASK) != CSIDL_COMMON_APPDATA) {
        pszPath[0] = 0;
        return E_INVALIDARG;
    }
    static const WCHAR kProgramData[] = u"C:\\ProgramData";
    const DWORD created = CreateDeep(kProgramData);
    if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS) {
        pszPath[0] = 0;
        return HRESULT_FROM_WIN32(created);
    }
    lstrcpynW(pszPath, kProgramData, MAX_PATH);
    return S_OK;
}

int WINAPI SHCreateDirectoryExW(HWND hwnd, LPCWSTR pszPath, const SECURITY_ATTRIBUTES* psa) {
    (void)hwnd;  // no confirmation is ever asked, so nothing is cancelled
    (void)psa;   // no security descriptors on this platform
    const DWORD result = CreateDeep(pszPath);
    SetLastError(result);
    return int(result);
}
