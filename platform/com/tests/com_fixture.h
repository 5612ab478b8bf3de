// A private machine for each test: a fresh platform root (so a fresh
// registry), COM initialised on the test's thread, and a check that the test
// leaves nothing alive and no module loaded.
#pragma once

#include <windows.h>

#include <platform/com/testing.h>
#include <platform/path.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

class ComMachine : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sv-com-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        SvSetWindowsRoot(m_root);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    }
    void TearDown() override {
        CoFreeUnusedLibraries();
        CoUninitialize();
        EXPECT_EQ(SvComLoadedModules(), 0u);
        EXPECT_EQ(m_checkpoint.LeakReport(), "");
        SvSetWindowsRoot("");
        std::filesystem::remove_all(m_root);
    }

    // Writes HKCR\CLSID\{clsid}\InprocServer32 as an installer does.
    void RegisterServer(REFCLSID clsid, const std::u16string& modulePath) {
        const std::u16string subKey = u"CLSID\\" + SvGuidText(clsid) + u"\\InprocServer32";
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        SetString(key, nullptr, modulePath);
        SetString(key, u"ThreadingModel", u"Both");
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }

    static void SetString(HKEY key, LPCWSTR name, const std::u16string& text) {
        EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 DWORD((text.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
    }

    static std::u16string SvGuidText(REFGUID guid) {
        OLECHAR text[39];
        StringFromGUID2(guid, text, 39);
        return text;
    }

    std::string m_root;
    SvComCheckpoint m_checkpoint;
};
