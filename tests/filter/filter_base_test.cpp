/*
 * Exercises the filter base class through kernels whose type pairs are fixed at construction. Each
 * test builds its own filter, registers kernels, selects one by input type and then reads the
 * filter's state or transforms a tiny frame. Selection has to come before a transform, since
 * without a current kernel the transform throws an error carrying the filter's name.
 */
#include "filter_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace filtertest;
using cvn_imagesource::MONO8;
using cvn_imagesource::RGB24;
using cvn_imagesource::RGB32;
using cvn_imagesource::RGB64;

namespace {

// Kernels with fixed pairs, registered through addKernel as real filters do.
struct ToMono : filter::FilterKernel {
    ToMono() : FilterKernel(RGB32, MONO8) {}
    void transform(filter::FilterBase&, const image_descriptor&, const image_descriptor&) override {}
};
// Shares its input type with the kernel above and differs only in output, so the output type after
// a selection reveals which registration was taken.
struct ToSelf : filter::FilterKernel {
    ToSelf() : FilterKernel(RGB32, RGB32) {}
    void transform(filter::FilterBase&, const image_descriptor&, const image_descriptor&) override {}
};

// Returns the runtime_error text, or a marker that matches no expected message; other exception
// types escape and fail the test.
std::string transformError(filter::FilterBase& f)
{
    Frame src(RGB32, 1, 1), dst(RGB32, 1, 1);
    try {
        f.transform(src.desc, dst.desc);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(FilterBase, NewFilterIsDisabledWithoutKernelAndNamesItselfInTheError)
{
    StandInFilter f(L"Stand-in Ä", {RGB32});
    EXPECT_FALSE(f.isEnabled());
    EXPECT_EQ(f.getCurrentKernel(), nullptr);
    ASSERT_FALSE(f.parameterList().empty());
    EXPECT_EQ(f.parameterList().front()->name, L"Enabled");
    // The wide name arrives as UTF-8: Ä (U+00C4) becomes the bytes C3 84.
    EXPECT_EQ(transformError(f), "No Kernel available in Filter: Stand-in \xC3\x84");

    f.setBoolParameter(L"Enabled", true);
    EXPECT_TRUE(f.isEnabled());
}

TEST(FilterBase, SelectionTakesTheFirstRegistrationAndAlwaysMakesANewKernel)
{
    StandInFilter f(L"F", {});
    f.add<ToMono>();
    f.add<ToSelf>();
    // One entry per registration, so a shared input type is listed twice.
    EXPECT_EQ(f.supportedTypes(), (std::vector<int>{RGB32, RGB32}));

    ASSERT_TRUE(f.selectKernel(RGB32));
    EXPECT_EQ(f.kernelInputType(), RGB32);
    EXPECT_EQ(f.kernelOutputType(), MONO8); // the first one added wins
    const auto first = f.getCurrentKernel();
    ASSERT_TRUE(f.selectKernel(RGB32));
    EXPECT_NE(f.getCurrentKernel(), first);

    // A failed selection leaves no kernel behind, so the next frame reports it.
    EXPECT_FALSE(f.selectKernel(RGB64));
    EXPECT_EQ(f.getCurrentKernel(), nullptr);
    EXPECT_EQ(transformError(f), "No Kernel available in Filter: F");
}

TEST(FilterBase, SupportedTypesKeepRegistrationOrder)
{
    StandInFilter f(L"F", {RGB32, RGB64, RGB24, MONO8});
    // The order 2, 3, 1, 4 is unsorted, so a sorted result would fail.
    EXPECT_EQ(f.supportedTypes(), (std::vector<int>{2, 3, 1, 4}));
}

TEST(FilterBase, ParameterEditBetweenFramesTakesEffectWithoutNewSelection)
{
    StandInFilter f(L"F", {MONO8});
    ASSERT_TRUE(f.selectKernel(MONO8));
    const auto kernel = f.getCurrentKernel();
    Frame src(MONO8, 2, 1, 0, 0x10), dst(MONO8, 2, 1);
    f.transform(src.desc, dst.desc);
    // 0xFF - 0x10 = 0xEF; with Add at 1 the same source byte gives 0xF0.
    EXPECT_EQ(dst.bytes[0], 0xEF);
    f.setIntParameter(L"Add", 1);
    f.transform(src.desc, dst.desc);
    EXPECT_EQ(dst.bytes[0], 0xF0);
    EXPECT_EQ(f.getCurrentKernel(), kernel);
}
