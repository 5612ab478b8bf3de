// sorvine-props: the machine, the camera, the frame and the user's actions.
#include "props_tool.h"

#include <dshow.h>
#include <olectl.h>

#include <capture_app.h>

#include <rig/plugged_camera.h>
#include <platform/path.h>
#include <platform/text.h>
#include <platform/ui/draw.h>
#include <platform/ui/propertyframe.h>
#include <platform/ui/ui.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "install_tool.h"
#include "picture_files.h"
#include "props_stream.h"
#include "registry_check.h"

namespace props {

namespace {

bool ParseCount(const std::string& text, LONG* value)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || v < 0 || v > 100000) return false;
    *value = (LONG)v;
    return true;
}

// One line per message box shown since the last look, each ending the tool;
// false when there was one.
bool NoMessageBoxes(const std::string& during, std::ostream& err)
{
    const std::vector<SvMessageBoxCall> boxes = SvUiMessageBoxes();
    SvUiClearMessageBoxes();
    for (const SvMessageBoxCall& box : boxes) {
        std::string text = SvUtf16ToUtf8(box.Text);
        for (char& c : text)
            if (c == '\n') c = ' ';
        err << "sorvine-props: " << during << ": a message box says \"" << SvUtf16ToUtf8(box.Caption) << ": " << text
            << "\"\n";
    }
    return boxes.empty();
}


std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", (unsigned)hr);
    return text;
}

// What the user does while the frame is up. Fails at the first action that
// cannot be done, leaving the rest undone.
// The settings files of --load and --save on the simulated machine.
struct FilePaths {
    std::u16string load;
    std::u16string save;
};

