#include "filter/filter_pipeline.h"
#include "filter_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace filtertest;
using namespace cvn_imagesource;

namespace {

// Stand-ins with the registration orders of the five real filters.
std::vector<PipelineFilter> mimicFilters(std::vector<Call>* log = nullptr)
{
    return {
        {std::make_shared<StandInFilter>(L"Invert", std::vector<int>{2, 3, 1, 4, 6, 5, 7, 8, 9, 11, 10, 12, 13}, log), false},
        {std::make_shared<StandInFilter>(L"Sobel", std::vector<int>{4, 9, 2}, log), true},
        {std::make_shared<StandInFilter>(L"BrightnessContrast", std::vector<int>{5, 8, 6, 7, 4, 10, 13, 11, 12, 9, 2, 3}, log), false},
        {std::make_shared<StandInFilter>(L"Perspective Correction", std::vector<int>{2}, log), false},
        {std::make_shared<StandInFilter>(L"Vignetting", std::vector<int>{5, 8, 6, 7, 4, 10, 13, 11, 12, 9, 2, 1}, log), false},
    };
}

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// "Name[TYPE]" for a stage that keeps its type, "Name[IN->OUT]" otherwise.
std::string describe(const FilterPipeline& p)
{
    std::string text;
    for (const auto& s : p.getStages()) {
        if (!text.empty())
            text += ", ";
        text += narrow(s->name) + "[" + image_type_to_string(s->kernelInputType());
        if (s->kernelOutputType() != s->kernelInputType())
            text += "->" + image_type_to_string(s->kernelOutputType());
        text += "]";
    }
    return text;
}

void enable(FilterPipeline& p, size_t index, bool on = true) { p.getFilters().at(index)->setBoolParameter(L"Enabled", on); }

// Builds (and runs) the chain for a frame of `type`, returning the stages or the error text.
std::string chainFor(FilterPipeline& p, int type)
{
    Frame src(type, 4, 3), dst(type, 4, 3);
    p.filtersAllowed = true;
    try {
        p.process(src.desc, dst.desc);
    } catch (const std::runtime_error& e) {
        return std::string("error: ") + e.what();
    }
    return describe(p);
}

struct ChainCase {
    int source;
    size_t filter;
    const char* chain;
};

const ChainCase singleFilterChains[] = {
    {RGB24, 0, "Invert[RGB24]"},
    {RGB24, 1, "Converter[RGB24->MONO8], Sobel[MONO8], Converter[MONO8->RGB24]"},
    // Kept in colour (before, this chain went through MONO8 and came back grey).
    {RGB24, 2, "Converter[RGB24->RGB32], BrightnessContrast[RGB32], Converter[RGB32->RGB24]"},
    {RGB24, 3, "Converter[RGB24->RGB32], Perspective Correction[RGB32], Converter[RGB32->RGB24]"},
    {RGB24, 4, "Vignetting[RGB24]"},
    {RGB32, 0, "Invert[RGB32]"},
    {RGB32, 1, "Sobel[RGB32]"},
    {RGB32, 2, "BrightnessContrast[RGB32]"},
    {RGB32, 3, "Perspective Correction[RGB32]"},
    {RGB32, 4, "Vignetting[RGB32]"},
    {RGB64, 0, "Invert[RGB64]"},
    {RGB64, 1, "Converter[RGB64->MONO8], Sobel[MONO8], Converter[MONO8->RGB64]"},
    {RGB64, 2, "BrightnessContrast[RGB64]"},
    {RGB64, 3, "Converter[RGB64->RGB32], Perspective Correction[RGB32], Converter[RGB32->RGB64]"},
    // Builds (before, this chain went to RGGB8, from which nothing converts back, and failed).
    {RGB64, 4, "Converter[RGB64->RGB32], Vignetting[RGB32], Converter[RGB32->RGB64]"},
    {MONO8, 0, "Invert[MONO8]"},
    {MONO8, 1, "Sobel[MONO8]"},
    {MONO8, 2, "BrightnessContrast[MONO8]"},
    {MONO8, 3, "Converter[MONO8->RGB32], Perspective Correction[RGB32], Converter[RGB32->MONO8]"},
    {MONO8, 4, "Vignetting[MONO8]"},
    {MONO16, 0, "Invert[MONO16]"},
    {MONO16, 1, "Sobel[MONO16]"},
    {MONO16, 2, "BrightnessContrast[MONO16]"},
    {MONO16, 3, "Converter[MONO16->RGB32], Perspective Correction[RGB32], Converter[RGB32->MONO16]"},
    {MONO16, 4, "Vignetting[MONO16]"},
};

class SingleFilterChain : public ::testing::TestWithParam<ChainCase> {};

std::string chainCaseName(const ::testing::TestParamInfo<ChainCase>& info)
{
    const char* filters[] = {"Invert", "Sobel", "BrightnessContrast", "Perspective", "Vignetting"};
    return image_type_to_string(info.param.source) + "_" + filters[info.param.filter];
}

} // namespace

