// A private machine for each test of the applications: a fresh platform
// root (so a fresh registry), COM on the test's thread. Installed() runs
// sorvine-install's code on it, as a user does before the first capture. At
// the end nothing may be left: no loaded module, no task memory or object,
// nothing in the kernel pool.
#pragma once

#include <capture_tool.h>
#include <install_tool.h>

#include <platform/com/testing.h>
#include <platform/kernel.h>
#include <platform/path.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

namespace tools_test {

struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

inline const install::Modules& TheModules() {
    static const install::Modules modules{.decoder = SORVINEDEC_MODULE_PATH, .plugin = SORVINEPRP_MODULE_PATH};
    return modules;
}

inline size_t CountLines(const std::string& text, const std::string& prefix) {
    size_t n = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

class ToolMachine : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sv-tools-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        SvSetWindowsRoot(root_);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    void TearDown() override {
        CoFreeUnusedLibraries();
        CoUninitialize();
        EXPECT_EQ(SvComLoadedModules(), 0u);
        EXPECT_EQ(comCheckpoint_.LeakReport(), "");
        // A system thread that has signalled its end drops its own reference
        // to its thread object a moment later; a real leak stays.
        for (int i = 0; i < 200 && poolCheckpoint_.LiveBlocksSince() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(poolCheckpoint_.LiveBlocksSince(), 0u) << poolCheckpoint_.LeakReport();
        SvSetWindowsRoot("");
        std::filesystem::remove_all(root_);
    }

    ToolRun Install(std::vector<std::string> args = {}) {
        std::ostringstream out, err;
        const int code = install::RunInstallTool(args, TheModules(), out, err);
        return {code, out.str(), err.str()};
    }
    void Installed() {
        const ToolRun run = Install();
        ASSERT_EQ(run.code, 0) << run.err;
    }
    ToolRun Capture(std::vector<std::string> args) {
        std::ostringstream out, err;
        const int code = capture::RunCaptureTool(args, SORVINECAM_MODULE, out, err);
        return {code, out.str(), err.str()};
    }
    // The registry as the platform keeps it.
    std::string Registry() {
        std::ifstream file(SvRegistryFilePath());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // A folder below the machine's root for the tool's pictures.
    std::string Folder(const char* name) { return (std::filesystem::path(root_) / name).string(); }

    std::string root_;
    SvComCheckpoint comCheckpoint_;
    SvPoolCheckpoint poolCheckpoint_;
};

}  // namespace tools_test
