// The example scripts of the data directory, as a user first meets them: each loads,
// initialises, draws on the live view and into saved images, and closes, without a single
// error, in every language of the data directory.

#include "overlay_test_support.h"

#include "helper/static_tables.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

class ExampleScripts : public overlaytest::ScriptHost, public ::testing::WithParamInterface<std::string> {
protected:
    ExampleScripts() : saved(current_language_state())
    {
        auto histogram = std::make_shared<overlaytest::FakeHistogram>();
        histogram->result.emplace();
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 256; ++i)
                (*histogram->result)[size_t(k)][size_t(i)] = float((i * (k + 3)) % 97);
        app.histogramAccess = histogram;
    }
    ~ExampleScripts() override { set_language_state(*saved.json, saved.code); }

    static fs::path dataDirectory() { return testsupport::bin_directory() / "data"; }

    static void useLanguage(const std::string& code)
    {
        const auto text = testsupport::read_file_bytes(dataDirectory() / (code + ".json"));
        set_language_state(nlohmann::json::parse(text), helper::utf8_to_wide(code));
    }

    LanguageState saved;
};

std::vector<std::string> exampleScripts()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(testsupport::bin_directory() / "data"))
        if (entry.path().extension() == ".lua")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ExampleScriptList, TheDataDirectoryHoldsTheExamples)
{
    EXPECT_EQ(exampleScripts(),
              (std::vector<std::string>{"crosshair.lua", "grid.lua", "histogram.lua", "information.lua"}));
}

TEST_P(ExampleScripts, LoadsInitialisesRendersAndCloses)
{
    for (const std::string language : {"en-US", "de-DE"}) {
        SCOPED_TRACE(language);
        useLanguage(language);
        fs::copy_file(dataDirectory() / GetParam(), scriptFolder() / GetParam(), fs::copy_options::overwrite_existing);
        app::LuaScript script(GetParam());
        script.onLoad(state);
        script.onInitialize(state);
        EXPECT_GE(script.parameterList().size(), 3u);
        for (int i = 0; i < 3; ++i) {
            script.onRender(state, liveView);
            script.onRender(state, offScreen);
        }
        script.onClose(state);
        EXPECT_TRUE(log.texts().empty()) << testing::PrintToString(log.texts());
        EXPECT_FALSE(drawn(*liveDriver).empty());
        liveDriver->calls.clear();
        offDriver->calls.clear();
        log.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Data, ExampleScripts, ::testing::ValuesIn(exampleScripts()),
                         [](const auto& info) { return info.param.substr(0, info.param.find('.')); });

// The anchored scripts draw at the same image point on a zoomed, panned, turned view and in the
// saved image, which is turned as the view is.
TEST_F(ExampleScripts, TheCrosshairMarksTheImageCentreOnTheViewAndInSavedImages)
{
    useLanguage("en-US");
    fs::copy_file(dataDirectory() / "crosshair.lua", scriptFolder() / "crosshair.lua");
    app::LuaScript script("crosshair.lua");
    script.onInitialize(state);
    std::dynamic_pointer_cast<helper::listParameter>(script.parameterMap().at(L"Style"))->setValue(L"Cross");
    // A 640 × 480 image, zoomed by 2 and moved by (100, 50) on the view.
    script.onRender(state, liveView);
    const auto lines = liveDriver->named("drawLine");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].args[0] + lines[0].args[2], 2 * (320 * 2 + 100)); // mid-point x
    EXPECT_EQ(lines[1].args[1] + lines[1].args[3], 2 * (240 * 2 + 50));  // mid-point y

    // A saved image of a view turned by 90 degrees is 480 × 640.
    app.angle = 90;
    auto offContext90 = std::make_shared<gxtest::FakeContext>(480, 640);
    auto offDriver90 = std::make_shared<gxtest::RecordingDriver>();
    cvngx::Graphics saved90{offDriver90, offContext90};
    script.onRender(state, saved90);
    const auto savedLines = offDriver90->named("drawLine");
    ASSERT_EQ(savedLines.size(), 2u);
    EXPECT_EQ(savedLines[0].args[0] + savedLines[0].args[2], 480.0f);
    EXPECT_EQ(savedLines[1].args[1] + savedLines[1].args[3], 640.0f);
}

} // namespace