bool Act(SvPropertyFrame& frame, IBaseFilter* pCapture, const Options& options, const FilePaths& files,
         std::ostream& out, std::ostream& err)
{
    HWND page = frame.PageWindow();
    if (page == NULL) {
        err << "sorvine-props: the frame shows no page\n";
        return false;
    }
    if (!NoMessageBoxes("opening the page", err)) return false;
    for (const auto& [name, value] : options.moves) {
        if (!MoveRow(page, name, value)) {
            err << "sorvine-props: no trackbar to move for '" << name << "'\n";
            return false;
        }
        if (!NoMessageBoxes("--move " + name + "=" + std::to_string(value), err)) return false;
    }
    for (const Click& click : options.clicks) {
        HWND control = FindControl(page, click.target);
        SvUiSetKeyDown(VK_CONTROL, click.ctrl);
        const bool clicked = control != NULL && SvUiClick(control);
        SvUiSetKeyDown(VK_CONTROL, false);
        if (!clicked) {
            err << "sorvine-props: cannot click '" << click.target << "'\n";
            return false;
        }
        if (!NoMessageBoxes(std::string(click.ctrl ? "--ctrl " : "") + "--click " + click.target, err)) return false;
    }
    const struct {
        const char* option;
        const std::string& typed;
        const std::u16string& path;
        int button;
    } fileActions[] = {{"--load", options.load, files.load, 10000}, {"--save", options.save, files.save, 10001}};
    for (const auto& action : fileActions) {
        if (action.typed.empty()) continue;
        const std::string during = std::string(action.option) + " " + action.typed;
        bool chosen = false;
        SvUiSetFileChooser([&](SvFileDialog, const OPENFILENAMEW&) -> std::optional<std::u16string> {
            chosen = true;
            return action.path;
        });
        const bool clicked = SvUiClick(GetDlgItem(page, action.button));
        SvUiSetFileChooser(nullptr);
        if (!clicked || !chosen) {
            err << "sorvine-props: " << during << ": the page has no usable "
                << (action.button == 10000 ? "Load" : "Save") << " button\n";
            return false;
        }
        if (!NoMessageBoxes(during, err)) return false;
        if (CommDlgExtendedError() != 0) {
            err << "sorvine-props: " << during << ": the file dialog refuses " << SvUtf16ToUtf8(action.path)
                << " (dialog error " << Hex((HRESULT)CommDlgExtendedError()) << ")\n";
            return false;
        }
    }
    if (options.apply) {
        const HRESULT hr = frame.Apply();
        if (FAILED(hr)) {
            err << "sorvine-props: Apply failed with " << Hex(hr) << "\n";
            return false;
        }
    }

    out << SvUtf16ToUtf8(SvUiText(frame.Sheet())) << "\n";
    for (const Row& row : ReadRows(page)) out << "  " << FormatRow(row) << "\n";

    if (!options.snapshot.empty() && !SvUiDrawWindowToPng(frame.Sheet(), options.snapshot)) {
        err << "sorvine-props: cannot draw the page to " << options.snapshot << "\n";
        return false;
    }
    if (options.frames > 0) {
        std::unique_ptr<DecodedStream> stream;
        const HRESULT hr = DecodedStream::Start(pCapture, &stream);
        if (FAILED(hr)) {
            err << "sorvine-props: the camera does not stream decoded pictures (" << Hex(hr) << ")\n";
            return false;
        }
        const std::vector<Picture> pictures = stream->Next((size_t)options.frames, 20000);
        stream.reset();
        std::error_code ec;
        std::filesystem::create_directories(options.outDir, ec);
        for (size_t i = 0; i < pictures.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%03zu.png", i);
            const std::string path = (std::filesystem::path(options.outDir) / name).string();
            std::string why;
            if (!capture::WritePng(path, pictures[i], &why)) {
                err << "sorvine-props: cannot write " << path << ": " << why << "\n";
                return false;
            }
            out << "wrote " << path << "\n";
        }
        if (pictures.size() < (size_t)options.frames) {
            err << "sorvine-props: only " << pictures.size() << " of " << options.frames << " pictures came\n";
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, Options* options, std::string* error)
{
    bool ctrl = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options->help = true;
            return true;
        }
        const bool hasValue = i + 1 < args.size();
        const std::string value = hasValue ? args[i + 1] : std::string();
        if (arg == "--ctrl") {
            ctrl = true;
            continue;
        }
        if (arg == "--apply") {
            options->apply = true;
            continue;
        }
        if (!hasValue) {
            *error = arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unknown argument " + arg;
            return false;
        }
        ++i;
        if (arg == "--camera") {
            options->camera = value;
        } else if (arg == "--move") {
            const size_t equals = value.find('=');
            LONG v = 0;
            if (equals == std::string::npos || equals == 0) {
                *error = "--move wants NAME=VALUE, not " + value;
                return false;
            }
            if (!ParseLong(value.substr(equals + 1), 10, &v)) {
                *error = "--move " + value + ": VALUE must be a whole number from " + std::to_string(INT32_MIN) +
                         " to " + std::to_string(INT32_MAX);
                return false;
            }
            options->moves.emplace_back(value.substr(0, equals), v);
        } else if (arg == "--click") {
            options->clicks.push_back({value, ctrl});
            ctrl = false;
        } else if (arg == "--load") {
            options->load = value;
        } else if (arg == "--save") {
            options->save = value;
        } else if (arg == "--snapshot") {
            options->snapshot = value;
        } else if (arg == "--frames") {
            if (!ParseCount(value, &options->frames)) {
                *error = "--frames wants a count, not " + value;
                return false;
            }
        } else if (arg == "--out") {
            options->outDir = value;
        } else {
            *error = "unknown argument " + arg;
            return false;
        }
    }
    if (ctrl) {
        *error = "--ctrl holds CTRL for a --click that follows it";
        return false;
    }
    if (options->frames > 0 && options->outDir.empty()) {
        *error = "--frames needs --out DIR";
        return false;
    }
    return true;
}

