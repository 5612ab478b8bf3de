// The picture writers on a disk that fills up part-way, and when the writing
// is called off: nothing is left behind, neither a partial picture nor an
// empty one, a picture of that name written before stays whole, and the
// reason comes back to the caller instead of being printed.
#include <picture_files.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace tools_test {
namespace {

namespace fs = std::filesystem;

// Files of this process may grow to Bytes and no further while it lives, as
// on a disk with that much room left: a write past it fails (EFBIG).
class DiskRoom {
public:
    explicit DiskRoom(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~DiskRoom() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_ = {};
    sighandler_t previous_ = SIG_DFL;
};

// What is written on standard error (the file descriptor) while it lives.
class StderrCapture {
public:
    StderrCapture() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture() {
        Text();
        std::fclose(file_);
    }
    std::string Text() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
        std::string text;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) text += (char)c;
        return text;
    }

private:
    FILE* file_;
    int saved_ = -1;
};

class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("sv-pictures-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Noise does not compress: the PNG is about as large as its pixels.
        picture_.width = 64;
        picture_.height = 64;
        picture_.rgb.resize(64 * 64 * 3);
        std::mt19937 random(7);
        for (uint8_t& byte : picture_.rgb) byte = (uint8_t)random();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir_;
    capture::RgbPicture picture_;
};

TEST_F(PictureFiles, AWriteThatRunsOutOfRoomLeavesNoFile) {
    const std::string png = (dir_ / "frame-0000.png").string();
    const std::string pgm = (dir_ / "frame-0000.pgm").string();
    {
        StderrCapture printed;
        DiskRoom room(4096);
        std::string why;
        EXPECT_FALSE(capture::WritePng(png, picture_, &why));
        EXPECT_NE(why.find(std::strerror(EFBIG)), std::string::npos) << why;
        EXPECT_FALSE(capture::WritePgm(pgm, picture_.rgb.data(), 128, 96, &why));
        EXPECT_NE(why.find(std::strerror(EFBIG)), std::string::npos) << why;
        EXPECT_EQ(printed.Text(), "");
    }
    EXPECT_EQ(Files(), std::vector<std::string>{});

    // With room, both are written whole.
    std::string why;
    ASSERT_TRUE(capture::WritePng(png, picture_, &why)) << why;
    ASSERT_TRUE(capture::WritePgm(pgm, picture_.rgb.data(), 128, 96));
    EXPECT_GT(fs::file_size(png), 64u * 64 * 3);
    EXPECT_EQ(fs::file_size(pgm), 128u * 96 + std::string("P5\n128 96\n255\n").size());
}

TEST_F(PictureFiles, AFailedRewriteKeepsThePictureThatWasThere) {
    const std::string png = (dir_ / "frame-0000.png").string();
    std::string why;
    ASSERT_TRUE(capture::WritePng(png, picture_, &why)) << why;
    const auto size = fs::file_size(png);
    {
        DiskRoom room(4096);
        EXPECT_FALSE(capture::WritePng(png, picture_, &why));
    }
    EXPECT_EQ(Files(), std::vector<std::string>{"frame-0000.png"});
    EXPECT_EQ(fs::file_size(png), size);
}

// Called off part-way (a signal ending the capture): no file, and the
// picture that was there before stays.
TEST_F(PictureFiles, AWriteCalledOffPartWayLeavesNoFile) {
    const std::string png = (dir_ / "frame-0000.png").string();
    const std::string pgm = (dir_ / "frame-0000.pgm").string();
    std::string why;
    ASSERT_TRUE(capture::WritePng(png, picture_, &why)) << why;
    const auto size = fs::file_size(png);
    for (const int rows : {0, 1, 20}) {
        SCOPED_TRACE(rows);
        int asked = 0;
        const capture::WriteCancelled after = [&] { return asked++ >= rows; };
        why.clear();
        EXPECT_FALSE(capture::WritePng(png, picture_, &why, after));
        EXPECT_EQ(why, "interrupted");
        asked = 0;
        EXPECT_FALSE(capture::WritePgm(pgm, picture_.rgb.data(), 128, 96, &why, after));
        EXPECT_EQ(why, "interrupted");
        EXPECT_EQ(Files(), std::vector<std::string>{"frame-0000.png"});
        EXPECT_EQ(fs::file_size(png), size);
    }
}

}  // namespace
}  // namespace tools_test
