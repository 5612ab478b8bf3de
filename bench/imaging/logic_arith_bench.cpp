// Logic, compare, 16-bit arithmetic and absolute difference, each beside
// OpenCV's nearest function (bitwise_or/and/not, compare, add, addWeighted,
// multiply, convertTo, absdiff) working on the same buffers.
#include "bench_support.h"

#ifdef IMAGING_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

#include <cstdint>
#include <functional>
#include <string>

namespace {

using imaging_bench::BenchImage;

using imaging_bench::Pixels;

#ifdef IMAGING_BENCH_OPENCV
using imaging_bench::OneOpenCvThread;
using imaging_bench::Wrap;

// Two images a and b of the given type; body(a, b) is the peer's work.
imaging_bench::Body Peer(int pixelBytes, int type, std::function<void(cv::Mat&, cv::Mat&)> body) {
    // The returned body captures the pixel size, the OpenCV type and the peer's work by value, so
    // each registration keeps its own copy after Peer returns.
    return [pixelBytes, type, body](benchmark::State& state, ImageSize size) {
        OneOpenCvThread oneThread;
        // Both images are made once, before timing starts, so each timed iteration covers only the
        // peer's work on the same buffers.
        BenchImage a(size, pixelBytes, 1), b(size, pixelBytes, 2);
        cv::Mat ma = Wrap(a, type), mb = Wrap(b, type);
        for (auto _ : state) {
            // Every peer writes its result into b, matching our functions that take b as their
            // destination.
            body(ma, mb);
            // The OpenCV calls return nothing to pass to DoNotOptimize, so ClobberMemory is what
            // keeps their writes to b from being optimised away.
            benchmark::ClobberMemory();
        }
    };
}
#endif

// Two images a and b; fn(a, b) is our work.
using Ours = std::function<LibStatus(const BenchImage&, BenchImage&)>;
// Sets up the same two images as Peer, so both sides of a row work on matching buffers.
imaging_bench::Body Run(int pixelBytes, Ours fn) {
    return [pixelBytes, fn](benchmark::State& state, ImageSize size) {
        BenchImage a(size, pixelBytes, 1), b(size, pixelBytes, 2);
        // DoNotOptimize on the returned status keeps the call from being dropped.
        for (auto _ : state) benchmark::DoNotOptimize(fn(a, b));
    };
}

// Reinterprets an image's bytes as 16-bit samples. The step passed beside it is the image's own,
// unchanged.
uint16_t* As16(const BenchImage& image) { return reinterpret_cast<uint16_t*>(image.data); }

// The lambda runs once during static initialisation, and every registration happens before any
// benchmark starts.
const bool registered = [] {
    imaging_bench::Register({
        .name = "OrGray8InPlace",
        .bytes = Pixels,
        .ours = Run(1, [](const BenchImage& a, BenchImage& b) {
            // b is both the second operand and the destination, as in bitwise_or(a, b, b).
            return OrGray8InPlace(a.data, a.step, b.data, b.step, a.size);
        }),
#ifdef IMAGING_BENCH_OPENCV
        .opencv = Peer(1, CV_8UC1, [](cv::Mat& a, cv::Mat& b) { cv::bitwise_or(a, b, b); }),
#endif
    });
    imaging_bench::Register({
        .name = "AndGray8InPlace",
        .bytes = Pixels,
        .ours = Run(1, [](const BenchImage& a, BenchImage& b) {
            return AndGray8InPlace(a.data, a.step, b.data, b.step, a.size);
        }),
#ifdef IMAGING_BENCH_OPENCV
        .opencv = Peer(1, CV_8UC1, [](cv::Mat& a, cv::Mat& b) { cv::bitwise_and(a, b, b); }),
#endif
    });
    // Only b is read and written; a is built but left unused on both sides.
    imaging_bench::Register({
        .name = "NotGray8InPlace",
        .bytes = Pixels,
        .ours = Run(1, [](const BenchImage&, BenchImage& b) { return NotGray8InPlace(b.data, b.step, b.size); }),
#ifdef IMAGING_BENCH_OPENCV
        .opencv = Peer(1, CV_8UC1, [](cv::Mat&, cv::Mat& b) { cv::bitwise_not(b, b); }),
#endif
    });
    imaging_bench::Register({
        .name = "CompareConstGray8Greater",
        .bytes = Pixels,
        .ours = Run(1, [](const BenchImage& a, BenchImage& b) {
            // The same constant, 100, and the same strict greater-than test are used on both
            // sides.
            return CompareConstGray8(a.data, a.step, 100, b.data, b.step, a.size, CompareGreater);
        }),
#ifdef IMAGING_BENCH_OPENCV
        .opencv = Peer(1, CV_8UC1, [](cv::Mat& a, cv::Mat& b) { cv::compare(a, cv::Scalar(100), b, cv::CMP_GT); }),
#endif
    });
    imaging_bench::Register({
        .name = "AbsDiffGray8",
        .bytes = Pixels,
        .ours = Run(1, [](const BenchImage& a, BenchImage& b) {
            // The difference overwrites b, which is also its second source, as absdiff(a, b, b)
            // does.
            return AbsDiffGray8(a.data, a.step, b.data, b.step, b.data, b.step, a.size);
        }),
#ifdef IMAGING_BENCH_OPENCV
        .opencv = Peer(1, CV_8UC1, [](cv::Mat& a, cv::Mat& b) { cv::absdiff(a, b, b); }),
#endif
    });
    // Samples are two bytes each, so the byte count is twice the pixel count.
    imaging_bench::Register({
        .name = "ShiftRightGray16By4",
        .bytes = [](ImageSize s) { return 2 * Pixels(s); },
        .ours = Run(2, [](const BenchImage& a, BenchImage& b) {
            // The peer's results differ from a shift for some inputs: 24 >> 4 gives 1, while
            // convertTo rounds 24 / 16 = 1.5 to 2.
            return ShiftRightGray16(As16(a), a.step, 4, As16(b), b.step, a.size);
        }),
#ifdef IMAGING_BENCH_OPENCV
        // No shift in OpenCV: a scaling conversion is the nearest.
        .opencv = Peer(2, CV_16UC1, [](cv::Mat& a, cv::Mat& b) { a.convertTo(b, CV_16U, 1.0 / 16); }),
#endif
    });
    // Each scale registers two rows, named with a Scale0 or Scale1 suffix. For scale 1 the peers
    // halve their result, through weights of 0.5 or multiply's 0.5 scale.
    for (int32_t scale : {0, 1}) {
        imaging_bench::Register({
            .name = "AddGray16InPlaceScale" + std::to_string(scale),
            .bytes = [](ImageSize s) { return 2 * Pixels(s); },
            .ours = Run(2, [scale](const BenchImage& a, BenchImage& b) {
                return AddGray16InPlace(As16(a), a.step, As16(b), b.step, a.size, scale);
            }),
#ifdef IMAGING_BENCH_OPENCV
            .opencv = scale == 0 ? Peer(2, CV_16UC1, [](cv::Mat& a, cv::Mat& b) { cv::add(a, b, b); })
                                 : Peer(2, CV_16UC1,
                                        [](cv::Mat& a, cv::Mat& b) { cv::addWeighted(a, 0.5, b, 0.5, 0, b); }),
#endif
        });
        imaging_bench::Register({
            .name = "MulConstGray16InPlaceScale" + std::to_string(scale),
            .bytes = [](ImageSize s) { return 2 * Pixels(s); },
            .ours = Run(2, [scale](const BenchImage&, BenchImage& b) {
                // The constant 3 multiplies b in place; a is not read.
                return MulConstGray16InPlace(3, As16(b), b.step, b.size, scale);
            }),
#ifdef IMAGING_BENCH_OPENCV
            .opencv = Peer(2, CV_16UC1,
                           [scale](cv::Mat&, cv::Mat& b) { cv::multiply(b, cv::Scalar(3), b, scale ? 0.5 : 1.0); }),
#endif
        });
    }
    return true;
}();

}  // namespace