std::string Usage()
{
    return "usage: sorvine-props [--camera NAME] [--move NAME=VALUE]... [[--ctrl] --click ID|LABEL]...\n"
           "                     [--load FILE] [--save FILE] [--apply] [--snapshot FILE.png]\n"
           "                     [--frames N --out DIR]\n"
           "\n"
           "Opens the camera's property pages and acts as a user would, in this order: moves\n"
           "trackbars (NAME is a row's label, VALUE a whole number in the row's units), clicks\n"
           "controls (--ctrl holds CTRL for the click after it), loads and saves a settings file\n"
           "through the page's Load and Save buttons, applies; then prints the rows, draws the\n"
           "page and writes N decoded pictures to DIR. Any message box or action that cannot be\n"
           "done ends the tool with a message and exit status 1.\n"
           "\n"
           "--load and --save take a FILE of this machine, absolute or relative to the current\n"
           "folder (/tmp/mine.zcf, mine.zcf), which the simulated machine reaches as drive Z:\n"
           "(/tmp/mine.zcf is Z:\\tmp\\mine.zcf), or a path of the simulated machine such as\n"
           "C:\\ProgramData\\Kelmont\\KTZ2Setting\\KTZM-A03\\Preset0.zcf (below SV_WINDOWS_ROOT).\n"
           "Names may not hold \\ : * ? \" < > |. As in the file dialog, a name without a dot\n"
           "gets \".zcf\", a file to load must exist and a file to save needs its folder.\n"
           "\n"
           "  --help, -h   this text\n";
}

bool SimulatedPath(const std::string& typed, std::u16string* path, std::string* error)
{
    const bool windows = typed.size() >= 3 && std::isalpha((unsigned char)typed[0]) && typed[1] == ':' &&
                         (typed[2] == '\\' || typed[2] == '/');
    if (windows) {
        *path = SvUtf8ToUtf16(typed);
        return true;
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(typed, ec).lexically_normal();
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
    const sim::CameraEntry* entry = sim::FindCamera(options.camera);
    if (entry == nullptr) {
        err << "sorvine-props: no catalogue camera " << options.camera << "\n";
        return 2;
    }
    if (!RegistryReadable("sorvine-props", err)) return 1;
    // This machine's folders, for the settings files the user names, for
    // as long as the tool runs.
    SvSetDriveFolder(HostDrive, "/");
    struct HostDriveGuard {
        ~HostDriveGuard() { SvSetDriveFolder(HostDrive, ""); }
    } hostDrive;
    FilePaths files;
    const auto resolve = [&](const char* option, const std::string& typed, std::u16string* path) {
        std::string why;
        if (typed.empty() || SimulatedPath(typed, path, &why)) return true;
        err << "sorvine-props: " << option << ": " << why << "\n";
        return false;
    };
    if (!resolve("--load", options.load, &files.load) || !resolve("--save", options.save, &files.save)) return 2;
    if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED))) {
        err << "sorvine-props: COM does not start\n";
        return 1;
    }
    int result = 1;
    // Installed as sorvine-install does (again changes nothing), so that the
    // proxy aggregates the plug-in and the graph finds the decoder.
    std::ostringstream installed;
    HRESULT hr = install::RunInstallTool({}, {SvUtf8ToUtf16(modules.decoder), SvUtf8ToUtf16(modules.plugin)},
                                         installed, err) == 0
                     ? S_OK
                     : E_FAIL;

    std::unique_ptr<rig::PluggedCamera> camera;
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
        if (SUCCEEDED(hr) && pages.cElems == 0) hr = E_FAIL;
        if (FAILED(hr)) err << "sorvine-props: the capture filter offers no pages\n";
    }
    if (SUCCEEDED(hr)) {
        bool acted = false;
        SvUiSetPropertyFrameUser(
            [&](SvPropertyFrame& frame) { acted = Act(frame, pCapture, options, files, out, err); });
        IUnknown* pObject = pCapture;
        hr = OleCreatePropertyFrame(NULL, 0, 0, TEXT("Camera"), 1, &pObject, pages.cElems, pages.pElems, 0, 0, NULL);
        SvUiSetPropertyFrameUser(nullptr);
        const bool quiet = NoMessageBoxes("closing the page", err);
        if (FAILED(hr)) err << "sorvine-props: the property frame failed (" << Hex(hr) << ")\n";
        if (SUCCEEDED(hr) && acted && quiet) result = 0;
    }
    CoTaskMemFree(pages.pElems);
    if (pCapture != NULL) pCapture->Release();
    SvUiReset();
    camera.reset();
    CoFreeUnusedLibraries();
    CoUninitialize();
    return result;
}

}  // namespace props
