#include "filter/brightness_contrast_filter.h"

#include "filter/cpu_features.h"
#include "filter_test_support.h"
#include "helper/profiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using filtertest::expect_numeric_parameter;
using filtertest::Frame;
using cvn_imagesource::image_type;

struct Setting {
    int brightness;
    int contrast;
};

void set(filter::BrightnessContastFilter& f, Setting s)
{
    f.setIntParameter(L"Brightness", s.brightness);
    f.setIntParameter(L"Contrast", s.contrast);
}

// The documented rule, evaluated directly in single precision for one sample.
uint32_t rule(Setting s, uint32_t v, float max)
{
    float c = float(s.contrast) / 100.0f;
    float d = float(s.brightness) / 100.0f;
    if (c > 0.0f) {
        d = d - c * 0.5f;
        c = c + 1.0f;
    } else {
        c = 1.0f;
    }
    const float offset = d * max;
    float t = float(v) * c + offset;
    if (!(t > 0.0f))
        t = 0.0f;
    if (!(t < max))
        t = max;
    return uint32_t(t);
}

TEST(BrightnessContrastFilter, NameParametersAndRegistrationOrder)
{
    filter::BrightnessContastFilter f;
    EXPECT_EQ(f.name, L"BrightnessContrast");
    const auto& list = f.parameterList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->name, L"Enabled");
    expect_numeric_parameter<helper::IntParameter>(list[1], L"Brightness", 0, -50, 50);
    expect_numeric_parameter<helper::IntParameter>(list[2], L"Contrast", 0, 0, 100);
    EXPECT_EQ(f.supportedTypes(), (std::vector<int>{5, 8, 6, 7, 4, 10, 13, 11, 12, 9, 2, 3}));
    EXPECT_FALSE(f.selectKernel(image_type::RGB24)); // works on RGB24 only through a converter
}

struct Worked {
    Setting s;
    uint32_t in;
    uint32_t out;
};

// One-byte samples; RGB32 maps its three colour bytes the same way and makes byte 3 opaque.
TEST(BrightnessContrastFilter, WorkedValuesOnOneByteSamples)
{
    const Worked cases[] = {
        {{50, 0}, 0, 127}, {{50, 0}, 200, 255}, {{-50, 0}, 100, 0}, {{10, 0}, 0, 25}, {{10, 0}, 100, 125},
        {{0, 100}, 64, 0}, {{0, 100}, 65, 2}, {{0, 100}, 100, 72}, {{0, 100}, 127, 126}, {{0, 100}, 128, 128},
        {{0, 100}, 191, 254}, {{0, 100}, 192, 255}, {{0, 50}, 100, 86}, {{0, 0}, 77, 77}, {{0, 0}, 255, 255},
    };
    for (const int type : {int(image_type::MONO8), int(image_type::GBRG8), int(image_type::RGB32)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << cvn_imagesource::image_type_to_string(type) << " brightness "
                                            << c.s.brightness << " contrast " << c.s.contrast << " sample " << c.in);
            filter::BrightnessContastFilter f;
            set(f, c.s);
            ASSERT_TRUE(f.selectKernel(type));
            Frame src(type, 3, 2, 0, uint8_t(c.in));
            Frame dst(type, 3, 2, 0, 0x5A);
            f.transform(src.desc, dst.desc);
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < 3; ++x) {
                    const uint8_t* p = dst.at(x, y);
                    EXPECT_EQ(p[0], c.out);
                    if (type == image_type::RGB32) {
                        EXPECT_EQ(p[1], c.out);
                        EXPECT_EQ(p[2], c.out);
                        EXPECT_EQ(p[3], 255);
                    }
                }
            }
        }
    }
}

