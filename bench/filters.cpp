// The five filters, each kernel beside its scalar rule where it has a vector variant, and the
// table rebuilds of the perspective and vignetting filters after a parameter change.
// Run: bin/bench_filters [--benchmark_filter=1920x1080]

#include "memcpy_ratio.h"

#include "filter/brightness_contrast_filter.h"
#include "filter/cpu_features.h"
#include "filter/invert_filter.h"
#include "filter/perspective_filter.h"
#include "filter/sobel_filter.h"
#include "filter/vignetting_filter.h"

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using cvn_imagesource::image_type;
using FilterPtr = std::shared_ptr<filter::FilterBase>;

// Looks the parameter up in the filter's own map by name. The name must be a key there and its
// entry a floatParameter, because neither the lookup nor the cast is checked.
void set_float(filter::FilterBase& f, const wchar_t* name, float value)
{
    std::dynamic_pointer_cast<helper::floatParameter>(f.parameterMap().find(name)->second)->setValue(value);
}

// The name is only a label in the benchmark's name; the mask alone decides which processor
// features the filter may use. An entry called "avx2" without a mask runs whatever kernel the
// filter picks on this processor.
struct Variant {
    const char* name;
    std::optional<uint32_t> mask; // none: whatever the processor offers
};

// Each mask contains the one before it, so a level also allows the instruction sets below it.
const uint32_t sse2_only = filter::CpuFeature_MMX | filter::CpuFeature_SSE | filter::CpuFeature_SSE2;
const uint32_t ssse3_only = sse2_only | filter::CpuFeature_SSE3 | filter::CpuFeature_SSSE3;
const uint32_t sse41_only = ssse3_only | filter::CpuFeature_SSE41 | filter::CpuFeature_SSE42;

struct Case {
    std::string name;
    // A factory, not a filter: each benchmark run makes its own, after its feature mask is in
    // force, so no tables or settings carry over between variants.
    std::function<FilterPtr()> make;
    int type;
    std::vector<Variant> variants;
    // Called before every frame when set: a parameter change, so that the frame pays a rebuild.
    std::function<void(filter::FilterBase&, int64_t)> change;
};

void register_case(const Case& c, const Variant& v, bench::FrameSize s)
{
    const std::string name = c.name + "_" + v.name + "/" + cvn_imagesource::image_type_to_string(c.type) + "/" +
                             bench::size_name(s);
    // Captured by copy, since the function runs from main's bench::run, when the list in
    // register_all is already gone.
    bench::add(name, [c, v, s](benchmark::State& state) {
        // Declared before the filter so that the mask covers its construction, the kernel
        // selection and every frame, and is lifted only when this function returns.
        std::optional<filter::ScopedCpuFeatureMask> forced;
        // Tests whether a mask is present, not its value: the scalar variant's 0 is present and
        // forces an empty feature set, while nullopt leaves the processor's features alone.
        if (v.mask)
            forced.emplace(*v.mask);
        const FilterPtr f = c.make();
        // A type without a kernel marks just this benchmark as failed; the remaining ones still
        // run.
        if (!f->selectKernel(c.type)) {
            state.SkipWithError("no kernel");
            return;
        }
        const int bpp = cvn_imagesource::bytes_per_pixel(c.type);
        const size_t bytes = size_t(s.width) * s.height * bpp;
        std::vector<uint8_t> in(bytes), out(bytes);
        // The fixed seed gives all variants of a case the same picture, so their times compare.
        std::mt19937 rng(1);
        // The gradient runs from 0 to 254 across a row and the noise adds 0 to 15, wrapping in the
        // byte: at width 1920, column 1919 gives 254, and noise of 15 makes 269, stored as 13.
        for (size_t i = 0; i < bytes; ++i) // smooth gradients with some noise, like a camera picture
            in[i] = uint8_t((i / bpp) % s.width * 255 / s.width + rng() % 16);
        const cvn_imagesource::image_descriptor src{image_type(c.type), s.width, s.height, s.width * bpp, false, in.data()};
        const cvn_imagesource::image_descriptor dst{image_type(c.type), s.width, s.height, s.width * bpp, false, out.data()};
        f->transform(src, dst); // sizes and builds the tables
        int64_t frame = 0;
        // The ratio is to a copy of an RGB32 frame of the size, whatever the filter's type.
        bench::time_against_memcpy(state, s, size_t(s.width) * s.height * 4, [&] {
            // Part of the measured function, so the rebuild counts towards the frame's time. Frame
            // 0 already changes something in the perspective cases: they are made with 32 or -32
            // and first set to 33 or -33.
            if (c.change)
                c.change(*f, frame++);
            f->transform(src, dst);
            benchmark::DoNotOptimize(out.data());
        });
    }, benchmark::kMicrosecond);
}

