// The decoder's cost per frame: one camera frame decoded at 1280x1024 and
// 2048x1536, colour with every control at its default and with every control
// set, monochrome likewise, into RGB24 and RGB32; beside it the same work
// done by OpenCV on one thread (when built with it) and a memcpy of the
// output bytes. Items per second are decoded frames per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef DECODER_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "bench_decoder_frame.h"

namespace {

using decoder_bench::Case;
using decoder_bench::FrameSource;

struct Size {
    int width;
    int height;
};
const Size kSizes[] = {{1280, 1024}, {2048, 1536}};

const Case kCases[] = {
    {"Colour/Defaults/RGB24", false, false, 24},
    {"Colour/Defaults/RGB32", false, false, 32},
    {"Colour/EveryControl/RGB24", false, true, 24},
    {"Colour/EveryControl/RGB32", false, true, 32},
    {"Mono/Defaults/RGB24", true, false, 24},
    {"Mono/Defaults/RGB32", true, false, 32},
    {"Mono/EveryControl/RGB24", true, true, 24},
    {"Mono/EveryControl/RGB32", true, true, 32},
};

std::string Name(const Case& c, Size s, const char* variant) {
    return std::string(c.name) + "/" + std::to_string(s.width) + "x" + std::to_string(s.height) + "/" + variant;
}

void Ours(benchmark::State& state, Case c, Size s) {
    std::unique_ptr<FrameSource> source = decoder_bench::MakeSource(c, s.width, s.height);
    if (!source) {
        state.SkipWithError("decoder refused the frame format");
        return;
    }
    for (auto _ : state) {
        if (!source->Decode()) {
            state.SkipWithError("frame not delivered");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * source->OutputBytes());
}

void Memcpy(benchmark::State& state, Case c, Size s) {
    const size_t bytes = size_t(s.width) * s.height * (c.outputBits / 8);
    std::vector<uint8_t> src(bytes, 0x5A), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

#ifdef DECODER_BENCH_OPENCV
// The same steps with OpenCV's nearest functions: demosaic, gamma table,
// 3 x 4 colour matrix, 3 x 3 sharpening, mirror, and the output layout.
void OpenCv(benchmark::State& state, Case c, Size s) {
    const int saved = cv::getNumThreads();
    cv::setNumThreads(1);
    cv::Mat raw(s.height, s.width, CV_8UC1);
    cv::randu(raw, 0, 256);
    cv::Mat gamma(1, 256, CV_8UC1), levels(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i) {
        gamma.at<uint8_t>(i) = static_cast<uint8_t>(255.0 * std::pow(i / 255.0, 0.45));
        levels.at<uint8_t>(i) = static_cast<uint8_t>(std::min(255, std::max(0, (i * 130 - 128 * 130 + 15 * 256 + 12800) / 100)));
    }
    const cv::Matx34f matrix(1.1f, -0.05f, 0.02f, 10.f, 0.03f, 1.05f, -0.01f, 10.f, -0.02f, 0.04f, 1.08f, 10.f);
    cv::Mat kernel(3, 3, CV_32F, cv::Scalar(-2.0f / 32));
    kernel.at<float>(1, 1) = 48.0f / 32;
    cv::Mat work, work2, out;
    for (auto _ : state) {
        if (!c.mono) {
            cv::cvtColor(raw, work, cv::COLOR_BayerRG2BGR);
            if (c.everyControl) {
                cv::LUT(work, gamma, work);
                cv::transform(work, work, matrix);
                cv::filter2D(work, work2, -1, kernel);
                cv::flip(work2, work, 1);
            }
        } else {
            work = raw;
            if (c.everyControl) {
                cv::LUT(raw, gamma, work2);
                cv::LUT(work2, levels, work2);
                cv::filter2D(work2, work, -1, kernel);
                cv::flip(work, work, -1);
            }
        }
        const int code = c.mono ? (c.outputBits == 32 ? cv::COLOR_GRAY2BGRA : cv::COLOR_GRAY2BGR)
                                : (c.outputBits == 32 ? cv::COLOR_BGR2BGRA : -1);
        if (code >= 0)
            cv::cvtColor(work, out, code);
        else
            work.copyTo(out);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(saved);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(out.total() * out.elemSize()));
}
#endif

// Five runs of each, reported by their median and their best: on a shared
// machine the best run is the one least disturbed by other work.
void Configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

const bool kRegistered = [] {
    for (const Size& s : kSizes)
        for (const Case& c : kCases) {
            Configure(benchmark::RegisterBenchmark(Name(c, s, "ours").c_str(), Ours, c, s));
#ifdef DECODER_BENCH_OPENCV
            Configure(benchmark::RegisterBenchmark(Name(c, s, "opencv").c_str(), OpenCv, c, s));
#endif
            Configure(benchmark::RegisterBenchmark(Name(c, s, "memcpy").c_str(), Memcpy, c, s));
        }
    return true;
}();

}  // namespace
