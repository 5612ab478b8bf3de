// Median filters of the fixed 3 x 3 and 5 x 5 shapes beside OpenCV's
// medianBlur (one thread) and beside the general median run on the same
// masks, for one and three channels.
#include "bench_support.h"

#ifdef IMAGING_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>
#include <string>

#include "kernels/median.h"

namespace {

using imaging_bench::BenchImage;

using imaging_bench::Pixels;

using GeneralFn = LibStatus(const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize, ImageSize, int32_t);

// Chooses the general median's build by the processor code reported at run time. Both SSSE3 codes
// share build_b, and any code not listed falls back to build_a.
GeneralFn* GeneralOfCurrentBuild() {
    switch (CurrentProcessorCode()) {
    case ProcessorSsse3:
    case ProcessorSsse3Movbe: return &build_b::MedianGeneral8;
    case ProcessorSse41: return &build_c::MedianGeneral8;
    case ProcessorAvx: return &build_d::MedianGeneral8;
    default: return &build_a::MedianGeneral8;
    }
}

// For example, m = 5 with three-byte pixels gives the name "MedianRgb8_5x5", with a 5 x 5 mask
// anchored at (2, 2).
void RegisterMedian(int32_t m, int32_t pixelBytes) {
    const std::string name = std::string(pixelBytes == 1 ? "MedianGray8_" : "MedianRgb8_") + std::to_string(m) +
                              "x" + std::to_string(m);
    const ImageSize mask{m, m};
    const ImagePoint anchor{m / 2, m / 2};
    // Adds m - 1 to each side length. A 640 x 480 output with m = 5 reads from 644 x 484, which is
    // two extra pixels on every side.
    auto bordered = [m](ImageSize s) { return ImageSize{s.width + m - 1, s.height + m - 1}; };
    imaging_bench::Register({
        .name = name,
        .bytes = [pixelBytes](ImageSize s) { return Pixels(s) * pixelBytes; },
        .ours =
            [=](benchmark::State& state, ImageSize size) {
                BenchImage src(bordered(size), pixelBytes), dst(size, pixelBytes);
                // Starts anchor rows down and anchor pixels in, so the mask of the first output
                // pixel lies wholly inside the source.
                const uint8_t* origin = src.data + anchor.y * src.step + anchor.x * pixelBytes;
                auto fn = pixelBytes == 1 ? &MedianGray8 : &MedianRgb8;
                for (auto _ : state)
                    benchmark::DoNotOptimize(fn(origin, src.step, dst.data, dst.step, size, mask, anchor));
            },
#ifdef IMAGING_BENCH_OPENCV
        .opencv =
            [=](benchmark::State& state, ImageSize size) {
                // Saves OpenCV's thread count before forcing one thread, and restores it after the
                // run so that later benchmarks see the earlier setting.
                const int saved = cv::getNumThreads();
                cv::setNumThreads(1);
                // medianBlur makes its own border, so the source here has no extra ring.
                BenchImage src(size, pixelBytes), dst(size, pixelBytes);
                const int type = pixelBytes == 1 ? CV_8UC1 : CV_8UC3;
                cv::Mat s(size.height, size.width, type, src.data, static_cast<size_t>(src.step));
                cv::Mat d(size.height, size.width, type, dst.data, static_cast<size_t>(dst.step));
                for (auto _ : state) {
                    cv::medianBlur(s, d, m);
                    benchmark::ClobberMemory();
                }
                cv::setNumThreads(saved);
            },
#endif
    });
    // The same mask through the general median (histogram method).
    imaging_bench::Register({
        .name = name + "_general",
        .bytes = [pixelBytes](ImageSize s) { return Pixels(s) * pixelBytes; },
        .ours =
            [=](benchmark::State& state, ImageSize size) {
                BenchImage src(bordered(size), pixelBytes), dst(size, pixelBytes);
                // The build is resolved once, outside the timed loop. It gets the bordered
                // buffer's start and the pixel size instead of an anchor.
                GeneralFn* general = GeneralOfCurrentBuild();
                for (auto _ : state)
                    benchmark::DoNotOptimize(general(src.data, src.step, dst.data, dst.step, size, mask, pixelBytes));
            },
    });
}

// Makes four combinations, 3 x 3 and 5 x 5 masks each on one and three channels. Each combination
// adds a fixed-shape row and a general row.
bool RegisterAll() {
    for (int32_t m : {3, 5})
        for (int32_t pixelBytes : {1, 3}) RegisterMedian(m, pixelBytes);
    return true;
}

const bool registered = RegisterAll();

}  // namespace
