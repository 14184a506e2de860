/*
 * Checks a filter that brightens or darkens each pixel by a gain depending on its distance from
 * the frame's centre. A test sets parameters by name through apply, sends a frame through run,
 * then reads the output bytes or the gain map that the transform left in the filter. The order
 * matters: the map describes the last frame transformed, so a changed parameter shows there only
 * after another run. Expected values are exact integers, and the scalar and vector kernels are
 * held to the same bytes by forcing the processor feature mask.
 */
#include "filter/vignetting_filter.h"

#include "filter/cpu_features.h"
#include "filter_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using filtertest::expect_numeric_parameter;
using filtertest::Frame;
using cvn_imagesource::image_type;
using filter::Vignetting::VignettingFilter;

// The defaults equal the filter's own, so {} in a case table means an untouched filter. Brace
// lists fill the fields in this order, and a short list such as {1.0f, 1.0f} keeps power 1 and
// inner offset 0.
struct Settings {
    float lower = 0.5f;
    float higher = 1.0f;
    float power = 1.0f;
    float inner = 0.0f;
};

// The name must be a key of the map, because the result of find is dereferenced at once. A
// parameter of another type makes the cast null, and the assertion then leaves this helper before
// setValue; it ends only the helper, not the calling test.
void set_float(filter::FilterBase& f, const wchar_t* name, float value)
{
    auto p = std::dynamic_pointer_cast<helper::floatParameter>(f.parameterMap().find(name)->second);
    ASSERT_TRUE(p);
    p->setValue(value);
}

// Writes all four values, so a filter used for several settings keeps nothing from the one before.
void apply(VignettingFilter& f, const Settings& s)
{
    set_float(f, L"Lower Bound", s.lower);
    set_float(f, L"Higher Bound", s.higher);
    set_float(f, L"Power", s.power);
    set_float(f, L"Inner Offset", s.inner);
}

// The destination is filled with a known byte before the transform, so bytes the filter leaves
// alone can be recognised afterwards. A failed kernel selection is recorded but does not stop the
// run.
Frame run(VignettingFilter& f, const Frame& src, int dst_stride = 0, uint8_t fill = 0x5A)
{
    EXPECT_TRUE(f.selectKernel(src.desc.type));
    Frame dst(src.desc.type, src.desc.width, src.desc.height, dst_stride, fill);
    f.transform(src.desc, dst.desc);
    return dst;
}

// The map is row by row without padding, so width must be that of the last frame transformed.
// Another width would pick a different pixel; only an index beyond the map makes at() throw.
int32_t gain(const VignettingFilter& f, int width, int column, int row)
{
    return f.getGainMap().at(size_t(row) * width + column);
}

TEST(VignettingFilter, NameParametersAndRegistrationOrder)
{
    VignettingFilter f;
    EXPECT_EQ(f.name, L"Vignetting");
    const auto& list = f.parameterList();
    ASSERT_EQ(list.size(), 5u);
    const std::tuple<const wchar_t*, float, float, float> expected[] = {
        {L"Lower Bound", 0.5f, 0.0f, 1.0f}, {L"Higher Bound", 1.0f, 0.0f, 1.0f}, {L"Power", 1.0f, 0.1f, 1.95f},
        {L"Inner Offset", 0.0f, 0.0f, 0.9f}};
    // The loop compares entries 1 to 4 of the list; entry 0 counts towards the size of 5 but is
    // not compared here.
    for (size_t i = 0; i < 4; ++i) {
        const auto& [name, def, min, max] = expected[i];
        expect_numeric_parameter<helper::floatParameter>(list[i + 1], name, def, min, max);
    }
    EXPECT_EQ(f.supportedTypes(), (std::vector<int>{5, 8, 6, 7, 4, 10, 13, 11, 12, 9, 2, 1}));
}

TEST(VignettingFilter, PowerTable)
{
    // Each base from 0 to 255 has a row of 255 exponents, so an entry is at base * 255 + exponent
    // column. Base 0 gives 0 and base 255 gives 1 whatever the exponent; column 99 holds exponent
    // 1.0.
    const float* t = VignettingFilter::powTable();
    for (int m = 0; m < 255; ++m) {
        EXPECT_EQ(t[m], 0.0f);
        EXPECT_EQ(t[255 * 255 + m], 1.0f);
    }
    EXPECT_EQ(t[128 * 255 + 99], powf(128.0f / 255.0f, 1.0f));
    EXPECT_EQ(VignettingFilter::powTable(), t); // filled once
}

