// A private platform root for tests of settings files, with helpers that
// read a settings file back key by key as the profile functions see it.
#pragma once

#include <windows.h>

#include <platform/path.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "prop_adapters.h"

inline std::u16string TextOf(const EPropertyPage& e)
{
    return std::u16string((const char16_t*)e.GetText());
}

// The keys of Section in File, in file order.
inline std::vector<std::u16string> KeysOf(const std::u16string& File, LPCWSTR Section)
{
    WCHAR list[2048];
    const DWORD n = GetPrivateProfileStringW(Section, NULL, TEXT(""), list, 2048, (LPCWSTR)File.c_str());
    std::vector<std::u16string> keys;
    for (DWORD i = 0; i < n;) {
        std::u16string key((const char16_t*)list + i);
        i += (DWORD)key.size() + 1;
        keys.push_back(key);
    }
    return keys;
}

// The text under Key in Section of File, "<missing>" when there is none.
inline std::u16string ValueOf(const std::u16string& File, LPCWSTR Section, LPCWSTR Key)
{
    WCHAR text[64];
    GetPrivateProfileStringW(Section, Key, TEXT("<missing>"), text, 64, (LPCWSTR)File.c_str());
    return std::u16string((const char16_t*)text);
}

// Writes Key=Value in Section of File (Value NULL deletes the key).
inline void PutKey(const std::u16string& File, LPCWSTR Section, LPCWSTR Key, LPCWSTR Value)
{
    ASSERT_TRUE(WritePrivateProfileStringW(Section, Key, Value, (LPCWSTR)File.c_str()));
}

// A fresh platform root with the folder C:\Settings in it.
class SettingsRoot {
public:
    SettingsRoot()
    {
        char pattern[] = "/tmp/sv-prp-items-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) m_root = pattern;
        SvSetWindowsRoot(m_root);
        CreateDirectoryW(TEXT("C:\\Settings"), NULL);
    }
    ~SettingsRoot()
    {
        SvSetWindowsRoot("");
        std::filesystem::remove_all(m_root);
    }
    SettingsRoot(const SettingsRoot&) = delete;
    SettingsRoot& operator=(const SettingsRoot&) = delete;

    // A file in C:\Settings.
    static std::u16string File(const char16_t* Name) { return u"C:\\Settings\\" + std::u16string(Name); }

private:
    std::string m_root;
};
