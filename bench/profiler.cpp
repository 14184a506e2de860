// Cost of a profiled region on the frame path: a search of the table, two clock readings.
#include "helper/profiler.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void BM_ScopeOnAFullTable(benchmark::State& state)
{
    // The worst search: the region's row is the last of 64.
    static ProfileTable table;
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int i = 0; i < ProfileTable::row_count; ++i)
            n.push_back("Converter::kernel_" + std::to_string(i));
        return n;
    }();
    for (const auto& n : names) {
        ProfileScope s(table, n.c_str());
    }
    const char* last = names.back().c_str();
    for (auto _ : state) {
        ProfileScope s(table, last);
        benchmark::DoNotOptimize(s.entry);
    }
}
BENCHMARK(BM_ScopeOnAFullTable)->ThreadRange(1, 4);

void BM_NestedScopes(benchmark::State& state)
{
    static ProfileTable table;
    for (auto _ : state) {
        ProfileScope outer(table, "VideoDeviceController::imageready_handler");
        ProfileScope pipeline(table, "FilterPipeline::runFilters");
        ProfileScope kernel(table, "Converter::bayer8_to_rgb32");
        benchmark::DoNotOptimize(kernel.entry);
    }
}
BENCHMARK(BM_NestedScopes)->ThreadRange(1, 4);

void BM_InertScope(benchmark::State& state)
{
    for (auto _ : state) {
        ProfileScope s(nullptr);
        benchmark::DoNotOptimize(s.start_us);
    }
}
BENCHMARK(BM_InertScope);

} // namespace

BENCHMARK_MAIN();