// Source type x filter -> the chain's stages with their types, for the five real filters and for
// stand-ins with their registration orders.
TEST_P(SingleFilterChain, BuildsTheTableChain)
{
    const ChainCase& c = GetParam();
    FilterPipeline real;
    FilterPipeline standIns(mimicFilters());
    for (FilterPipeline* p : {&real, &standIns}) {
        SCOPED_TRACE(p == &real ? "real filters" : "stand-ins");
        enable(*p, c.filter);
        EXPECT_EQ(chainFor(*p, c.source), c.chain);
    }
}

INSTANTIATE_TEST_SUITE_P(FilterPipeline, SingleFilterChain, ::testing::ValuesIn(singleFilterChains), chainCaseName);

TEST(FilterPipeline, StartsWithTheFiveFiltersDisabledInFixedOrder)
{
    FilterPipeline p;
    const auto filters = p.getFilters();
    EXPECT_EQ(p.getFilterNames(), (std::vector<std::wstring>{L"Invert", L"Sobel", L"BrightnessContrast",
                                                              L"Perspective Correction", L"Vignetting"}));
    for (const auto& f : filters)
        EXPECT_FALSE(f->isEnabled());
    EXPECT_EQ(p.getFilters(), filters) << "the same objects every time";
    EXPECT_FALSE(p.filtersAllowed);
}

TEST(FilterPipeline, AllFiveFiltersChainInFixedOrder)
{
    FilterPipeline real;
    FilterPipeline standIns(mimicFilters());
    for (FilterPipeline* pp : {&real, &standIns}) {
        FilterPipeline& p = *pp;
        SCOPED_TRACE(pp == &real ? "real filters" : "stand-ins");
        for (size_t i = 0; i < 5; ++i)
            enable(p, i);
        EXPECT_EQ(chainFor(p, RGB24), "Invert[RGB24], Converter[RGB24->MONO8], Sobel[MONO8], BrightnessContrast[MONO8], "
                                      "Converter[MONO8->RGB32], Perspective Correction[RGB32], Vignetting[RGB32], "
                                      "Converter[RGB32->RGB24]");
        EXPECT_EQ(chainFor(p, RGB64), "Invert[RGB64], Converter[RGB64->MONO8], Sobel[MONO8], BrightnessContrast[MONO8], "
                                      "Converter[MONO8->RGB32], Perspective Correction[RGB32], Vignetting[RGB32], "
                                      "Converter[RGB32->RGB64]");
    }
}

// BrightnessContrast at its neutral settings maps every sample to itself, so an RGB24 frame
// comes back exactly, in colour (before, it went through MONO8 and came back grey).
TEST(FilterPipeline, BrightnessContrastKeepsAColourFrameInColour)
{
    FilterPipeline p;
    enable(p, 2);
    p.filtersAllowed = true;
    Frame src(RGB24, 5, 3), dst(RGB24, 5, 3, 0, 0xA5);
    for (size_t i = 0; i + 1 < src.bytes.size(); ++i)
        src.bytes[i] = static_cast<uint8_t>(i * 37 + 5);
    p.process(src.desc, dst.desc);
    EXPECT_EQ(std::vector<uint8_t>(dst.bytes.begin(), dst.bytes.end() - 1),
              std::vector<uint8_t>(src.bytes.begin(), src.bytes.end() - 1));
    EXPECT_EQ(dst.bytes.back(), 0xA5);
}

// Vignetting on RGB64 works (before, every frame failed): with both bounds at 1 every gain is
// 255, so each high byte v becomes (255 v) >> 8 and the colours stay apart.
TEST(FilterPipeline, VignettingRunsOnRgb64)
{
    FilterPipeline p;
    const auto vignetting = p.getFilters()[4];
    for (const auto& param : vignetting->parameterList())
        if (param->name == L"Lower Bound")
            static_cast<helper::floatParameter&>(*param).setValue(1.0f);
    enable(p, 4);
    p.filtersAllowed = true;
    Frame src(RGB64, 2, 2), dst(RGB64, 2, 2, 0, 0xA5);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            src.setWord(x, y, 0, 0x1000);
            src.setWord(x, y, 1, 0x8000);
            src.setWord(x, y, 2, 0xFF00);
        }
    ASSERT_NO_THROW(p.process(src.desc, dst.desc));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(dst.word(x, y, 0), 0x0F00);
            EXPECT_EQ(dst.word(x, y, 1), 0x7F00);
            EXPECT_EQ(dst.word(x, y, 2), 0xFE00);
        }
}

