// sorvine-capture as a user runs it on an installed machine: decoded
// pictures as PNG files that show the camera's colour bars in their own
// colours and the right way up, the raw mosaic as PGM, controls set before
// streaming that change the pictures, every size of every catalogue camera,
// every rate the list prints, and bad requests refused with a message.
#include "tool_machine.h"

#include <png.h>

#include <capture_app.h>
#include <capture_formats.h>
#include <capture_graph.h>
#include <rig/plugged_camera.h>
#include <sim/catalogue.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tools_test {
namespace {

struct Png {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // top-down, three bytes a pixel
    const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Reads an 8-bit RGB PNG as written by the tool; empty when it is not one.
Png ReadPng(const std::string& path) {
    Png picture;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return picture;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8) {
            picture.width = (int)png_get_image_width(png, info);
            picture.height = (int)png_get_image_height(png, info);
            picture.rgb.resize(size_t(picture.width) * picture.height * 3);
            for (int y = 0; y < picture.height; ++y) png_read_row(png, &picture.rgb[size_t(y) * picture.width * 3], nullptr);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return picture;
}

double MeanLevel(const Png& picture) {
    double sum = 0;
    for (uint8_t v : picture.rgb) sum += v;
    return picture.rgb.empty() ? 0 : sum / picture.rgb.size();
}

using CaptureTool = ToolMachine;

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// sorvine-capture as a program of its own on the test's machine, its output
// and its messages sent to files (as `> log` does): for what only a process
// shows, a signal, a file-size limit, what a library prints on its own. The
// waits are bounded only to end a hang; a program still running at the end
// is killed.
class CaptureProgram {
public:
    // FileBytes: the most a file of the program may hold, as on a disk with
    // that much room left (a write past it fails, EFBIG).
    CaptureProgram(const std::string& root, const std::string& logs, const std::vector<std::string>& args,
                   rlim_t fileBytes = RLIM_INFINITY)
        : out_(logs + "/out.txt"), err_(logs + "/err.txt") {
        std::filesystem::create_directories(logs);
        // Everything the child needs is made before fork: between fork and
        // exec it makes only async-signal-safe calls.
        std::vector<std::string> environment{std::string("SV_WINDOWS_ROOT=") + root};
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp(*entry, "SV_WINDOWS_ROOT=", 16) != 0) environment.push_back(*entry);
        std::vector<char*> envp, argv{const_cast<char*>(SORVINE_CAPTURE_PROGRAM)};
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int outFd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int errFd = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const rlimit limit{fileBytes, fileBytes};
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        sigset_t none;
        sigemptyset(&none);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(outFd, 1);
            ::dup2(errFd, 2);
            // The signals as a terminal's foreground job has them, whatever
            // the test runner left.
            ::sigaction(SIGINT, &byDefault, nullptr);
            ::sigaction(SIGTERM, &byDefault, nullptr);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            // A file-size limit as a shell's `ulimit -f` sets it, the signal
            // at its default: the tool itself must turn it into a failed write.
            ::sigaction(SIGXFSZ, &byDefault, nullptr);
            if (fileBytes != RLIM_INFINITY) ::setrlimit(RLIMIT_FSIZE, &limit);
            ::execve(SORVINE_CAPTURE_PROGRAM, argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(outFd);
        ::close(errFd);
    }
    ~CaptureProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    CaptureProgram(const CaptureProgram&) = delete;
    CaptureProgram& operator=(const CaptureProgram&) = delete;

