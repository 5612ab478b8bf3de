// Image buffer allocation and release.
#include "bench_support.h"

#ifdef IMAGING_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

// Each iteration allocates one RGB image of the benchmark size and frees it, so the time covers
// the pair. The step is filled in but not used.
const bool registered = imaging_bench::Register({
    .name = "AllocImageRgb8",
    .bytes = [](ImageSize s) { return int64_t{s.width} * s.height * 3; },
    .ours =
        [](benchmark::State& state, ImageSize size) {
            for (auto _ : state) {
                int32_t step = 0;
                uint8_t* image = AllocImageRgb8(size.width, size.height, &step);
                benchmark::DoNotOptimize(image);
                FreeImage(image);
            }
        },
#ifdef IMAGING_BENCH_OPENCV
    .opencv =
        [](benchmark::State& state, ImageSize size) {
            for (auto _ : state) {
                // The Mat allocates when it is built and releases its buffer when it goes out of
                // scope at the end of each iteration.
                cv::Mat image(size.height, size.width, CV_8UC3);
                benchmark::DoNotOptimize(image.data);
            }
        },
#endif
});

}  // namespace
