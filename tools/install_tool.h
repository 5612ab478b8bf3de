// sorvine-install: registers the user-mode modules as the camera's installer
// does. The decoder registers itself (its DllRegisterServer, called the way
// the system's registration tool calls it); the plug-in has no
// self-registration, so the installer writes its classes, extension sets
// and page entries; and a machine that lacks the DirectShow runtime or the
// Kernel Streaming proxy gets them, with a note of what was added so that
// --uninstall takes away exactly that and leaves what was there before.
//
// Running it again changes nothing. It prints one line per piece.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace install {

// The modules to register (paths as the module loader takes them).
struct Modules {
    std::u16string decoder;  // SorvineDec
    std::u16string plugin;   // SorvinePrp
};

// The registry key below HKEY_LOCAL_MACHINE where the installer notes the
// platform pieces it added.
inline constexpr const char16_t* RecordKey = u"SOFTWARE\\Sorvine\\Installer";

// Runs the tool with the arguments after the program name ("--uninstall" or
// none) on the calling thread, against the platform root in force. COM is
// initialised and uninitialised inside. Returns the exit code: 0 done, 1 a
// step failed (the message names it and its status), 2 bad options.
int RunInstallTool(const std::vector<std::string>& args, const Modules& modules, std::ostream& out,
                   std::ostream& err);

}  // namespace install