TEST(FilterPipeline, ConverterChoiceBacksOffATypeThatCannotGetBack)
{
    // Prefers RGGB8, which RGB64 converts to but nothing converts back to RGB64 from.
    auto f = std::make_shared<StandInFilter>(L"F", std::vector<int>{RGGB8, RGB32});
    FilterPipeline p({{f, true}});
    enable(p, 0);
    EXPECT_EQ(chainFor(p, RGB64), "Converter[RGB64->RGB32], F[RGB32], Converter[RGB32->RGB64]");
}

TEST(FilterPipeline, RebuildsOnlyWhenTheEnabledSetOrATypeChanges)
{
    FilterPipeline p(mimicFilters());
    const auto invert = p.getFilters()[0];
    EXPECT_EQ(invert->getCurrentKernel(), nullptr);
    enable(p, 0);
    Frame src(MONO8, 4, 2), dst(MONO8, 4, 2);
    p.filtersAllowed = true;
    p.process(src.desc, dst.desc); // the first call builds: the recorded types start at 0
    const auto kernel = invert->getCurrentKernel();
    ASSERT_NE(kernel, nullptr);

    invert->setIntParameter(L"Add", 3);
    p.process(src.desc, dst.desc);
    EXPECT_EQ(invert->getCurrentKernel(), kernel) << "a parameter change rebuilt the chain";

    enable(p, 0, false);
    enable(p, 0, true);
    p.process(src.desc, dst.desc);
    EXPECT_EQ(invert->getCurrentKernel(), kernel) << "off and on between frames rebuilt the chain";

    Frame src16(MONO16, 4, 2), dst16(MONO16, 4, 2);
    p.process(src16.desc, dst16.desc);
    EXPECT_NE(invert->getCurrentKernel(), kernel);
    EXPECT_EQ(invert->kernelInputType(), MONO16);

    enable(p, 1);
    p.process(src16.desc, dst16.desc);
    EXPECT_EQ(describe(p), "Invert[MONO16], Sobel[MONO16]");
}

// Stages alternate between the two scratch buffers; the first reads the caller's frame at its
// stride, the last writes the caller's buffer at its stride, and every stage sees memory order.
TEST(FilterPipeline, ScratchPingPongAndCallerStrides)
{
    for (int k = 2; k <= 4; ++k) {
        SCOPED_TRACE(k);
        std::vector<Call> calls;
        std::vector<PipelineFilter> fs;
        for (int i = 0; i < k; ++i)
            fs.push_back({std::make_shared<StandInFilter>(std::wstring(1, L'A' + i), std::vector<int>{RGB32}, &calls), false});
        FilterPipeline p(fs);
        for (int i = 0; i < k; ++i)
            enable(p, i);
        p.filtersAllowed = true;
        const int w = 3, h = 2;
        Frame src(RGB32, w, h, w * 4 + 8, 0, true), dst(RGB32, w, h, w * 4 + 12, 0xA5, true);
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w * 4; ++i)
                src.bytes[y * src.desc.stride + i] = static_cast<uint8_t>(16 * y + i);
        p.process(src.desc, dst.desc);

        ASSERT_EQ(calls.size(), static_cast<size_t>(k));
        EXPECT_EQ(p.getScratchA().size(), static_cast<size_t>(w * h * 16));
        EXPECT_EQ(p.getScratchB().size(), static_cast<size_t>(w * h * 16));
        EXPECT_EQ(calls.front().src.data, src.desc.data);
        EXPECT_EQ(calls.front().src.stride, src.desc.stride);
        EXPECT_EQ(calls.back().dst.data, dst.desc.data);
        EXPECT_EQ(calls.back().dst.stride, dst.desc.stride);
        const uint8_t* lastRead = (k % 2 == 0) ? p.getScratchA().data() : p.getScratchB().data();
        EXPECT_EQ(calls.back().src.data, lastRead);
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_FALSE(calls[i].src.bottom_up);
            EXPECT_FALSE(calls[i].dst.bottom_up);
            if (i > 0) {
                EXPECT_EQ(calls[i].src.stride, w * 4);
            }
        }
        // Each stand-in complements: an even count gives back the frame, row for row in memory
        // order, and the destination's row padding stays as it was.
        for (int y = 0; y < h; ++y) {
            for (int i = 0; i < dst.desc.stride; ++i) {
                const uint8_t got = dst.bytes[y * dst.desc.stride + i];
                if (i >= w * 4) {
                    EXPECT_EQ(got, 0xA5) << "padding written at row " << y;
                } else {
                    EXPECT_EQ(got, static_cast<uint8_t>(k % 2 ? ~(16 * y + i) : 16 * y + i));
                }
            }
        }
    }
}

