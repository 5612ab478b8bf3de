// The decoder's cost per frame: one camera frame decoded at 1280x1024 and
// 2048x1536, colour with every control at its default and with every control
// set, monochrome likewise, into RGB24 and RGB32; beside it the same work
// done by OpenCV on one thread (when built with it) and a memcpy of the
// output bytes. Items per second are decoded frames per second; the rows of
// our decoder also count fps and vs_opencv (see Ours). Goals: vs_opencv
// below 1 in every row, and fps of at least 67 at 2048x1536 with every
// control set.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

#ifdef DECODER_BENCH_OPENCV
// The same steps with OpenCV's nearest functions: demosaic, gamma table,
// 3 x 4 colour matrix, 3 x 3 sharpening, mirror, and the output layout.
class OpenCvPipeline {
public:
    OpenCvPipeline(const Case& c, Size s) : m_case(c), m_saved(cv::getNumThreads()) {
        cv::setNumThreads(1);
        m_raw.create(s.height, s.width, CV_8UC1);
        cv::randu(m_raw, 0, 256);
        m_gamma.create(1, 256, CV_8UC1);
        m_levels.create(1, 256, CV_8UC1);
        for (int i = 0; i < 256; ++i) {
            m_gamma.at<uint8_t>(i) = static_cast<uint8_t>(255.0 * std::pow(i / 255.0, 0.45));
            m_levels.at<uint8_t>(i) =
                static_cast<uint8_t>(std::min(255, std::max(0, (i * 130 - 128 * 130 + 15 * 256 + 12800) / 100)));
        }
        m_kernel = cv::Mat(3, 3, CV_32F, cv::Scalar(-2.0f / 32));
        m_kernel.at<float>(1, 1) = 48.0f / 32;
    }
    ~OpenCvPipeline() { cv::setNumThreads(m_saved); }

    void Run() {
        static const cv::Matx34f matrix(1.1f, -0.05f, 0.02f, 10.f, 0.03f, 1.05f, -0.01f, 10.f, -0.02f, 0.04f, 1.08f,
                                        10.f);
        if (!m_case.mono) {
            cv::cvtColor(m_raw, m_work, cv::COLOR_BayerRG2BGR);
            if (m_case.everyControl) {
                cv::LUT(m_work, m_gamma, m_work);
                cv::transform(m_work, m_work, matrix);
                cv::filter2D(m_work, m_work2, -1, m_kernel);
                cv::flip(m_work2, m_work, 1);
            }
        } else {
            m_work = m_raw;
            if (m_case.everyControl) {
                cv::LUT(m_raw, m_gamma, m_work2);
                cv::LUT(m_work2, m_levels, m_work2);
                cv::filter2D(m_work2, m_work, -1, m_kernel);
                cv::flip(m_work, m_work, -1);
            }
        }
        const int code = m_case.mono ? (m_case.outputBits == 32 ? cv::COLOR_GRAY2BGRA : cv::COLOR_GRAY2BGR)
                                     : (m_case.outputBits == 32 ? cv::COLOR_BGR2BGRA : -1);
        if (code >= 0)
            cv::cvtColor(m_work, m_out, code);
        else
            m_work.copyTo(m_out);
    }
    int64_t OutputBytes() const { return int64_t(m_out.total() * m_out.elemSize()); }

private:
    Case m_case;
    int m_saved;
    cv::Mat m_raw, m_gamma, m_levels, m_kernel, m_work, m_work2, m_out;
};
#endif

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// One decoded frame an iteration. A first frame before the timing touches
// every buffer once. Counters from the fastest iteration, the one least
// disturbed on a shared machine: fps, the decoded frames a second on this
// one core; and, when built with OpenCV, vs_opencv, that iteration's time
// over the fastest of OpenCV's pipeline run in turn with ours in the same
// iterations (below 1: ours is faster), so that both see the same load.
void Ours(benchmark::State& state, Case c, Size s) {
    std::unique_ptr<FrameSource> source = decoder_bench::MakeSource(c, s.width, s.height);
    if (!source || !source->Decode()) {
        state.SkipWithError("decoder refused the frame format");
        return;
    }
#ifdef DECODER_BENCH_OPENCV
    OpenCvPipeline peer(c, s);
    peer.Run();
    double peerBest = 1e30;
#endif
    double best = 1e30;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const bool ok = source->Decode();
        benchmark::ClobberMemory();
        const double t = Seconds(start);
        if (!ok) {
            state.SkipWithError("frame not delivered");
            return;
        }
        best = std::min(best, t);
#ifdef DECODER_BENCH_OPENCV
        // Outside the row's own time.
        state.PauseTiming();
        const Clock::time_point peerStart = Clock::now();
        peer.Run();
        benchmark::ClobberMemory();
        peerBest = std::min(peerBest, Seconds(peerStart));
        state.ResumeTiming();
#endif
    }
    state.counters["fps"] = 1.0 / best;
#ifdef DECODER_BENCH_OPENCV
    state.counters["vs_opencv"] = best / peerBest;
#endif
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * source->OutputBytes());
}

void Memcpy(benchmark::State& state, Case c, Size s) {
    const size_t bytes = size_t(s.width) * s.height * (c.outputBits / 8);
    std::vector<uint8_t> src(bytes, 0x5A), dst(bytes);
    std::memcpy(dst.data(), src.data(), bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

#ifdef DECODER_BENCH_OPENCV
void OpenCv(benchmark::State& state, Case c, Size s) {
    OpenCvPipeline peer(c, s);
    peer.Run();
    for (auto _ : state) {
        peer.Run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * peer.OutputBytes());
}
#endif

// Five runs of each, reported by their median and their best: on a shared
// machine the best run is the one least disturbed by other work (the "max"
// aggregate holds the highest fps of the five).
void Configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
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