TEST(VignettingFilter, WorkedGainsOfAVgaFrame)
{
    struct Case {
        Settings s;
        int column, row;
        int32_t gain;
    };
    // The gain is 255 at the centre and 255 * higher / lower at the corner: 255 * 1.0 / 0.5 = 510,
    // and with the bounds swapped 127.5 is cut to 127. A lower bound of 0 would divide by zero and
    // gives the limit 32767. Column 160, row 120 is hypot(160, 120) = 200 pixels from the centre,
    // half of the 400-pixel half diagonal. Column 420 is only 100 pixels out, a quarter, so inner
    // offset 0.5 leaves it at 255.
    const Case cases[] = {
        {{}, 320, 240, 255}, {{}, 0, 0, 510}, {{}, 0, 240, 463}, {{}, 320, 0, 378}, {{}, 160, 120, 341},
        {{0.5f, 1.0f, 1.5f, 0.0f}, 160, 120, 398}, {{0.5f, 1.0f, 1.95f, 0.0f}, 160, 120, 438},
        {{0.5f, 1.0f, 0.5f, 0.0f}, 160, 120, 285}, {{0.5f, 1.0f, 0.1f, 0.0f}, 160, 120, 256},
        {{0.5f, 1.0f, 1.0f, 0.5f}, 420, 240, 255}, {{0.5f, 1.0f, 1.0f, 0.9f}, 0, 0, 509},
        {{1.0f, 0.5f, 1.0f, 0.0f}, 0, 0, 127}, {{1.0f, 0.5f, 1.0f, 0.0f}, 320, 240, 255},
        {{0.0f, 1.0f, 1.0f, 0.0f}, 0, 0, 32767}, {{1.0f, 1.0f, 1.0f, 0.0f}, 0, 0, 255},
    };
    const Frame src(image_type::MONO8, 640, 480);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "lower " << c.s.lower << " higher " << c.s.higher << " power " << c.s.power
                                        << " inner " << c.s.inner);
        VignettingFilter f;
        apply(f, c.s);
        run(f, src);
        EXPECT_EQ(gain(f, 640, c.column, c.row), c.gain) << "at " << c.column << ", " << c.row;
    }
}

// Whole maps of the cases the gains are known for everywhere.
TEST(VignettingFilter, GainMapsOfUniformAndDegenerateLevels)
{
    const Frame src(image_type::MONO8, 640, 480);
    // One filter serves all three settings at one frame size, so each run passes only if the
    // parameter change alone rebuilds the map.
    VignettingFilter f;
    apply(f, {1.0f, 1.0f, 1.0f, 0.0f}); // equal bounds: the level is flat
    run(f, src);
    for (const int32_t g : f.getGainMap())
        ASSERT_EQ(g, 255);

    // "Higher Bound" 0: nothing to brighten. Where the level is 0 too (the centre) 0 / 0 gives 0,
    // not a saturated dot.
    apply(f, {0.5f, 0.0f, 1.0f, 0.0f});
    run(f, src);
    for (const int32_t g : f.getGainMap())
        ASSERT_EQ(g, 0);

    // Inner offset 0.9 keeps 255 everywhere within 0.9 of the half diagonal (400 pixels).
    apply(f, {0.5f, 1.0f, 1.0f, 0.9f});
    run(f, src);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            // The 0.01 keeps pixels exactly on the circle out of the check, such as column 32, row
            // 24, at hypot(288, 216) = 360.
            if (std::hypot(x - 320.0, y - 240.0) < 0.9 * 400.0 - 0.01) {
                ASSERT_EQ(gain(f, 640, x, y), 255) << x << ", " << y;
            }
        }
    }
}

