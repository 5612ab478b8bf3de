// kernel32's share of the platform as the user-mode modules call it: the
// per-thread last error, wide string helpers, wsprintfW, code-page
// conversion, profile (INI) files and the few file-system calls that a
// settings feature needs. Windows paths are mapped below the platform root
// (<platform/path.h>); nothing here reaches outside it.
#pragma once

#include <windef.h>
#include <winerror.h>

#include <cstdarg>

// ---------------------------------------------------------------------------
// Last error. Each thread has its own, as on Windows; a new thread starts at
// ERROR_SUCCESS. Functions here set it only where Windows documents that
// they do (on failure, mostly); success does not clear it unless stated.
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);

// ---------------------------------------------------------------------------
// Wide strings. Null pointers are tolerated as Windows tolerates them:
// lstrlenW(NULL) is 0, a null source copies as an empty string, and a null
// destination returns NULL without writing.

int WINAPI lstrlenW(LPCWSTR lpString);
// Unbounded copy and append, as on Windows: the caller guarantees the room.
LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2);
// Copies at most iMaxLength - 1 units and always terminates (iMaxLength > 0);
// returns lpString1. iMaxLength <= 0 writes nothing.
LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);
// Compare code unit by code unit (the case-insensitive form folds ASCII and
// Latin-1 letters); negative, zero or positive. The order is ordinal, not a
// locale's collation: the callers compare names for equality.
int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);

// wsprintfW: formats into a buffer of at most 1024 units (terminator
// included), as Windows bounds it; returns the units written without the
// terminator. Conversions: %d %i %u %x %X %c %s %S %p %% with flags "-0+ #",
// width and precision ('*' too) and the sizes h, l (32 bits, as LONG is on
// Windows), ll and I64. In a wide format %s and %ls take a wide string and
// %S and %hs a narrow (UTF-8) one; a null string prints "(null)".
// Floating point is not supported, as on Windows.
int WINAPIV wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...);
int WINAPI wvsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist);

// The C runtime's bounded wide formatting for WCHAR buffers (on Windows the
// runtime offers these over wchar_t, which is WCHAR there; here WCHAR is
// UTF-16 and wchar_t is not, so the stand-in provides them). Same
// conversions as wsprintfW plus %f %e %E %g %G; number text never depends on
// the locale, the decimal point is always ".". Writes at most Count units
// including the terminator and always terminates when Count > 0; returns
// the units written, or -1 when the text did not fit (the buffer then holds
// the truncated, terminated prefix).
int swprintf(WCHAR* Buffer, size_t Count, const WCHAR* Format, ...);
int vswprintf(WCHAR* Buffer, size_t Count, const WCHAR* Format, va_list Args);
int swprintf_s(WCHAR* Buffer, size_t Count, const WCHAR* Format, ...);

// ---------------------------------------------------------------------------
// Code pages. CP_ACP and CP_OEMCP are UTF-8 here, as on a Windows system set
// to UTF-8. A length of -1 means "null-terminated" and the count then
// includes the terminator. A destination count of 0 asks for the needed
// size. Failures return 0 with ERROR_INSUFFICIENT_BUFFER (no room),
// ERROR_INVALID_PARAMETER (bad pointers or code page) or
// ERROR_NO_UNICODE_TRANSLATION (ill-formed input with the *_ERR_INVALID_CHARS
// flag; without it, ill-formed input becomes U+FFFD).
#define CP_ACP    0
#define CP_OEMCP  1
#define CP_UTF8   65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080
typedef const char* LPCCH;
typedef const WCHAR* LPCWCH;

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);
// lpDefaultChar and lpUsedDefaultChar must be NULL for UTF-8, as on Windows.
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                               LPBOOL lpUsedDefaultChar);

// ---------------------------------------------------------------------------
// Profiles. A profile file is INI text: "[section]" lines and "key=value"
// lines; section and key names match without regard to case; blanks around
// names and values are ignored and one pair of quotes around a value is
// removed; lines starting with ';' are comments. Files in 8-bit text are
// read as UTF-8; files with a UTF-16LE byte-order mark are read as UTF-16.
// A file that does not parse is read as far as it does.
//
// A file name without a folder names a file in the Windows folder
// (C:\Windows), as on Windows, and a null file name the per-user profile.
// The per-user profile, used by the GetProfileString* calls, is
// C:\Users\User\win.ini below the root (<platform/profile/testing.h> names
// it for tests). The Windows folder and the user's folder are there on every
// machine: they are made in a fresh root when a profile is first used.
//
// Reads and writes are safe from several threads and processes: writes to
// one folder take turns (a lock on the folder), and a write replaces the
// file whole (written aside, then renamed) so a reader never sees half a
// file.

// Reads a value. lpReturnedString receives the value, or lpDefault (NULL
// meaning "", trailing blanks removed) when the file, section or key is
// missing; the missing file also sets ERROR_FILE_NOT_FOUND. Returns the
// units copied without the terminator. A value that does not fit is cut to
// nSize - 1 units and the return is nSize - 1.
// lpAppName NULL lists the section names, lpKeyName NULL the keys of the
// section, each terminated, the list ending in a second terminator; a list
// that does not fit is cut and ends in two terminators, and the return is
// nSize - 2. nSize 0 or a null buffer returns 0.
DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                      LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
// Reads a value as a number: leading blanks, an optional sign and decimal
// digits; reading stops at the first other character, so "12ab" is 12 and
// "ab" is 0. Returns nDefault for a missing file, section or key, or an
// empty value. Negative numbers come back as their UINT bit pattern, so an
// INT cast recovers them.
UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault,
                                  LPCWSTR lpFileName);
