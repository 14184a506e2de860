#include "filter/perspective_filter.h"

#include "filter/cpu_features.h"
#include "filter_test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using filtertest::Frame;
using cvn_imagesource::image_type;
using filter::Perspective::PerspectiveFilter;

void set_float(filter::FilterBase& f, const wchar_t* name, float value)
{
    auto p = std::dynamic_pointer_cast<helper::floatParameter>(f.parameterMap().find(name)->second);
    ASSERT_TRUE(p);
    p->setValue(value);
}

Frame random_rgb32(int width, int height, int stride = 0, uint32_t seed = 1)
{
    Frame f(image_type::RGB32, width, height, stride);
    std::mt19937 rng(seed);
    for (auto& b : f.bytes)
        b = uint8_t(rng());
    return f;
}

// Runs one frame through a filter with the given settings and returns the destination.
Frame run(PerspectiveFilter& f, const Frame& src, int dst_stride = 0, uint8_t fill = 0x5A)
{
    EXPECT_TRUE(f.selectKernel(image_type::RGB32));
    Frame dst(image_type::RGB32, src.desc.width, src.desc.height, dst_stride, fill);
    f.transform(src.desc, dst.desc);
    return dst;
}

struct Entry {
    int column, row;
    int x, y;
    int wx0, wx1, wy0, wy1;
};

void expect_entry(const PerspectiveFilter& f, int width, const Entry& e)
{
    const size_t i = size_t(e.row) * width + e.column;
    const auto p = f.getSourcePositionTable().at(i);
    const auto w = f.getWeightTable().at(i);
    EXPECT_EQ(p.x, e.x) << "column " << e.column << " row " << e.row;
    EXPECT_EQ(p.y, e.y) << "column " << e.column << " row " << e.row;
    EXPECT_EQ(w.wx0, e.wx0) << "column " << e.column << " row " << e.row;
    EXPECT_EQ(w.wx1, e.wx1) << "column " << e.column << " row " << e.row;
    EXPECT_EQ(w.wy0, e.wy0) << "column " << e.column << " row " << e.row;
    EXPECT_EQ(w.wy1, e.wy1) << "column " << e.column << " row " << e.row;
}

// The frame's rows, without the spare byte the test frames carry after them.
std::vector<uint8_t> rows(const Frame& f)
{
    return {f.bytes.begin(), f.bytes.begin() + ptrdiff_t(f.desc.stride) * f.desc.height};
}

bool unmapped(const PerspectiveFilter& f, size_t i)
{
    const auto p = f.getSourcePositionTable()[i];
    const auto w = f.getWeightTable()[i];
    return p.x == 0 && p.y == 0 && w.wx0 == 0 && w.wx1 == 0 && w.wy0 == 0 && w.wy1 == 0;
}

TEST(PerspectiveFilter, NameParametersAndRegistration)
{
    PerspectiveFilter f;
    EXPECT_EQ(f.name, L"Perspective Correction");
    const auto& list = f.parameterList();
    ASSERT_EQ(list.size(), 4u);
    auto strength = std::dynamic_pointer_cast<helper::IntParameter>(list[1]);
    ASSERT_TRUE(strength);
    EXPECT_EQ(strength->name, L"Strength");
    EXPECT_EQ(strength->min, -64);
    EXPECT_EQ(strength->max, 128);
    EXPECT_EQ(strength->value(), 0);
    const wchar_t* floats[] = {L"Vertical Offset", L"Horizontal Offset"};
    for (int i = 0; i < 2; ++i) {
        auto p = std::dynamic_pointer_cast<helper::floatParameter>(list[size_t(i) + 2]);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->name, floats[i]);
        EXPECT_EQ(p->min, -0.5f);
        EXPECT_EQ(p->max, 0.5f);
        EXPECT_EQ(p->value(), 0.0f);
    }
    EXPECT_EQ(f.supportedTypes(), std::vector<int>{2});
}

