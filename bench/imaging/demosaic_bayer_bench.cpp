// DemosaicBayer beside OpenCV's bilinear and edge-aware Bayer conversions,
// and beside a memcpy of the bytes it reads and writes (one mosaic sample
// in, three bytes out per pixel).
#include "bench_support.h"

#ifdef IMAGING_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using imaging_bench::BenchImage;

int64_t ReadAndWritten(ImageSize s) { return int64_t{s.width} * s.height * 4; }

void Ours(benchmark::State& state, ImageSize size) {
    BenchImage src(size, 1), dst(size, 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DemosaicBayer(src.data, {0, 0, size.width, size.height}, size, src.step, dst.data,
                                               dst.step, BayerBGGR, 0));
        benchmark::ClobberMemory();
    }
}

#ifdef IMAGING_BENCH_OPENCV
// OpenCV spreads a conversion over threads by default; ours runs on the
// caller's thread, so the peer gets one thread too.
void OpenCvBayer(benchmark::State& state, ImageSize size, int code) {
    cv::setNumThreads(1);
    BenchImage src(size, 1), dst(size, 3);
    cv::Mat in(size.height, size.width, CV_8UC1, src.data, src.step);
    cv::Mat out(size.height, size.width, CV_8UC3, dst.data, dst.step);
    for (auto _ : state) {
        cv::cvtColor(in, out, code);
        benchmark::ClobberMemory();
    }
}
#endif

const bool registeredBilinear = imaging_bench::Register({
    .name = "DemosaicBayer.bilinear",
    .bytes = ReadAndWritten,
    .ours = Ours,
#ifdef IMAGING_BENCH_OPENCV
    .opencv = [](benchmark::State& state, ImageSize size) { OpenCvBayer(state, size, cv::COLOR_BayerBG2RGB); },
#endif
});

const bool registeredEdgeAware = imaging_bench::Register({
    .name = "DemosaicBayer.edgeaware",
    .bytes = ReadAndWritten,
    .ours = Ours,
#ifdef IMAGING_BENCH_OPENCV
    .opencv = [](benchmark::State& state, ImageSize size) { OpenCvBayer(state, size, cv::COLOR_BayerBG2RGB_EA); },
#endif
});

}  // namespace
