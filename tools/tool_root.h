// The simulated machine the command-line tools work on when SV_WINDOWS_ROOT
// names none: the folder "machine" beside the tools' bin folder
// (build/default/machine for build/default/bin/sorvine-*), so that the tools
// run alone and run.sh's demo share one machine. The platform's own default,
// a temporary folder, stays for everything else, the tests included.
#pragma once

namespace tools {

// Called first in a tool's main: sets the platform root to that folder
// unless SV_WINDOWS_ROOT is set (and not empty). The folder need not exist:
// the installer makes it.
void UseMachineBesideTools();

}  // namespace tools
