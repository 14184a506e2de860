/*
 * Checks the Sobel filter against magnitudes that can be worked out by hand, and its vector
 * variants byte for byte against its scalar result. The pixel tests go through run, which filters
 * a source frame into a destination prefilled with a marker byte, so that a pixel the filter skips
 * shows up. To test one variant, a test takes a mask from paths and holds it in a
 * ScopedCpuFeatureMask while it calls run. vertical_step supplies frames whose only gradient is
 * horizontal.
 */
#include "filter/sobel_filter.h"

#include "filter/cpu_features.h"
#include "filter_test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using filtertest::Frame;
using cvn_imagesource::image_type;

struct Path {
    const char* name;
    uint32_t mask;
};

// The scalar rule and every vector variant this processor can run.
std::vector<Path> paths()
{
    const uint32_t detected = filter::detectedCpuFeatureMask();
    // The scalar entry has to stay first: VectorVariantsGiveTheScalarBytes starts its comparison
    // at index 1.
    std::vector<Path> list = {{"scalar", 0}};
    const uint32_t sse2 = filter::CpuFeature_MMX | filter::CpuFeature_SSE | filter::CpuFeature_SSE2;
    // The mask holds just these three bits, not the detected ones, so that the SSE2 variant is
    // also reached on a processor that has AVX2.
    if (filter::hasCpuFeatures(detected, sse2))
        list.push_back({"SSE2", sse2});
    if (filter::hasCpuFeatures(detected, filter::CpuFeature_AVX2))
        list.push_back({"AVX2", detected});
    return list;
}

// Makes a new filter for each call, so no kernel selected under an earlier feature mask is carried
// over. The caller's mask has to cover the whole call, kernel selection as well as transform.
Frame run(int type, const Frame& src, uint8_t dst_fill = 0xA5, int dst_stride = 0)
{
    filter::SobelFilter f;
    EXPECT_TRUE(f.selectKernel(type));
    Frame dst(type, src.desc.width, src.desc.height, dst_stride, dst_fill);
    f.transform(src.desc, dst.desc);
    return dst;
}

TEST(SobelFilter, NameAndRegistrationOrder)
{
    filter::SobelFilter f;
    EXPECT_EQ(f.name, L"Sobel");
    EXPECT_EQ(f.parameterList().size(), 1u);
    EXPECT_EQ(f.supportedTypes(), (std::vector<int>{4, 9, 2}));
}

TEST(SobelFilter, MagnitudeOfTheFastInverseSquareRoot)
{
    // Each case is the squared gradient s, the sample maximum and the expected magnitude. The
    // approximation lands below the true root, so 100 gives 9, and 255 is first reached at 65245,
    // not at 65025. 2080800 is 2 * 1020 * 1020, both gradients at their 8-bit limit, and the last
    // two values of s need more than 31 bits.
    const std::tuple<int64_t, uint32_t, uint32_t> cases[] = {
        {0, 255, 0}, {1, 255, 0}, {4, 255, 1}, {16, 255, 3}, {100, 255, 9}, {65025, 255, 254}, {65244, 255, 254},
        {65245, 255, 255}, {2080800, 255, 255}, {6400000000, 65535, 65535}, {2147766336, 65535, 46332},
    };
    for (const auto& [s, max, m] : cases)
        EXPECT_EQ(filter::SobelFilter::magnitude(s, max), m) << "s = " << s;
}

// A frame whose left columns hold `low` and whose columns from `step_at` on hold `high`.
Frame vertical_step(int type, int width, int height, int step_at, uint16_t low, uint16_t high, int channel = -1)
{
    Frame f(type, width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // With step_at 5, columns 0 to 4 hold low and 5 onwards high, so the edge falls on
            // columns 4 and 5.
            const uint16_t v = x < step_at ? low : high;
            if (type == image_type::MONO16)
                f.setWord(x, y, 0, v);
            else if (type == image_type::MONO8)
                *f.at(x, y) = uint8_t(v);
            else
                for (int b = 0; b < 4; ++b)
                    f.at(x, y)[b] = (channel == -1 || b == channel) ? uint8_t(v) : 0;
        }
    }
    return f;
}

// The two columns next to a step get the step's magnitude, every other interior pixel 0, and the
// border 0 whatever the destination held. Run on wide frames so that the vector steps, and their
// remainders, carry the step.
TEST(SobelFilter, VerticalStepsOnGreyFrames)
{
    struct Case {
        int type;
        uint16_t low, high;
        uint32_t edge;
    };
    // The weights 1, 2, 1 add up to 4, so a step gives gx = 4 * (high - low) and gy = 0. From 50
    // to 60, gx is 40, s is 1600 and the magnitude 39. From 5 to 11591, gx is 46344 and s is
    // 2147766336, just past the signed 32-bit range.
    const Case cases[] = {
        {image_type::MONO8, 100, 101, 3}, {image_type::MONO8, 50, 60, 39}, {image_type::MONO8, 0, 64, 255},
        {image_type::MONO8, 0, 255, 255}, {image_type::MONO8, 255, 0, 255}, {image_type::MONO16, 0, 20000, 65535},
        {image_type::MONO16, 5, 11591, 46332}, {image_type::MONO16, 1000, 2000, 3993},
    };
    for (const auto& path : paths()) {
        filter::ScopedCpuFeatureMask forced(path.mask);
        for (const auto& c : cases) {
            for (const int step_at : {5, 20, 37}) {
                SCOPED_TRACE(testing::Message() << path.name << " " << cvn_imagesource::image_type_to_string(c.type)
                                                << " " << c.low << " to " << c.high << " at column " << step_at);
                const int width = 45;
                const Frame src = vertical_step(c.type, width, 5, step_at, c.low, c.high);
                Frame dst = run(c.type, src);
                for (int y = 0; y < 5; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const bool border = y == 0 || y == 4 || x == 0 || x == width - 1;
                        const bool edge = x == step_at - 1 || x == step_at;
                        // The border test comes first, so the top and bottom rows expect 0 even in
                        // the two edge columns.
                        const uint32_t want = border ? 0 : edge ? c.edge : 0;
                        const uint32_t got = c.type == image_type::MONO16 ? dst.word(x, y, 0) : *dst.at(x, y);
                        ASSERT_EQ(got, want) << "pixel (" << x << ", " << y << ")";
                    }
                }
            }
        }
    }
}

