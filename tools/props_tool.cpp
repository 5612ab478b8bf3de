// sorvine-props: the machine, the camera, the frame and the user's actions.
#include "props_tool.h"

#include <dshow.h>
#include <olectl.h>

#include <uuids.h>
#include <winreg.h>

#include <capture_app.h>

#include <rig/plugged_camera.h>
#include <platform/path.h>
#include <platform/text.h>
#include <platform/ui/draw.h>
#include <platform/ui/propertyframe.h>
#include <platform/ui/ui.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "SorvineDecGuids.h"
#include "picture_files.h"
#include "prp_guids.h"
#include "props_stream.h"
#include "registry_check.h"

namespace props {

namespace {

// Accepts only a decimal count from 1 to 100000: "12" gives 12, while "12x", "0" and "" fail.
// strtol skips leading blanks, so " 5" passes too. An out-of-range number saturates strtol and
// then fails the upper bound, so the cast to LONG always fits.
bool ParseCount(const std::string& text, LONG* value)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The empty check is needed because strtol on "" leaves end at the terminator, so "" would
    // otherwise pass the end test and fail only on its value.
    if (text.empty() || *end != 0 || v < 1 || v > 100000) return false;
    *value = (LONG)v;
    return true;
}

// One line per message box shown since the last look, each ending the tool;
// false when there was one.
bool NoMessageBoxes(const std::string& during, std::ostream& err)
{
    // The boxes are taken and then cleared, so each later check reports only the boxes shown since
    // this one.
    const std::vector<SvMessageBoxCall> boxes = SvUiMessageBoxes();
    SvUiClearMessageBoxes();
    for (const SvMessageBoxCall& box : boxes) {
        std::string text = SvUtf16ToUtf8(box.Text);
        // Newlines in a box's text become spaces so that each box stays on one line of err.
        for (char& c : text)
            if (c == '\n') c = ' ';
        err << "sorvine-props: " << during << ": a message box says \"" << SvUtf16ToUtf8(box.Caption) << ": " << text
            << "\"\n";
    }
    // True only when no box was recorded, so one box is enough to make the caller give up.
    return boxes.empty();
}


std::string Hex(HRESULT hr)
{
    char text[16];
    // The cast to unsigned prints a failure code as eight hex digits, e.g. E_FAIL as 0x80004005,
    // instead of a negative number.
    std::snprintf(text, sizeof text, "0x%08X", (unsigned)hr);
    return text;
}

// A class that sorvine-install registers: its server is named.
bool ClassRegistered(REFCLSID clsid)
{
    // Room to spare: "CLSID\" is 6 characters, the braced GUID 38 and "\InprocServer32" 15, so 6 +
    // 38 + 15 + 1 = 60 of the 80 characters are used.
    WCHAR key[80] = TEXT("CLSID\\");
    // The GUID goes right after the 6-character prefix; 40 characters leave room for its 39,
    // terminator included.
    StringFromGUID2(clsid, key + 6, 40);
    lstrcatW(key, TEXT("\\InprocServer32"));
    HKEY hKey = NULL;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    DWORD type = 0, bytes = 0;
    // The query passes no buffer and only learns the value's type and size. More than one WCHAR
    // means the name holds more than its terminator, so an empty default value counts as
    // unregistered, and so does any type but REG_SZ.
    const bool named = RegQueryValueExW(hKey, NULL, NULL, &type, NULL, &bytes) == ERROR_SUCCESS && type == REG_SZ &&
                       bytes > sizeof(WCHAR);
    RegCloseKey(hKey);
    return named;
}

// What sorvine-install puts in place and this run uses, as the user reads
// it: the pieces whose classes are not all registered. The registry is only
// read.
std::vector<std::string> MissingPieces(bool decoded)
{
    // needed leaves a piece out of the check entirely: the decoder is checked only when pictures
    // are asked for.
    const struct {
        const char* name;
        std::vector<const CLSID*> classes;
        bool needed;
    } pieces[] = {
        {"DirectShow runtime",
         {&CLSID_FilterGraph, &CLSID_FilterMapper2, &CLSID_MemoryAllocator, &CLSID_SystemClock, &CLSID_SampleGrabber,
          &CLSID_NullRenderer},
         true},
        {"Kernel Streaming proxy", {&CLSID_SystemDeviceEnum}, true},
        {"decoder (SorvineDec)", {&CLSID_SorvineDec}, decoded},
        {"property pages (SorvinePrp)", {&CLSID_CustomProcAmpPropPage, &PROPSETID_ZuExtKTZ2CameraControl}, true},
    };
    std::vector<std::string> missing;
    for (const auto& piece : pieces) {
        if (!piece.needed) continue;
        for (const CLSID* clsid : piece.classes) {
            // The first unregistered class names its piece and the break moves on, so each piece
            // appears at most once, in table order.
            if (!ClassRegistered(*clsid)) {
                missing.push_back(piece.name);
                break;
            }
        }
    }
    return missing;
}

// The action as the user typed it, for messages.
std::string Typed(const Action& action)
{
    // Rebuilds the option as typed, e.g. Move with target "Gain" and value 5 gives "--move
    // Gain=5", so messages quote the user's own words.
    switch (action.kind) {
        case Action::Kind::Move: return "--move " + action.target + "=" + std::to_string(action.value);
        case Action::Kind::Click: return std::string(action.ctrl ? "--ctrl " : "") + "--click " + action.target;
        case Action::Kind::Load: return "--load " + action.target;
        case Action::Kind::Save: return "--save " + action.target;
        // Apply breaks out to the return below, so every kind yields a string.
        case Action::Kind::Apply: break;
    }
    return "--apply";
}

// The page's Load and Save buttons, which open a file dialog.
const int LoadButton = 10000;
const int SaveButton = 10001;

// Loads or saves Path through the page's button: the file dialog answers
// with it. False with the message written.
bool UseFileButton(HWND page, const Action& action, const std::u16string& path, std::ostream& err)
{
    const bool load = action.kind == Action::Kind::Load;
    const std::string during = Typed(action);
    bool chosen = false;
    // The chooser stands in for the file dialog and answers it with path. chosen shows whether a
    // dialog was asked at all; path is captured by reference and stays valid because the chooser
    // is removed before this function returns.
    SvUiSetFileChooser([&](SvFileDialog, const OPENFILENAMEW&) -> std::optional<std::u16string> {
        chosen = true;
        return path;
    });
    // SvUiClick is asked to click whatever GetDlgItem finds for the button's id, which is NULL
    // when the page has no such control.
    const bool clicked = SvUiClick(GetDlgItem(page, load ? LoadButton : SaveButton));
    // The chooser is removed at once so that no later click gets this path.
    SvUiSetFileChooser(nullptr);
    // A click that never opened a dialog means the control is no file button, so both the click
    // and the dialog are required.
    if (!clicked || !chosen) {
        err << "sorvine-props: " << during << ": the page has no usable " << (load ? "Load" : "Save") << " button\n";
        return false;
    }
    // Message boxes come before the dialog's error code, so a box shown by the page is the error
    // reported.
    if (!NoMessageBoxes(during, err)) return false;
    // A non-zero CommDlgExtendedError means the last file dialog ended in an error and not with
    // the file.
    if (CommDlgExtendedError() != 0) {
        err << "sorvine-props: " << during << ": the file dialog refuses " << SvUtf16ToUtf8(path) << " (dialog error "
            << Hex((HRESULT)CommDlgExtendedError()) << ")\n";
        return false;
    }
    return true;
}

// Clicks the control the user named. The exit code: 0, 1 when it cannot be
// clicked, 2 for a click that --load or --save must do.
int Click(HWND page, const Action& action, std::ostream& err)
{
    const std::string during = Typed(action);
    std::string why;
    // why carries FindControl's reason, e.g. several controls showing the same label.
    HWND control = FindControl(page, action.target, &why);
    if (control == NULL) {
        err << "sorvine-props: cannot click '" << action.target << "': " << why << "\n";
        return 1;
    }
    const int id = GetDlgCtrlID(control);
    // The file buttons are refused before the visibility test with exit code 2, the code for
    // arguments that make no sense, because --load or --save must be used for them instead.
    if (id == LoadButton || id == SaveButton) {
        const char* option = id == LoadButton ? "--load" : "--save";
        err << "sorvine-props: " << during << ": the " << (id == LoadButton ? "Load" : "Save")
            << " button asks for a file; use " << option << " FILE\n";
        return 2;
    }
    if (!IsWindowVisible(control) || !IsWindowEnabled(control)) {
        // A control that is both hidden and disabled is reported as hidden.
        err << "sorvine-props: cannot click '" << action.target << "': control " << id << " is "
            << (IsWindowVisible(control) ? "disabled" : "hidden") << "\n";
        return 1;
    }
    // CTRL is held only for this click and released whatever the click returns, so it never
    // carries over to later actions.
    SvUiSetKeyDown(VK_CONTROL, action.ctrl);
    const bool clicked = SvUiClick(control);
    SvUiSetKeyDown(VK_CONTROL, false);
    if (!clicked) {
        err << "sorvine-props: cannot click '" << action.target << "': control " << id << " is no button\n";
        return 1;
    }
    return NoMessageBoxes(during, err) ? 0 : 1;
}

// Streams Count decoded pictures into Folder as frame-0000.png, ... A long
// wait says how far it has come every few seconds; the wait ends when the
// camera has had time enough for every picture, with room to spare. False
// with the message written.
bool WritePictures(IBaseFilter* pCapture, LONG count, const std::string& folder, std::ostream& out,
                   std::ostream& err)
{
    std::unique_ptr<DecodedStream> stream;
    const HRESULT hr = DecodedStream::Start(pCapture, &stream);
    if (FAILED(hr)) {
        err << "sorvine-props: the camera does not stream decoded pictures (" << Hex(hr) << ")\n";
        return false;
    }
    // Twice the camera's time for them, and ten seconds for the stream to
    // start; a second a frame when the format has no rate.
    const long long intervalMs = stream->Interval() > 0 ? (stream->Interval() + 9999) / 10000 : 1000;
    // With 100 pictures at 34 ms this is 10000 + 2 * 34 * 100 = 16800 ms; with no rate it is 10000
    // + 2 * 1000 * 100 = 210000 ms. long long keeps 100000 pictures from overflowing.
    const long long boundMs = 10000 + 2 * intervalMs * count;
    // Clamped so that the DWORD timeout stays within 0x7FFFFFFF ms.
    const DWORD timeoutMs = (DWORD)std::min<long long>(boundMs, 0x7FFFFFFF);
    using Clock = std::chrono::steady_clock;
    // The clock starts now, so the first progress line comes no sooner than five seconds into the
    // wait.
    Clock::time_point lastWord = Clock::now();
    const std::vector<Picture> pictures = stream->Next((size_t)count, timeoutMs, [&](size_t taken) {
        // At most one line per five seconds. The last picture is never announced, because the
        // "wrote" lines follow it.
        if (Clock::now() - lastWord < std::chrono::seconds(5) || taken == (size_t)count) return;
        lastWord = Clock::now();
        out << "received " << taken << " of " << count << " pictures" << std::endl;
    });
    // The graph is stopped and taken down before any file is written, so no frames pile up while
    // the PNGs are being made.
    stream.reset();
    std::error_code ec;
    // A folder that cannot be made is not reported here; the first WritePng reports it instead.
    std::filesystem::create_directories(folder, ec);
    for (size_t i = 0; i < pictures.size(); ++i) {
        char name[32];
        // Four digits pad the names to frame-0000.png; from 10000 pictures on the names grow to
        // five digits.
        std::snprintf(name, sizeof name, "frame-%04zu.png", i);
        const std::string path = (std::filesystem::path(folder) / name).string();
        std::string why;
        if (!capture::WritePng(path, pictures[i], &why)) {
            err << "sorvine-props: cannot write " << path << ": " << why << "\n";
            return false;
        }
        out << "wrote " << path << "\n";
    }
    // The pictures that did come are written first, and only then is the shortfall reported as a
    // failure.
    if (pictures.size() < (size_t)count) {
        err << "sorvine-props: only " << pictures.size() << " of " << count << " pictures came in "
            << timeoutMs / 1000 << " s\n";
        return false;
    }
    return true;
}

// What the user does while the frame is up, in the order given; then the
// rows, the drawing and the pictures. Stops at the first action that cannot
// be done, leaving the rest undone. The exit code.
int Act(SvPropertyFrame& frame, IBaseFilter* pCapture, const Options& options,
        const std::vector<std::u16string>& files, std::ostream& out, std::ostream& err)
{
    HWND page = frame.PageWindow();
    if (page == NULL) {
        err << "sorvine-props: the frame shows no page\n";
        return 1;
    }
    // Boxes shown while the page opened are reported before any action runs.
    if (!NoMessageBoxes("opening the page", err)) return 1;
    // i indexes both the actions and files, which Run sizes to match, so files[i] is the path for
    // a --load or --save at position i.
    for (size_t i = 0; i < options.actions.size(); ++i) {
        const Action& action = options.actions[i];
        switch (action.kind) {
            case Action::Kind::Move: {
                std::string why;
                const bool moved = MoveRow(page, action.target, action.value, &why);
                // Boxes are checked before moved, so a box the move caused is the error reported.
                if (!NoMessageBoxes(Typed(action), err)) return 1;
                if (!moved) {
                    err << "sorvine-props: " << Typed(action) << ": " << why << "\n";
                    return 1;
                }
                break;
            }
            case Action::Kind::Click: {
                const int code = Click(page, action, err);
                // Click's code is passed through as it stands: 2 for a file button, 1 for anything
                // else it cannot do.
                if (code != 0) return code;
                break;
            }
            case Action::Kind::Load:
            case Action::Kind::Save:
                if (!UseFileButton(page, action, files[i], err)) return 1;
                break;
            case Action::Kind::Apply: {
                const HRESULT hr = frame.Apply();
                if (FAILED(hr)) {
                    err << "sorvine-props: Apply failed with " << Hex(hr) << "\n";
                    return 1;
                }
                if (!NoMessageBoxes(Typed(action), err)) return 1;
                break;
            }
        }
    }

    // The sheet's own text comes first, then one indented line per row.
    out << SvUtf16ToUtf8(SvUiText(frame.Sheet())) << "\n";
    for (const Row& row : ReadRows(page)) out << "  " << FormatRow(row) << "\n";

    if (!options.snapshot.empty() && !SvUiDrawWindowToPng(frame.Sheet(), options.snapshot)) {
        err << "sorvine-props: cannot draw the page to " << options.snapshot << "\n";
        return 1;
    }
    // Pictures are taken last, after every action and the snapshot, so they show the settings the
    // page holds by then.
    if (options.frames > 0 && !WritePictures(pCapture, options.frames, options.outDir, out, err)) return 1;
    return 0;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, Options* options, std::string* error)
{
    static const char* const WithValue[] = {"--camera", "--move", "--click", "--load", "--save",
                                            "--snapshot", "--frames", "--out"};
    // ctrl is set by --ctrl and cleared by the --click that uses it.
    bool ctrl = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help returns at once, so arguments after it go unchecked; errors before it have already
        // ended the parse.
        if (arg == "--help" || arg == "-h") {
            options->help = true;
            return true;
        }
        // Only a --click may follow --ctrl; "--ctrl --ctrl" and "--ctrl --apply" both fail here.
        if (ctrl && arg != "--click") {
            *error = "--ctrl holds CTRL for the --click right after it, not for " + arg;
            return false;
        }
        if (arg == "--ctrl") {
            ctrl = true;
            continue;
        }
        if (arg == "--apply") {
            options->actions.push_back({Action::Kind::Apply, {}, 0, false});
            continue;
        }
        if (std::find(std::begin(WithValue), std::end(WithValue), arg) == std::end(WithValue)) {
            *error = "unknown argument " + arg;
            return false;
        }
        if (i + 1 >= args.size()) {
            *error = arg + " needs a value";
            return false;
        }
        // The next argument is always taken as the value, even one starting with "--".
        const std::string value = args[++i];
        // A file the page would have to guess: no name, or a folder's.
        if ((arg == "--load" || arg == "--save" || arg == "--snapshot") && value.empty()) {
            *error = arg + " needs a file name";
            return false;
        }
        // value.back() is safe because empty file names were refused just above.
        if ((arg == "--load" || arg == "--save") && (value.back() == '/' || value.back() == '\\')) {
            *error = arg + " " + value + ": names a folder; give a file name";
            return false;
        }
        if (arg == "--camera") {
            options->camera = value;
        } else if (arg == "--move") {
            const size_t equals = value.find('=');
            LONG v = 0;
            // equals == 0 rejects an empty name such as "=5".
            if (equals == std::string::npos || equals == 0) {
                *error = "--move wants NAME=VALUE, not " + value;
                return false;
            }
            // The value is everything after the first '=': "Gain=5" gives target "Gain" and 5,
            // while "a=b=3" gives "b=3", which fails.
            if (!ParseLong(value.substr(equals + 1), 10, &v)) {
                *error = "--move " + value + ": VALUE must be a whole number from " + std::to_string(INT32_MIN) +
                         " to " + std::to_string(INT32_MAX);
                return false;
            }
            options->actions.push_back({Action::Kind::Move, value.substr(0, equals), v, false});
        } else if (arg == "--click") {
            // The pending CTRL goes to this click and is used up.
            options->actions.push_back({Action::Kind::Click, value, 0, ctrl});
            ctrl = false;
        } else if (arg == "--load") {
            options->actions.push_back({Action::Kind::Load, value, 0, false});
        } else if (arg == "--save") {
            options->actions.push_back({Action::Kind::Save, value, 0, false});
        } else if (arg == "--snapshot") {
            options->snapshot = value;
        } else if (arg == "--frames") {
            if (!ParseCount(value, &options->frames)) {
                *error = "--frames wants a count from 1 to 100000, not " + value;
                return false;
            }
        } else {
            // Only --out is left among the options that take a value.
            options->outDir = value;
        }
    }
    // A --ctrl at the very end has no click to go with.
    if (ctrl) {
        *error = "--ctrl holds CTRL for a --click that follows it";
        return false;
    }
    // --frames and --out must come together; when given twice, the last value counts.
    if (options->frames > 0 && options->outDir.empty()) {
        *error = "--frames needs --out DIR";
        return false;
    }
    if (options->frames == 0 && !options->outDir.empty()) {
        *error = "--out DIR needs --frames N";
        return false;
    }
    return true;
}