    // Whether the output came to hold Text.
    bool WaitForOutput(const std::string& text) {
        for (const auto end = Bound(); std::chrono::steady_clock::now() < end; Pause())
            if (Out().find(text) != std::string::npos) return true;
        return false;
    }
    void Signal(int signal) { ::kill(pid_, signal); }
    // The exit status; -1 when the program did not exit by itself.
    int Wait() {
        int status = 0;
        for (const auto end = Bound(); std::chrono::steady_clock::now() < end; Pause()) {
            if (::waitpid(pid_, &status, WNOHANG) != pid_) continue;
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return -1;
    }
    std::string Out() const { return ReadFile(out_); }
    std::string Err() const { return ReadFile(err_); }

private:
    static std::chrono::steady_clock::time_point Bound() { return std::chrono::steady_clock::now() + std::chrono::minutes(2); }
    static void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

    std::string out_, err_;
    pid_t pid_ = -1;
};

// The first number of "N pictures written" in the output; -1 when none.
int PicturesWritten(const std::string& out) {
    const size_t at = out.find(" pictures written");
    if (at == std::string::npos) return out.find(" 1 picture written") != std::string::npos ? 1 : -1;
    return std::atoi(out.c_str() + out.rfind(' ', at - 1) + 1);
}

// The colour bars a row of the picture shows from left to right, each
// pixel read as which of red, green and blue are lit (bit 2 red, bit 1
// green, bit 0 blue); runs narrower than eight pixels (the blends at the
// bars' edges) are left out.
std::vector<int> BarsAlong(const Png& picture, int y) {
    std::vector<int> bars;
    int run = 0, last = -1;
    for (int x = 0; x <= picture.width; ++x) {
        int lit = -1;
        if (x < picture.width) {
            const uint8_t* pixel = picture.At(x, y);
            lit = (pixel[0] >= 128) << 2 | (pixel[1] >= 128) << 1 | (pixel[2] >= 128);
        }
        if (lit == last) {
            ++run;
            continue;
        }
        if (run >= 8 && (bars.empty() || bars.back() != last)) bars.push_back(last);
        last = lit;
        run = 1;
    }
    return bars;
}

// The grey gradient rises from black at the scene's left to white at its
// right; as the scene moves it shows wrapped round, so somewhere it falls
// from white to black at once. The first column past that fall (the
// steepest fall from one column to the next), or -1 when it falls nowhere
// by half the range (the wrap is at the picture's edge).
int WrapAlong(const Png& picture, int y) {
    int wrap = -1, steepest = 3 * 128;
    for (int x = 1; x < picture.width; ++x) {
        const uint8_t* left = picture.At(x - 1, y);
        const uint8_t* here = picture.At(x, y);
        const int fall = (left[0] + left[1] + left[2]) - (here[0] + here[1] + here[2]);
        if (fall > steepest) {
            steepest = fall;
            wrap = x;
        }
    }
    return wrap;
}

// The colour camera's scene: eight bars over a grey gradient, moving left
// by two pixels a frame. The first frame kept may be any of the camera's
// (those before it are lost while the stream starts, more of them on a busy
// host), so the first bar seen may be any of them and the gradient's wrap
// may be anywhere.
TEST_F(CaptureTool, DecodedPicturesShowTheColourBarsInTheirOwnColoursTheRightWayUp) {
    Installed();
    // white, yellow, cyan, green, magenta, red, blue, black
    const int order[8] = {7, 6, 3, 2, 5, 4, 1, 0};
    for (const char* format : {"rgb24", "rgb32", "argb32"}) {
        SCOPED_TRACE(format);
        const std::string dir = Folder(format);
        const ToolRun run = Capture({"--format", format, "--frames", "2", "--time-scale", "0", "--out", dir});
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(CountLines(run.out, "frame "), 2u) << run.out;
        EXPECT_NE(run.out.find("2 frames of 640x480"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("2 decoded to " + std::string(format)), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("pictures in " + dir), std::string::npos) << run.out;
        EXPECT_FALSE(std::filesystem::exists(dir + "/frame-0002.png"));

        const Png picture = ReadPng(dir + "/frame-0001.png");
        ASSERT_EQ(picture.width, 640);
        ASSERT_EQ(picture.height, 480);
        for (int y : {8, 120, 300}) {
            const std::vector<int> bars = BarsAlong(picture, y);
            ASSERT_GE(bars.size(), 8u) << "row " << y;
            const int* first = std::find(order, order + 8, bars[0]);
            ASSERT_NE(first, order + 8) << "row " << y << " starts with " << bars[0];
            for (size_t i = 0; i < bars.size(); ++i)
                EXPECT_EQ(bars[i], order[(first - order + i) % 8]) << "row " << y << " bar " << i;
        }
        // Below the bars, the grey gradient: grey in every column but the two
        // either side of its wrap, which the demosaic colours by
        // interpolating across the step from white to black.
        const int wrap = WrapAlong(picture, 440);
        std::string coloured;
        for (int x = 0; x < 640; ++x) {
            const uint8_t* pixel = picture.At(x, 440);
            if (x != wrap - 1 && x != wrap && (std::abs(pixel[0] - pixel[2]) > 48 || std::abs(pixel[1] - pixel[2]) > 48))
                coloured += " " + std::to_string(x);
        }
        EXPECT_EQ(coloured, "") << "coloured columns of the gradient (its wrap at " << wrap << ")";
    }
}

TEST_F(CaptureTool, RawFormatWritesThePgmOfTheMosaicWithoutTheDecoder) {
    Installed();
    const std::string dir = Folder("raw");
    const ToolRun run = Capture({"--camera", "13200080", "--size", "1280x1024", "--frames", "3", "--time-scale", "0",
                                 "--format", "raw", "--out", dir});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.find("decoded"), std::string::npos) << run.out;
    for (const char* name : {"frame-0000.pgm", "frame-0001.pgm", "frame-0002.pgm"}) {
        std::ifstream file(dir + "/" + name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        std::string magic, dims, maxval;
        std::getline(file, magic);
        std::getline(file, dims);
        std::getline(file, maxval);
        EXPECT_EQ(magic, "P5");
        EXPECT_EQ(dims, "1280 1024");
        EXPECT_EQ(maxval, "255");
        const auto headerBytes = file.tellg();
        file.seekg(0, std::ios::end);
        EXPECT_EQ(file.tellg() - headerBytes, 1280 * 1024);
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/frame-0003.pgm"));
}

TEST_F(CaptureTool, AControlSetBeforeStreamingVisiblyChangesThePictures) {
    Installed();
    const ToolRun plain = Capture({"--frames", "1", "--time-scale", "0", "--out", Folder("plain")});
    const ToolRun bright = Capture({"--frames", "1", "--time-scale", "0", "--set", "Brightness=60", "--set",
                                    "exposure=auto", "--out", Folder("bright")});
    ASSERT_EQ(plain.code, 0) << plain.err;
    ASSERT_EQ(bright.code, 0) << bright.err;
    EXPECT_NE(plain.out.find("Brightness 0 manual"), std::string::npos) << plain.out;
    EXPECT_NE(bright.out.find("Brightness 60 manual"), std::string::npos) << bright.out;
    EXPECT_NE(bright.out.find("auto"), std::string::npos) << bright.out;
    EXPECT_GT(MeanLevel(ReadPng(Folder("bright") + "/frame-0000.png")),
              MeanLevel(ReadPng(Folder("plain") + "/frame-0000.png")) + 40);
}

// The list names every size; each of them streams, decoded.
TEST_F(CaptureTool, EverySizeOfEveryCatalogueCameraStreams) {
    Installed();
    const ToolRun list = Capture({"--list"});
    ASSERT_EQ(list.code, 0) << list.err;
    std::istringstream lines(list.out);
    std::string camera;
    size_t streamed = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        if (line[0] != ' ') {
            camera = line.substr(0, line.find(' '));
            continue;
        }
        std::istringstream fields(line);
        std::string size;
        fields >> size;
        const ToolRun run = Capture({"--camera", camera, "--size", size, "--frames", "2", "--time-scale", "0"});
        EXPECT_EQ(run.code, 0) << camera << " " << size << ": " << run.err;
        EXPECT_EQ(CountLines(run.out, "frame "), 2u) << camera << " " << size;
        EXPECT_NE(run.out.find("2 decoded to rgb24"), std::string::npos) << camera << " " << size << run.out;
        ++streamed;
    }
    size_t cameras = 0;
    for (const sim::CameraEntry& entry : sim::Catalogue()) cameras += entry.modelCode != 0;
    EXPECT_EQ(CountLines(list.out, "") - CountLines(list.out, " "), cameras);
    EXPECT_GE(streamed, 2 * cameras);
}

// Every rate the list prints, typed as printed, selects that very rate: a
// listed rate, or the end of a range. The rates go through the tool's own
// choice against each camera's formats as the capture pin offers them.
TEST_F(CaptureTool, EveryRateTheListPrintsSelectsThatRate) {
    Installed();
    const ToolRun list = Capture({"--list"});
    ASSERT_EQ(list.code, 0) << list.err;
    std::istringstream lines(list.out);
    std::unique_ptr<rig::PluggedCamera> camera;
    capture::ComRef<IBaseFilter> filter;
    std::vector<capture::OfferedFormat> formats;
    std::string name;
    size_t rates = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        if (line[0] != ' ') {
            name = line.substr(0, line.find(' '));
            filter.Reset();
            camera.reset();
            formats.clear();
            rig::PlugOptions options;
            options.driverModule = SORVINECAM_MODULE;
            ASSERT_EQ(rig::PluggedCamera::Plug(*sim::FindCamera(name), options, &camera), STATUS_SUCCESS) << name;
            ASSERT_EQ(FindCaptureFilter(0, &filter, nullptr), S_OK) << name;
            ASSERT_EQ(capture::ReadFormats(filter, &formats), S_OK) << name;
            continue;
        }
        // "  WxH SUBT  r1 r2 ... fps" or "  WxH SUBT  lo-hi fps"
        std::istringstream fields(line);
        std::string size, subtype, field;
        fields >> size >> subtype;
        const auto format = std::find_if(formats.begin(), formats.end(), [&](const capture::OfferedFormat& f) {
            return std::to_string(f.width) + "x" + std::to_string(f.height) == size;
        });
        ASSERT_NE(format, formats.end()) << name << " " << size;
        std::vector<std::string> printed;
        while (fields >> field && field != "fps") {
            const size_t dash = field.find('-');
            if (dash == std::string::npos) {
                printed.push_back(field);
            } else {
                printed.push_back(field.substr(0, dash));
                printed.push_back(field.substr(dash + 1));
            }
        }
        ASSERT_FALSE(printed.empty()) << line;
        for (const std::string& text : printed) {
            SCOPED_TRACE(name + " " + size + " " + text + " fps");
            const double rate = std::strtod(text.c_str(), nullptr);
            LONGLONG interval = 0;
            ASSERT_TRUE(capture::ChooseInterval(*format, rate, &interval));
            char chosen[32];
            std::snprintf(chosen, sizeof(chosen), "%.2f", 10000000.0 / (double)interval);
            EXPECT_EQ(std::string(chosen), text);
            EXPECT_GE(interval, format->minInterval);
            EXPECT_LE(interval, format->maxInterval);
            if (!format->intervals.empty()) {
                EXPECT_NE(std::find(format->intervals.begin(), format->intervals.end(), interval),
                          format->intervals.end());
            }
            ++rates;
        }
    }
    filter.Reset();
    camera.reset();
    EXPECT_GT(rates, 0u);
}

// Rates at a range's end whose rounding lands a unit past it stream at that
// end, through the whole tool.
TEST_F(CaptureTool, RatesAtTheEndOfTheirRangeStream) {
    Installed();
    const struct {
        const char* camera;
        const char* size;
        const char* rate;
    } cases[] = {
        {"30200100", "2048x1536", "1.34"},
        {"30200100", "1280x1024", "1.34"},
        {"30200180", "1024x510", "6"},
        {"30200180", "1024x190", "15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + " " + c.size + " " + c.rate);
        const ToolRun run =
            Capture({"--camera", c.camera, "--size", c.size, "--rate", c.rate, "--frames", "1", "--time-scale", "0"});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(CountLines(run.out, "frame "), 1u) << run.out;
    }
}

// The first picture that cannot be written ends the capture, with one
// message; the summary counts the frames received, the pictures written and
// the failure apart.
TEST_F(CaptureTool, APictureThatCannotBeWrittenEndsTheCapture) {
    Installed();
    const std::string dir = Folder("blocked");
    for (const char* name : {"frame-0002.png", "frame-0003.png"})
        std::filesystem::create_directories(dir + "/" + name);  // a folder where the file should go
    const ToolRun run = Capture({"--frames", "5", "--time-scale", "0", "--out", dir});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(CountLines(run.out, "frame "), 3u) << run.out;
    EXPECT_NE(run.out.find("3 frames of 640x480 received"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(", 2 pictures written, 1 failed"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "sorvine-capture: cannot write " + dir + "/frame-0002.png: the file could not take its name: " +
                           std::strerror(EISDIR) + "\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/frame-0001.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/frame-0004.png"));
}

// The summary line for given frames: the rate is the camera's, its
// intervals over their time (frames dropped while the tool was behind count
// among the intervals), and a single frame has none.
TEST(CaptureSummary, CountsFramesPicturesAndFailuresAndTheCamerasRate) {
    using namespace std::chrono;
    const auto t0 = steady_clock::now();
    const auto at = [&](double seconds) { return t0 + duration_cast<steady_clock::duration>(duration<double>(seconds)); };
    const struct {
        std::vector<std::pair<unsigned, double>> frames;  // stream index, arrival
        const char* decodedTo;
        bool writing;
        unsigned written, failed, dropped;
        const char* line;
    } cases[] = {
        {{{0, 0.0}, {1, 1 / 12.0}, {2, 2 / 12.0}}, "rgb24", false, 0, 0, 0,
         "3 frames of 640x480 received in 0.250 s (12.00 fps), 3 decoded to rgb24, 0 failed"},
        {{{0, 0.0}}, "rgb24", true, 1, 0, 0,
         "1 frame of 640x480 received in 0.250 s, 1 decoded to rgb24, 1 picture written, 0 failed"},
        {{{3, 0.1}, {7, 0.1 + 4 / 30.0}, {11, 0.1 + 8 / 30.0}}, nullptr, true, 2, 1, 5,
         "3 frames of 640x480 received in 0.250 s (30.00 fps), 2 pictures written, 1 failed, 5 dropped while the tool "
         "was behind"},
        {{}, "rgb8", true, 0, 0, 0, "0 frames of 640x480 received in 0.250 s, 0 decoded to rgb8, 0 pictures written, 0 failed"},
    };
    for (const auto& c : cases) {
        capture::CaptureSummary summary;
        summary.width = 640;
        summary.height = 480;
        summary.seconds = 0.25;
        for (const auto& [index, seconds] : c.frames) summary.received.Add(index, at(seconds));
        summary.decodedTo = c.decodedTo;
        summary.decoded = c.decodedTo ? (unsigned)c.frames.size() : 0;
        summary.writing = c.writing;
        summary.written = c.written;
        summary.failed = c.failed;
        summary.dropped = c.dropped;
        EXPECT_EQ(capture::DescribeSummary(summary), c.line);
    }
}

// Ctrl-C (or a SIGTERM) in the middle of a large capture: the stream stops,
// the picture being written goes, the pictures written are whole, each
// line came as it happened even into a file, and the summary tells what was
// written, with the signal's exit status.
TEST_F(CaptureTool, ASignalEndsTheCaptureWithItsSummaryAndNoPartialPicture) {
    Installed();
    const struct {
        int signal;
        const char* format;
        int code;
        const char* message;
    } cases[] = {
        {SIGINT, "rgb24", 130, "sorvine-capture: interrupted by SIGINT\n"},
        {SIGINT, "raw", 130, "sorvine-capture: interrupted by SIGINT\n"},
        {SIGTERM, "rgb24", 143, "sorvine-capture: interrupted by SIGTERM\n"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message + std::string(" ") + c.format);
        const std::string dir = Folder(("interrupted-" + std::to_string(run)).c_str());
        CaptureProgram program(m_root, Folder(("logs-" + std::to_string(run++)).c_str()),
                               {"--camera", "30200100", "--size", "2048x1536", "--time-scale", "0", "--frames",
                                "100000", "--format", c.format, "--out", dir});
        ASSERT_TRUE(program.WaitForOutput("\nframe 0001 ")) << program.Out() << program.Err();
        program.Signal(c.signal);
        EXPECT_EQ(program.Wait(), c.code);
        const std::string out = program.Out();
        EXPECT_EQ(out.rfind("camera 30200100  2048x1536", 0), 0u) << out;
        EXPECT_NE(out.find(" frames of 2048x1536 received in "), std::string::npos) << out;
        EXPECT_EQ(program.Err(), c.message);
        size_t pictures = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
            if (std::string(c.format) == "raw")
                EXPECT_EQ(entry.file_size(), 2048u * 1536 + std::string("P5\n2048 1536\n255\n").size()) << name;
            else
                EXPECT_EQ(ReadPng(entry.path().string()).width, 2048) << name;
            ++pictures;
        }
        EXPECT_EQ(PicturesWritten(out), (int)pictures) << out;
    }
}

// A disk with no room for the first picture: one message, no line from the
// PNG library, no file, the summary, and exit 1.
TEST_F(CaptureTool, AFullDiskEndsTheCaptureAtTheFirstPictureWithOneMessage) {
    Installed();
    int run = 0;
    for (const char* format : {"rgb24", "raw"}) {
        SCOPED_TRACE(format);
        const bool raw = std::string(format) == "raw";
        const std::string dir = Folder(("full-" + std::to_string(run)).c_str());
        CaptureProgram program(m_root, Folder(("logs-" + std::to_string(run++)).c_str()),
                               {"--frames", "5", "--time-scale", "0", "--format", format, "--out", dir}, 1024);
        EXPECT_EQ(program.Wait(), 1);
        EXPECT_EQ(program.Err(), "sorvine-capture: cannot write " + dir + "/frame-0000." + (raw ? "pgm" : "png") +
                                     ": writing the " + (raw ? "PGM" : "PNG") + " failed: " + std::strerror(EFBIG) +
                                     "\n");
        const std::string out = program.Out();
        EXPECT_EQ(CountLines(out, "frame "), 1u) << out;
        EXPECT_NE(out.find("1 frame of 640x480 received in "), std::string::npos) << out;
        EXPECT_NE(out.find(", 0 pictures written, 1 failed"), std::string::npos) << out;
        EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
}

TEST_F(CaptureTool, HelpPrintsTheUsageAndSucceeds) {
    for (const char* flag : {"--help", "-h"}) {
        const ToolRun run = Capture({flag});
        EXPECT_EQ(run.code, 0) << flag;
        EXPECT_EQ(run.out.rfind("usage: sorvine-capture", 0), 0u) << flag << ": " << run.out;
        EXPECT_NE(run.out.find("(default " + std::string(capture::DefaultCamera) + ")"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "") << flag;
    }
}

TEST_F(CaptureTool, WithoutAnInstallationItSaysToRunTheInstaller) {
    const ToolRun run = Capture({"--frames", "1", "--time-scale", "0"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("run sorvine-install first"), std::string::npos) << run.err;
}

// The decoder reads its effect times from the per-user profile; a folder or
// a FIFO in its place reads as no profile, and the capture goes on.
TEST_F(CaptureTool, AProfileThatIsNoFileNeitherStopsNorHoldsTheCapture) {
    Installed();
    const std::string profile = Folder("C/Users/User/win.ini");
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
        std::filesystem::remove_all(profile);
        if (fifo) {
            ASSERT_EQ(::mkfifo(profile.c_str(), 0666), 0);
        } else {
            std::filesystem::create_directories(profile);
        }
        const ToolRun run = Capture({"--frames", "1", "--time-scale", "0", "--out", Folder("pictures")});
        EXPECT_EQ(run.code, 0) << run.err;
    }
}

TEST_F(CaptureTool, RefusesBadRequestsWithAMessage) {
    Installed();
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--bogus"}, "unknown option"},
        {{"--frames"}, "needs a value"},
        {{"--frames", "0"}, "bad value"},
        {{"--frames", "ten"}, "bad value"},
        {{"--size", "640"}, "bad value"},
        {{"--size", "640x-480"}, "bad value"},
        {{"--rate", "-5"}, "bad value"},
        {{"--format", "yuv"}, "bad value"},
        {{"--set", "Brightness"}, "not NAME=VALUE"},
        {{"--set", "Loudness=3"}, "unknown control 'Loudness'"},
        {{"--set", "Brightness=bright"}, "bad value 'bright' for Brightness"},
        {{"--time-scale", "1e9"}, "too slow"},
        {{"--time-scale", "100.5"}, "too slow"},
        {{"--time-scale", "-1"}, "bad value"},
        {{"--camera", "nonesuch"}, "unknown camera"},
        {{"--camera", "13200000", "--size", "2048x1536", "--time-scale", "0"}, "does not offer 2048x1536"},
        {{"--camera", "13200000", "--size", "640x480", "--rate", "500", "--time-scale", "0"}, "outside"},
        {{"--set", "Brightness=30000", "--time-scale", "0"}, "is outside"},
        {{"--camera", "unknown-chip", "--time-scale", "0"}, "did not start"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Capture(c.args);
        EXPECT_NE(run.code, 0) << c.args.front();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args.front() << ": " << run.err;
        EXPECT_EQ(CountLines(run.out, "frame "), 0u);
    }
}

}  // namespace
}  // namespace tools_test
