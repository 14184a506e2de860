// The filter pipeline with one filter and with all five, at 640x480, 1920x1080 and 4096x3000:
// megapixels per second and the ratio to a memcpy of the frame, timed in the same run,
// iteration by iteration.

#include "memcpy_ratio.h"

#include "filter/filter_pipeline.h"

#include <random>
#include <string>
#include <vector>

namespace {

using cvn_imagesource::image_descriptor;

const int types[] = {cvn_imagesource::RGB24, cvn_imagesource::RGB32, cvn_imagesource::MONO8};

// `only`: the index of the one enabled filter, or -1 for all of them.
void run_pipeline(benchmark::State& state, int type, int only, bench::FrameSize size)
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

    const size_t bytes = static_cast<size_t>(size.width) * size.height * cvn_imagesource::bytes_per_pixel(type);
    std::vector<uint8_t> src(bytes), dst(bytes);
    std::mt19937 rng(11);
    for (auto& b : src)
        b = static_cast<uint8_t>(rng());
    image_descriptor s;
    s.type = static_cast<cvn_imagesource::image_type>(type);
    s.width = size.width;
    s.height = size.height;
    s.stride = size.width * cvn_imagesource::bytes_per_pixel(type);
    s.data = src.data();
    image_descriptor d = s;
    d.data = dst.data();

    pipeline.process(s, d); // builds the chain and sizes the scratch buffers
    bench::time_against_memcpy(state, size, bytes, [&] { pipeline.process(s, d); });
}

void registerAll()
{
    const char* names[] = {"Invert", "Sobel", "BrightnessContrast", "Perspective", "Vignetting"};
    for (const int type : types) {
        for (int only = -1; only < 5; ++only) {
            for (const bench::FrameSize size : bench::frame_sizes()) {
                const std::string name = "Pipeline/" + cvn_imagesource::image_type_to_string(type) + "/" +
                                         (only < 0 ? std::string("all") : std::string(names[only])) + "/" +
                                         bench::size_name(size);
                bench::add(name, [type, only, size](benchmark::State& st) { run_pipeline(st, type, only, size); },
                           benchmark::kMillisecond);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    return bench::run(argc, argv);
}
