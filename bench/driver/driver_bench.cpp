// The driver's cost per frame: frames stream from the simulated camera at
// time scale 0 (as fast as the host allows) through the USB stand-in, the
// transport, the capture pin and the class driver to a client that requeues
// each buffer at once. Beside it, a memcpy of the same bytes: the transfer
// thread's copy of every sample is the one thing a frame must cost.
//
// Counters: fps (frames per second, wall clock); cpu_us_per_frame (CPU time
// of the whole process per frame, camera synthesis included); memcpy_us (one
// copy of width x height bytes); cpu_over_memcpy (the ratio: the goal is a
// transport that costs little more than the copy itself, plus the camera).
#include <benchmark/benchmark.h>

#include <testing/camera_rig.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "ks/device.h"

namespace {

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Microseconds for one memcpy of Bytes, cache effects as in a stream: the
// source and destination are larger than the caches for the big sizes.
double memcpyMicroseconds(size_t bytes) {
    std::vector<unsigned char> from(bytes, 0x5A), to(bytes);
    const int rounds = (int)(200000000 / bytes) + 3;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void streamFrames(benchmark::State& state, const char* camera, LONG width, LONG height) {
    std::unique_ptr<capture::CameraRig> rig;
    std::vector<capture::PinMode> modes;
    std::unique_ptr<capture::CaptureStream> stream;
    const sim::CameraEntry* entry = sim::FindCamera(camera);
    const capture::PinMode* mode = nullptr;
    if (!entry || !NT_SUCCESS(capture::CameraRig::Open(*entry, {}, {.modulePath = {}, .entry = DriverEntry}, &rig)) ||
        !NT_SUCCESS(rig->Modes(&modes)) || !(mode = capture::FindMode(modes, width, height)) ||
        !NT_SUCCESS(capture::CaptureStream::Create(rig->Filter(), *mode, 0, &stream))) {
        state.SkipWithError("the camera or the pin did not start");
        return;
    }
    stream->AllocateBuffers(4);
    if (!NT_SUCCESS(stream->SetState(KSSTATE_RUN)) || !NT_SUCCESS(stream->QueueAll())) {
        state.SkipWithError("the pin did not run");
        return;
    }
    const size_t frameBytes = (size_t)width * height + 512;
    int64_t frames = 0, bad = 0;
    const double cpuStart = processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        capture::CaptureStream::Completed frame;
        if (stream->Wait(10000, &frame) != STATUS_SUCCESS) {
            state.SkipWithError("no frame came");
            break;
        }
        ++frames;
        bad += frame.header.DataUsed != frameBytes;
        (void)stream->Queue(frame.index);
    }
    const double cpu = processCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    (void)stream->SetState(KSSTATE_STOP);
    stream.reset();
    rig.reset();
    if (frames == 0) return;
    const double copy = memcpyMicroseconds((size_t)width * height);
    const double cpuPerFrame = cpu / (double)frames * 1e6;
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(frames * (int64_t)frameBytes);
    state.counters["fps"] = (double)frames / wall;
    state.counters["cpu_us_per_frame"] = cpuPerFrame;
    state.counters["memcpy_us"] = copy;
    state.counters["cpu_over_memcpy"] = cpuPerFrame / copy;
    state.counters["bad_frames"] = (double)bad;
}

void memcpyFrame(benchmark::State& state, LONG width, LONG height) {
    const size_t bytes = (size_t)width * height;
    std::vector<unsigned char> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}

}  // namespace

BENCHMARK_CAPTURE(streamFrames, 640x480, "13200000", 640, 480)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(memcpyFrame, 640x480, 640, 480)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(streamFrames, 2048x1536, "30200100", 2048, 1536)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(memcpyFrame, 2048x1536, 2048, 1536)->Unit(benchmark::kMicrosecond);