TEST(SobelFilter, Rgb32WorksChannelByChannelWithAnOpaqueFourthByte)
{
    for (const auto& path : paths()) {
        filter::ScopedCpuFeatureMask forced(path.mask);
        SCOPED_TRACE(path.name);
        const int width = 23;
        // Only byte 2 steps, from 0 to 10, which gives 39 in columns 10 and 11. The source's
        // fourth byte is 0 throughout, so the 255 expected there cannot be a copy of it.
        const Frame src = vertical_step(image_type::RGB32, width, 4, 11, 0, 10, /*red*/ 2);
        Frame dst = run(image_type::RGB32, src, 0x77);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool border = y == 0 || y == 3 || x == 0 || x == width - 1;
                const uint8_t* p = dst.at(x, y);
                EXPECT_EQ(p[0], 0) << x << ", " << y;
                EXPECT_EQ(p[1], 0) << x << ", " << y;
                EXPECT_EQ(p[2], (!border && (x == 10 || x == 11)) ? 39 : 0) << x << ", " << y;
                EXPECT_EQ(p[3], 255) << x << ", " << y;
            }
        }
    }
}

// A uniform frame, a 3 x 3 frame and frames of two rows or columns: nothing of the destination's
// old content survives, and only interior pixels can be non-zero.
TEST(SobelFilter, SmallAndUniformFramesLeaveNoStaleBytes)
{
    Frame uniform(image_type::MONO8, 9, 6, 0, 200);
    const Frame flat = run(image_type::MONO8, uniform, 0xEE);
    for (size_t i = 0; i + 1 < flat.bytes.size(); ++i)
        ASSERT_EQ(flat.bytes[i], 0) << i;

    Frame three(image_type::MONO8, 3, 3);
    three.bytes[5] = 40; // right column of the middle row
    const Frame out = run(image_type::MONO8, three, 0xEE);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out.bytes[size_t(i)], i == 4 ? 79 : 0) << i; // gx = 80, s = 6400

    // With fewer than three rows or columns each pixel is on the border, so the whole output is 0
    // except the fourth byte of RGB32.
    for (const auto& [w, h] : {std::pair{2, 5}, std::pair{5, 2}, std::pair{1, 1}}) {
        for (const int type : {int(image_type::MONO8), int(image_type::MONO16), int(image_type::RGB32)}) {
            SCOPED_TRACE(testing::Message() << w << " x " << h << " " << cvn_imagesource::image_type_to_string(type));
            Frame src(type, w, h, 0, 0x99);
            Frame dst = run(type, src, 0xEE);
            const int bpp = cvn_imagesource::bytes_per_pixel(type);
            for (int i = 0; i < w * h * bpp; ++i)
                EXPECT_EQ(dst.bytes[size_t(i)], (type == image_type::RGB32 && i % 4 == 3) ? 255 : 0) << i;
        }
    }
}

// Every vector variant against the scalar rule, byte for byte, over the whole destination
// including padding, on widths that leave every possible remainder and on an odd large width.
TEST(SobelFilter, VectorVariantsGiveTheScalarBytes)
{
    const auto all = paths();
    // Without a vector variant the loop below would compare nothing and pass, so the test fails
    // here instead.
    ASSERT_GE(all.size(), 2u) << "this processor has no vector variant to compare";
    std::vector<int> widths;
    // These 32 consecutive widths leave every remainder for steps of up to 32 pixels.
    for (int w = 4; w <= 35; ++w)
        widths.push_back(w);
    widths.push_back(1001);
    for (const int type : {int(image_type::MONO8), int(image_type::RGB32)}) {
        const int bpp = cvn_imagesource::bytes_per_pixel(type);
        for (const int w : widths) {
            const int h = w > 100 ? 7 : 4 + w % 3;
            // The source rows carry 3 bytes of padding and the destination rows 5, so a kernel
            // that mixes up the two strides gives different bytes.
            Frame src(type, w, h, w * bpp + 3);
            std::mt19937 rng(uint32_t(w * 31 + type));
            for (auto& b : src.bytes)
                b = uint8_t(rng() % 7 == 0 ? rng() : 128 + rng() % 8); // flat areas and sharp edges
            // The lambda ends the scalar mask's scope before the vector masks are set.
            const Frame reference = [&] {
                filter::ScopedCpuFeatureMask scalar(0);
                return run(type, src, 0x3C, w * bpp + 5);
            }();
            for (size_t p = 1; p < all.size(); ++p) {
                SCOPED_TRACE(testing::Message() << all[p].name << " " << cvn_imagesource::image_type_to_string(type)
                                                << " width " << w);
                filter::ScopedCpuFeatureMask forced(all[p].mask);
                // The fill and stride must equal those of the reference run, because the
                // comparison includes the padding.
                const Frame got = run(type, src, 0x3C, w * bpp + 5);
                ASSERT_EQ(got.bytes, reference.bytes);
            }
        }
    }
}

} // namespace
