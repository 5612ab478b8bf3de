// sorvine-props: the camera's property pages for a person at a terminal. It
// plugs a catalogue camera onto the simulated bus, opens the capture
// filter's pages in the property frame and acts as the user would, one
// action after another in the order given: drags trackbars (--move
// NAME=VALUE), clicks controls (--click ID|LABEL, with --ctrl held for the
// next click), loads and saves settings files through the file dialogs
// (--load FILE, --save FILE), applies (--apply). Then it prints every row of
// the page, draws the page (--snapshot FILE.png) and streams decoded
// pictures with the page's settings (--frames N --out DIR). Then the user
// closes the frame with the close box: what was not applied goes back. A
// message box or an action that cannot be done ends the tool with a message
// and a non-zero exit. It installs nothing: a machine that lacks what
// sorvine-install puts in place is told to run it first.
//
// Settings files are named as a person types them here (absolute, or
// relative to the current folder), reached by the simulated machine through
// a host drive on "/", or as paths of the simulated machine ("C:\...").
#pragma once

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

namespace props {

// The catalogue camera when --camera is not given.
inline constexpr const char* DefaultCamera = "13200080";

// One thing the user does while the frame is up.
struct Action {
    enum class Kind { Move, Click, Load, Save, Apply };
    Kind kind = Kind::Apply;
    std::string target;  // Move: a row's label; Click: a control id or the text it shows; Load, Save: the file as typed
    LONG value = 0;      // Move: the value in the row's units
    bool ctrl = false;   // Click: CTRL held during the click
};

struct Options {
    bool help = false;  // --help or -h: the usage and nothing else
    std::string camera = DefaultCamera;
    std::vector<Action> actions;  // in the order given
    std::string snapshot;
    LONG frames = 0;
    std::string outDir;
};

// False with a message for arguments that make no sense.
bool ParseArguments(const std::vector<std::string>& args, Options* options, std::string* error);

// The usage text, paths explained.
std::string Usage();

// The drive through which the simulated machine reaches this machine's "/".
inline constexpr char16_t HostDrive = u'Z';
// The simulated machine's path for a settings file the user named: a path
// of the simulated machine ("C:\..." or "C:/...") as it is, any other a
// path of this machine, made absolute from the current folder and reached
// through HostDrive (which must be on "/"). False with a message that says
// which paths work when no Windows path can name it.
bool SimulatedPath(const std::string& typed, std::u16string* path, std::string* error);

// One line of the page as the user reads it.
struct Row {
    std::u16string label;
    bool slider = false;  // value and range shown
    LONG value = 0;
    LONG min = 0;
    LONG max = 0;
    bool hasAuto = false;
    bool automatic = false;
    std::u16string options;  // the checked option boxes' texts
    bool enabled = false;
};
// A whole number in this base (0: decimal, or hex with 0x) that fits a LONG;
// false for anything else, a number beyond 32 bits included.
bool ParseLong(const std::string& text, int base, LONG* value);

// The rows of the page's dialog that carry a label, in row order.
std::vector<Row> ReadRows(HWND page);
std::string FormatRow(const Row& row);

// The control of the page with this id, or the one control showing this
// text in any case. NULL with the reason in *why when there is none, or when
// several show the text (named with their ids).
HWND FindControl(HWND page, const std::string& idOrText, std::string* why);
// Drags the trackbar of the row labelled Name (in any case) to Value, in the
// row's units. False with the reason in *why when there is no such row or
// trackbar, when the trackbar is disabled, or when the row then shows
// another value: what it shows, and why when the page's rule is known (the
// row's range, or AEW and AEB moving together).
bool MoveRow(HWND page, const std::string& name, LONG value, std::string* why);

// Where the modules live. The tool loads the driver; the plug-in and the
// decoder it reaches through their registration by sorvine-install.
struct Modules {
    std::string plugin;   // SorvinePrp
    std::string driver;   // SorvineCam
    std::string decoder;  // SorvineDec
};

// Everything, on the calling thread; 0 on success.
int Run(const Options& options, const Modules& modules, std::ostream& out, std::ostream& err);

// The program: arguments, then Run. --help prints the usage on out and
// gives 0; arguments that make no sense give the message and the usage on
// err and 2.
int Main(const std::vector<std::string>& args, const Modules& modules, std::ostream& out, std::ostream& err);

}  // namespace props