TEST(PerspectiveFilter, WorkedTableEntriesOfAVgaFrame)
{
    struct Case {
        int strength;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {32, {{0, 0, 23, 17, 11, 5, 8, 8}, {639, 479, 615, 461, 0, 16, 4, 12}, {320, 240, 320, 240, 16, 0, 16, 0}}},
        {128, {{0, 0, 142, 107, 2, 14, 13, 3}}},
        {-64, {{0, 0, 89, 67, 6, 10, 12, 4}, {639, 479, 549, 411, 13, 3, 5, 11}}},
    };
    const Frame src = random_rgb32(640, 480);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strength);
        PerspectiveFilter f;
        f.setIntParameter(L"Strength", c.strength);
        run(f, src);
        for (const auto& e : c.entries)
            expect_entry(f, 640, e);
    }
}

// Every entry of a built map keeps the table's invariants, for both mappings, shifted centres and
// frame sizes down to the smallest that resample.
TEST(PerspectiveFilter, BuiltMapsKeepTheirInvariants)
{
    const std::tuple<int, int, int, float, float> cases[] = {
        {64, 48, 1, 0.0f, 0.0f}, {64, 48, 128, 0.5f, -0.5f}, {64, 48, -1, 0.0f, 0.0f}, {64, 48, -64, -0.5f, 0.5f},
        {5, 3, 77, 0.2f, 0.1f}, {4, 2, 128, 0.0f, 0.0f}, {4, 2, -64, 0.0f, 0.0f}, {37, 29, -20, 0.3f, 0.4f},
    };
    for (const auto& [w, h, strength, ho, vo] : cases) {
        SCOPED_TRACE(testing::Message() << w << " x " << h << " strength " << strength << " offsets " << ho << ", " << vo);
        PerspectiveFilter f;
        f.setIntParameter(L"Strength", strength);
        set_float(f, L"Horizontal Offset", ho);
        set_float(f, L"Vertical Offset", vo);
        run(f, random_rgb32(w, h));
        ASSERT_EQ(f.getWeightTable().size(), size_t(w) * h);
        for (size_t i = 0; i < f.getWeightTable().size(); ++i) {
            if (unmapped(f, i))
                continue;
            const auto p = f.getSourcePositionTable()[i];
            const auto wt = f.getWeightTable()[i];
            ASSERT_TRUE(wt.wx0 >= 0 && wt.wx0 <= 16 && wt.wy0 >= 0 && wt.wy0 <= 16) << i;
            ASSERT_EQ(wt.wx0 + wt.wx1, 16) << i;
            ASSERT_EQ(wt.wy0 + wt.wy1, 16) << i;
            ASSERT_TRUE(p.x >= 0 && p.x <= std::max(0, w - 4) && p.y >= 0 && p.y <= std::max(0, h - 4)) << i;
        }
    }
}

TEST(PerspectiveFilter, StrengthZeroCopiesWholeRows)
{
    const Frame src = random_rgb32(13, 5, 13 * 4 + 6);
    PerspectiveFilter f;
    const Frame dst = run(f, src, src.desc.stride);
    EXPECT_EQ(rows(dst), rows(src));
}

// A pixel on a whole-numbered centre maps to itself with weights 16, 0, 16, 0 for every strength.
TEST(PerspectiveFilter, TheCentreMapsToItself)
{
    Frame src = random_rgb32(640, 480);
    for (const int strength : {1, 32, 128, -1, -32, -64}) {
        SCOPED_TRACE(strength);
        PerspectiveFilter f;
        f.setIntParameter(L"Strength", strength);
        Frame dst = run(f, src);
        expect_entry(f, 640, {320, 240, 320, 240, 16, 0, 16, 0});
        EXPECT_EQ(0, std::memcmp(dst.at(320, 240), src.at(320, 240), 4));
    }
    for (const auto& [offset, column] : {std::pair{0.5f, 400}, std::pair{-0.5f, 240}}) {
        SCOPED_TRACE(offset);
        PerspectiveFilter f;
        f.setIntParameter(L"Strength", 40);
        set_float(f, L"Horizontal Offset", offset);
        run(f, src);
        expect_entry(f, 640, {column, 240, column, 240, 16, 0, 16, 0});
    }
}

