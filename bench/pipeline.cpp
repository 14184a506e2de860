// The filter pipeline with one filter and with all five, at 640x480, 1920x1080 and 4096x3000:
// megapixels per second and the ratio to a memcpy of the frame, timed in the same run,
// iteration by iteration. The five filters at work (perspective strength 32, vignetting, Sobel,
// brightness/contrast, invert) run on the pipeline's worker threads beside the same chain on the
// frame thread alone (reference_ms; vs_reference: the ratio of the two times); "slider" changes
// the perspective strength and the vignetting power before every frame, as a user dragging a
// slider does, so that every frame pays for both map rebuilds.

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

void configure_working_chain(FilterPipeline& pipeline)
{
    for (const auto& f : pipeline.getFilters()) {
        f->setBoolParameter(L"Enabled", true);
        if (f->name == L"Perspective Correction")
            f->setIntParameter(L"Strength", 32);
        if (f->name == L"BrightnessContrast") {
            f->setIntParameter(L"Brightness", 10);
            f->setIntParameter(L"Contrast", 30);
        }
    }
    pipeline.filtersAllowed = true;
}

void set_float(filter::FilterBase& f, const wchar_t* name, float value)
{
    std::dynamic_pointer_cast<helper::floatParameter>(f.parameterMap().find(name)->second)->setValue(value);
}

// A slider step: the perspective strength and the vignetting power alternate between two values.
void move_sliders(FilterPipeline& pipeline, int64_t frame)
{
    const auto filters = pipeline.getFilters();
    filters[3]->setIntParameter(L"Strength", frame % 2 ? 32 : 33);
    set_float(*filters[4], L"Power", frame % 2 ? 1.0f : 1.2f);
}

void run_working_chain(benchmark::State& state, bench::FrameSize size, bool slider)
{
    FilterPipeline threaded;
    FilterPipeline alone(0);
    configure_working_chain(threaded);
    configure_working_chain(alone);

    const size_t bytes = static_cast<size_t>(size.width) * size.height * 4;
    std::vector<uint8_t> src(bytes), dst(bytes), dst_alone(bytes);
    std::mt19937 rng(11);
    for (size_t i = 0; i < bytes; ++i) // smooth gradients with some noise, like a camera picture
        src[i] = static_cast<uint8_t>((i / 4) % size.width * 255 / size.width + rng() % 16);
    image_descriptor s;
    s.type = cvn_imagesource::RGB32;
    s.width = size.width;
    s.height = size.height;
    s.stride = size.width * 4;
    s.data = src.data();
    image_descriptor d = s;
    d.data = dst.data();
    image_descriptor d_alone = s;
    d_alone.data = dst_alone.data();

    threaded.process(s, d); // builds the chains, the maps and the scratch buffers; starts the threads
    alone.process(s, d_alone);
    if (dst != dst_alone) {
        state.SkipWithError("the worker threads changed the result");
        return;
    }
    int64_t frame = 0, frame_alone = 0;
    bench::time_against_memcpy_and_reference(
        state, size, bytes,
        [&] {
            if (slider)
                move_sliders(threaded, frame++);
            threaded.process(s, d);
        },
        [&] {
            if (slider)
                move_sliders(alone, frame_alone++);
            alone.process(s, d_alone);
        });
    state.counters["worker_threads"] = benchmark::Counter(threaded.getWorkerThreads());
}

void registerAll()
{
    for (const bool slider : {false, true})
        for (const bench::FrameSize size : bench::frame_sizes())
            bench::add(std::string("Pipeline/RGB32/working_chain") + (slider ? "_slider/" : "/") + bench::size_name(size),
                       [size, slider](benchmark::State& st) { run_working_chain(st, size, slider); },
                       benchmark::kMillisecond);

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
