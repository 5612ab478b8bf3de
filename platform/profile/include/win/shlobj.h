// The shell's special folders and deep folder creation. Folders are Windows
// paths mapped below the platform root (<platform/path.h>).
#pragma once

#include <windef.h>
#include <winbase.h>
#include <winerror.h>

#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_FLAG_CREATE    0x8000
#define CSIDL_FLAG_MASK      0xFF00

typedef enum {
    SHGFP_TYPE_CURRENT = 0,
    SHGFP_TYPE_DEFAULT = 1,
} SHGFP_TYPE;

// Writes the folder's path (at most MAX_PATH units, terminated) to pszPath.
// CSIDL_COMMON_APPDATA is "C:\ProgramData". A fresh root is a fresh machine,
// which has its standard folders: the folder is created when missing, with or
// without CSIDL_FLAG_CREATE. hwnd and hToken are ignored. E_POINTER for a
// null pszPath, E_INVALIDARG for another folder id.
HRESULT WINAPI SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath);

// Creates pszPath and every missing folder above it. Returns ERROR_SUCCESS,
// ERROR_ALREADY_EXISTS when the folder exists, ERROR_FILE_EXISTS when the
// path or a folder on the way exists as a file, ERROR_BAD_PATHNAME for a
// relative or empty path, ERROR_FILENAME_EXCED_RANGE for a path of 248
// units (MAX_PATH - 12, room for an 8.3 name) or more, ERROR_INVALID_NAME for a name with a character Windows
// forbids, ERROR_PATH_NOT_FOUND for a missing drive or a UNC path (no network
// here), ERROR_ACCESS_DENIED when a folder cannot be made; the same code is
// set as last error. psa is ignored.
int WINAPI SHCreateDirectoryExW(HWND hwnd, LPCWSTR pszPath, const SECURITY_ATTRIBUTES* psa);

#define SHGetFolderPath SHGetFolderPathW
#define SHCreateDirectoryEx SHCreateDirectoryExW
