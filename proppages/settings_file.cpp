// Settings files over the platform's private-profile functions.
#include "settings_file.h"

BOOL SettingsFile::WriteNumber(LPCWSTR pSection, LPCWSTR pKey, LONG Number) const
{
    // "%d" of any 32-bit number fits in 19 characters with room to spare.
    WCHAR text[20];
    wsprintfW(text, TEXT("%d"), (int)Number);
    return WritePrivateProfileStringW(pSection, pKey, text, m_pFilePath);
}

LONG SettingsFile::ReadNumber(LPCWSTR pSection, LPCWSTR pKey, LONG Missing) const
{
    // The number comes back as the bit pattern of a signed int.
    return (LONG)(INT)GetPrivateProfileIntW(pSection, pKey, (INT)Missing, m_pFilePath);
}

namespace {

BOOL IsFullPath(LPCWSTR pPath)
{
    if (pPath == NULL) return FALSE;
    const bool slash0 = pPath[0] == TEXT('\\') || pPath[0] == TEXT('/');
    const bool slash1 = pPath[0] != 0 && (pPath[1] == TEXT('\\') || pPath[1] == TEXT('/'));
    const bool drive = pPath[0] != 0 && pPath[1] == TEXT(':') && (pPath[2] == TEXT('\\') || pPath[2] == TEXT('/'));
    return drive || (slash0 && slash1);
}

}  // namespace

SettingsFileSave::SettingsFileSave(LPCWSTR pFilePath) : m_pFilePath(pFilePath)
{
    m_szWork[0] = 0;
}

SettingsFileSave::~SettingsFileSave()
{
    if (m_szWork[0] != 0) DeleteFileW(m_szWork);
}

BOOL SettingsFileSave::Begin()
{
    if (!IsFullPath(m_pFilePath)) return TRUE;
    const DWORD attributes = GetFileAttributesW(m_pFilePath);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return FALSE;

    // The folder: everything up to the last separator.
    int folderLength = 0;
    for (int i = 0; m_pFilePath[i] != 0; ++i)
        if (m_pFilePath[i] == TEXT('\\') || m_pFilePath[i] == TEXT('/')) folderLength = i + 1;
    if (folderLength >= MAX_PATH) return FALSE;
    WCHAR folder[MAX_PATH];
    lstrcpynW(folder, m_pFilePath, folderLength + 1);
    if (GetTempFileNameW(folder, SZ_SETTINGS_FILE_EXTENSION, 0, m_szWork) == 0) {
        m_szWork[0] = 0;
        return FALSE;
    }
    // A missing file leaves the work file empty, as a new file starts.
    if (attributes != INVALID_FILE_ATTRIBUTES && !CopyFileW(m_pFilePath, m_szWork, FALSE)) return FALSE;
    return TRUE;
}

LPCWSTR SettingsFileSave::WorkPath() const
{
    return m_szWork[0] != 0 ? m_szWork : m_pFilePath;
}

BOOL SettingsFileSave::Commit()
{
    if (m_szWork[0] == 0) return TRUE;
    if (!MoveFileExW(m_szWork, m_pFilePath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return FALSE;
    m_szWork[0] = 0;
    return TRUE;
}
