#pragma once

// Frame-path figures mean little on their own, since they depend on the machine's memory. These
// benchmarks therefore also time one memcpy of an RGB32 frame of each size in the same run, and
// at the end print every result as a multiple of that copy ("x memcpy").
//
// Benchmark names end in "/<width>x<height>"; the copy is registered as "memcpy/<width>x<height>".

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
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

inline void register_memcpy(FrameSize s)
{
    benchmark::RegisterBenchmark(("memcpy/" + size_name(s)).c_str(), [s](benchmark::State& state) {
        const size_t bytes = size_t(s.width) * s.height * 4;
        std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
        for (auto _ : state) {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    })->Unit(benchmark::kMicrosecond);
}

class MemcpyRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0)
                continue;
            const double seconds = r.real_accumulated_time / double(r.iterations);
            const std::string name = r.benchmark_name();
            order_.push_back(name);
            seconds_[name] = seconds;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-60s %10s %10s\n", "benchmark", "ms", "x memcpy");
        for (const auto& name : order_) {
            const auto slash = name.rfind('/');
            const std::string size = slash == std::string::npos ? "" : name.substr(slash + 1);
            const auto copy = seconds_.find("memcpy/" + size);
            const double ms = seconds_[name] * 1e3;
            if (copy == seconds_.end())
                std::printf("%-60s %10.3f %10s\n", name.c_str(), ms, "-");
            else
                std::printf("%-60s %10.3f %10.2f\n", name.c_str(), ms, seconds_[name] / copy->second);
        }
        std::fflush(stdout);
    }

private:
    std::vector<std::string> order_;
    std::map<std::string, double> seconds_;
};

inline int run_with_ratios(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    MemcpyRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
