// sorvine-props: the machine, the camera, the frame and the user's actions.
#include "props_tool.h"

#include <dshow.h>
#include <olectl.h>

#include <capture_app.h>

#include <rig/plugged_camera.h>
#include <platform/text.h>
#include <platform/ui/draw.h>
#include <platform/ui/propertyframe.h>
#include <platform/ui/ui.h>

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

// A path the user typed: a Windows path stays as it is; a bare name lands in
// the folder the dialog opened on, as typing a name into the dialog does.
std::u16string DialogPath(const std::string& typed, const OPENFILENAMEW& ofn)
{
    const std::u16string path = SvUtf8ToUtf16(typed);
    if (path.size() >= 2 && path[1] == u':') return path;
    std::u16string folder = ofn.lpstrInitialDir != NULL ? (const char16_t*)ofn.lpstrInitialDir : u"";
    if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
    return folder + path;
}


std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", (unsigned)hr);
    return text;
}

// What the user does while the frame is up. Fails at the first action that
// cannot be done, leaving the rest undone.
bool Act(SvPropertyFrame& frame, IBaseFilter* pCapture, const Options& options, std::ostream& out,
         std::ostream& err)
{
    HWND page = frame.PageWindow();
    if (page == NULL) {
        err << "sorvine-props: the frame shows no page\n";
        return false;
    }
    for (const auto& [name, value] : options.moves) {
        if (!MoveRow(page, name, value)) {
            err << "sorvine-props: no trackbar to move for '" << name << "'\n";
            return false;
        }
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
    }
    const struct {
        const std::string& file;
        int button;
    } fileActions[] = {{options.load, 10000}, {options.save, 10001}};
    for (const auto& action : fileActions) {
        if (action.file.empty()) continue;
        SvUiSetFileChooser([&](SvFileDialog, const OPENFILENAMEW& ofn) -> std::optional<std::u16string> {
            return DialogPath(action.file, ofn);
        });
        const bool clicked = SvUiClick(GetDlgItem(page, action.button));
        SvUiSetFileChooser(nullptr);
        if (!clicked) {
            err << "sorvine-props: the page has no usable " << (action.button == 10000 ? "Load" : "Save")
                << " button\n";
            return false;
        }
    }
    for (const SvMessageBoxCall& box : SvUiMessageBoxes())
        err << SvUtf16ToUtf8(box.Caption) << ": " << SvUtf16ToUtf8(box.Text) << "\n";
    SvUiClearMessageBoxes();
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
            char* end = nullptr;
            const long v = equals == std::string::npos ? 0 : std::strtol(value.c_str() + equals + 1, &end, 10);
            if (equals == std::string::npos || equals == 0 || end == value.c_str() + equals + 1 || *end != 0) {
                *error = "--move wants NAME=VALUE, not " + value;
                return false;
            }
            options->moves.emplace_back(value.substr(0, equals), (LONG)v);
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

int Run(const Options& options, const Modules& modules, std::ostream& out, std::ostream& err)
{
    const sim::CameraEntry* entry = sim::FindCamera(options.camera);
    if (entry == nullptr) {
        err << "sorvine-props: no catalogue camera " << options.camera << "\n";
        return 2;
    }
    if (!RegistryReadable("sorvine-props", err)) return 1;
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
        SvUiSetPropertyFrameUser([&](SvPropertyFrame& frame) { acted = Act(frame, pCapture, options, out, err); });
        IUnknown* pObject = pCapture;
        hr = OleCreatePropertyFrame(NULL, 0, 0, TEXT("Camera"), 1, &pObject, pages.cElems, pages.pElems, 0, 0, NULL);
        SvUiSetPropertyFrameUser(nullptr);
        for (const SvMessageBoxCall& box : SvUiMessageBoxes())
            err << SvUtf16ToUtf8(box.Caption) << ": " << SvUtf16ToUtf8(box.Text) << "\n";
        if (FAILED(hr)) err << "sorvine-props: the property frame failed (" << Hex(hr) << ")\n";
        if (SUCCEEDED(hr) && acted) result = 0;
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
