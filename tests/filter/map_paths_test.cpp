// The map rebuilds of the perspective and vignetting filters on each processor path: the AVX2
// variants give the scalar rule's entries, over widths that leave every remainder of their
// eight-entry steps, shifted centres and both perspective mappings.

#include "filter/cpu_features.h"
#include "filter/perspective_filter.h"
#include "filter/vignetting_filter.h"
#include "filter_test_support.h"

#include <gtest/gtest.h>

namespace {

using filtertest::Frame;
using cvn_imagesource::image_type;

void set_float(filter::FilterBase& f, const wchar_t* name, float value)
{
    std::dynamic_pointer_cast<helper::floatParameter>(f.parameterMap().find(name)->second)->setValue(value);
}

bool has_avx2() { return filter::hasCpuFeatures(filter::detectedCpuFeatureMask(), filter::CpuFeature_AVX | filter::CpuFeature_AVX2); }

struct PerspectiveMaps {
    std::vector<filter::Perspective::PerspectiveFilter::SourcePosition> positions;
    std::vector<filter::Perspective::PerspectiveFilter::Weights> weights;
};

PerspectiveMaps perspective_maps(uint32_t mask, int w, int h, int strength, float ho, float vo)
{
    filter::ScopedCpuFeatureMask forced(mask);
    filter::Perspective::PerspectiveFilter f;
    f.setIntParameter(L"Strength", strength);
    set_float(f, L"Horizontal Offset", ho);
    set_float(f, L"Vertical Offset", vo);
    EXPECT_TRUE(f.selectKernel(image_type::RGB32));
    const Frame src(image_type::RGB32, w, h, 0, 0x40);
    Frame dst(image_type::RGB32, w, h);
    f.transform(src.desc, dst.desc);
    return {f.getSourcePositionTable(), f.getWeightTable()};
}

TEST(MapPaths, PerspectiveMapsAreTheSameOnEveryPath)
{
    if (!has_avx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    const std::tuple<int, int, int, float, float> cases[] = {
        {640, 480, 32, 0.0f, 0.0f},   {640, 480, 128, 0.5f, -0.5f}, {640, 480, -64, 0.0f, 0.0f},
        {641, 37, -1, -0.3f, 0.2f},   {333, 41, 1, 0.17f, 0.4f},    {4, 2, 128, 0.0f, 0.0f},
        {7, 9, -64, 0.0f, 0.0f},      {15, 5, 77, -0.5f, 0.5f},     {17, 19, -33, 0.25f, -0.1f},
        // centres on a column or a row or between two, whose mirror images share their arctangent;
        // centre rows far from the middle leave rows without a mirror image on either side
        {333, 41, 1, 0.0f, 0.0f},     {64, 9, 50, 0.5f, 0.0f},      {15, 5, 77, 0.0f, 0.3f},
        {1001, 3, 128, 0.0f, -0.2f},  {64, 48, 40, 0.0f, 0.5f},     {64, 48, 40, 0.1f, -0.5f},
        {31, 2, 9, 0.0f, 0.0f},       {9, 1, 100, 0.0f, 0.0f},
    };
    for (const auto& [w, h, strength, ho, vo] : cases) {
        SCOPED_TRACE(testing::Message() << w << " x " << h << " strength " << strength << " offsets " << ho << ", " << vo);
        const PerspectiveMaps scalar = perspective_maps(0, w, h, strength, ho, vo);
        const PerspectiveMaps vector = perspective_maps(filter::detectedCpuFeatureMask(), w, h, strength, ho, vo);
        ASSERT_EQ(scalar.positions.size(), size_t(w) * h);
        ASSERT_EQ(vector.positions.size(), scalar.positions.size());
        for (size_t i = 0; i < scalar.positions.size(); ++i) {
            const auto &p = scalar.positions[i], &q = vector.positions[i];
            const auto &a = scalar.weights[i], &b = vector.weights[i];
            ASSERT_TRUE(p.x == q.x && p.y == q.y) << "entry " << i;
            ASSERT_TRUE(a.wx0 == b.wx0 && a.wx1 == b.wx1 && a.wy0 == b.wy0 && a.wy1 == b.wy1) << "entry " << i;
        }
    }
}

std::vector<int32_t> gain_map(uint32_t mask, int w, int h, float lower, float higher, float power, float inner)
{
    filter::ScopedCpuFeatureMask forced(mask);
    filter::Vignetting::VignettingFilter f;
    set_float(f, L"Lower Bound", lower);
    set_float(f, L"Higher Bound", higher);
    set_float(f, L"Power", power);
    set_float(f, L"Inner Offset", inner);
    EXPECT_TRUE(f.selectKernel(image_type::MONO8));
    const Frame src(image_type::MONO8, w, h, 0, 0x40);
    Frame dst(image_type::MONO8, w, h);
    f.transform(src.desc, dst.desc);
    return f.getGainMap();
}

TEST(MapPaths, GainMapsAreTheSameOnEveryPath)
{
    if (!has_avx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    // Default, strong and flat settings; "Higher Bound" 0 with a level of 0 (no gain) and a
    // level of 0 under a positive bound (the largest gain).
    const std::tuple<int, int, float, float, float, float> cases[] = {
        {640, 480, 0.5f, 1.0f, 1.0f, 0.0f},  {641, 37, 0.1f, 0.9f, 1.95f, 0.3f}, {333, 41, 1.0f, 1.0f, 0.1f, 0.9f},
        {17, 19, 0.0f, 0.0f, 1.0f, 0.0f},    {15, 5, 0.0f, 1.0f, 1.5f, 0.5f},    {7, 9, 0.3f, 0.2f, 0.7f, 0.0f},
    };
    for (const auto& [w, h, lower, higher, power, inner] : cases) {
        SCOPED_TRACE(testing::Message() << w << " x " << h << " bounds " << lower << ", " << higher << " power " << power
                                        << " inner " << inner);
        const auto scalar = gain_map(0, w, h, lower, higher, power, inner);
        ASSERT_EQ(scalar.size(), size_t(w) * h);
        ASSERT_EQ(gain_map(filter::detectedCpuFeatureMask(), w, h, lower, higher, power, inner), scalar);
    }
}

} // namespace
