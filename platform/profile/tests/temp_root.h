// A fresh, private machine state per test: the platform root points at a new
// temporary folder, removed afterwards.
#pragma once

#include <platform/path.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempRoot : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "sv-profile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        SvSetWindowsRoot(root_.string());
    }
    void TearDown() override {
        SvSetWindowsRoot("");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // The Linux path of a path below the root, written with '/'.
    std::filesystem::path Linux(const std::string& belowRoot) const { return root_ / belowRoot; }

    void WriteBytes(const std::string& belowRoot, const std::string& bytes) const {
        std::filesystem::create_directories(Linux(belowRoot).parent_path());
        std::ofstream(Linux(belowRoot), std::ios::binary) << bytes;
    }
    std::string ReadBytes(const std::string& belowRoot) const {
        std::ifstream in(Linux(belowRoot), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path root_;
};
