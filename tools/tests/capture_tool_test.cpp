// sorvine-capture: every size of every catalogue camera streams through the
// loaded driver module; bad options and requests give a message and a
// non-zero exit; frames land as PGM files.
#include <gtest/gtest.h>

#include <capture_tool.h>
#include <sim/catalogue.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <vector>

#include "ks/device.h"

namespace {

struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

ToolRun runTool(std::vector<std::string> args, bool module = false) {
    std::ostringstream out, err;
    const capture::DriverSource driver = module ? capture::DriverSource{.modulePath = SORVINECAM_MODULE, .entry = nullptr}
                                                : capture::DriverSource{.modulePath = {}, .entry = DriverEntry};
    const int code = capture::RunCaptureTool(args, driver, out, err);
    return {code, out.str(), err.str()};
}

size_t countLines(const std::string& text, const std::string& prefix) {
    size_t n = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

TEST(CaptureTool, DefaultCameraStreamsTenFramesThroughTheModule) {
    const ToolRun run = runTool({"--time-scale", "0"}, true);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(countLines(run.out, "frame "), 10u) << run.out;
    EXPECT_NE(run.out.find("DataUsed 307712"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("10 frames of 640x480"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Brightness "), std::string::npos);
    EXPECT_NE(run.out.find("Exposure "), std::string::npos);
}

// The list names every size; each of them streams.
TEST(CaptureTool, EverySizeOfEveryCatalogueCameraStreams) {
    const ToolRun list = runTool({"--list"});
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
        const ToolRun run = runTool({"--camera", camera, "--size", size, "--frames", "2", "--time-scale", "0"});
        EXPECT_EQ(run.code, 0) << camera << " " << size << ": " << run.err;
        EXPECT_EQ(countLines(run.out, "frame "), 2u) << camera << " " << size;
        ++streamed;
    }
    size_t cameras = 0;
    for (const sim::CameraEntry& entry : sim::Catalogue()) cameras += entry.modelCode != 0;
    EXPECT_EQ(countLines(list.out, "") - countLines(list.out, " "), cameras);
    EXPECT_GE(streamed, 2 * cameras);
}

TEST(CaptureTool, WritesEachFrameAsAPgmOfTheMosaic) {
    const auto dir = std::filesystem::temp_directory_path() / ("sorvine-capture-" + std::to_string(std::random_device()()));
    std::filesystem::remove_all(dir);
    const ToolRun run = runTool({"--camera", "13200080", "--size", "1280x1024", "--frames", "3", "--time-scale", "0",
                             "--out", dir.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    for (const char* name : {"frame-0000.pgm", "frame-0001.pgm", "frame-0002.pgm"}) {
        std::ifstream file(dir / name, std::ios::binary);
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
    EXPECT_FALSE(std::filesystem::exists(dir / "frame-0003.pgm"));
    std::filesystem::remove_all(dir);
}

// Frames whose files cannot be written count as failed, in the summary and
// in the exit code.
TEST(CaptureTool, FramesThatCannotBeWrittenCountAsFailed) {
    const auto dir = std::filesystem::temp_directory_path() / ("sorvine-capture-" + std::to_string(std::random_device()()));
    std::filesystem::remove_all(dir);
    for (const char* name : {"frame-0000.pgm", "frame-0001.pgm", "frame-0002.pgm"})
        std::filesystem::create_directories(dir / name);  // a folder where the file should go
    const ToolRun run = runTool({"--frames", "3", "--time-scale", "0", "--out", dir.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("0 frames of 640x480"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("3 failed"), std::string::npos) << run.out;
    EXPECT_EQ(countLines(run.err, "sorvine-capture: cannot write"), 3u) << run.err;
    std::filesystem::remove_all(dir);
}

TEST(CaptureTool, RefusesBadRequestsWithAMessage) {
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
        {{"--time-scale", "1e9"}, "too slow"},
        {{"--time-scale", "100.5"}, "too slow"},
        {{"--time-scale", "-1"}, "bad value"},
        {{"--camera", "nonesuch"}, "unknown camera"},
        {{"--camera", "13200000", "--size", "2048x1536", "--time-scale", "0"}, "does not offer 2048x1536"},
        {{"--camera", "13200000", "--size", "640x480", "--rate", "500", "--time-scale", "0"}, "outside"},
        {{"--camera", "unknown-chip", "--time-scale", "0"}, "did not start"},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.args);
        EXPECT_NE(run.code, 0) << c.args.front();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args.front() << ": " << run.err;
        EXPECT_EQ(countLines(run.out, "frame "), 0u);
    }
}

}  // namespace
