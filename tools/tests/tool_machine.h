// A private machine for each test of the applications (see
// svtest/machine.h): a fresh platform root, COM on the test's thread.
// Installed() runs sorvine-install's code on it, as a user does before the
// first capture. At the end nothing may be left: no loaded module, no task
// memory or object, nothing in the kernel pool. Folder(name) is a folder
// below the root for a tool's pictures.
#pragma once

#include <capture_tool.h>
#include <install_tool.h>

#include <platform/com/testing.h>

#include <svtest/machine.h>

#include <fstream>
#include <sstream>
#include <string>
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

class ToolMachine : public TestMachine {
protected:
    // The installer puts the runtime in place; the tools' threads may take a
    // moment to drop their thread objects once they have ended.
    ToolMachine() : TestMachine({.name = "tools", .graphRuntime = false}) {}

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
};

}  // namespace tools_test
