// sorvine-props's entry; see props_tool.h.
#include <iostream>

#include "props_tool.h"
#include "tool_root.h"

int main(int argc, char** argv)
{
    tools::UseMachineBesideTools();
    const props::Modules modules{SV_PRP_MODULE, SV_CAM_MODULE, SV_DEC_MODULE};
    return props::Main(std::vector<std::string>(argv + 1, argv + argc), modules, std::cout, std::cerr);
}
