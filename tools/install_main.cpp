// sorvine-install's entry: the modules of this build.
#include "install_tool.h"
#include "tool_root.h"

#include <iostream>

// The machine root is chosen before RunInstallTool reads the registry; the module paths come from
// build-time macros.
int main(int argc, char** argv) {
    tools::UseMachineBesideTools();
    const install::Modules modules{.decoder = SORVINEDEC_MODULE_PATH, .plugin = SORVINEPRP_MODULE_PATH};
    return install::RunInstallTool(std::vector<std::string>(argv + 1, argv + argc), modules, std::cout, std::cerr);
}