std::string Usage()
{
    return std::string("usage: sorvine-props [--camera NAME] [ACTION]... [--snapshot FILE.png] [--frames N --out DIR]\n"
           "\n"
           "Opens the property pages of catalogue camera NAME (") + DefaultCamera + ") and acts as a\n"
           "user would, one ACTION after another in the order given:\n"
           "  --move NAME=VALUE      drags the trackbar of the row labelled NAME to VALUE, a whole\n"
           "                         number in the row's units; the row must then show VALUE\n"
           "  [--ctrl] --click ID|LABEL\n"
           "                         clicks the control with that id, or the one showing LABEL\n"
           "                         (a label that several controls show needs the id); --ctrl\n"
           "                         holds CTRL for the click\n"
           "  --load FILE            loads a settings file through the page's Load button\n"
           "  --save FILE            saves one through the page's Save button\n"
           "  --apply                applies what the page shows to the camera\n"
           "Then it prints the rows, draws the page to FILE.png and writes N decoded pictures to\n"
           "DIR as frame-0000.png, frame-0001.png, ... Names and labels match in any case. An\n"
           "action that cannot be done, or a message box, ends the tool with a message and exit\n"
           "status 1; the actions after it are not done. Arguments that make no sense give exit\n"
           "status 2. The tool installs nothing: run sorvine-install first.\n"
           "\n"
           "--load and --save take a FILE of this machine, absolute or relative to the current\n"
           "folder (/tmp/mine.zcf, mine.zcf), which the simulated machine reaches as drive Z:\n"
           "(/tmp/mine.zcf is Z:\\tmp\\mine.zcf), or a path of the simulated machine such as\n"
           "C:\\ProgramData\\Kelmont\\KTZ2Setting\\KTZM-A03\\Preset0.zcf. The simulated machine is the\n"
           "folder 'machine' beside the tools' bin folder, or SV_WINDOWS_ROOT when set.\n"
           "Names may not hold \\ : * ? \" < > |. As in the file dialog, a name without a dot\n"
           "gets \".zcf\", a file to load must exist and a file to save needs its folder; a\n"
           "folder is no file.\n"
           "\n"
           "  --help, -h   this text\n";
}