// Two-byte samples; RGB64 likewise with an opaque fourth sample.
TEST(BrightnessContrastFilter, WorkedValuesOnTwoByteSamples)
{
    const Worked cases[] = {
        {{50, 0}, 0, 32767}, {{10, 0}, 0, 6553}, {{0, 100}, 1000, 0}, {{0, 100}, 32768, 32768}, {{0, 0}, 4321, 4321},
        {{0, 0}, 65535, 65535}, {{-50, 100}, 49151, 32767},
    };
    for (const int type : {int(image_type::MONO16), int(image_type::BGGR16), int(image_type::RGB64)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << cvn_imagesource::image_type_to_string(type) << " brightness "
                                            << c.s.brightness << " contrast " << c.s.contrast << " sample " << c.in);
            filter::BrightnessContastFilter f;
            set(f, c.s);
            ASSERT_TRUE(f.selectKernel(type));
            const int samples = type == image_type::RGB64 ? 4 : 1;
            Frame src(type, 2, 2);
            Frame dst(type, 2, 2, 0, 0x5A);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x)
                    for (int s = 0; s < samples; ++s)
                        src.setWord(x, y, s, uint16_t(c.in));
            f.transform(src.desc, dst.desc);
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < 2; ++x) {
                    for (int s = 0; s < samples; ++s)
                        EXPECT_EQ(dst.word(x, y, s), s == 3 ? 65535u : c.out);
                }
            }
        }
    }
}

// The kernels map through a table per call; every possible one-byte sample and a sweep of
// two-byte samples must still come out as the rule says, on rows of differing strides whose
// padding stays untouched.
TEST(BrightnessContrastFilter, EverySampleFollowsTheRule)
{
    const Setting settings[] = {{0, 0}, {-50, 0}, {50, 100}, {-17, 33}, {23, 71}, {-50, 100}, {1, 1}};
    std::vector<std::pair<Setting, uint32_t>> runs; // each setting on the scalar and the vector path
    for (const auto& s : settings)
        for (const uint32_t mask : {0u, filter::detectedCpuFeatureMask()})
            runs.push_back({s, mask});
    for (const auto& [s, mask] : runs) {
        filter::ScopedCpuFeatureMask forced(mask);
        SCOPED_TRACE(testing::Message() << "brightness " << s.brightness << " contrast " << s.contrast
                                        << (mask ? " vector" : " scalar"));
        filter::BrightnessContastFilter f;
        set(f, s);

        Frame src8(image_type::RGB32, 64, 2, 64 * 4 + 4);
        for (int i = 0; i < 128; ++i)
            for (int b = 0; b < 4; ++b)
                src8.at(i % 64, i / 64)[b] = uint8_t(i * 2 + (b == 1));
        Frame dst8(image_type::RGB32, 64, 2, 64 * 4 + 8, 0xC3);
        ASSERT_TRUE(f.selectKernel(image_type::RGB32));
        f.transform(src8.desc, dst8.desc);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 64; ++x)
                for (int b = 0; b < 3; ++b)
                    ASSERT_EQ(dst8.at(x, y)[b], rule(s, src8.at(x, y)[b], 255.0f)) << x << ", " << y;
            for (int pad = 256; pad < 264; ++pad)
                EXPECT_EQ(dst8.bytes[size_t(y) * dst8.desc.stride + pad], 0xC3);
        }

        Frame src16(image_type::MONO16, 256, 3);
        for (int i = 0; i < 768; ++i)
            src16.setWord(i % 256, i / 256, 0, uint16_t(i * 85 + 1));
        Frame dst16(image_type::MONO16, 256, 3);
        ASSERT_TRUE(f.selectKernel(image_type::MONO16));
        f.transform(src16.desc, dst16.desc);
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(dst16.word(i % 256, i / 256, 0), rule(s, src16.word(i % 256, i / 256, 0), 65535.0f)) << i;
    }
}