TEST(PerspectiveFilter, UnmappedPixelsAreBlack)
{
    {
        PerspectiveFilter f;
        f.setIntParameter(L"Strength", -1);
        Frame src(image_type::RGB32, 64, 48, 0, 0xFF);
        Frame dst = run(f, src);
        int black = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                const bool off = unmapped(f, size_t(y) * 64 + x);
                black += off;
                const uint8_t* p = dst.at(x, y);
                ASSERT_EQ(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0, off) << x << ", " << y;
            }
        }
        EXPECT_EQ(black, 327);
    }
    PerspectiveFilter f;
    f.setIntParameter(L"Strength", -1);
    run(f, Frame(image_type::RGB32, 640, 480));
    for (size_t i = 0; i < f.getWeightTable().size(); ++i)
        ASSERT_FALSE(unmapped(f, i)) << i;
    // a positive strength leaves at most the farthest corner unmapped
    for (const int strength : {1, 64, 128}) {
        f.setIntParameter(L"Strength", strength);
        run(f, Frame(image_type::RGB32, 640, 480));
        for (size_t i = 0; i < f.getWeightTable().size(); ++i) {
            if (i != 0 && i != 639 && i != 479 * 640 && i != 480 * 640 - 1) {
                ASSERT_FALSE(unmapped(f, i)) << strength << ": " << i;
            }
        }
    }
}

// After a size change the next frame is resampled with a map of its own size; switching between
// the two mappings rebuilds each time, and the negative map's unmapped pixels are black whatever
// the positive map had left in their entries.
TEST(PerspectiveFilter, MapFollowsSizeAndStrength)
{
    PerspectiveFilter f;
    f.setIntParameter(L"Strength", 32);
    run(f, random_rgb32(640, 480));
    run(f, random_rgb32(320, 240));
    ASSERT_EQ(f.getWeightTable().size(), size_t(320 * 240));
    expect_entry(f, 320, {160, 120, 160, 120, 16, 0, 16, 0});

    const Frame src(image_type::RGB32, 64, 48, 0, 0xFF);
    Frame positive = run(f, src);
    f.setIntParameter(L"Strength", -1);
    Frame negative = run(f, src);
    EXPECT_EQ(f.getMapStrength(), -1);
    EXPECT_TRUE(unmapped(f, 63));
    EXPECT_EQ(negative.at(63, 0)[0], 0);
    EXPECT_EQ(positive.at(63, 0)[0], 0xFF);
    f.setIntParameter(L"Strength", 32);
    Frame again = run(f, src);
    EXPECT_EQ(again.bytes, positive.bytes);
}

// The frame thread decides between copying and resampling by the strength its tables hold, so a
// strength set between the table update and the kernel (here: the kernel run by itself) cannot
// resample through tables that were never built for it.
TEST(PerspectiveFilter, CopiesOrResamplesByTheStrengthItsTablesWereBuiltFor)
{
    PerspectiveFilter f;
    const Frame src = random_rgb32(16, 8);
    run(f, src); // strength 0: nothing built
    f.setIntParameter(L"Strength", 32);
    Frame dst(image_type::RGB32, 16, 8);
    f.getCurrentKernel()->transform(f, src.desc, dst.desc);
    EXPECT_EQ(rows(dst), rows(src));
}

// Source and destination each at their own stride: the rows come out the same as with packed
// rows, and the destination's padding is left alone.
TEST(PerspectiveFilter, WritesEachRowAtTheDestinationsStride)
{
    const Frame src = random_rgb32(21, 9, 21 * 4 + 12);
    for (const int strength : {0, 50, -30}) {
        SCOPED_TRACE(strength);
        PerspectiveFilter f;
        f.setIntParameter(L"Strength", strength);
        Frame packed = run(f, src, 0);
        Frame padded = run(f, src, 21 * 4 + 20, 0xEE);
        for (int y = 0; y < 9; ++y) {
            EXPECT_EQ(0, std::memcmp(packed.at(0, y), padded.at(0, y), 21 * 4)) << "row " << y;
            for (int i = 21 * 4; i < padded.desc.stride; ++i)
                EXPECT_EQ(padded.at(0, y)[i], 0xEE) << "row " << y;
        }
    }
}

