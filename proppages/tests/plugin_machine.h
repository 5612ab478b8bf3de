// A private machine for the plug-in's tests: a fresh platform root (so a
// fresh registry), COM initialised on the test's thread, the plug-in module
// registered as the installation registers it, and a check at the end that
// the test left no object, task-memory block or BSTR alive and that
// CoFreeUnusedLibraries unloaded every module.
#pragma once

#include <windows.h>

#include <platform/com/testing.h>
#include <platform/path.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "prp_install.h"

class PluginMachine : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sv-prp-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        SvSetWindowsRoot(m_root);
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        if (m_install) {
            ASSERT_EQ(ERROR_SUCCESS, SorvinePrpInstall(ModulePath().c_str()));
        }
    }
    void TearDown() override
    {
        CoFreeUnusedLibraries();
        EXPECT_EQ(0u, SvComLoadedModules());
        CoUninitialize();
        EXPECT_EQ("", m_checkpoint.LeakReport());
        SvSetWindowsRoot("");
        std::filesystem::remove_all(m_root);
    }

    static std::u16string ModulePath() { return SvUtf8ToUtf16(SV_PRP_MODULE); }

    bool m_install = true;
    std::string m_root;
    SvComCheckpoint m_checkpoint;
};
