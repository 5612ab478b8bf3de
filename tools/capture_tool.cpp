// sorvine-capture (see capture_tool.h).
#include "capture_tool.h"

#include "capture_formats.h"
#include "capture_graph.h"
#include "control_settings.h"
#include "picture_files.h"
#include "registry_check.h"

#include <capture_app.h>
#include <rig/plugged_camera.h>
#include <sim/catalogue.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>

namespace capture {
namespace {

// Written to out for --help, and to err after an unknown option or a missing value.
constexpr const char* Usage =
    "usage: sorvine-capture [--list] [--camera NAME] [--size WxH] [--rate FPS] [--frames N]\n"
    "                       [--format rgb24|rgb32|argb32|rgb8|raw] [--set NAME=VALUE]... [--out DIR]\n"
    "                       [--time-scale S]\n"
    "  --list            the catalogue cameras with their sizes and rates\n"
    "  --camera NAME     catalogue camera (default " "13200000" ")\n"
    "  --size WxH        picture size (default 640x480, else the camera's first)\n"
    "  --rate FPS        frames per second (default the size's own)\n"
    "  --frames N        frames to capture (default 10)\n"
    "  --format F        the decoder's output layout (default rgb24); raw takes the camera's mosaic\n"
    "                    without the decoder\n"
    "  --set NAME=VALUE  a camera control before streaming: Brightness, Contrast, Hue, Saturation,\n"
    "                    Sharpness, Gamma, ColorEnable, WhiteBalance, BacklightCompensation, Gain, Pan,\n"
    "                    Tilt, Roll, Zoom, Exposure, Iris, Focus; VALUE a number or auto\n"
    "  --out DIR         write each picture as frame-0000.png ... (raw: the mosaic as frame-0000.pgm)\n"
    "  --time-scale S    pace of the simulated camera: 1 real time (default), 0 as fast as possible,\n"
    "                    at most 100 (a frame then takes up to two minutes)\n";

// 100-ns units per second, matching REFERENCE_TIME and GraphRequest::interval.
constexpr LONGLONG IntervalsPerSecond = 10000000;
// Slower than this, the slowest frame would take hours and the wait for it
// would no longer fit the tool's time-out.
constexpr double MaxTimeScale = 100.0;

// An unset size means 640x480 if the camera offers it, else the first format. An unset rate means
// the format's own interval.
struct Options {
    bool list = false;
    std::string camera = DefaultCamera;
    std::optional<std::pair<LONG, LONG>> size;
    std::optional<double> rate;
    ULONG frames = 10;
    Layout layout = Layout::Rgb24;
    std::vector<ControlSetting> settings;
    std::string out;
    double timeScale = 1.0;
};

// Shared by parse, for --format, and by LayoutName, so each accepted name is also the printed one.
const struct {
    const char* name;
    Layout layout;
} Layouts[] = {
    {"rgb24", Layout::Rgb24}, {"rgb32", Layout::Rgb32}, {"argb32", Layout::Argb32},
    {"rgb8", Layout::Rgb8},   {"raw", Layout::Raw},
};

const char* LayoutName(Layout layout) {
    for (const auto& entry : Layouts)
        if (entry.layout == layout) return entry.name;
    return "?";
}

// Shows an HRESULT or NTSTATUS as eight hexadecimal digits: E_ABORT prints 0x80004004.
std::string hex(LONG status) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", (unsigned)status);
    return text;
}

// The four low-order bytes of Data1, least significant first, as characters: Data1 0x44434241
// gives "ABCD".
std::string subtypeName(const GUID& subtype) {
    std::string name(4, ' ');
    for (int i = 0; i < 4; ++i) name[i] = (char)((subtype.Data1 >> (8 * i)) & 0xFF);
    return name;
}

// The whole text must parse. "10x" and "" fail, and so does "-1" for an unsigned type, since
// from_chars reports no value for it.
template <typename T>
bool parseNumber(std::string_view text, T* value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Splits at the first 'x': "640x480" gives 640 and 480. "0x480" fails because both sides must be
// positive, and "640X480" fails because there is no lowercase x.
bool parseSize(std::string_view text, std::pair<LONG, LONG>* size) {
    const size_t x = text.find('x');
    return x != std::string_view::npos && parseNumber(text.substr(0, x), &size->first) &&
           parseNumber(text.substr(x + 1), &size->second) && size->first > 0 && size->second > 0;
}

// Returns the exit code when the arguments end the tool (a parse failure, or
// the usage asked for), or -1 when it goes on.
int parse(const std::vector<std::string>& args, Options* options, std::ostream& out, std::ostream& err) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--list") {
            options->list = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            out << Usage;
            return 0;
        }
        const bool known = arg == "--camera" || arg == "--size" || arg == "--rate" || arg == "--frames" ||
                           arg == "--out" || arg == "--time-scale" || arg == "--format" || arg == "--set";
        if (!known) {
            err << "sorvine-capture: unknown option '" << arg << "'\n" << Usage;
            return 2;
        }
        if (i + 1 >= args.size()) {
            err << "sorvine-capture: " << arg << " needs a value\n" << Usage;
            return 2;
        }
        const std::string& value = args[++i];
        bool good = true;
        if (arg == "--camera") {
            options->camera = value;
        } else if (arg == "--size") {
            std::pair<LONG, LONG> size;
            good = parseSize(value, &size);
            if (good) options->size = size;
        } else if (arg == "--rate") {
            double rate = 0;
            good = parseNumber(value, &rate) && std::isfinite(rate) && rate > 0;
            if (good) options->rate = rate;
        } else if (arg == "--frames") {
            // Zero frames is refused.
            good = parseNumber(value, &options->frames) && options->frames > 0;
        } else if (arg == "--format") {
            good = false;
            for (const auto& entry : Layouts)
                if (value == entry.name) {
                    options->layout = entry.layout;
                    good = true;
                }
        } else if (arg == "--set") {
            ControlSetting setting;
            std::string why;
            // ParseControlSetting supplies the reason, so this error skips the generic "bad value"
            // message below.
            if (!ParseControlSetting(value, &setting, &why)) {
                err << "sorvine-capture: --set " << why << "\n";
                return 2;
            }
            options->settings.push_back(setting);
        } else if (arg == "--out") {
            options->out = value;
            good = !value.empty();
        } else if (arg == "--time-scale") {
            good = parseNumber(value, &options->timeScale) && std::isfinite(options->timeScale) &&
                   options->timeScale >= 0;
            // 0 is accepted and means as fast as possible. A scale above MaxTimeScale gets its own
            // message with the accepted range.
            if (good && options->timeScale > MaxTimeScale) {
                err << "sorvine-capture: --time-scale " << value << " is too slow; use 0 to " << MaxTimeScale
                    << "\n";
                return 2;
            }
        }
        if (!good) {
            err << "sorvine-capture: bad value '" << value << "' for " << arg << "\n";
            return 2;
        }
    }
    return -1;
}