std::vector<Case> cases()
{
    const Variant best{"vector", std::nullopt};
    const Variant scalar{"scalar", 0u};
    auto make_invert = [] { return FilterPtr(std::make_shared<filter::InvertFilter>()); };
    auto make_bc = [] {
        auto f = std::make_shared<filter::BrightnessContastFilter>();
        f->setIntParameter(L"Brightness", 10);
        f->setIntParameter(L"Contrast", 30);
        return FilterPtr(f);
    };
    auto make_sobel = [] { return FilterPtr(std::make_shared<filter::SobelFilter>()); };
    // Returns a factory that holds the strength, so one lambda serves the table's different
    // strengths.
    auto make_perspective = [](int strength) {
        return [strength] {
            auto f = std::make_shared<filter::Perspective::PerspectiveFilter>();
            f->setIntParameter(L"Strength", strength);
            return FilterPtr(f);
        };
    };
    auto make_vignetting = [] { return FilterPtr(std::make_shared<filter::Vignetting::VignettingFilter>()); };
    // Alternates between two values, as a user dragging a slider would.
    auto strength_change = [](filter::FilterBase& f, int64_t frame) { f.setIntParameter(L"Strength", frame % 2 ? 32 : 33); };
    auto negative_change = [](filter::FilterBase& f, int64_t frame) { f.setIntParameter(L"Strength", frame % 2 ? -32 : -33); };
    auto power_change = [](filter::FilterBase& f, int64_t frame) { set_float(f, L"Power", frame % 2 ? 1.0f : 1.5f); };

    // A nullptr in the last column leaves change empty and the tables as first built.
    // perspective_rebuild_atan against the unmasked perspective_strength32 therefore shows what
    // rebuilding on each frame adds.
    return {
        {"invert", make_invert, image_type::RGB32, {best}, nullptr},
        {"invert", make_invert, image_type::MONO8, {best}, nullptr},
        {"brightness_contrast", make_bc, image_type::RGB32, {scalar, {"avx2", std::nullopt}}, nullptr},
        {"brightness_contrast", make_bc, image_type::MONO8, {scalar, {"avx2", std::nullopt}}, nullptr},
        {"brightness_contrast", make_bc, image_type::MONO16, {best}, nullptr},
        {"sobel", make_sobel, image_type::RGB32, {scalar, {"sse2", sse2_only}, {"avx2", std::nullopt}}, nullptr},
        {"sobel", make_sobel, image_type::MONO8, {scalar, {"sse2", sse2_only}, {"avx2", std::nullopt}}, nullptr},
        {"sobel", make_sobel, image_type::MONO16, {scalar}, nullptr},
        {"perspective_strength32", make_perspective(32), image_type::RGB32,
         {scalar, {"ssse3", ssse3_only}, {"avx2", std::nullopt}}, nullptr},
        {"perspective_strength-64", make_perspective(-64), image_type::RGB32,
         {scalar, {"ssse3", ssse3_only}, {"avx2", std::nullopt}}, nullptr},
        {"perspective_strength0", make_perspective(0), image_type::RGB32, {best}, nullptr},
        {"perspective_rebuild_atan", make_perspective(32), image_type::RGB32, {best}, strength_change},
        {"perspective_rebuild_polynomial", make_perspective(-32), image_type::RGB32, {best}, negative_change},
        {"vignetting", make_vignetting, image_type::RGB32, {scalar, {"sse41", sse41_only}, {"avx2", std::nullopt}}, nullptr},
        {"vignetting", make_vignetting, image_type::RGB24, {scalar, {"sse41", std::nullopt}}, nullptr},
        {"vignetting", make_vignetting, image_type::MONO8, {scalar, {"sse41", std::nullopt}}, nullptr},
        {"vignetting", make_vignetting, image_type::MONO16, {scalar, {"sse41", std::nullopt}}, nullptr},
        {"vignetting_rebuild", make_vignetting, image_type::RGB32, {best}, power_change},
    };
}

void register_all()
{
    // Variants are innermost, so a kernel's times are registered next to those of its scalar rule
    // at the same size.
    const auto all = cases();
    for (const auto& s : bench::frame_sizes())
        for (const auto& c : all)
            for (const auto& v : c.variants)
                register_case(c, v, s);
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the run, which can only execute what is registered; frames and filters are
    // not made until then.
    register_all();
    return bench::run(argc, argv);
}
