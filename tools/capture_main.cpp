// sorvine-capture's entry: the driver module is the SorvineCam beside the
// program (both live in the build tree's bin/ folder).
#include "capture_tool.h"
#include "tool_root.h"

#include <csignal>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    tools::UseMachineBesideTools();
    // A write beyond a file-size limit fails like one to a full disk, and the
    // tool ends as it does then, instead of dying with a partial picture.
    std::signal(SIGXFSZ, SIG_IGN);
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv[0]);
    return capture::RunCaptureTool(std::vector<std::string>(argv + 1, argv + argc),
                                   (self.parent_path() / "SorvineCam.so").string(), std::cout, std::cerr);
}
