/*
 * Registers, for each operation and image size, one row per runnable build, a memcpy row and, when
 * a peer is given, an OpenCV row, all sharing one copy of the operation. Each build row selects
 * its processor code before running the body, and every row reports bytes from the count the
 * operation declares for that size.
 */
#include "bench_support.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging_bench {

namespace {

// Builds with the processor code that selects each.
struct Build {
    const char* name;
    int32_t code;
};
// Row names follow this order, so build_E (code 3) is listed between build_B and build_C.
constexpr Build kBuilds[] = {{"build_A", 0}, {"build_B", 2}, {"build_E", 3}, {"build_C", 4}, {"build_D", 5}};

std::string SizeName(ImageSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

struct Block {
    explicit Block(int64_t bytes) : p(static_cast<uint8_t*>(AlignedAlloc(static_cast<int32_t>(bytes)))) {
        if (p == nullptr) std::abort();
        // Writing every byte before timing means the memcpy row never pays for first touches of
        // fresh pages.
        std::memset(p, 0x5A, static_cast<size_t>(bytes));
    }
    ~Block() { AlignedFree(p); }
    uint8_t* p;
};

}  // namespace

bool Register(OpBench op) {
    // Every registered lambda holds this pointer, so the operation outlives Register and is copied
    // only once.
    auto shared = std::make_shared<OpBench>(std::move(op));
    for (ImageSize size : kSizes) {
        const std::string prefix = shared->name + "/" + SizeName(size) + "/";
        // Computed once per size at registration, then captured by each row of that size.
        const int64_t bytes = shared->bytes(size);
        for (const Build& build : kBuilds) {
            // The ProcessorSsse3Movbe build is listed only for operations that declare it through
            // lowPowerBuild.
            if (build.code == ProcessorSsse3Movbe && !shared->lowPowerBuild) continue;
            // A build this processor cannot run gets no row at all, rather than a row that reports
            // an error.
            if (ProcessorCodeRunnable(build.code) == 0) continue;
            benchmark::RegisterBenchmark((prefix + build.name).c_str(), [shared, size, bytes, build](benchmark::State& state) {
                // Selected inside the row, not at registration, because rows registered later
                // select other builds before this one runs.
                if (SelectProcessorCode(build.code) != StatusOk) {
                    state.SkipWithError("build not runnable");
                    return;
                }
                shared->ours(state, size);
                state.SetBytesProcessed(state.iterations() * bytes);
            })->Unit(benchmark::kMicrosecond);
        }
        benchmark::RegisterBenchmark((prefix + "memcpy").c_str(), [bytes](benchmark::State& state) {
            Block src(bytes), dst(bytes);
            for (auto _ : state) {
                std::memcpy(dst.p, src.p, static_cast<size_t>(bytes));
                benchmark::ClobberMemory();
            }
            state.SetBytesProcessed(state.iterations() * bytes);
        })->Unit(benchmark::kMicrosecond);
        if (shared->opencv) {
            benchmark::RegisterBenchmark((prefix + "opencv").c_str(), [shared, size, bytes](benchmark::State& state) {
                shared->opencv(state, size);
                state.SetBytesProcessed(state.iterations() * bytes);
            })->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}

BenchImage::BenchImage(ImageSize s, int32_t pixelBytes, uint32_t seed) : size(s) {
    // Rounds each row up to a multiple of 32 bytes: 100 pixels of 3 bytes give 300, and (300 + 31)
    // & ~31 = 320.
    step = (s.width * pixelBytes + 31) & ~31;
    data = static_cast<uint8_t*>(AlignedAlloc(step * s.height));
    if (data == nullptr) std::abort();
    // Shift-and-xor generator over the whole buffer, padding included; each seed gives its own
    // contents.
    uint32_t x = seed * 2654435761u + 1;
    for (int32_t i = 0; i < step * s.height; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = static_cast<uint8_t>(x);
    }
}

BenchImage::~BenchImage() { AlignedFree(data); }

}  // namespace imaging_bench