// Frames too small for a 2 x 2 neighbourhood (and the vector variant's 4 columns) pass through.
TEST(PerspectiveFilter, FramesNarrowerThanFourOrShorterThanTwoPassThrough)
{
    for (const int strength : {128, -64}) {
        for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 9}, std::pair{9, 1}, std::pair{2, 2}}) {
            SCOPED_TRACE(testing::Message() << strength << ": " << w << " x " << h);
            PerspectiveFilter f;
            f.setIntParameter(L"Strength", strength);
            const Frame src = random_rgb32(w, h);
            EXPECT_EQ(rows(run(f, src)), rows(src));
        }
    }
}

// The SSSE3 variant against the scalar rule, byte for byte over the whole destination (all four
// bytes of every pixel, and padding that neither may touch), on every width from 4 to 35 and on
// an odd large width, with source and destination at different strides.
TEST(PerspectiveFilter, VectorVariantGivesTheScalarBytes)
{
    if (filter::detectedCpuFeatureMask() < 16)
        GTEST_SKIP() << "no SSSE3 on this processor";
    std::vector<std::pair<int, int>> sizes;
    for (int w = 4; w <= 35; ++w)
        sizes.push_back({w, 2 + w % 7});
    sizes.push_back({641, 37});
    for (const auto& [w, h] : sizes) {
        for (const auto& [strength, offset] : {std::pair{37, 0.3f}, std::pair{128, -0.5f}, std::pair{-64, 0.1f}}) {
            SCOPED_TRACE(testing::Message() << w << " x " << h << " strength " << strength);
            const Frame src = random_rgb32(w, h, w * 4 + 8, uint32_t(w));
            auto result = [&](uint32_t mask) {
                filter::ScopedCpuFeatureMask forced(mask);
                PerspectiveFilter f;
                f.setIntParameter(L"Strength", strength);
                set_float(f, L"Horizontal Offset", offset);
                set_float(f, L"Vertical Offset", -offset);
                return run(f, src, w * 4 + 4, 0xA7).bytes;
            };
            ASSERT_EQ(result(filter::CpuFeature_SSE2 | filter::CpuFeature_SSSE3), result(0));
        }
    }
}

// The AVX2 variant (four pixels per step) against the scalar rule, byte for byte, over widths
// that leave every remainder of its steps, on both mappings.
TEST(PerspectiveFilter, Avx2VariantGivesTheScalarBytes)
{
    if (!filter::hasCpuFeatures(filter::detectedCpuFeatureMask(), filter::CpuFeature_AVX | filter::CpuFeature_AVX2))
        GTEST_SKIP() << "no AVX2 on this processor";
    for (const auto& [w, h] : {std::pair{4, 2}, std::pair{5, 3}, std::pair{6, 9}, std::pair{7, 4}, std::pair{33, 17},
             std::pair{641, 37}}) {
        for (const auto& [strength, offset] : {std::pair{37, 0.3f}, std::pair{128, -0.5f}, std::pair{-64, 0.1f}}) {
            SCOPED_TRACE(testing::Message() << w << " x " << h << " strength " << strength);
            const Frame src = random_rgb32(w, h, w * 4 + 8, uint32_t(w * h));
            auto result = [&](uint32_t mask) {
                filter::ScopedCpuFeatureMask forced(mask);
                PerspectiveFilter f;
                f.setIntParameter(L"Strength", strength);
                set_float(f, L"Horizontal Offset", offset);
                set_float(f, L"Vertical Offset", -offset);
                return run(f, src, w * 4 + 4, 0xA7).bytes;
            };
            ASSERT_EQ(result(filter::detectedCpuFeatureMask()), result(0));
        }
    }
}

} // namespace
