// ConvertRgbToGray, ApplyColorMatrix and the gamma operations beside
// OpenCV's RGB-to-grey conversion, transform and LUT, each on one thread.
// The in-place operations start every iteration from the same random frame
// (restored outside the timing): repeated in place, a matrix or a gamma
// curve drives the pixels towards a few values, and OpenCV's transform runs
// many times slower on such pixels than on a camera frame.
#include "bench_support.h"

#include <cstring>
#include <vector>

#ifdef IMAGING_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using imaging_bench::BenchImage;

int64_t RgbBytes(ImageSize s) { return int64_t{s.width} * s.height * 3; }

// A colour correction of the kind the decoder applies.
constexpr float kMatrix[12] = {1.20f, -0.12f, -0.08f, 2.0f,   //
                               -0.15f, 1.30f, -0.15f, 0.0f,   //
                               -0.05f, -0.22f, 1.27f, -3.0f};

// An image whose first contents come back before every timed iteration.
class FreshImage : public BenchImage {
public:
    explicit FreshImage(ImageSize size) : BenchImage(size, 3), pristine_(data, data + size_t(step) * size.height) {}
    void Restore(benchmark::State& state) {
        state.PauseTiming();
        std::memcpy(data, pristine_.data(), pristine_.size());
        state.ResumeTiming();
    }

private:
    std::vector<uint8_t> pristine_;
};

#ifdef IMAGING_BENCH_OPENCV
using imaging_bench::Wrap;
#endif

const bool registeredGray = imaging_bench::Register({
    .name = "ConvertRgbToGray",
    .bytes = RgbBytes,
    .ours =
        [](benchmark::State& state, ImageSize size) {
            BenchImage src(size, 3), dst(size, 1);
            for (auto _ : state) {
                benchmark::DoNotOptimize(ConvertRgbToGray(src.data, src.step, dst.data, dst.step, size));
                benchmark::ClobberMemory();
            }
        },
#ifdef IMAGING_BENCH_OPENCV
    .opencv =
        [](benchmark::State& state, ImageSize size) {
            cv::setNumThreads(1);
            BenchImage src(size, 3), dst(size, 1);
            cv::Mat in = Wrap(src, CV_8UC3), out = Wrap(dst, CV_8UC1);
            for (auto _ : state) {
                cv::cvtColor(in, out, cv::COLOR_RGB2GRAY);
                benchmark::ClobberMemory();
            }
        },
#endif
});

const bool registeredMatrix = imaging_bench::Register({
    .name = "ApplyColorMatrix",
    .bytes = RgbBytes,
    .ours =
        [](benchmark::State& state, ImageSize size) {
            FreshImage image(size);
            for (auto _ : state) {
                image.Restore(state);
                benchmark::DoNotOptimize(ApplyColorMatrix(image.data, image.step, size, kMatrix));
                benchmark::ClobberMemory();
            }
        },
#ifdef IMAGING_BENCH_OPENCV
    .opencv =
        [](benchmark::State& state, ImageSize size) {
            cv::setNumThreads(1);
            // Out of place from a fixed frame: in place, OpenCV goes through a
            // temporary copy of the image.
            BenchImage src(size, 3), dst(size, 3);
            cv::Mat in = Wrap(src, CV_8UC3), out = Wrap(dst, CV_8UC3);
            const cv::Mat m(3, 4, CV_32F, const_cast<float*>(kMatrix));
            for (auto _ : state) {
                cv::transform(in, out, m);
                benchmark::ClobberMemory();
            }
        },
#endif
});

#ifdef IMAGING_BENCH_OPENCV
void OpenCvLut(benchmark::State& state, ImageSize size) {
    cv::setNumThreads(1);
    FreshImage image(size);
    BenchImage table({256, 1}, 1);
    cv::Mat pixels = Wrap(image, CV_8UC3);
    const cv::Mat lut(1, 256, CV_8UC1, table.data);
    for (auto _ : state) {
        image.Restore(state);
        cv::LUT(pixels, lut, pixels);
        benchmark::ClobberMemory();
    }
}
#endif

const bool registeredGammaForward = imaging_bench::Register({
    .name = "ApplyGammaForward",
    .bytes = RgbBytes,
    .ours =
        [](benchmark::State& state, ImageSize size) {
            FreshImage image(size);
            for (auto _ : state) {
                image.Restore(state);
                benchmark::DoNotOptimize(ApplyGammaForward(image.data, image.step, size));
                benchmark::ClobberMemory();
            }
        },
#ifdef IMAGING_BENCH_OPENCV
    .opencv = OpenCvLut,
#endif
});

const bool registeredGammaInverse = imaging_bench::Register({
    .name = "ApplyGammaInverse",
    .bytes = RgbBytes,
    .ours =
        [](benchmark::State& state, ImageSize size) {
            FreshImage image(size);
            for (auto _ : state) {
                image.Restore(state);
                benchmark::DoNotOptimize(ApplyGammaInverse(image.data, image.step, size));
                benchmark::ClobberMemory();
            }
        },
#ifdef IMAGING_BENCH_OPENCV
    .opencv = OpenCvLut,
#endif
});

}  // namespace
