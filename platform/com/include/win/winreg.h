// The registry: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_CLASSES_ROOT
// (the classes view of HKEY_LOCAL_MACHINE\SOFTWARE\Classes). Key and value
// names are case-insensitive and keep the case they were created with.
//
// The registry lives in one text file in the registry export format,
// "<platform root>/registry/registry.reg", so that what one process writes
// the next one finds. Every change is made under a file lock on the latest
// contents of the file and written aside, then renamed over it: concurrent
// writers lose nothing and readers never see a torn file. A file that cannot
// be read whole (a line that does not parse, another encoding, no read
// permission, no regular file) is never written back: every function that
// reads or writes it answers ERROR_REGISTRY_CORRUPT, ERROR_ACCESS_DENIED or
// ERROR_BADDB and the file stays as it is.
//
// Functions answer ERROR_SUCCESS or an ERROR_* code: ERROR_FILE_NOT_FOUND
// (no such key or value), ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED (the
// handle lacks the access right, or RegDeleteKeyW on a key with subkeys),
// ERROR_KEY_DELETED (the handle's key was deleted), ERROR_MORE_DATA (the
// buffer is short; sizes report what is needed), ERROR_NO_MORE_ITEMS (past
// the last item), ERROR_INVALID_PARAMETER (also for a key name longer than
// 255 characters, and for a key or value name holding a control character,
// which the text file could not keep on its line), ERROR_BAD_PATHNAME (an
// empty component in a subkey path), ERROR_CANTWRITE (the file could not be
// written), ERROR_REGISTRY_CORRUPT, ERROR_BADDB (the file cannot be read
// whole, see above).
#pragma once

#include <winbase.h>  // SECURITY_ATTRIBUTES, ERROR_* codes
#include <wtypes.h>

typedef LONG LSTATUS;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

#ifndef DELETE
#define DELETE 0x00010000L
#endif
#ifndef READ_CONTROL
#define READ_CONTROL 0x00020000L
#endif
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
#define KEY_ALL_ACCESS 0xF003F

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define REG_OPTION_RESERVED 0x0
#define REG_OPTION_NON_VOLATILE 0x0
#define REG_OPTION_VOLATILE 0x1

#define REG_CREATED_NEW_KEY 0x1
#define REG_OPENED_EXISTING_KEY 0x2


// Opens lpSubKey below hKey, creating it and every missing parent. The
// handle has samDesired's rights; *lpdwDisposition (if given) tells whether
// the key was created. Class, options and security are accepted and not
// kept (every key persists).
LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                               PHKEY phkResult, LPDWORD lpdwDisposition);
// Opens an existing key. A NULL or empty lpSubKey opens hKey itself again.
LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// Closes a handle; closing a predefined key does nothing.
LSTATUS WINAPI RegCloseKey(HKEY hKey);

// Stores cbData bytes of lpData under lpValueName (NULL or empty: the key's
// default value), replacing a value of that name. REG_SZ and REG_MULTI_SZ
// data should hold their terminators, as on Windows; the bytes are kept as
// given.
LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData);
// Reads a value. lpType receives its type. With lpData NULL, *lpcbData
// receives the size; with a buffer shorter than the value, ERROR_MORE_DATA
// and *lpcbData the size needed (the buffer is not written).
LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData);
// The subkey at dwIndex in alphabetical (case-insensitive) order. *lpcchName
// holds the buffer's size in characters and receives the name's length
// without the terminator; ERROR_MORE_DATA when it does not fit. The class is
// always empty and the last write time 0.
LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
// The value at dwIndex, in the order the values were created, with name,
// type and data as RegEnumKeyExW and RegQueryValueExW give them.
LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Deletes a key that has no subkeys, with its values.
LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// Deletes lpSubKey and everything below it; with lpSubKey NULL, every
// subkey and value of hKey (the key itself stays).
LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