// The signal that asked the capture to end, 0 while none did. The handler
// only stores it; the capture loop and the picture writer look at it.
std::atomic<int> g_stopSignal{0};
// Only lock-free atomics may be stored from a signal handler.
static_assert(std::atomic<int>::is_always_lock_free, "stored from a signal handler");

// Restoring the default action means a second SIGINT or SIGTERM ends the process at once.
extern "C" void OnStopSignal(int signal) {
    g_stopSignal.store(signal, std::memory_order_relaxed);
    // A second signal ends the tool at once, should the ending hang.
    std::signal(signal, SIG_DFL);
}

// SIGINT and SIGTERM end the capture rather than the process while it
// lives; a signal that was ignored (a background job's SIGINT) stays so.
class StopSignals {
public:
    // A signal from an earlier capture in the same process is forgotten. If signal() fails,
    // previous stays SIG_ERR and the destructor leaves that signal alone.
    StopSignals() {
        g_stopSignal.store(0);
        for (Held& held : held_) {
            held.previous = std::signal(held.signal, OnStopSignal);
            if (held.previous == SIG_IGN) std::signal(held.signal, SIG_IGN);
        }
    }
    ~StopSignals() {
        for (const Held& held : held_)
            if (held.previous != SIG_ERR) std::signal(held.signal, held.previous);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Relaxed ordering is enough: only the value is read, and no other data is published with it.
    static int Signal() { return g_stopSignal.load(std::memory_order_relaxed); }
    static bool Stopped() { return Signal() != 0; }

private:
    struct Held {
        int signal;
        void (*previous)(int);
    };
    Held held_[2] = {{SIGINT, SIG_ERR}, {SIGTERM, SIG_ERR}};
};

// Used in the "interrupted by" message; the exit code still carries the number itself.
const char* SignalName(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal"; }

// Lists the offered sizes in the camera's order for the error message: "640x480, 320x240".
std::string offeredSizes(const std::vector<OfferedFormat>& modes) {
    std::string text;
    for (const OfferedFormat& mode : modes)
        text += (text.empty() ? "" : ", ") + std::to_string(mode.width) + "x" + std::to_string(mode.height);
    return text;
}

// The first format with exactly this size, or nullptr.
const OfferedFormat* findMode(const std::vector<OfferedFormat>& modes, LONG width, LONG height) {
    for (const OfferedFormat& mode : modes)
        if (mode.width == width && mode.height == height) return &mode;
    return nullptr;
}

// A camera plugged for the tool, and its capture filter as the system
// device enumerator finds it.
struct PluggedFilter {
    std::unique_ptr<rig::PluggedCamera> camera;
    ComRef<IBaseFilter> filter;
};

// 0 when the filter was found, else the exit code (the message is written).
int plugCamera(const sim::CameraEntry& entry, const std::string& driverModule, double timeScale,
               PluggedFilter* plugged, std::ostream& err) {
    rig::PlugOptions options;
    options.driverModule = driverModule;
    options.camera.timeScale = timeScale;
    const NTSTATUS status = rig::PluggedCamera::Plug(entry, options, &plugged->camera);
    if (!NT_SUCCESS(status)) {
        err << "sorvine-capture: camera " << entry.name << " did not start (status " << hex(status) << ")\n";
        return 1;
    }
    const HRESULT hr = FindCaptureFilter(0, &plugged->filter, NULL);
    if (hr == REGDB_E_CLASSNOTREG) {
        err << "sorvine-capture: this machine has no capture runtime; run sorvine-install first\n";
        return 1;
    }
    if (FAILED(hr)) {
        err << "sorvine-capture: the system device enumerator did not find camera " << entry.name << " ("
            << hex(hr) << ")\n";
        return 1;
    }
    return 0;
}

// Plugs each catalogue camera in turn at time scale 0 and prints its formats. A camera that fails
// makes the result 1 but the listing goes on, unless the camera plugged and its filter still could
// not be found. The PluggedFilter goes out of scope at the end of each turn.
int listCameras(const std::string& driverModule, std::ostream& out, std::ostream& err) {
    int code = 0;
    for (const sim::CameraEntry& entry : sim::Catalogue()) {
        if (entry.modelCode == 0) continue;  // cameras the driver refuses
        PluggedFilter plugged;
        const int failed = plugCamera(entry, driverModule, 0.0, &plugged, err);
        if (failed != 0) {
            code = failed;
            // No camera means this entry failed to start, so the next may still work.
            if (!plugged.camera) continue;
            return code;  // the machine itself is missing something
        }
        std::vector<OfferedFormat> modes;
        const HRESULT hr = ReadFormats(plugged.filter, &modes);
        if (FAILED(hr)) {
            err << "sorvine-capture: camera " << entry.name << " offers no format (" << hex(hr) << ")\n";
            code = 1;
            continue;
        }
        out << entry.name << (entry.monochrome ? "  monochrome" : "  colour") << "\n";
        for (const OfferedFormat& mode : modes)
            out << "  " << mode.width << "x" << mode.height << " " << subtypeName(mode.subtype) << "  "
                << DescribeRates(mode) << "\n";
    }
    return code;
}

// A frame's PropertyBlock entry: signed 16-bit value, 16-bit flags.
std::string entryAt(const std::vector<BYTE>& frame, size_t offset) {
    if (frame.size() < offset + 4) return "?";
    SHORT value;
    USHORT flags;
    std::memcpy(&value, frame.data() + offset, sizeof(value));
    std::memcpy(&flags, frame.data() + offset + 2, sizeof(flags));
    return std::to_string(value) + (flags & 1 ? " auto" : flags & 2 ? " manual" : "");
}

// A raw frame is this block followed by one byte per pixel of mosaic: 640x480 makes 307200 + 512 =
// 307712 bytes.
constexpr size_t BlockBytes = 512;
// Each entry is 4 bytes, indexed by the property's enum value from a fixed base offset.
constexpr size_t BrightnessOffset = 4 + 4 * VideoProcAmp_Brightness;
constexpr size_t ExposureOffset = 60 + 4 * CameraControl_Exposure;

// Writes the frame's file; false with the reason in *why when it could not
// be written (or the writing was interrupted), *path the file's path.
bool writeFrame(const Options& options, const CaptureGraph& graph, const GrabbedFrame& frame, const char* index,
                std::string* path, std::string* why) {
    // With index "0007" the files are frame-0007.pgm or frame-0007.png in the --out folder.
    const std::filesystem::path base = std::filesystem::path(options.out) / ("frame-" + std::string(index));
    const WriteCancelled cancelled = &StopSignals::Stopped;
    if (options.layout == Layout::Raw) {
        *path = base.string() + ".pgm";
        // The mosaic starts right after the property block and has one byte per pixel, which is
        // what the length check in stream ensures.
        return WritePgm(*path, frame.raw.data() + BlockBytes, graph.Width(), graph.Height(), why, cancelled);
    }
    *path = base.string() + ".png";
    const std::vector<BYTE>& format = graph.PictureFormat();
    const VIDEOINFOHEADER* pvih = (const VIDEOINFOHEADER*)format.data();
    // The palette is passed only when the format holds a full 256 entries after the header;
    // otherwise NULL.
    const RGBQUAD* palette = format.size() >= sizeof(VIDEOINFOHEADER) + 256 * sizeof(RGBQUAD)
                                 ? (const RGBQUAD*)(format.data() + sizeof(VIDEOINFOHEADER))
                                 : NULL;
    // Connect only accepts a picture format at least as long as VIDEOINFOHEADER, so the header
    // read here lies inside the copied bytes.
    const RgbPicture picture = PictureFromDib(pvih->bmiHeader, palette, frame.picture.data(), frame.picture.size());
    return WritePng(*path, picture, why, cancelled);
}

// The order matters: read formats, choose size and interval, apply controls before the graph is
// built, create the output folder, then build, check the decoder, run, capture and summarise. Exit
// code 2 is for requests the camera cannot meet, 1 for failures, and 128 plus the signal for an
// interruption.
int stream(const Options& options, const sim::CameraEntry& entry, IBaseFilter* pCapture, std::ostream& out,
           std::ostream& err) {
    std::vector<OfferedFormat> modes;
    HRESULT hr = ReadFormats(pCapture, &modes);
    if (FAILED(hr) || modes.empty()) {
        err << "sorvine-capture: camera " << entry.name << " offers no format (" << hex(hr) << ")\n";
        return 1;
    }
    // A size that was given must be offered, or the exit code is 2. Without one, 640x480 is used
    // when offered, else the camera's first format.
    const OfferedFormat* mode = options.size ? findMode(modes, options.size->first, options.size->second)
                                       : findMode(modes, 640, 480);
    if (!mode && !options.size) mode = &modes.front();
    if (!mode) {
        err << "sorvine-capture: camera " << entry.name << " does not offer " << options.size->first << "x"
            << options.size->second << "; it offers " << offeredSizes(modes) << "\n";
        return 2;
    }
    // An interval of 0 asks the graph for the format's own interval.
    LONGLONG interval = 0;
    if (options.rate) {
        if (!ChooseInterval(*mode, *options.rate, &interval)) {
            err << "sorvine-capture: " << mode->width << "x" << mode->height << " runs at " << DescribeRates(*mode)
                << "; " << *options.rate << " fps is outside\n";
            return 2;
        }
    }
    for (const ControlSetting& setting : options.settings) {
        std::string why;
        hr = ApplyControlSetting(pCapture, setting, &why);
        if (FAILED(hr)) {
            err << "sorvine-capture: " << why << "\n";
            // E_INVALIDARG is a value the control refused, treated as a usage error with code 2;
            // any other failure gives 1.
            return hr == E_INVALIDARG ? 2 : 1;
        }
    }
    if (!options.out.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.out, ec);
        if (ec) {
            err << "sorvine-capture: cannot create '" << options.out << "': " << ec.message() << "\n";
            return 1;
        }
    }

    GraphRequest request;
    request.width = mode->width;
    request.height = mode->height;
    request.interval = interval;
    request.layout = options.layout;
    request.maxFrames = options.frames;
    std::unique_ptr<CaptureGraph> graph;
    hr = CaptureGraph::Build(pCapture, request, &graph);
    // Both codes mean the graph could not link the camera's subtype to the layout, which points to
    // a missing install rather than a broken camera.
    if (hr == VFW_E_CANNOT_RENDER || hr == VFW_E_CANNOT_CONNECT) {
        err << "sorvine-capture: no registered filter turns " << subtypeName(mode->subtype) << " frames into "
            << LayoutName(options.layout) << " (" << hex(hr) << "); run sorvine-install first\n";
        return 1;
    }
    if (FAILED(hr)) {
        err << "sorvine-capture: the capture graph could not be built (" << hex(hr) << ")\n";
        return 1;
    }
    // A graph that joined the two grabbers directly produces no decoded picture, so the capture is
    // refused.
    if (options.layout != Layout::Raw && !graph->DecoderInserted()) {
        err << "sorvine-capture: the graph put no decoder between the camera and the picture\n";
        return 1;
    }
    hr = graph->Run();
    if (FAILED(hr)) {
        err << "sorvine-capture: the graph did not run (" << hex(hr) << ")\n";
        return 1;
    }
    // The rate is derived from the interval the pin reports: 333333 prints about 30 fps.
    out << "camera " << entry.name << "  " << graph->Width() << "x" << graph->Height() << " "
        << subtypeName(graph->CaptureSubtype()) << "  " << (double)IntervalsPerSecond / (double)graph->Interval()
        << " fps  " << (options.layout == Layout::Raw ? "raw" : "decoded to ") 
        << (options.layout == Layout::Raw ? "" : LayoutName(options.layout)) << "\n";

    out.flush();

    // A frame takes at most its interval at the camera's pace; allow for a slow host.
    const double frameSeconds = (double)graph->Interval() / IntervalsPerSecond * options.timeScale;
    const DWORD timeoutMs = (DWORD)(10000 + 4000 * frameSeconds);
    const auto start = std::chrono::steady_clock::now();
    CaptureSummary summary;
    summary.width = mode->width;
    summary.height = mode->height;
    summary.decodedTo = options.layout == Layout::Raw ? nullptr : LayoutName(options.layout);
    summary.writing = !options.out.empty();
    int code = 0;
    // Each raw frame must be exactly the mosaic plus the property block.
    const size_t expected = (size_t)graph->Width() * graph->Height() + BlockBytes;
    // Files are numbered by i, the frames taken, so the names run on without gaps even when the
    // camera's frame.index skips.
    for (ULONG i = 0; i < options.frames && !StopSignals::Stopped(); ++i) {
        GrabbedFrame frame;
        // Passing Stopped lets a signal end the wait for a frame as well as the loop.
        hr = graph->NextFrame(timeoutMs, &frame, &StopSignals::Stopped);
        if (hr == S_FALSE) break;  // a signal asked the capture to end
        if (hr != S_OK) {
            err << "sorvine-capture: " << (hr == E_ABORT ? "the stream stopped: the camera was lost" : "no frame came")
                << " (" << hex(hr) << ")\n";
            code = 1;
            break;
        }
        summary.received.Add(frame.index, frame.rawArrival);
        char index[16];
        std::snprintf(index, sizeof(index), "%04u", (unsigned)i);
        out << "frame " << index << "  DataUsed " << frame.raw.size() << "  time " << frame.start;
        // A frame of the wrong length counts as failed but does not end the capture.
        if (frame.raw.size() != expected) {
            ++summary.failed;
            out << "  wrong length" << std::endl;
            continue;
        }
        out << "  Brightness " << entryAt(frame.raw, BrightnessOffset) << "  Exposure "
            << entryAt(frame.raw, ExposureOffset);
        if (options.layout != Layout::Raw) {
            // An empty picture on a decoded capture means the raw frame was flushed without one,
            // because the decoder dropped it.
            if (frame.picture.empty()) {
                ++summary.failed;
                out << "  dropped by the decoder" << std::endl;
                continue;
            }
            ++summary.decoded;
        }
        // Each line as it happens, also when the output is a file.
        out << std::endl;
        if (options.out.empty()) continue;
        std::string path, why;
        if (writeFrame(options, *graph, frame, index, &path, &why)) {
            ++summary.written;
            continue;
        }
        // An interrupted picture is not a failed one: the signal ends the capture below.
        if (StopSignals::Stopped()) break;
        // A picture that cannot be written (a full disk, most often) ends the
        // capture: the next ones would fail the same way.
        ++summary.failed;
        err << "sorvine-capture: cannot write " << path << ": " << why << "\n";
        code = 1;
        break;
    }
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Counted now: frames that find no room once the tool has stopped taking
    // them (an interrupted or failed capture) were not missed.
    summary.dropped = graph->FramesDropped();
    hr = graph->Stop();
    // The graph is taken down before the summary, so its teardown happens before the last lines
    // are written.
    graph.reset();
    const int signal = StopSignals::Signal();
    if (signal != 0) err << "sorvine-capture: interrupted by " << SignalName(signal) << "\n";
    out << DescribeSummary(summary) << "\n";
    if (summary.written > 0) out << "pictures in " << std::filesystem::absolute(options.out).string() << "\n";
    out.flush();
    if (FAILED(hr)) {
        err << "sorvine-capture: the graph did not stop (" << hex(hr) << ")\n";
        code = 1;
    }
    // The signal takes precedence over failures: SIGINT (2) exits with 130 and SIGTERM (15) with
    // 143.
    if (signal != 0) return 128 + signal;
    return summary.failed ? 1 : code;
}

// An unknown name exits with 2 before anything is plugged. The handlers are installed before
// plugging and, since `signals` is declared first, are restored only after the camera and its
// filter are gone.
int capture(const Options& options, const std::string& driverModule, std::ostream& out, std::ostream& err) {
    const sim::CameraEntry* entry = sim::FindCamera(options.camera);
    if (!entry) {
        err << "sorvine-capture: unknown camera '" << options.camera << "' (--list shows the catalogue)\n";
        return 2;
    }
    StopSignals signals;
    PluggedFilter plugged;
    int code = plugCamera(*entry, driverModule, options.timeScale, &plugged, err);
    if (code == 0) code = stream(options, *entry, plugged.filter, out, err);
    return code;
}

// "1 frame", "0 frames", "2 frames".
std::string Plural(unsigned count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Empty when FrameSpan has no rate, so the summary then omits the parentheses.
std::string RateText(const FrameSpan& span) {
    const std::optional<double> rate = span.Rate();
    if (!rate) return "";
    char text[32];
    std::snprintf(text, sizeof(text), " (%.2f fps)", *rate);
    return text;
}

}  // namespace

// The first call sets both ends, and every call after it moves only the last one.
void FrameSpan::Add(unsigned index, Clock::time_point at) {
    if (count++ == 0) {
        firstIndex = index;
        first = at;
    }
    lastIndex = index;
    last = at;
}

// The span of indices counts the frames the camera sent, dropped ones included. Indices 0 to 9
// over 0.3 s give 30 fps. With fewer than two frames, or no time or index span, there is no rate.
std::optional<double> FrameSpan::Rate() const {
    const double seconds = std::chrono::duration<double>(last - first).count();
    if (count < 2 || lastIndex <= firstIndex || seconds <= 0) return std::nullopt;
    return (lastIndex - firstIndex) / seconds;
}

// Example: "10 frames of 640x480 received in 0.345 s (26.09 fps), 10 decoded to rgb24, 0 failed".
// The decoded and written parts appear only when they apply.
std::string DescribeSummary(const CaptureSummary& summary) {
    char text[64];
    std::snprintf(text, sizeof(text), " of %ldx%ld received in %.3f s", summary.width, summary.height,
                  summary.seconds);
    std::string line = Plural(summary.received.count, "frame", "frames") + text + RateText(summary.received);
    if (summary.decodedTo != nullptr)
        line += ", " + std::to_string(summary.decoded) + " decoded to " + summary.decodedTo;
    if (summary.writing) line += ", " + Plural(summary.written, "picture", "pictures") + " written";
    line += ", " + std::to_string(summary.failed) + " failed";
    // The camera ran ahead of the tool (writing pictures, most often).
    if (summary.dropped != 0) line += ", " + std::to_string(summary.dropped) + " dropped while the tool was behind";
    return line;
}

// Arguments are parsed first, so --help and usage errors need neither the registry nor COM. Every
// COM reference is released inside listCameras or capture, before CoUninitialize runs.
int RunCaptureTool(const std::vector<std::string>& args, const std::string& driverModule, std::ostream& out,
                   std::ostream& err) {
    Options options;
    const int code = parse(args, &options, out, err);
    if (code >= 0) return code;
    if (!RegistryReadable("sorvine-capture", err)) return 1;
    const HRESULT hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    if (FAILED(hr)) {
        err << "sorvine-capture: COM did not start (" << hex(hr) << ")\n";
        return 1;
    }
    const int result =
        options.list ? listCameras(driverModule, out, err) : capture(options, driverModule, out, err);
    CoFreeUnusedLibraries();
    CoUninitialize();
    return result;
}

}  // namespace capture