bool SimulatedPath(const std::string& typed, std::u16string* path, std::string* error)
{
    // Only a drive letter, a colon and a slash or backslash make a simulated machine's path:
    // "c:/x" qualifies, "C:" and "C:x" do not.
    const bool windows = typed.size() >= 3 && std::isalpha((unsigned char)typed[0]) && typed[1] == ':' &&
                         (typed[2] == '\\' || typed[2] == '/');
    if (windows) {
        *path = SvUtf8ToUtf16(typed);
        return true;
    }
    std::error_code ec;
    // The path is made absolute from the current folder and its ".." steps removed, so
    // "a/../mine.zcf" in /tmp becomes /tmp/mine.zcf, which the usage text gives as
    // Z:\tmp\mine.zcf.
    const std::filesystem::path absolute = std::filesystem::absolute(typed, ec).lexically_normal();
    // An empty name fails even though absolute("") would name the current folder.
    if (!typed.empty() && !ec && SvWindowsPathOf(absolute.string(), path)) return true;
    *error = "cannot name '" + typed +
             "' on the simulated machine: give a path of this machine, absolute or relative to the current "
             "folder, whose names hold none of \\ : * ? \" < > | (and are UTF-8), or a path of the simulated "
             "machine such as C:\\ProgramData\\...";
    return false;
}