// Samples scaled by known gains, on every kernel and on both paths.
TEST(VignettingFilter, SamplesAreScaledAndLimited)
{
    struct Case {
        Settings s;
        int type;
        int column, row;
        uint32_t in, out;
    };
    // Output is sample * gain >> 8, limited to the sample's width. Gain 255 therefore turns 255
    // into 254 and 1 into 0; gain 510 turns 100 into 199. Gain 32767 takes 2 to 255 without the
    // limit, while 65535 * 510 >> 8 = 130558 is cut to 65535.
    const Case cases[] = {
        {{1.0f, 1.0f}, image_type::MONO8, 5, 5, 255, 254},  {{1.0f, 1.0f}, image_type::MONO8, 5, 5, 1, 0},
        {{}, image_type::MONO8, 0, 0, 100, 199},             {{}, image_type::RGGB8, 0, 0, 128, 255},
        {{0.0f, 1.0f}, image_type::GBRG8, 0, 0, 1, 127},     {{0.0f, 1.0f}, image_type::MONO8, 0, 0, 2, 255},
        {{}, image_type::MONO16, 0, 0, 65535, 65535},        {{}, image_type::BGGR16, 160, 120, 1000, 1332},
        {{}, image_type::RGB24, 0, 0, 100, 199},             {{}, image_type::RGB32, 0, 0, 100, 199},
    };
    // Mask 0 forces the scalar kernels. The mask is set before the filter is built and stays until
    // its run is over, so kernel selection sees it.
    for (const uint32_t mask : {0u, filter::detectedCpuFeatureMask()}) {
        filter::ScopedCpuFeatureMask forced(mask);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (mask ? "vector " : "scalar ")
                                            << cvn_imagesource::image_type_to_string(c.type) << " sample " << c.in);
            VignettingFilter f;
            apply(f, c.s);
            Frame src(c.type, 640, 480);
            const int bpp = cvn_imagesource::bytes_per_pixel(c.type);
            // Comparing with MONO16 relies on the 16-bit types used here having enum values no
            // lower than it, and the 8-bit types lower ones.
            for (int b = 0; b < bpp; b += (c.type >= image_type::MONO16 ? 2 : 1)) {
                if (c.type >= image_type::MONO16)
                    src.setWord(c.column, c.row, 0, uint16_t(c.in));
                else
                    src.at(c.column, c.row)[b] = uint8_t(c.in);
            }
            Frame dst = run(f, src);
            if (c.type >= image_type::MONO16) {
                EXPECT_EQ(dst.word(c.column, c.row, 0), c.out);
            } else {
                for (int b = 0; b < bpp; ++b) // RGB32: the fourth byte is scaled too, on both paths
                    EXPECT_EQ(dst.at(c.column, c.row)[b], c.out) << "byte " << b;
            }
        }
    }
}

// A Bayer frame is scaled exactly like a grey frame of the same sample width.
TEST(VignettingFilter, BayerFramesAreScaledLikeGrey)
{
    for (const auto& [bayer, grey] : {std::pair{int(image_type::GRBG8), int(image_type::MONO8)},
             std::pair{int(image_type::RGGB16), int(image_type::MONO16)}}) {
        Frame src(bayer, 33, 17);
        std::mt19937 rng(3);
        for (auto& b : src.bytes)
            b = uint8_t(rng());
        VignettingFilter f;
        const Frame a = run(f, src);
        Frame as_grey = src;
        // Only the type changes; the sample bytes stay the same, so any difference in the output
        // comes from how the type is handled.
        as_grey.desc.type = image_type(grey);
        VignettingFilter g;
        const Frame b = run(g, as_grey);
        EXPECT_EQ(a.bytes, b.bytes);
    }
}

TEST(VignettingFilter, MapFollowsSizeAndParameters)
{
    VignettingFilter f;
    run(f, Frame(image_type::MONO8, 640, 480));
    EXPECT_EQ(gain(f, 640, 0, 0), 510);
    // The smaller frame goes through the same filter, so a map kept from 640 x 480 would fail the
    // size check.
    run(f, Frame(image_type::MONO8, 64, 48));
    ASSERT_EQ(f.getGainMap().size(), 64u * 48u);
    EXPECT_EQ(gain(f, 64, 32, 24), 255);
    EXPECT_GT(gain(f, 64, 0, 0), 500);
    // The size stays 64 x 48 this time, so only the parameter can cause the new map. Lower Bound
    // now equals the default Higher Bound of 1, which makes the corner gain 255.
    set_float(f, L"Lower Bound", 1.0f);
    run(f, Frame(image_type::MONO8, 64, 48));
    EXPECT_EQ(gain(f, 64, 0, 0), 255);
}