// The one-byte kernels' vector variant against the table, byte for byte, on widths that leave
// every remainder of its 32-byte steps and on an odd large width.
TEST(BrightnessContrastFilter, VectorVariantGivesTheScalarBytes)
{
    if (!filter::hasCpuFeatures(filter::detectedCpuFeatureMask(), filter::CpuFeature_AVX2))
        GTEST_SKIP() << "no AVX2 on this processor";
    std::vector<int> widths;
    for (int w = 4; w <= 35; ++w)
        widths.push_back(w);
    widths.push_back(1923);
    for (const int type : {int(image_type::MONO8), int(image_type::RGGB8), int(image_type::RGB32)}) {
        for (const int w : widths) {
            SCOPED_TRACE(testing::Message() << cvn_imagesource::image_type_to_string(type) << " width " << w);
            const int bpp = cvn_imagesource::bytes_per_pixel(type);
            Frame src(type, w, 3, w * bpp + 7);
            std::mt19937 rng{uint32_t(w)};
            for (auto& b : src.bytes)
                b = uint8_t(rng());
            auto run = [&](uint32_t mask) {
                filter::ScopedCpuFeatureMask forced(mask);
                filter::BrightnessContastFilter f;
                set(f, {-13, 57});
                EXPECT_TRUE(f.selectKernel(type));
                Frame dst(type, w, 3, w * bpp + 2, 0x6B);
                f.transform(src.desc, dst.desc);
                return dst.bytes;
            };
            ASSERT_EQ(run(filter::detectedCpuFeatureMask()), run(0));
        }
    }
}

// The two-byte kernels keep their 65536-entry table between frames: an edit between two frames
// must still reach the second one, without a new selection, and a return to earlier values too.
TEST(BrightnessContrastFilter, AnEditBetweenFramesReachesTheNextTwoByteFrame)
{
    const Setting edits[] = {{0, 0}, {50, 0}, {50, 0}, {0, 100}, {-17, 33}, {0, 0}};
    for (const int type : {int(image_type::MONO16), int(image_type::RGB64)}) {
        SCOPED_TRACE(cvn_imagesource::image_type_to_string(type));
        filter::BrightnessContastFilter f;
        ASSERT_TRUE(f.selectKernel(type));
        const int samples = type == image_type::RGB64 ? 3 : 1;
        Frame src(type, 3, 1);
        for (int x = 0; x < 3; ++x)
            for (int s = 0; s < samples; ++s)
                src.setWord(x, 0, s, uint16_t(1000 + 20000 * x + s));
        for (const Setting& e : edits) {
            SCOPED_TRACE(testing::Message() << "brightness " << e.brightness << " contrast " << e.contrast);
            set(f, e);
            Frame dst(type, 3, 1, 0, 0x5A);
            f.transform(src.desc, dst.desc);
            for (int x = 0; x < 3; ++x)
                for (int s = 0; s < samples; ++s)
                    EXPECT_EQ(dst.word(x, 0, s), rule(e, src.word(x, 0, s), 65535.0f)) << x;
        }
    }
}

TEST(BrightnessContrastFilter, OutOfRangeParametersArriveClamped)
{
    filter::BrightnessContastFilter f;
    f.setIntParameter(L"Contrast", -20);
    f.setIntParameter(L"Brightness", 80);
    EXPECT_EQ(f.getIntParameter(L"Contrast"), 0);
    ASSERT_TRUE(f.selectKernel(image_type::MONO8));
    Frame src(image_type::MONO8, 1, 1, 0, 100);
    Frame dst(image_type::MONO8, 1, 1);
    f.transform(src.desc, dst.desc);
    EXPECT_EQ(dst.bytes[0], 227); // brightness 50: 100 + 127.5
}

TEST(BrightnessContrastFilter, EachCallIsTimedUnderItsProfileLabel)
{
    auto calls = [] {
        for (const auto& row : ProfileTable::instance().rows) {
            const char* name = row.name.load();
            if (name && std::strcmp(name, "BrightnessContastFilter::transform") == 0)
                return row.count.load();
        }
        return 0u;
    };
    const uint32_t before = calls();
    filter::BrightnessContastFilter f;
    Frame frame(image_type::RGB64, 2, 2);
    ASSERT_TRUE(f.selectKernel(image_type::RGB64));
    f.transform(frame.desc, frame.desc);
    ASSERT_TRUE(f.selectKernel(image_type::MONO8));
    f.transform(frame.desc, frame.desc);
    EXPECT_EQ(calls(), before + 2);
}

} // namespace