int Main(const std::vector<std::string>& args, const Modules& modules, std::ostream& out, std::ostream& err)
{
    Options options;
    std::string error;
    if (!ParseArguments(args, &options, &error)) {
        err << "sorvine-props: " << error << "\n" << Usage();
        return 2;
    }
    if (options.help) {
        out << Usage();
        return 0;
    }
    return Run(options, modules, out, err);
}

int Run(const Options& options, const Modules& modules, std::ostream& out, std::ostream& err)
{
    // An unknown camera counts as a bad argument, exit 2, like the parse errors in Main.
    const sim::CameraEntry* entry = sim::FindCamera(options.camera);
    if (entry == nullptr) {
        err << "sorvine-props: no catalogue camera " << options.camera << "\n";
        return 2;
    }
    // This machine's folders, for the settings files the user names, for
    // as long as the tool runs.
    SvSetDriveFolder(HostDrive, "/");
    struct HostDriveGuard {
        ~HostDriveGuard() { SvSetDriveFolder(HostDrive, ""); }
    } hostDrive;
    // The simulated machine's path of each file to load or save, by action.
    std::vector<std::u16string> files(options.actions.size());
    for (size_t i = 0; i < options.actions.size(); ++i) {
        const Action& action = options.actions[i];
        if (action.kind != Action::Kind::Load && action.kind != Action::Kind::Save) continue;
        const char* option = action.kind == Action::Kind::Load ? "--load" : "--save";
        std::string why;
        if (!SimulatedPath(action.target, &files[i], &why)) {
            err << "sorvine-props: " << option << ": " << why << "\n";
            return 2;
        }
        // The dialog would add ".zcf" to a folder's name, or fail on it.
        std::string folder;
        std::error_code ec;
        // A name that maps to an existing folder is refused before the page is opened, with exit
        // 2.
        if (SvMapWindowsPath(files[i], &folder) && std::filesystem::is_directory(folder, ec)) {
            err << "sorvine-props: " << option << " " << action.target << ": names a folder; give a file name\n";
            return 2;
        }
    }
    // The registry is checked for readability before MissingPieces reads class keys from it.
    if (!RegistryReadable("sorvine-props", err)) return 1;
    const std::vector<std::string> missing = MissingPieces(options.frames > 0);
    if (!missing.empty()) {
        err << "sorvine-props: this machine has no ";
        for (size_t i = 0; i < missing.size(); ++i)
            err << (i == 0 ? "" : i + 1 == missing.size() ? " or " : ", ") << missing[i];
        err << "; run sorvine-install first\n";
        return 1;
    }
    if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED))) {
        err << "sorvine-props: COM does not start\n";
        return 1;
    }
    // result stays 1 unless the property frame runs to the end with no box shown while it closes.
    int result = 1;
    HRESULT hr = S_OK;
    std::unique_ptr<rig::PluggedCamera> camera;
    // Each later step runs only while hr still holds success, so the first failure skips the rest
    // but still reaches the cleanup at the end.
    if (SUCCEEDED(hr)) {
        rig::PlugOptions plug;
        plug.driverModule = modules.driver;
        plug.camera.timeScale = 1.0;  // real time, as a camera on a desk
        if (rig::PluggedCamera::Plug(*entry, plug, &camera) != STATUS_SUCCESS) {
            err << "sorvine-props: the camera does not start\n";
            hr = E_FAIL;
        }
    }
    IBaseFilter* pCapture = NULL;
    if (SUCCEEDED(hr)) {
        // The first capture filter found is taken.
        hr = FindCaptureFilter(0, &pCapture, NULL);
        if (FAILED(hr)) err << "sorvine-props: no capture filter (" << Hex(hr) << ")\n";
    }
    CAUUID pages = {0, NULL};
    if (SUCCEEDED(hr)) {
        ISpecifyPropertyPages* pSpecify = NULL;
        hr = pCapture->QueryInterface(IID_ISpecifyPropertyPages, (void**)&pSpecify);
        if (SUCCEEDED(hr)) {
            hr = pSpecify->GetPages(&pages);
            pSpecify->Release();
        }
        // A filter that offers zero pages is treated as a failure as well.
        if (SUCCEEDED(hr) && pages.cElems == 0) hr = E_FAIL;
        if (FAILED(hr)) err << "sorvine-props: the capture filter offers no pages\n";
    }
    if (SUCCEEDED(hr)) {
        int acted = 1;
        // Act runs inside the frame while it is up; acted stays 1 when the frame never calls it.
        SvUiSetPropertyFrameUser(
            [&](SvPropertyFrame& frame) { acted = Act(frame, pCapture, options, files, out, err); });
        IUnknown* pObject = pCapture;
        // The frame returns only once it is closed, by which point Act has run.
        hr = OleCreatePropertyFrame(NULL, 0, 0, TEXT("Camera"), 1, &pObject, pages.cElems, pages.pElems, 0, 0, NULL);
        SvUiSetPropertyFrameUser(nullptr);
        // Boxes shown while the frame closed are checked even when the frame itself failed, so
        // each one is still reported.
        const bool quiet = NoMessageBoxes("closing the page", err);
        if (FAILED(hr)) err << "sorvine-props: the property frame failed (" << Hex(hr) << ")\n";
        if (SUCCEEDED(hr) && quiet) result = acted;
    }
    // Freed in every case; pElems is still NULL when GetPages was never reached.
    CoTaskMemFree(pages.pElems);
    if (pCapture != NULL) pCapture->Release();
    SvUiReset();
    // The filter is released before the camera is unplugged beneath it.
    camera.reset();
    CoFreeUnusedLibraries();
    CoUninitialize();
    return result;
}

}  // namespace props
