// sorvine-props's entry; see props_tool.h.
#include <filesystem>
#include <iostream>

#include "props_tool.h"

int main(int argc, char** argv)
{
    props::Options options;
    std::string error;
    if (!props::ParseArguments(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
        std::cerr << "sorvine-props: " << error << "\n"
                  << "usage: sorvine-props [--camera NAME] [--move NAME=VALUE]... [[--ctrl] --click ID|LABEL]...\n"
                  << "                     [--load FILE] [--save FILE] [--apply] [--snapshot FILE.png]\n"
                  << "                     [--frames N --out DIR]\n";
        return 2;
    }
    const props::Modules modules{SV_PRP_MODULE, SV_CAM_MODULE, SV_DEC_MODULE};
    return props::Run(options, modules, std::cout, std::cerr);
}
