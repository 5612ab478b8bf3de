// sorvine-capture (see capture_tool.h).
#include "capture_tool.h"

#include <sim/catalogue.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>

namespace capture {
namespace {

constexpr const char* Usage =
    "usage: sorvine-capture [--list] [--camera NAME] [--size WxH] [--rate FPS] [--frames N]\n"
    "                       [--out DIR] [--time-scale S]\n"
    "  --list          the catalogue cameras with their sizes and rates\n"
    "  --camera NAME   catalogue camera (default " "13200000" ")\n"
    "  --size WxH      picture size (default 640x480, else the camera's first)\n"
    "  --rate FPS      frames per second (default the size's fastest)\n"
    "  --frames N      frames to capture (default 10)\n"
    "  --out DIR       write each raw frame as a PGM of the mosaic, frame-0000.pgm ...\n"
    "  --time-scale S  pace of the simulated camera: 1 real time (default), 0 as fast as possible,\n"
    "                  at most 100 (a frame then takes up to two minutes)\n";

constexpr LONGLONG IntervalsPerSecond = 10000000;
// Slower than this, the slowest frame would take hours and the wait for it
// would no longer fit the tool's time-out.
constexpr double MaxTimeScale = 100.0;

struct Options {
    bool list = false;
    std::string camera = DefaultCamera;
    std::optional<std::pair<LONG, LONG>> size;
    std::optional<double> rate;
    ULONG frames = 10;
    std::string out;
    double timeScale = 1.0;
};

std::string hex(NTSTATUS status) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", (unsigned)status);
    return text;
}

std::string subtypeName(const GUID& subtype) {
    std::string name(4, ' ');
    for (int i = 0; i < 4; ++i) name[i] = (char)((subtype.Data1 >> (8 * i)) & 0xFF);
    return name;
}

template <typename T>
bool parseNumber(std::string_view text, T* value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parseSize(std::string_view text, std::pair<LONG, LONG>* size) {
    const size_t x = text.find('x');
    return x != std::string_view::npos && parseNumber(text.substr(0, x), &size->first) &&
           parseNumber(text.substr(x + 1), &size->second) && size->first > 0 && size->second > 0;
}

// Returns the exit code for a parse failure, or -1 when parsing succeeded.
int parse(const std::vector<std::string>& args, Options* options, std::ostream& err) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--list") {
            options->list = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            err << Usage;
            return 2;
        }
        const bool known = arg == "--camera" || arg == "--size" || arg == "--rate" || arg == "--frames" ||
                           arg == "--out" || arg == "--time-scale";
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
            good = parseNumber(value, &options->frames) && options->frames > 0;
        } else if (arg == "--out") {
            options->out = value;
            good = !value.empty();
        } else if (arg == "--time-scale") {
            good = parseNumber(value, &options->timeScale) && std::isfinite(options->timeScale) &&
                   options->timeScale >= 0;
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

std::string describeRates(const PinMode& mode) {
    std::string text;
    char item[32];
    if (mode.intervals.empty()) {
        std::snprintf(item, sizeof(item), "%.2f-%.2f fps", (double)IntervalsPerSecond / (double)mode.maxInterval,
                      (double)IntervalsPerSecond / (double)mode.minInterval);
        return item;
    }
    for (LONGLONG interval : mode.intervals) {
        std::snprintf(item, sizeof(item), "%s%.2f", text.empty() ? "" : " ",
                      (double)IntervalsPerSecond / (double)interval);
        text += item;
    }
    return text + " fps";
}

int listCameras(const DriverSource& driver, std::ostream& out, std::ostream& err) {
    int code = 0;
    for (const sim::CameraEntry& entry : sim::Catalogue()) {
        if (entry.modelCode == 0) continue;  // cameras the driver refuses
        std::unique_ptr<CameraRig> rig;
        std::vector<PinMode> modes;
        NTSTATUS status = CameraRig::Open(entry, {}, driver, &rig);
        if (NT_SUCCESS(status)) status = rig->Modes(&modes);
        if (!NT_SUCCESS(status)) {
            err << "sorvine-capture: camera " << entry.name << " did not start (status " << hex(status) << ")\n";
            code = 1;
            continue;
        }
        out << entry.name << (entry.monochrome ? "  monochrome" : "  colour") << "\n";
        for (const PinMode& mode : modes)
            out << "  " << mode.width << "x" << mode.height << " " << subtypeName(mode.subtype) << "  "
                << describeRates(mode) << "\n";
    }
    return code;
}

std::string offeredSizes(const std::vector<PinMode>& modes) {
    std::string text;
    for (const PinMode& mode : modes)
        text += (text.empty() ? "" : ", ") + std::to_string(mode.width) + "x" + std::to_string(mode.height);
    return text;
}

bool writePgm(const std::filesystem::path& path, const UCHAR* samples, LONG width, LONG height) {
    std::ofstream file(path, std::ios::binary);
    file << "P5\n" << width << " " << height << "\n255\n";
    file.write(reinterpret_cast<const char*>(samples), (std::streamsize)width * height);
    return (bool)file;
}

// A frame's PropertyBlock entry: signed 16-bit value, 16-bit flags.
std::string entryAt(const UCHAR* frame, size_t offset) {
    SHORT value;
    USHORT flags;
    std::memcpy(&value, frame + offset, sizeof(value));
    std::memcpy(&flags, frame + offset + 2, sizeof(flags));
    return std::to_string(value) + (flags & 1 ? " auto" : flags & 2 ? " manual" : "");
}

constexpr size_t BrightnessOffset = 4 + 4 * KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS;
constexpr size_t ExposureOffset = 60 + 4 * KSPROPERTY_CAMERACONTROL_EXPOSURE;

int capture(const Options& options, const DriverSource& driver, std::ostream& out, std::ostream& err) {
    const sim::CameraEntry* entry = sim::FindCamera(options.camera);
    if (!entry) {
        err << "sorvine-capture: unknown camera '" << options.camera << "' (--list shows the catalogue)\n";
        return 2;
    }
    std::unique_ptr<CameraRig> rig;
    NTSTATUS status = CameraRig::Open(*entry, {.configuration = {}, .timeScale = options.timeScale}, driver, &rig);
    if (!NT_SUCCESS(status)) {
        err << "sorvine-capture: camera " << entry->name << " did not start (status " << hex(status) << ")\n";
        return 1;
    }
    std::vector<PinMode> modes;
    status = rig->Modes(&modes);
    if (!NT_SUCCESS(status) || modes.empty()) {
        err << "sorvine-capture: camera " << entry->name << " offers no format (status " << hex(status) << ")\n";
        return 1;
    }
    const PinMode* mode = options.size ? FindMode(modes, options.size->first, options.size->second)
                                       : FindMode(modes, 640, 480);
    if (!mode && !options.size) mode = &modes.front();
    if (!mode) {
        err << "sorvine-capture: camera " << entry->name << " does not offer " << options.size->first << "x"
            << options.size->second << "; it offers " << offeredSizes(modes) << "\n";
        return 2;
    }
    LONGLONG interval = mode->defaultInterval;
    if (options.rate) {
        interval = std::llround((double)IntervalsPerSecond / *options.rate);
        if (interval < mode->minInterval || interval > mode->maxInterval) {
            err << "sorvine-capture: " << mode->width << "x" << mode->height << " runs at " << describeRates(*mode)
                << "; " << *options.rate << " fps is outside\n";
            return 2;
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

    std::unique_ptr<CaptureStream> stream;
    status = CaptureStream::Create(rig->Filter(), *mode, interval, &stream);
    if (NT_SUCCESS(status)) status = stream->UseClock(nullptr, nullptr);
    if (NT_SUCCESS(status)) status = stream->SetState(KSSTATE_RUN);
    if (NT_SUCCESS(status)) status = stream->QueueAll();
    if (!NT_SUCCESS(status)) {
        err << "sorvine-capture: the capture pin did not run (status " << hex(status) << ")\n";
        return 1;
    }
    out << "camera " << entry->name << "  " << mode->width << "x" << mode->height << " "
        << subtypeName(mode->subtype) << "  " << (double)IntervalsPerSecond / (double)stream->Interval() << " fps\n";

    // A frame takes at most its interval at the camera's pace; allow for a slow host.
    const double frameSeconds = (double)stream->Interval() / IntervalsPerSecond * options.timeScale;
    const ULONG timeoutMs = (ULONG)(10000 + 4000 * frameSeconds);
    const auto start = std::chrono::steady_clock::now();
    ULONG good = 0, failed = 0;
    int code = 0;
    for (ULONG i = 0; i < options.frames; ++i) {
        CaptureStream::Completed frame;
        status = stream->Wait(timeoutMs, &frame);
        if (status != STATUS_SUCCESS) {
            err << "sorvine-capture: no frame came (status " << hex(status) << ")\n";
            code = 1;
            break;
        }
        char index[16];
        std::snprintf(index, sizeof(index), "%04u", (unsigned)i);
        out << "frame " << index << "  DataUsed " << frame.header.DataUsed << "  time "
            << frame.header.PresentationTime.Time;
        const ULONG expected = (ULONG)(mode->width * mode->height + 512);
        if (NT_SUCCESS(frame.status) && frame.header.DataUsed == expected) {
            out << "  Brightness " << entryAt(frame.data, BrightnessOffset) << "  Exposure "
                << entryAt(frame.data, ExposureOffset) << "\n";
            bool kept = true;
            if (!options.out.empty()) {
                const auto path = std::filesystem::path(options.out) / ("frame-" + std::string(index) + ".pgm");
                kept = writePgm(path, frame.data + 512, mode->width, mode->height);
                if (!kept) err << "sorvine-capture: cannot write " << path.string() << "\n";
            }
            // A frame whose file could not be written is lost to the user.
            ++(kept ? good : failed);
        } else {
            ++failed;
            out << "  status " << hex(frame.status) << "\n";
        }
        if (!NT_SUCCESS(stream->Queue(frame.index))) {
            err << "sorvine-capture: a buffer could not be queued again\n";
            code = 1;
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    status = stream->SetState(KSSTATE_STOP);
    stream.reset();
    char summary[160];
    std::snprintf(summary, sizeof(summary), "%u frames of %ldx%ld in %.3f s (%.2f fps), %u failed\n",
                  (unsigned)good, (long)mode->width, (long)mode->height, seconds,
                  seconds > 0 ? good / seconds : 0.0, (unsigned)failed);
    out << summary;
    if (!NT_SUCCESS(status)) {
        err << "sorvine-capture: the pin did not stop (status " << hex(status) << ")\n";
        code = 1;
    }
    return failed ? 1 : code;
}

}  // namespace

int RunCaptureTool(const std::vector<std::string>& args, const DriverSource& driver, std::ostream& out,
                   std::ostream& err) {
    Options options;
    const int code = parse(args, &options, err);
    if (code >= 0) return code;
    return options.list ? listCameras(driver, out, err) : capture(options, driver, out, err);
}

}  // namespace capture
