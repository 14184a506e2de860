// The filter pipeline with one filter and with all five, at 640x480, 1920x1080 and 4096x3000:
// megapixels per second and the ratio to a memcpy of the frame, timed in the same run,
// iteration by iteration.

#include "filter/filter_pipeline.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using cvn_imagesource::image_descriptor;
using clock_type = std::chrono::steady_clock;

struct Size {
    int w, h;
};
const Size sizes[] = {{640, 480}, {1920, 1080}, {4096, 3000}};
const int types[] = {cvn_imagesource::RGB24, cvn_imagesource::RGB32, cvn_imagesource::MONO8};

// `only`: the index of the one enabled filter, or -1 for all of them.
void run_pipeline(benchmark::State& state, int type, int only, Size size)
{
    FilterPipeline pipeline;
    const auto filters = pipeline.getFilters();
    if (filters.empty() || only >= static_cast<int>(filters.size())) {
        state.SkipWithError("the pipeline has no such filter");
        return;
    }
    for (int i = 0; i < static_cast<int>(filters.size()); ++i)
        filters[i]->setBoolParameter(L"Enabled", only < 0 || i == only);
    pipeline.filtersAllowed = true;

    const size_t bytes = static_cast<size_t>(size.w) * size.h * cvn_imagesource::bytes_per_pixel(type);
    std::vector<uint8_t> src(bytes), dst(bytes), copyTo(bytes);
    std::mt19937 rng(11);
    for (auto& b : src)
        b = static_cast<uint8_t>(rng());
    image_descriptor s;
    s.type = static_cast<cvn_imagesource::image_type>(type);
    s.width = size.w;
    s.height = size.h;
    s.stride = size.w * cvn_imagesource::bytes_per_pixel(type);
    s.data = src.data();
    image_descriptor d = s;
    d.data = dst.data();

    pipeline.process(s, d); // builds the chain and sizes the scratch buffers
    double runSeconds = 0;
    double copySeconds = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        std::memcpy(copyTo.data(), src.data(), bytes);
        benchmark::ClobberMemory();
        const auto t1 = clock_type::now();
        pipeline.process(s, d);
        benchmark::ClobberMemory();
        const auto t2 = clock_type::now();
        const double k = std::chrono::duration<double>(t2 - t1).count();
        copySeconds += std::chrono::duration<double>(t1 - t0).count();
        runSeconds += k;
        state.SetIterationTime(k);
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(size.w) * size.h * state.iterations() / 1e6 / runSeconds);
    state.counters["vs_memcpy"] = benchmark::Counter(runSeconds / copySeconds);
}

void registerAll()
{
    const char* names[] = {"Invert", "Sobel", "BrightnessContrast", "Perspective", "Vignetting"};
    for (const int type : types) {
        for (int only = -1; only < 5; ++only) {
            for (const Size size : sizes) {
                const std::string name = "Pipeline/" + cvn_imagesource::image_type_to_string(type) + "/" +
                                         (only < 0 ? std::string("all") : std::string(names[only])) + "/" +
                                         std::to_string(size.w) + "x" + std::to_string(size.h);
                benchmark::RegisterBenchmark(name.c_str(),
                                             [type, only, size](benchmark::State& st) { run_pipeline(st, type, only, size); })
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
