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
