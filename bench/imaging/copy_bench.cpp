// Copy, mirror, channel layouts, bit depths and the linear lookup table,
// each beside OpenCV's nearest function (flip, copyTo, cvtColor,
// extractChannel, convertTo, LUT) working on the same buffers.
#include "bench_support.h"

#ifdef IMAGING_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>
#include <string>

namespace {

using imaging_bench::BenchImage;

using imaging_bench::Pixels;

#ifdef IMAGING_BENCH_OPENCV
using imaging_bench::OneOpenCvThread;
using imaging_bench::Wrap;
#endif

// Mirrors work in place; so does the OpenCV peer.
void RegisterMirror(const char* name, LibStatus (*fn)(uint8_t*, int32_t, ImageSize, MirrorAxis), int32_t pixelBytes,
                    MirrorAxis axis, bool lowPower) {
    // Any axis other than MirrorTopBottom or MirrorLeftRight is named "Both".
    const std::string suffix = axis == MirrorTopBottom ? "TopBottom" : axis == MirrorLeftRight ? "LeftRight" : "Both";
    imaging_bench::Register({
        .name = std::string(name) + suffix,
        .bytes = [pixelBytes](ImageSize s) { return Pixels(s) * pixelBytes; },
        .ours =
            [fn, pixelBytes, axis](benchmark::State& state, ImageSize size) {
                // Mirrored in place each iteration, so the contents alternate between two states
                // while the work per call stays the same.
                BenchImage image(size, pixelBytes);
                for (auto _ : state) benchmark::DoNotOptimize(fn(image.data, image.step, size, axis));
            },
#ifdef IMAGING_BENCH_OPENCV
        .opencv =
            [pixelBytes, axis](benchmark::State& state, ImageSize size) {
                OneOpenCvThread oneThread;
                BenchImage image(size, pixelBytes);
                cv::Mat m = Wrap(image, pixelBytes == 1 ? CV_8UC1 : CV_8UC3);
                // OpenCV's flip codes: 0 flips rows top to bottom, 1 flips columns left to right,
                // and -1 does both.
                const int code = axis == MirrorTopBottom ? 0 : axis == MirrorLeftRight ? 1 : -1;
                for (auto _ : state) {
                    cv::flip(m, m, code);
                    benchmark::ClobberMemory();
                }
            },
#endif
        .lowPowerBuild = lowPower,
    });
}

using Convert8Fn = LibStatus (*)(const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize);

// A source-to-destination operation on 8-bit buffers; `peer` runs OpenCV's
// function on the same buffers.
template <typename Peer>
void RegisterConvert(const char* name, Convert8Fn fn, int32_t srcBytes, int32_t dstBytes, [[maybe_unused]] int srcType,
                     [[maybe_unused]] int dstType, [[maybe_unused]] Peer peer) {
    // The bytes per pixel are the larger of source and destination: ConvertGrayToRgbx8 reads 1 and
    // writes 4, so 640x480 counts 1228800 bytes.
    imaging_bench::Register({
        .name = name,
        .bytes = [srcBytes, dstBytes](ImageSize s) { return Pixels(s) * (srcBytes > dstBytes ? srcBytes : dstBytes); },
        .ours =
            [fn, srcBytes, dstBytes](benchmark::State& state, ImageSize size) {
                // The destination gets seed 2, so its starting contents differ from the source's.
                BenchImage src(size, srcBytes), dst(size, dstBytes, 2);
                for (auto _ : state) benchmark::DoNotOptimize(fn(src.data, src.step, dst.data, dst.step, size));
            },
#ifdef IMAGING_BENCH_OPENCV
        .opencv =
            [srcBytes, dstBytes, srcType, dstType, peer](benchmark::State& state, ImageSize size) {
                // Holds OpenCV to one thread for this row and restores the previous count when the
                // row ends.
                OneOpenCvThread oneThread;
                BenchImage src(size, srcBytes), dst(size, dstBytes, 2);
                cv::Mat s = Wrap(src, srcType), d = Wrap(dst, dstType);
                for (auto _ : state) {
                    peer(s, d);
                    benchmark::ClobberMemory();
                }
            },
#endif
    });
}

// These adapters give the 16-bit conversions the byte-pointer signature of Convert8Fn and pass
// both steps through unchanged.
LibStatus Gray16To8(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, ImageSize size) {
    return ConvertGray16To8(reinterpret_cast<const uint16_t*>(s), ss, d, ds, size);
}
LibStatus Gray8To16(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, ImageSize size) {
    return ConvertGray8To16(s, ss, reinterpret_cast<uint16_t*>(d), ds, size);
}

#ifdef IMAGING_BENCH_OPENCV
// Without OpenCV, both macros expand to 0, so each RegisterConvert call still compiles, with Peer
// deduced as int and the unused parameters marked maybe_unused.
#define PEER(body) [](cv::Mat & s, cv::Mat & d) { body; }
#define CV_TYPE(t) t
#else
#define PEER(body) 0
#define CV_TYPE(t) 0
#endif

bool RegisterAll() {
    for (MirrorAxis axis : {MirrorTopBottom, MirrorLeftRight, MirrorBoth}) {
        // Only the grey mirror declares the low-power build, so only its rows can include build_E.
        RegisterMirror("MirrorGray8", &MirrorGray8, 1, axis, true);
        RegisterMirror("MirrorRgb8", &MirrorRgb8, 3, axis, false);
    }
    // The source and destination types given to OpenCV must match the byte counts passed beside
    // them, because Wrap takes its row step from the library buffer.
    RegisterConvert("CopyGray8", &CopyGray8, 1, 1, CV_TYPE(CV_8UC1), CV_TYPE(CV_8UC1), PEER(s.copyTo(d)));
    RegisterConvert("CopyRgb8", &CopyRgb8, 3, 3, CV_TYPE(CV_8UC3), CV_TYPE(CV_8UC3), PEER(s.copyTo(d)));
    RegisterConvert("ConvertGrayToRgb8", &ConvertGrayToRgb8, 1, 3, CV_TYPE(CV_8UC1), CV_TYPE(CV_8UC3),
                    PEER(cv::cvtColor(s, d, cv::COLOR_GRAY2RGB)));
    RegisterConvert("ConvertGrayToRgbx8", &ConvertGrayToRgbx8, 1, 4, CV_TYPE(CV_8UC1), CV_TYPE(CV_8UC4),
                    PEER(cv::cvtColor(s, d, cv::COLOR_GRAY2RGBA)));
    RegisterConvert("ConvertRgbToRgbx8", &ConvertRgbToRgbx8, 3, 4, CV_TYPE(CV_8UC3), CV_TYPE(CV_8UC4),
                    PEER(cv::cvtColor(s, d, cv::COLOR_RGB2RGBA)));
    RegisterConvert("ExtractFirstChannelRgb8", &ExtractFirstChannelRgb8, 3, 1, CV_TYPE(CV_8UC3), CV_TYPE(CV_8UC1),
                    PEER(cv::extractChannel(s, d, 0)));
    // The 16-bit source is filled with random bytes, so most of its values lie above 255.
    RegisterConvert("ConvertGray16To8", &Gray16To8, 2, 1, CV_TYPE(CV_16UC1), CV_TYPE(CV_8UC1),
                    PEER(s.convertTo(d, CV_8U)));
    RegisterConvert("ConvertGray8To16", &Gray8To16, 1, 2, CV_TYPE(CV_8UC1), CV_TYPE(CV_16UC1),
                    PEER(s.convertTo(d, CV_16U)));

    // The decoder's brightness and contrast: two control points.
    imaging_bench::Register({
        .name = "LutLinearGray8InPlace",
        .bytes = [](ImageSize s) { return Pixels(s); },
        .ours =
            [](benchmark::State& state, ImageSize size) {
                BenchImage image(size, 1);
                // Two control points map level 0 to -20 and level 255 to 300.
                const int32_t levels[] = {0, 255}, values[] = {-20, 300};
                for (auto _ : state)
                    benchmark::DoNotOptimize(LutLinearGray8InPlace(image.data, image.step, size, values, levels, 2));
            },
#ifdef IMAGING_BENCH_OPENCV
        .opencv =
            [](benchmark::State& state, ImageSize size) {
                OneOpenCvThread oneThread;
                BenchImage image(size, 1);
                cv::Mat m = Wrap(image, CV_8UC1);
                cv::Mat table(1, 256, CV_8UC1);
                // The peer's table follows the same line with integer division, saturated to
                // 0..255: k = 0 gives -20, stored as 0; k = 128 gives 40960 / 255 = 160, minus 20,
                // which is 140; k = 255 gives 300, stored as 255.
                for (int k = 0; k < 256; ++k) table.at<uint8_t>(k) = static_cast<uint8_t>(cv::saturate_cast<uint8_t>(k * 320 / 255 - 20));
                for (auto _ : state) {
                    cv::LUT(m, table, m);
                    benchmark::ClobberMemory();
                }
            },
#endif
    });
    return true;
}

// Runs during static initialisation, so every row exists before the benchmark main lists them.
const bool registered = RegisterAll();

}  // namespace
