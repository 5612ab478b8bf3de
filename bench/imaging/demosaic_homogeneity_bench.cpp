// DemosaicBayerHomogeneity beside OpenCV's VNG Bayer conversion (the nearest
// peer in quality) and a memcpy of the bytes it reads and writes; compare
// with the DemosaicBayer rows for our edge-sensing demosaic.
#include "bench_support.h"

#include <vector>

#ifdef IMAGING_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using imaging_bench::BenchImage;

const bool registered = imaging_bench::Register({
    .name = "DemosaicBayerHomogeneity",
    .bytes = [](ImageSize s) { return int64_t{s.width} * s.height * 4; },
    .ours =
        [](benchmark::State& state, ImageSize size) {
            BenchImage src(size, 1), dst(size, 3);
            const int32_t workStep = size.width + 6;
            std::vector<uint8_t> work(size_t(workStep) * 30);
            for (auto _ : state) {
                benchmark::DoNotOptimize(DemosaicBayerHomogeneity(src.data, {0, 0, size.width, size.height}, size,
                                                                  src.step, dst.data, dst.step, BayerBGGR,
                                                                  work.data(), workStep));
                benchmark::ClobberMemory();
            }
        },
#ifdef IMAGING_BENCH_OPENCV
    // One thread, like ours.
    .opencv =
        [](benchmark::State& state, ImageSize size) {
            cv::setNumThreads(1);
            BenchImage src(size, 1), dst(size, 3);
            cv::Mat in(size.height, size.width, CV_8UC1, src.data, src.step);
            cv::Mat out(size.height, size.width, CV_8UC3, dst.data, dst.step);
            for (auto _ : state) {
                cv::cvtColor(in, out, cv::COLOR_BayerBG2RGB_VNG);
                benchmark::ClobberMemory();
            }
        },
#endif
});

}  // namespace
