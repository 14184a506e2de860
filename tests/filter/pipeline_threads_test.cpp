// The pipeline's worker threads change nothing but the time a frame takes: every filter,
// converter and map rebuild gives the bytes of the same pipeline without helpers. Run under
// ThreadSanitizer too (-DSANITIZE=thread).

#include "filter/filter_pipeline.h"
#include "filter/perspective_filter.h"
#include "filter/vignetting_filter.h"
#include "filter_test_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace filtertest;
using namespace cvn_imagesource;

namespace {

void set_float(filter::FilterBase& f, const wchar_t* name, float value)
{
    std::dynamic_pointer_cast<helper::floatParameter>(f.parameterMap().find(name)->second)->setValue(value);
}

// Settings of the five filters (in pipeline order) for one frame.
struct Settings {
    int strength;
    float horizontalOffset;
    float power;
    float lowerBound;
    int brightness;
};

void apply(FilterPipeline& p, const Settings& s)
{
    const auto f = p.getFilters();
    for (const auto& filter : f)
        filter->setBoolParameter(L"Enabled", true);
    f[2]->setIntParameter(L"Brightness", s.brightness);
    f[2]->setIntParameter(L"Contrast", 30);
    f[3]->setIntParameter(L"Strength", s.strength);
    set_float(*f[3], L"Horizontal Offset", s.horizontalOffset);
    set_float(*f[4], L"Power", s.power);
    set_float(*f[4], L"Lower Bound", s.lowerBound);
    p.filtersAllowed = true;
}

std::vector<uint8_t> rows(const Frame& f)
{
    return {f.bytes.begin(), f.bytes.begin() + ptrdiff_t(f.desc.stride) * f.desc.height};
}

TEST(FilterPipelineThreads, HelpersGiveTheBytesOfTheFrameThreadAlone)
{
    // Large enough for the kernels to split, with an odd size and padded rows.
    const int w = 1021, h = 797;
    ASSERT_GE(int64_t(w) * h, 3 * filter::WorkerPool::minimumPixelsPerRange);
    const Settings frames[] = {
        {32, 0.0f, 1.0f, 0.5f, 10},
        {-20, 0.3f, 1.6f, 0.2f, -15}, // every map rebuilt
        {-20, 0.3f, 1.6f, 0.2f, -15}, // nothing rebuilt
    };
    for (const int type : {RGB32, RGB24, MONO16}) {
        SCOPED_TRACE(image_type_to_string(type));
        FilterPipeline alone(0);
        FilterPipeline shared(4);
        ASSERT_EQ(alone.getWorkerThreads(), 0);
        ASSERT_EQ(shared.getWorkerThreads(), 4);
        Frame src(type, w, h, w * bytes_per_pixel(type) + 6);
        std::mt19937 rng{uint32_t(type)};
        for (int y = 0; y < h; ++y) // gradients with noise, so every filter has something to change
            for (int i = 0; i < w * bytes_per_pixel(type); ++i)
                src.bytes[size_t(y) * src.desc.stride + i] = uint8_t(i * 255 / (w * bytes_per_pixel(type)) / 2 + y / 2 + rng() % 32);
        for (size_t n = 0; n < std::size(frames); ++n) {
            SCOPED_TRACE(n);
            apply(alone, frames[n]);
            apply(shared, frames[n]);
            Frame a(type, w, h, w * bytes_per_pixel(type) + 10, 0x5A), b(type, w, h, w * bytes_per_pixel(type) + 10, 0x5A);
            alone.process(src.desc, a.desc);
            shared.process(src.desc, b.desc);
            ASSERT_EQ(rows(a), rows(b));
            ASSERT_NE(rows(a), rows(Frame(type, w, h, w * bytes_per_pixel(type) + 10, 0x5A))) << "nothing was written";
        }
        const auto& pa = static_cast<filter::Perspective::PerspectiveFilter&>(*alone.getFilters()[3]);
        const auto& pb = static_cast<filter::Perspective::PerspectiveFilter&>(*shared.getFilters()[3]);
        ASSERT_EQ(pa.getWeightTable().size(), size_t(w) * h);
        EXPECT_TRUE(std::equal(pa.getSourcePositionTable().begin(), pa.getSourcePositionTable().end(),
            pb.getSourcePositionTable().begin(), [](auto x, auto y) { return x.x == y.x && x.y == y.y; }));
        EXPECT_TRUE(std::equal(pa.getWeightTable().begin(), pa.getWeightTable().end(), pb.getWeightTable().begin(),
            [](auto x, auto y) { return x.wx0 == y.wx0 && x.wx1 == y.wx1 && x.wy0 == y.wy0 && x.wy1 == y.wy1; }));
        const auto& va = static_cast<filter::Vignetting::VignettingFilter&>(*alone.getFilters()[4]);
        const auto& vb = static_cast<filter::Vignetting::VignettingFilter&>(*shared.getFilters()[4]);
        EXPECT_EQ(va.getGainMap(), vb.getGainMap());
    }
}

// The converters a chain puts in share the pipeline's pool like its filters.
TEST(FilterPipelineThreads, InsertedConvertersShareThePool)
{
    FilterPipeline p(3);
    p.getFilters()[3]->setBoolParameter(L"Enabled", true); // Perspective: RGB32 only
    p.filtersAllowed = true;
    Frame src(MONO8, 8, 4), dst(MONO8, 8, 4);
    p.process(src.desc, dst.desc);
    ASSERT_EQ(p.getStages().size(), 3u);
    for (const auto& stage : p.getStages()) {
        ASSERT_NE(stage->getWorkerPool(), nullptr);
        EXPECT_EQ(stage->getWorkerPool(), p.getFilters()[0]->getWorkerPool());
        EXPECT_EQ(stage->getWorkerPool()->helperCount(), 3);
    }
}

} // namespace
