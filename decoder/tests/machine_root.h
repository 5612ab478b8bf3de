// A private platform root for one test: a fresh per-user profile (and
// registry) that no other test or engineer's run shares.
#pragma once

#include <platform/path.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <stdlib.h>

class PrivateRoot : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "sv-decoder-fx-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        SvSetWindowsRoot(m_root);
    }
    void TearDown() override {
        SvSetWindowsRoot("");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::string m_root;
};
