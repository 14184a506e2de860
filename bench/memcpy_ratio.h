#pragma once

// Frame-path figures mean little on their own, since they depend on the machine's memory. Every
// frame-path benchmark therefore copies a frame-sized buffer with memcpy right before each run of
// its operation, times both, and reports megapixels per second and vs_memcpy: the operation's
// time over the copy's, summed over the same iterations on the same machine state.
//
// Benchmark names end in "/<width>x<height>".

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct FrameSize {
    int width;
    int height;
};

inline const std::vector<FrameSize>& frame_sizes()
{
    static const std::vector<FrameSize> sizes = {{640, 480}, {1920, 1080}, {4096, 3000}};
    return sizes;
}

inline std::string size_name(FrameSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// Runs `operation` once per iteration, each time right after a memcpy of `copy_bytes`. The
// iteration's time is the operation's alone.
inline void time_against_memcpy(benchmark::State& state, FrameSize size, size_t copy_bytes,
                                const std::function<void()>& operation)
{
    using clock = std::chrono::steady_clock;
    std::vector<uint8_t> from(copy_bytes, 1), to(copy_bytes, 2);
    double operation_seconds = 0;
    double copy_seconds = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        std::memcpy(to.data(), from.data(), copy_bytes);
        benchmark::ClobberMemory();
        const auto t1 = clock::now();
        operation();
        benchmark::ClobberMemory();
        const auto t2 = clock::now();
        const double seconds = std::chrono::duration<double>(t2 - t1).count();
        copy_seconds += std::chrono::duration<double>(t1 - t0).count();
        operation_seconds += seconds;
        state.SetIterationTime(seconds);
    }
    const double pixels = double(size.width) * double(size.height) * double(state.iterations());
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6 / operation_seconds);
    state.counters["vs_memcpy"] = benchmark::Counter(operation_seconds / copy_seconds);
}

// As time_against_memcpy, with a second operation (the same work done another way) timed after
// each run, after a memcpy of its own so that both start from the same cache state. Reports also
// reference_ms, the second operation's mean time, and vs_reference, the first's time over the
// second's.
inline void time_against_memcpy_and_reference(benchmark::State& state, FrameSize size, size_t copy_bytes,
                                              const std::function<void()>& operation,
                                              const std::function<void()>& reference)
{
    using clock = std::chrono::steady_clock;
    std::vector<uint8_t> from(copy_bytes, 1), to(copy_bytes, 2);
    double operation_seconds = 0;
    double copy_seconds = 0;
    double reference_seconds = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        std::memcpy(to.data(), from.data(), copy_bytes);
        benchmark::ClobberMemory();
        const auto t1 = clock::now();
        operation();
        benchmark::ClobberMemory();
        const auto t2 = clock::now();
        std::memcpy(to.data(), from.data(), copy_bytes);
        benchmark::ClobberMemory();
        const auto t3 = clock::now();
        reference();
        benchmark::ClobberMemory();
        const auto t4 = clock::now();
        const double seconds = std::chrono::duration<double>(t2 - t1).count();
        copy_seconds += std::chrono::duration<double>(t1 - t0).count();
        operation_seconds += seconds;
        reference_seconds += std::chrono::duration<double>(t4 - t3).count();
        state.SetIterationTime(seconds);
    }
    const double iterations = double(state.iterations());
    const double pixels = double(size.width) * double(size.height) * iterations;
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6 / operation_seconds);
    state.counters["vs_memcpy"] = benchmark::Counter(operation_seconds / copy_seconds);
    state.counters["reference_ms"] = benchmark::Counter(reference_seconds * 1e3 / iterations);
    state.counters["vs_reference"] = benchmark::Counter(operation_seconds / reference_seconds);
}

// Registers a benchmark that reports through time_against_memcpy.
inline benchmark::internal::Benchmark* add(const std::string& name, std::function<void(benchmark::State&)> body,
                                           benchmark::TimeUnit unit)
{
    return benchmark::RegisterBenchmark(name.c_str(), std::move(body))->UseManualTime()->Unit(unit);
}

inline int run(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
