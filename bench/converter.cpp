// Every pixel-format converter kernel at 640x480, 1920x1080 and 4096x3000: megapixels per second
// and the ratio of its time to a memcpy of the larger of its input and output frame, timed in
// the same run, iteration by iteration, on the same buffers.
//
// DODADAR_BENCH_SCALAR=1 forces the scalar rules (no vector variants).

#include "filter/converter.h"
#include "filter/cpu_features.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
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

image_descriptor describe(int type, int w, int h, std::vector<uint8_t>& buffer)
{
    image_descriptor d;
    d.type = static_cast<cvn_imagesource::image_type>(type);
    d.width = w;
    d.height = h;
    d.stride = w * cvn_imagesource::bytes_per_pixel(type);
    d.data = buffer.data();
    return d;
}

void run_kernel(benchmark::State& state, int in, int out, Size size)
{
    const size_t inBytes = static_cast<size_t>(size.w) * size.h * cvn_imagesource::bytes_per_pixel(in);
    const size_t outBytes = static_cast<size_t>(size.w) * size.h * cvn_imagesource::bytes_per_pixel(out);
    const size_t larger = std::max(inBytes, outBytes);
    std::vector<uint8_t> src(inBytes), dst(outBytes), copyFrom(larger), copyTo(larger);
    std::mt19937 rng(7);
    for (auto& b : src)
        b = static_cast<uint8_t>(rng());
    std::fill(copyFrom.begin(), copyFrom.end(), uint8_t{1});
    std::fill(copyTo.begin(), copyTo.end(), uint8_t{2});
    std::fill(dst.begin(), dst.end(), uint8_t{3});

    filter::Converter converter;
    if (!converter.selectKernel(in, out)) {
        state.SkipWithError("no kernel");
        return;
    }
    const image_descriptor s = describe(in, size.w, size.h, src);
    const image_descriptor d = describe(out, size.w, size.h, dst);

    double kernelSeconds = 0;
    double copySeconds = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        std::memcpy(copyTo.data(), copyFrom.data(), larger);
        benchmark::ClobberMemory();
        const auto t1 = clock_type::now();
        converter.transform(s, d);
        benchmark::ClobberMemory();
        const auto t2 = clock_type::now();
        const double k = std::chrono::duration<double>(t2 - t1).count();
        copySeconds += std::chrono::duration<double>(t1 - t0).count();
        kernelSeconds += k;
        state.SetIterationTime(k);
    }
    const double pixels = static_cast<double>(size.w) * size.h * static_cast<double>(state.iterations());
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6 / kernelSeconds);
    state.counters["vs_memcpy"] = benchmark::Counter(kernelSeconds / copySeconds);
}

void registerAll()
{
    static std::unique_ptr<filter::ScopedCpuFeatureMask> scalar;
    const char* env = std::getenv("DODADAR_BENCH_SCALAR");
    if (env && std::string(env) == "1")
        scalar = std::make_unique<filter::ScopedCpuFeatureMask>(0);

    filter::Converter probe;
    for (const auto& r : probe.getRegistrations()) {
        for (const Size size : sizes) {
            const std::string name = "Converter/" + cvn_imagesource::image_type_to_string(r.inputType) + "_to_" +
                                     cvn_imagesource::image_type_to_string(r.outputType) + "/" + std::to_string(size.w) +
                                     "x" + std::to_string(size.h);
            const int in = r.inputType, out = r.outputType;
            benchmark::RegisterBenchmark(name.c_str(), [in, out, size](benchmark::State& st) { run_kernel(st, in, out, size); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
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
