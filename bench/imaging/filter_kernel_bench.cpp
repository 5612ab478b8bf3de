// The integer-kernel filter with the decoder's 3 x 3 sharpening kernel
// (eight -v around 8v + 32, divisor 32) on one and three channels, beside
// OpenCV's filter2D with the same kernel divided by 32 on the same buffers.
// Both read the one-pixel border around the output from the source image.
#include "bench_support.h"

#ifdef IMAGING_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>

namespace {

using imaging_bench::BenchImage;

constexpr int32_t kV = 4;
constexpr int32_t kSharpen[9] = {-kV, -kV, -kV, -kV, 8 * kV + 32, -kV, -kV, -kV, -kV};

using FilterFn = LibStatus (*)(const uint8_t*, int32_t, uint8_t*, int32_t, ImageSize, const int32_t*, ImageSize,
                               ImagePoint, int32_t);

void RegisterSharpen(const char* name, FilterFn fn, int32_t channels) {
    imaging_bench::Register({
        .name = name,
        .bytes = [channels](ImageSize s) { return int64_t{s.width} * s.height * channels; },
        .ours =
            [fn, channels](benchmark::State& state, ImageSize size) {
                BenchImage src({size.width + 2, size.height + 2}, channels), dst(size, channels, 2);
                const uint8_t* origin = src.data + src.step + channels;
                for (auto _ : state)
                    benchmark::DoNotOptimize(
                        fn(origin, src.step, dst.data, dst.step, size, kSharpen, {3, 3}, {1, 1}, 32));
            },
#ifdef IMAGING_BENCH_OPENCV
        .opencv =
            [channels](benchmark::State& state, ImageSize size) {
                BenchImage src({size.width + 2, size.height + 2}, channels), dst(size, channels, 2);
                const int type = channels == 1 ? CV_8UC1 : CV_8UC3;
                cv::Mat whole(src.size.height, src.size.width, type, src.data, static_cast<size_t>(src.step));
                // Not isolated: the filter reads the real pixels around the region.
                const cv::Mat region = whole(cv::Rect(1, 1, size.width, size.height));
                cv::Mat out(size.height, size.width, type, dst.data, static_cast<size_t>(dst.step));
                cv::Mat kernel(3, 3, CV_32F);
                for (int i = 0; i < 9; ++i) kernel.at<float>(i / 3, i % 3) = static_cast<float>(kSharpen[i]) / 32.0f;
                for (auto _ : state) {
                    cv::filter2D(region, out, -1, kernel, cv::Point(1, 1), 0, cv::BORDER_REPLICATE);
                    benchmark::ClobberMemory();
                }
            },
#endif
    });
}

const bool registered = [] {
    RegisterSharpen("FilterKernelGray8", &FilterKernelGray8, 1);
    RegisterSharpen("FilterKernelRgb8", &FilterKernelRgb8, 3);
    return true;
}();

}  // namespace