TEST(FilterPipeline, ScratchBuffersFollowTheFrameSizeOnlyForLongerChains)
{
    FilterPipeline p(mimicFilters());
    enable(p, 3); // Perspective stand-in on MONO8: three stages
    p.filtersAllowed = true;
    Frame a(MONO8, 4, 3), ad(MONO8, 4, 3);
    p.process(a.desc, ad.desc);
    EXPECT_EQ(p.getScratchA().size(), 4u * 3 * 16);
    Frame b(MONO8, 6, 5), bd(MONO8, 6, 5);
    p.process(b.desc, bd.desc);
    EXPECT_EQ(p.getScratchA().size(), 6u * 5 * 16);

    enable(p, 3, false);
    enable(p, 0); // one stage
    Frame c(MONO8, 2, 2), cd(MONO8, 2, 2);
    p.process(c.desc, cd.desc);
    EXPECT_EQ(p.getScratchA().size(), 6u * 5 * 16);
    EXPECT_EQ(p.getScratchB().size(), 6u * 5 * 16);
}

// Real converters in a chain honour both strides and keep the memory row order of a bottom-up
// frame even where the converter on its own would turn it upright.
TEST(FilterPipeline, ConverterChainKeepsStridesAndRowOrder)
{
    FilterPipeline p(mimicFilters());
    enable(p, 3); // RGB64 -> RGB32, complement, RGB32 -> RGB64
    p.filtersAllowed = true;
    const int w = 3, h = 2;
    Frame src(RGB64, w, h, w * 8 + 16, 0, true), dst(RGB64, w, h, w * 8 + 8, 0xA5, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < 4; ++s)
                src.setWord(x, y, s, static_cast<uint16_t>((10 * y + x + s) << 8));
    p.process(src.desc, dst.desc);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < 3; ++s)
                EXPECT_EQ(dst.word(x, y, s), static_cast<uint16_t>((255 - (10 * y + x + s)) << 8)) << x << "," << y;
        for (int i = w * 8; i < dst.desc.stride; ++i)
            EXPECT_EQ(dst.bytes[y * dst.desc.stride + i], 0xA5);
    }
}

TEST(FilterPipeline, OneStagePassesTheCallersDescriptorsUnchanged)
{
    std::vector<Call> calls;
    FilterPipeline p(mimicFilters(&calls));
    enable(p, 0);
    p.filtersAllowed = true;
    Frame src(RGB32, 2, 2, 20, 1, true), dst(RGB32, 2, 2, 24, 0xA5, true);
    p.process(src.desc, dst.desc);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].src.stride, 20);
    EXPECT_TRUE(calls[0].src.bottom_up);
    EXPECT_EQ(calls[0].dst.data, dst.desc.data);
    EXPECT_EQ(calls[0].dst.stride, 24);
    EXPECT_EQ(dst.bytes[8], 0xA5);
    EXPECT_EQ(dst.bytes[24], 0xFE);
    EXPECT_TRUE(p.getScratchA().empty());
}

TEST(FilterPipeline, WritesNothingWhenNotAllowedOrNothingEnabled)
{
    FilterPipeline p(mimicFilters());
    Frame src(RGB32, 2, 2, 0, 1), dst(RGB32, 2, 2, 0, 0xA5);
    p.filtersAllowed = false;
    p.process(src.desc, dst.desc);
    EXPECT_TRUE(p.getStages().empty());
    enable(p, 3);
    Frame src24(RGB24, 2, 2, 0, 1), dst24(RGB24, 2, 2, 0, 0xA5);
    p.process(src24.desc, dst24.desc);
    EXPECT_EQ(p.getStages().size(), 3u) << "the chain is still built";
    EXPECT_EQ(p.getSourceType(), RGB24);
    for (uint8_t b : dst24.bytes)
        EXPECT_EQ(b, 0xA5);
    p.filtersAllowed = true;
    enable(p, 3, false);
    p.process(src.desc, dst.desc);
    for (uint8_t b : dst.bytes)
        EXPECT_EQ(b, 0xA5);
}