// Each image at its own stride; the destination's padding stays as it was.
TEST(VignettingFilter, WritesEachRowAtTheDestinationsStride)
{
    for (const int type : {int(image_type::MONO8), int(image_type::MONO16), int(image_type::RGB24), int(image_type::RGB32)}) {
        SCOPED_TRACE(cvn_imagesource::image_type_to_string(type));
        const int bpp = cvn_imagesource::bytes_per_pixel(type);
        // The source has 5 spare bytes a row and the padded destination 11, so using one image's
        // stride for the other would shift the rows.
        Frame src(type, 19, 6, 19 * bpp + 5);
        std::mt19937 rng(9);
        for (auto& b : src.bytes)
            b = uint8_t(rng());
        VignettingFilter f;
        Frame packed = run(f, src);
        Frame padded = run(f, src, 19 * bpp + 11, 0xEE);
        for (int y = 0; y < 6; ++y) {
            EXPECT_EQ(0, std::memcmp(packed.at(0, y), padded.at(0, y), size_t(19 * bpp))) << "row " << y;
            for (int i = 19 * bpp; i < padded.desc.stride; ++i)
                EXPECT_EQ(padded.at(0, y)[i], 0xEE) << "row " << y;
        }
    }
}

// Every vector variant against the scalar rule, byte for byte over the whole destination, on
// every width from 4 to 35 and an odd large width, with gains up to the limit: the SSE4.1 ones
// with AVX2 masked off, and the processor's own (AVX2 for RGB32 where it has it).
TEST(VignettingFilter, VectorVariantsGiveTheScalarBytes)
{
    if (!filter::hasCpuFeatures(filter::detectedCpuFeatureMask(), filter::CpuFeature_SSE41))
        GTEST_SKIP() << "no SSE4.1 on this processor";
    std::vector<int> widths;
    // These 32 consecutive widths give every remainder modulo 32, so each possible leftover after
    // whole vectors of up to 32 bytes occurs for one-byte pixels.
    for (int w = 4; w <= 35; ++w)
        widths.push_back(w);
    widths.push_back(1001);
    const int types[] = {image_type::MONO8, image_type::BGGR8, image_type::MONO16, image_type::GBRG16,
        image_type::RGB24, image_type::RGB32};
    for (const int type : types) {
        const int bpp = cvn_imagesource::bytes_per_pixel(type);
        for (const int w : widths) {
            SCOPED_TRACE(testing::Message() << cvn_imagesource::image_type_to_string(type) << " width " << w);
            const int h = w > 100 ? 9 : 3 + w % 4;
            Frame src(type, w, h, w * bpp + 6);
            // A fixed seed per width and type gives the same samples on each run, so a failure can
            // be repeated.
            std::mt19937 rng(uint32_t(w + type));
            for (auto& b : src.bytes)
                b = uint8_t(rng());
            // The whole buffer is returned, including two padding bytes a row filled with 0x3C, so
            // a vector store running past a row's end shows up as a difference.
            auto result = [&](uint32_t mask) {
                filter::ScopedCpuFeatureMask forced(mask);
                VignettingFilter f;
                // The top gain is 255 * 0.9 / 0.02 = 11475. There an 8-bit sample of 5 gives 224,
                // while 6 gives 268 and is limited to 255.
                apply(f, {0.02f, 0.9f, 1.7f, 0.2f}); // gains from 255 to 11475: saturating samples of both widths
                return run(f, src, w * bpp + 2, 0x3C).bytes;
            };
            const auto scalar = result(0);
            ASSERT_EQ(result(filter::detectedCpuFeatureMask() & ~uint32_t(filter::CpuFeature_AVX2)), scalar);
            ASSERT_EQ(result(filter::detectedCpuFeatureMask()), scalar);
        }
    }
}

} // namespace
