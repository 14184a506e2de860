// Every pixel-format converter kernel at 640x480, 1920x1080 and 4096x3000: megapixels per second
// and the ratio of its time to a memcpy of the larger of its input and output frame, timed in
// the same run, iteration by iteration.
//
// DODADAR_BENCH_SCALAR=1 forces the scalar rules (no vector variants); DODADAR_BENCH_NO_AVX512=1
// keeps the AVX-512 rows out, so that they can be set against the AVX2 rows.

#include "memcpy_ratio.h"

#include "filter/converter.h"
#include "filter/cpu_features.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using cvn_imagesource::image_descriptor;

image_descriptor describe(int type, bench::FrameSize size, std::vector<uint8_t>& buffer)
{
    image_descriptor d;
    d.type = static_cast<cvn_imagesource::image_type>(type);
    d.width = size.width;
    d.height = size.height;
    d.stride = size.width * cvn_imagesource::bytes_per_pixel(type);
    d.data = buffer.data();
    return d;
}

void run_kernel(benchmark::State& state, int in, int out, bench::FrameSize size)
{
    const size_t pixels = static_cast<size_t>(size.width) * size.height;
    std::vector<uint8_t> src(pixels * cvn_imagesource::bytes_per_pixel(in));
    std::vector<uint8_t> dst(pixels * cvn_imagesource::bytes_per_pixel(out), 3);
    std::mt19937 rng(7);
    for (auto& b : src)
        b = static_cast<uint8_t>(rng());

    filter::Converter converter;
    if (!converter.selectKernel(in, out)) {
        state.SkipWithError("no kernel");
        return;
    }
    const image_descriptor s = describe(in, size, src);
    const image_descriptor d = describe(out, size, dst);
    bench::time_against_memcpy(state, size, std::max(src.size(), dst.size()), [&] { converter.transform(s, d); });
}

void registerAll()
{
    static std::unique_ptr<filter::ScopedCpuFeatureMask> scalar;
    const char* env = std::getenv("DODADAR_BENCH_SCALAR");
    if (env && std::string(env) == "1")
        scalar = std::make_unique<filter::ScopedCpuFeatureMask>(0);
    static std::unique_ptr<filter::ScopedAvx512FeatureMask> narrow;
    const char* no_wide = std::getenv("DODADAR_BENCH_NO_AVX512");
    if (no_wide && std::string(no_wide) == "1")
        narrow = std::make_unique<filter::ScopedAvx512FeatureMask>(0);

    filter::Converter probe;
    for (const auto& r : probe.getRegistrations()) {
        for (const bench::FrameSize size : bench::frame_sizes()) {
            const std::string name = "Converter/" + cvn_imagesource::image_type_to_string(r.inputType) + "_to_" +
                                     cvn_imagesource::image_type_to_string(r.outputType) + "/" + bench::size_name(size);
            const int in = r.inputType, out = r.outputType;
            bench::add(name, [in, out, size](benchmark::State& st) { run_kernel(st, in, out, size); },
                       benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    return bench::run(argc, argv);
}