// A caller decides from one reading whether the frame is filtered; the pipeline runs what that
// reading says, whatever the switches say by the time it runs.
TEST(FilterPipeline, ASelectionReadOnceDecidesWhatRunsAndWhetherTheOutputIsWritten)
{
    FilterPipeline p(mimicFilters());
    Frame src(RGB32, 2, 2, 0, 1);
    p.filtersAllowed = true;
    enable(p, 0);
    const FilterPipeline::Selection invert = p.selection();
    EXPECT_TRUE(invert.allowed);
    EXPECT_EQ(invert.enabled, 1u);
    EXPECT_TRUE(invert.filters());

    // Switched off, and filtering no longer allowed, after the reading: the frame is still
    // filtered as read.
    enable(p, 0, false);
    p.filtersAllowed = false;
    Frame out(RGB32, 2, 2, 0, 0xA5);
    p.process(src.desc, out.desc, invert);
    EXPECT_EQ(describe(p), "Invert[RGB32]");
    for (size_t i = 0; i + 1 < out.bytes.size(); ++i)
        EXPECT_EQ(out.bytes[i], 0xFE) << i;

    // A reading of nothing writes nothing, though a filter has been switched on since.
    const FilterPipeline::Selection none = p.selection();
    EXPECT_FALSE(none.filters());
    p.filtersAllowed = true;
    enable(p, 2);
    Frame untouched(RGB32, 2, 2, 0, 0xA5);
    p.process(src.desc, untouched.desc, none);
    EXPECT_TRUE(p.getStages().empty());
    for (uint8_t b : untouched.bytes)
        EXPECT_EQ(b, 0xA5);
    EXPECT_FALSE((FilterPipeline::Selection{false, 1u}.filters()));
    EXPECT_EQ(p.selection().enabled, 4u);
}

TEST(FilterPipeline, FailedBuildLeavesNoStaleChainAndFailsAgainNextFrame)
{
    auto bayerOnly = std::make_shared<StandInFilter>(L"BayerOnly", std::vector<int>{RGGB8});
    auto yuyOnly = std::make_shared<StandInFilter>(L"YuyOnly", std::vector<int>{YUY2});
    auto invert = std::make_shared<StandInFilter>(L"Invert", std::vector<int>{RGB64, RGB32});
    FilterPipeline p({{invert, false}, {bayerOnly, false}, {yuyOnly, false}});
    p.filtersAllowed = true;
    Frame src(RGB64, 2, 2, 0, 1), dst(RGB64, 2, 2, 0, 0xA5);

    enable(p, 0);
    p.process(src.desc, dst.desc);
    ASSERT_EQ(describe(p), "Invert[RGB64]");

    enable(p, 1);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        Frame out(RGB64, 2, 2, 0, 0xA5);
        EXPECT_EQ(chainFor(p, RGB64), "error: Failed to convert from RGGB8 to RGB64. No suitable converter exists.");
        p.filtersAllowed = true;
        try {
            p.process(src.desc, out.desc);
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(p.getStages().empty());
        EXPECT_EQ(p.getSourceType(), 0);
        EXPECT_EQ(p.getTargetType(), 0);
        for (uint8_t b : out.bytes)
            EXPECT_EQ(b, 0xA5);
    }

    // In front of a filter the error names the filter's last registered type.
    enable(p, 1, false);
    enable(p, 0, false);
    enable(p, 2);
    EXPECT_EQ(chainFor(p, RGB32), "error: Failed to convert from RGB32 to UNKNOWN. No suitable converter exists.");

    // Once the cause is gone, the next frame builds again.
    enable(p, 2, false);
    enable(p, 0);
    EXPECT_EQ(chainFor(p, RGB64), "Invert[RGB64]");
}

// The user-interface thread switches filters and filtering while frames run (ThreadSanitizer
// checks the hand-over).
TEST(FilterPipeline, EnabledFlagsChangeWhileFramesRun)
{
    FilterPipeline p;
    const auto filters = p.getFilters();
    std::atomic<bool> stop{false};
    std::thread ui([&] {
        for (int i = 0; !stop.load(); ++i) {
            filters[i % 5]->setBoolParameter(L"Enabled", (i / 5) % 2 == 0);
            p.filtersAllowed = i % 3 != 0;
            std::this_thread::yield();
        }
    });
    Frame src(RGB24, 8, 4, 0, 7), dst(RGB24, 8, 4);
    for (int frame = 0; frame < 2000; ++frame)
        EXPECT_NO_THROW(p.process(src.desc, dst.desc));
    stop = true;
    ui.join();
}
