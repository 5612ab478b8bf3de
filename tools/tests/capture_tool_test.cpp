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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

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

// Frames whose files cannot be written count as failed, in the summary and
// in the exit code.
TEST_F(CaptureTool, FramesThatCannotBeWrittenCountAsFailed) {
    Installed();
    const std::string dir = Folder("blocked");
    for (const char* name : {"frame-0000.png", "frame-0001.png", "frame-0002.png"})
        std::filesystem::create_directories(dir + "/" + name);  // a folder where the file should go
    const ToolRun run = Capture({"--frames", "3", "--time-scale", "0", "--out", dir});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("0 frames of 640x480"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("3 failed"), std::string::npos) << run.out;
    EXPECT_EQ(CountLines(run.err, "sorvine-capture: cannot write"), 3u) << run.err;
}

TEST_F(CaptureTool, HelpPrintsTheUsageAndSucceeds) {
    for (const char* flag : {"--help", "-h"}) {
        const ToolRun run = Capture({flag});
        EXPECT_EQ(run.code, 0) << flag;
        EXPECT_EQ(run.out.rfind("usage: sorvine-capture", 0), 0u) << flag << ": " << run.out;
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