// Writes "key=value" in the section. A missing section is appended and a
// missing key added at the end of its section; an existing key has its
// value replaced; every other line stays as it was, byte for byte. The
// first write creates the file (8-bit text, CRLF line ends); a file read
// as UTF-16 stays UTF-16. lpString NULL deletes the key, lpKeyName NULL
// deletes the whole section. Returns FALSE with ERROR_PATH_NOT_FOUND when
// the file's folder is missing, ERROR_INVALID_PARAMETER for a null section,
// ERROR_ACCESS_DENIED when the file is read-only, is a folder or cannot be
// written.
BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                       LPCWSTR lpFileName);

// The per-user profile: GetPrivateProfileString* on the per-user win.ini.
// The narrow form works in UTF-8 (CP_ACP).
DWORD WINAPI GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize);
DWORD WINAPI GetProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                               LPWSTR lpReturnedString, DWORD nSize);

// ---------------------------------------------------------------------------
// Files and folders.
typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

#define INVALID_FILE_ATTRIBUTES   ((DWORD)-1)
#define FILE_ATTRIBUTE_READONLY   0x00000001
#define FILE_ATTRIBUTE_HIDDEN     0x00000002
#define FILE_ATTRIBUTE_SYSTEM     0x00000004
#define FILE_ATTRIBUTE_DIRECTORY  0x00000010
#define FILE_ATTRIBUTE_ARCHIVE    0x00000020
#define FILE_ATTRIBUTE_NORMAL     0x00000080

// A path that cannot be mapped below the root fails with ERROR_INVALID_NAME
// when a component holds a character Windows forbids, else with
// ERROR_PATH_NOT_FOUND (relative, UNC and device paths).

// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_NORMAL for a file
// (READONLY added when the file cannot be written); INVALID_FILE_ATTRIBUTES
// with ERROR_FILE_NOT_FOUND for a missing name, ERROR_PATH_NOT_FOUND for a
// missing folder on the way.
DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName);
// Creates one folder; its parent must exist. FALSE with ERROR_ALREADY_EXISTS
// when the name exists (as folder or file), ERROR_PATH_NOT_FOUND when the
// parent is missing, ERROR_FILENAME_EXCED_RANGE for a path of 248 units
// (MAX_PATH - 12, room for an 8.3 name) or more. Security attributes are
// ignored.
BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// Deletes a file; FALSE with ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, or
// ERROR_ACCESS_DENIED for a folder.
BOOL WINAPI DeleteFileW(LPCWSTR lpFileName);

// Saving a file whole: the new content goes to a work file beside it, which
// then takes the file's place.
//
// GetTempFileNameW: the name "<folder>\<prefix><hex>.tmp" (the prefix's
// first three units, hex the number in upper case) in lpTempFileName
// (MAX_PATH units). uUnique 0 picks a number whose file does not exist yet,
// creates the file empty and returns the number; any other uUnique only
// forms the name and returns uUnique. 0 on failure: ERROR_DIRECTORY for a
// missing folder, ERROR_BUFFER_OVERFLOW for a folder of more than
// MAX_PATH - 14 units, ERROR_ACCESS_DENIED when the folder takes no file.
UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName);
// Copies a file with its attributes (read-only included), replacing an
// existing target unless bFailIfExists (then ERROR_FILE_EXISTS).
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND for a missing source,
// ERROR_ACCESS_DENIED for a folder on either side or a read-only target,
// ERROR_DISK_FULL when the copy cannot be written (no partial copy stays).
BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
// Renames a file in one step: a reader sees the old file or the new one.
// An existing target is replaced only with MOVEFILE_REPLACE_EXISTING
// (otherwise ERROR_ALREADY_EXISTS), and only when it is a file that may be
// written (otherwise ERROR_ACCESS_DENIED). Files on different drive folders
// give ERROR_NOT_SAME_DEVICE: MOVEFILE_COPY_ALLOWED is not offered.
// MOVEFILE_WRITE_THROUGH changes nothing here.
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED     0x00000002
#define MOVEFILE_WRITE_THROUGH    0x00000008
BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);

// Names without a suffix follow UNICODE, which <windef.h> defines.
#define lstrlen lstrlenW
#define lstrcpy lstrcpyW
#define lstrcpyn lstrcpynW
#define lstrcat lstrcatW
#define lstrcmp lstrcmpW
#define lstrcmpi lstrcmpiW
#define wsprintf wsprintfW
#define wvsprintf wvsprintfW
#define GetPrivateProfileString GetPrivateProfileStringW
#define GetPrivateProfileInt GetPrivateProfileIntW
#define WritePrivateProfileString WritePrivateProfileStringW
#define GetProfileString GetProfileStringW
#define GetFileAttributes GetFileAttributesW
#define CreateDirectory CreateDirectoryW
#define DeleteFile DeleteFileW
#define GetTempFileName GetTempFileNameW
#define CopyFile CopyFileW
#define MoveFileEx MoveFileExW
