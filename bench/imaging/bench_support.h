// bench_support.h - registration of the imaging benchmarks.
//
// Each bench/imaging/<op>.cpp registers its operations at load:
//
//   static const bool registered = imaging_bench::Register({
//       .name = "CopyC1",
//       .bytes = [](ImageSize s) { return int64_t{s.width} * s.height; },
//       .ours = [](benchmark::State& state, ImageSize size) {
//           BenchImage src(size, 1), dst(size, 1);
//           for (auto _ : state) benchmark::DoNotOptimize(CopyC1(src.data, src.step, dst.data, dst.step, size));
//       },
//   #ifdef IMAGING_BENCH_OPENCV
//       .opencv = [](benchmark::State& state, ImageSize size) { ... },
//   #endif
//   });
//
// Register adds, for 640x480, 1280x1024 and 2048x1536: "<name>/<W>x<H>/build_A"
// (and B, C, D as this processor runs them, each selected through
// SelectProcessorCode), "<name>/<W>x<H>/memcpy" (a memcpy of `bytes` bytes,
// the bandwidth limit) and "<name>/<W>x<H>/opencv" when a peer is given.
#pragma once

#include <imaging/imaging.h>

#include <benchmark/benchmark.h>

#ifdef IMAGING_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

#include <cstdint>
#include <functional>
#include <string>

namespace imaging_bench {

inline constexpr ImageSize kSizes[] = {{640, 480}, {1280, 1024}, {2048, 1536}};

using Body = std::function<void(benchmark::State&, ImageSize)>;

struct OpBench {
    std::string name;
    // Bytes a plain copy would move for the same work: usually the larger of
    // what the operation reads and what it writes.
    std::function<int64_t(ImageSize)> bytes;
    Body ours;              // runs under the build already selected
    Body opencv = {};       // nearest OpenCV peer, if any
    bool lowPowerBuild = false;  // the operation has a fifth build (code 3)
};

bool Register(OpBench op);

// A library image buffer with random contents, rows 32-byte aligned.
class BenchImage {
public:
    BenchImage(ImageSize size, int32_t pixelBytes, uint32_t seed = 1);
    ~BenchImage();
    BenchImage(const BenchImage&) = delete;
    BenchImage& operator=(const BenchImage&) = delete;

    uint8_t* data = nullptr;
    int32_t step = 0;
    ImageSize size{};
};

inline int64_t Pixels(ImageSize s) { return int64_t{s.width} * s.height; }

#ifdef IMAGING_BENCH_OPENCV
// The library runs on the caller's thread: OpenCV's peers are timed on one
// thread too (several of them would otherwise split large images).
class OneOpenCvThread {
public:
    OneOpenCvThread() : saved_(cv::getNumThreads()) { cv::setNumThreads(1); }
    ~OneOpenCvThread() { cv::setNumThreads(saved_); }
    OneOpenCvThread(const OneOpenCvThread&) = delete;
    OneOpenCvThread& operator=(const OneOpenCvThread&) = delete;

private:
    int saved_;
};

// A library image seen as an OpenCV matrix over the same bytes.
inline cv::Mat Wrap(const BenchImage& image, int type) {
    return cv::Mat(image.size.height, image.size.width, type, image.data, static_cast<size_t>(image.step));
}
#endif

}  // namespace imaging_bench
