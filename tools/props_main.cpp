// sorvine-props's entry; see props_tool.h.
#include <csignal>
#include <iostream>

#include "props_tool.h"
#include "tool_root.h"

int main(int argc, char** argv)
{
    tools::UseMachineBesideTools();
    // A write beyond a file-size limit fails like one to a full disk, and is
    // reported as such, instead of killing the tool mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    const props::Modules modules{SV_PRP_MODULE, SV_CAM_MODULE, SV_DEC_MODULE};
    return props::Main(std::vector<std::string>(argv + 1, argv + argc), modules, std::cout, std::cerr);
}
