// The camera property panel's controller with a view that records what it is told, on the
// simulated colour camera (and on scripted sources for the cases that camera lacks): the order,
// groups and titles of the rows, deferred rows and the re-layout, the page remembered per
// device, writes and re-reads, Reset and Update, and the time its work takes.

#include "ui/panels/docks/property_view_controller.h"

#include "fake_property_view.h"
#include "model_test_kit.h"

#include "docks_test_support.h"

#include "helper/localization.h"
#include "imagesource/property_model.h"
#include "model/video_device_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace model_test;
using namespace fakeview;
using Lines = std::vector<std::wstring>;

// The rows of the colour camera with the English texts: the open page (the first item's, "Image")
// at once, the others 4 ms apart in item order.
const Lines ColourRowsAtOnce = {
    L"range Image|Miscellaneous|Brightness",
    L"range Image|Miscellaneous|Contrast",
    L"abs Image|Miscellaneous|Tone mapping",
};
const Lines ColourRowsDeferred = {
    L"switch Exposure|Exposure|Automatic",
    L"exposure Exposure|Exposure|Exposure time",
    L"switch Exposure|Gain|Automatic",
    L"range Exposure|Gain|Gain",
    L"push Color|White Balance|Adjust once",
    L"range Color|White Balance|Red",
    L"range Color|White Balance|Green",
    L"range Color|White Balance|Blue",
    L"switch Special|Trigger|Trigger mode",
    L"push Special|Trigger|Software trigger",
    L"list Special|Strobe|Mode",
    L"switch Special|Strobe|Inverted polarity",
};

Lines concat(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PropertyPanelTest : public SimCameraTest {
protected:
    void SetUp() override
    {
        SimCameraTest::SetUp();
        colour = openCamera(sim_colour);
    }

    // Devices are closed before the cameras are reset, which reports every open one lost.
    void TearDown() override
    {
        controller.clear();
        for (const auto& device : opened)
            device->close();
        SimCameraTest::TearDown();
    }

    std::shared_ptr<app::VideoDeviceController> openCamera(const std::wstring& name)
    {
        auto device = std::make_shared<app::VideoDeviceController>(false);
        EXPECT_TRUE(device->open(name));
        opened.push_back(device);
        return device;
    }

    // Moves the clock on in steps of a tick's length and runs the controller's list each time.
    void ticks(int64_t ms, int64_t step = 4)
    {
        for (int64_t t = 0; t < ms; t += step) {
            clock.advance(step);
            controller.update();
        }
    }

    size_t callsSoFar() const { return view.calls.size(); }
    Lines callsSince(size_t mark) const { return Lines(view.calls.begin() + long(mark), view.calls.end()); }

    dockstest::ScopedLanguage english_{L"en-US"};
    ManualClock clock;
    FakePropertyView view;
    app::PropertyViewController controller{&view, clock.function()};
    std::vector<std::shared_ptr<app::VideoDeviceController>> opened;
    std::shared_ptr<app::VideoDeviceController> colour;
};

TEST_F(PropertyPanelTest, OpenPageAtOnceOtherRowsFourMillisecondsApartThenOneLayout)
{
    controller.set_device(colour);
    const Lines atOnce = {
        L"beginUpdate",
        L"clearCategories",
        L"addParameters Image|Miscellaneous",
        L"row range Image|Miscellaneous|Brightness",
        L"addParameters Image|Miscellaneous",
        L"row range Image|Miscellaneous|Contrast",
        L"addParameters Exposure|Exposure",
        L"addParameters Exposure|Gain",
        L"addParameters Color|White Balance",
        L"addParameters Image|Miscellaneous",
        L"row abs Image|Miscellaneous|Tone mapping",
        L"addParameters Special|Trigger",
        L"addParameters Special|Strobe",
        L"restoreExpandedState Image",
        L"endUpdate",
    };
    EXPECT_EQ(view.calls, atOnce);

    // One row per 4 ms; the layout after the last one, and nothing more.
    for (const auto& line : ColourRowsDeferred) {
        const size_t mark = callsSoFar();
        clock.advance(4);
        controller.update();
        const Lines expected = &line == &ColourRowsDeferred.back() ? Lines{L"row " + line, L"updateLayout"}
                                                                     : Lines{L"row " + line};
        EXPECT_EQ(callsSince(mark), expected);
    }
    const size_t mark = callsSoFar();
    ticks(10000, 16);
    EXPECT_TRUE(callsSince(mark).empty());
}

TEST_F(PropertyPanelTest, RowsAreSetUpFromTheCamera)
{
    controller.set_device(colour);
    ticks(100);
    EXPECT_EQ(view.rowLines(), concat(ColourRowsAtOnce, ColourRowsDeferred));

    // The exposure row: logarithmic (the interface is not linear), placed at the value.
    const auto exposure = view.record(L"Exposure time");
    ASSERT_TRUE(exposure);
    EXPECT_TRUE(exposure->logarithmic);
    EXPECT_EQ(view.row<ExposureRow>(L"Exposure time")->value(), colour->get_exposure());
    // The software trigger is not available while the trigger is off.
    EXPECT_FALSE(view.record(L"Software trigger")->enabled);
    EXPECT_TRUE(view.record(L"Brightness")->enabled);
    EXPECT_EQ(view.record(L"Brightness")->shown, L"128");
    EXPECT_EQ(view.record(L"Mode")->shown, L"Off");
    EXPECT_EQ(view.row<ListRow>(L"Mode")->values(), (Lines{L"Off", L"Fixed duration", L"Exposure"}));
}

TEST_F(PropertyPanelTest, MissingKeysFallBackToTheDevicesNamesAndAreLogged)
{
    nlohmann::json language;
    language["Properties"]["Categories"]["Image"] = "Bild";
    language["Properties"]["Brightness"]["Item"] = "Helligkeit";
    const dockstest::ScopedLanguage partial(dockstest::ScopedLanguage::Made{}, language);
    log_.clear();
    controller.set_device(colour);
    ticks(100);
    const Lines rows = view.rowLines();
    EXPECT_EQ(rows[0], L"range Bild|Miscellaneous|Brightness"); // single element: the item's name
    EXPECT_EQ(rows[3], L"switch Exposure|Exposure|Auto");       // category text, item and element names
    EXPECT_EQ(rows[4], L"exposure Exposure|Exposure|Value");
    EXPECT_EQ(rows[7], L"push Color|White Balance|One Push");
    EXPECT_TRUE(log_.contains("Missing localization key: Properties/Categories/Exposure\n"));
    EXPECT_TRUE(log_.contains("Missing localization key: Messages/Miscellaneous\n"));
    EXPECT_TRUE(log_.contains("Missing localization key: Properties/WhiteBalance/OnePush\n"));
    EXPECT_GT(log_.count(spdlog::level::err), 0u);
}

TEST_F(PropertyPanelTest, TheOpenPageIsRememberedPerDevice)
{
    const auto mono = openCamera(sim_mono);
    controller.set_device(colour);
    EXPECT_EQ(view.expanded, L"Image");
    view.expanded = L"Special"; // the user opens another page

    controller.set_device(mono);
    EXPECT_EQ(view.expanded, L"Image");
    view.expanded = L"Exposure";

    size_t mark = callsSoFar();
    controller.set_device(colour);
    Lines calls = callsSince(mark);
    EXPECT_NE(std::find(calls.begin(), calls.end(), L"restoreExpandedState Special"), calls.end());
    // The rows of that page come at once, the first item's page is deferred.
    EXPECT_NE(std::find(calls.begin(), calls.end(), L"row list Special|Strobe|Mode"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), L"row range Image|Miscellaneous|Brightness"), calls.end());

    mark = callsSoFar();
    controller.set_device(mono);
    calls = callsSince(mark);
    EXPECT_NE(std::find(calls.begin(), calls.end(), L"restoreExpandedState Exposure"), calls.end());
}

TEST_F(PropertyPanelTest, AnotherDeviceDropsThePendingRows)
{
    const auto mono = openCamera(sim_mono);
    controller.set_device(colour);
    ticks(8); // two of the colour camera's deferred rows
    const size_t mark = callsSoFar();
    controller.set_device(mono);
    ticks(1000);
    for (const auto& line : callsSince(mark)) {
        for (const wchar_t* colourOnly : {L"White Balance", L"Contrast", L"Tone mapping"})
            EXPECT_EQ(line.find(colourOnly), std::wstring::npos) << testing::PrintToString(line);
    }
    const Lines calls = callsSince(mark);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), L"updateLayout"), 1);
}

TEST_F(PropertyPanelTest, ClearDropsThePendingRowsAndLetsGoOfEverything)
{
    controller.set_device(colour);
    const std::weak_ptr<RangeRow> brightness = view.row<RangeRow>(L"Brightness");
    ASSERT_FALSE(brightness.expired());
    const size_t mark = callsSoFar();
    controller.clear();
    EXPECT_TRUE(brightness.expired());
    // The deferred rows and the layout never come.
    ticks(6000, 16);
    EXPECT_TRUE(callsSince(mark).empty());
    // The view's buttons reach nothing now.
    const auto record = view.record(L"Brightness");
    const int reads = record->enabledCalls;
    view.reset_clicked.raise(nullptr);
    view.update_clicked.raise(nullptr);
    EXPECT_EQ(record->enabledCalls, reads);
}

TEST_F(PropertyPanelTest, ASwitchChangeRereadsItsItemAtOnceAndNineTimesMore)
{
    controller.set_device(colour);
    ticks(100);
    const auto gainAutoRow = view.row<SwitchRow>(L"Automatic"); // the gain's, made last
    ASSERT_TRUE(gainAutoRow);
    const auto gain = view.record(L"Gain");
    const auto gainAuto = view.record(L"Automatic");
    const auto exposure = view.record(L"Exposure time");
    ASSERT_TRUE(gain->enabled);
    const int gainReads = gain->enabledCalls;
    const int exposureReads = exposure->enabledCalls;

    gainAutoRow->user(true);
    EXPECT_TRUE(colour->find_switch_interface(26, 0)->get_value());
    // The gain's value row at once: the automatic now owns it.
    EXPECT_EQ(gain->enabledCalls, gainReads + 1);
    EXPECT_FALSE(gain->enabled);

    for (int i = 1; i <= 9; ++i) {
        ticks(500, 500);
        EXPECT_EQ(gain->enabledCalls, gainReads + 1 + i) << i;
    }
    ticks(5000, 500);
    EXPECT_EQ(gain->enabledCalls, gainReads + 10);
    // The changed row is never written by the re-reads, other items are not read.
    EXPECT_EQ(gainAuto->valueCalls, 0);
    EXPECT_EQ(gainAuto->enabledCalls, 1);
    EXPECT_EQ(exposure->enabledCalls, exposureReads);
}

TEST_F(PropertyPanelTest, AListChangeRereadsItsItemAtOnceAndOnceMore)
{
    controller.set_device(colour);
    ticks(100);
    const auto polarity = view.record(L"Inverted polarity");
    const int before = polarity->enabledCalls;
    view.row<ListRow>(L"Mode")->user(L"Exposure");
    EXPECT_EQ(colour->find_list_interface(44, 86)->get_value(), "Exposure");
    EXPECT_EQ(polarity->enabledCalls, before + 1);
    ticks(500, 500);
    EXPECT_EQ(polarity->enabledCalls, before + 2);
    ticks(5000, 500);
    EXPECT_EQ(polarity->enabledCalls, before + 2);
}

TEST_F(PropertyPanelTest, ARefreshThatMovesASwitchDoesNotRunItsHandler)
{
    controller.set_device(colour);
    ticks(100);
    const auto polarity = view.record(L"Inverted polarity");
    const auto mode = view.record(L"Mode");
    // The camera changes behind the panel's back.
    colour->find_switch_interface(44, 87)->set_value(true);
    const int modeReads = mode->enabledCalls;

    view.update_clicked.raise(nullptr);
    EXPECT_EQ(polarity->shown, L"on");
    EXPECT_EQ(polarity->raised, 1); // the row reported the move, as the kit's rows do
    // Its handler did not run: no second read of the item, no re-reads later.
    EXPECT_EQ(mode->enabledCalls, modeReads + 1);
    ticks(6000, 500);
    EXPECT_EQ(mode->enabledCalls, modeReads + 1);

    // A user's change still writes and reads back.
    view.row<SwitchRow>(L"Inverted polarity")->user(false);
    EXPECT_FALSE(colour->find_switch_interface(44, 87)->get_value());
    EXPECT_EQ(mode->enabledCalls, modeReads + 2);
}

TEST_F(PropertyPanelTest, PushReadsTheItemBackLaterAndExposureRepaintsOnTheNextTick)
{
    controller.set_device(colour);
    ticks(100);
    const auto red = view.record(L"Red");
    const int redReads = red->enabledCalls;
    view.row<PushRow>(L"Adjust once")->user();
    EXPECT_EQ(red->enabledCalls, redReads);
    ticks(500, 500);
    EXPECT_EQ(red->enabledCalls, redReads + 1);
    EXPECT_EQ(red->shown, L"80"); // the simulated camera's one-push result
    ticks(10000, 500);
    EXPECT_EQ(red->enabledCalls, redReads + 9);

    const auto exposure = view.row<ExposureRow>(L"Exposure time");
    exposure->user(0.01f);
    EXPECT_FLOAT_EQ(colour->get_exposure(), 0.01f);
    EXPECT_EQ(exposure->record().repaints, 0);
    controller.update();
    EXPECT_EQ(exposure->record().repaints, 1);
}

TEST_F(PropertyPanelTest, ResetAndUpdateReadEveryRowOnlyWhileTheDeviceIsValid)
{
    controller.set_device(colour);
    ticks(100);
    const auto brightness = view.record(L"Brightness");
    const auto iface = colour->find_property_interface(23, 2, cvn_imagesource::range_kind);
    auto* range = dynamic_cast<cvn_imagesource::property_range*>(iface.get());
    ASSERT_TRUE(range);

    range->set_value(200);
    view.update_clicked.raise(nullptr);
    EXPECT_EQ(brightness->shown, L"200");

    view.reset_clicked.raise(nullptr);
    EXPECT_EQ(range->get_value(), 128);
    EXPECT_EQ(brightness->shown, L"128");

    range->set_value(190);
    const int reads = brightness->enabledCalls;
    colour->close();
    view.update_clicked.raise(nullptr);
    view.reset_clicked.raise(nullptr);
    EXPECT_EQ(brightness->enabledCalls, reads);
    EXPECT_EQ(brightness->shown, L"128");
    EXPECT_EQ(range->get_value(), 190);
}

// --- Scripted sources for what the simulated cameras do not have ---

class ScriptedPanelTest : public ModelTest {
protected:
    std::shared_ptr<app::VideoDeviceController> openScripted()
    {
        auto device = std::make_shared<app::VideoDeviceController>(source, true);
        EXPECT_TRUE(device->open(L"Fake Cam (1)"));
        return device;
    }
    void ticks(int64_t ms)
    {
        for (int64_t t = 0; t < ms; t += 4) {
            clock.advance(4);
            controller.update();
        }
    }

    dockstest::ScopedLanguage english_{L"en-US"};
    FakeSource::Ptr source = std::make_shared<FakeSource>();
    ManualClock clock;
    FakePropertyView view;
    app::PropertyViewController controller{&view, clock.function()};
};

TEST_F(ScriptedPanelTest, ElementOrderGainUnitAndExcludedItems)
{
    auto& s = *source;
    s.formats = {rgb32(640, 480)};
    add_property(s, 0, "Mystery", 2, "Value", std::make_shared<FakeRange>(s, 1, 1));
    // Elements 8 (AutoMaxValue) and 7 (AutoMaxValueAuto): 7, then 8, right after the value.
    add_property(s, 27, "Exposure", 8, "Auto Max", std::make_shared<FakeAbs>(s, 0.5f, 0.5f));
    add_property(s, 27, "Exposure", 7, "Auto Max Auto", std::make_shared<FakeSwitch>(s, false, false));
    add_property(s, 27, "Exposure", 5, "Fifth", std::make_shared<FakeRange>(s, 3, 3));
    add_property(s, 27, "Exposure", 2, "Value", std::make_shared<FakeAbs>(s, 0.02f, 0.02f));
    // Only 8: in the item's order, after the value.
    add_property(s, 26, "Gain", 8, "Gain Max", std::make_shared<FakeRange>(s, 10, 10));
    add_property(s, 26, "Gain", 5, "Gain Fifth", std::make_shared<FakeRange>(s, 4, 4));
    add_property(s, 26, "Gain", 2, "Value", std::make_shared<FakeAbs>(s, 6.0f, 6.0f));
    add_property(s, 63, "Override", 2, "Value", std::make_shared<FakeSwitch>(s, false, false));
    for (auto& item : s.property_items)
        item->category = "Exposure";

    controller.set_device(openScripted());
    const Lines expected = {
        L"exposure Exposure|Exposure|Exposure time",
        L"switch Exposure|Exposure|Auto Max Auto",
        L"exposure Exposure|Exposure|Auto Max",
        L"range Exposure|Exposure|Fifth",
        L"abs Exposure|Gain|Gain",
        L"range Exposure|Gain|Gain Max",
        L"range Exposure|Gain|Gain Fifth",
    };
    EXPECT_EQ(view.rowLines(), expected);
    EXPECT_EQ(view.record(L"Gain")->unit, L"dB");
    EXPECT_FALSE(view.record(L"Gain")->logarithmic);
    EXPECT_EQ(view.row<AbsRow>(L"Gain")->value(), 6.0f);
    EXPECT_TRUE(log_.contains("Missing localization key: Properties/Exposure/AutoMaxValueAuto\n"));
}

TEST_F(ScriptedPanelTest, ExposureFallsBackToAnAbsRowWhenTheViewMakesNone)
{
    auto& s = *source;
    s.formats = {rgb32(640, 480)};
    add_property(s, 27, "Exposure", 2, "Value", std::make_shared<FakeAbs>(s, 0.02f, 0.02f));
    view.exposureRows = false;
    controller.set_device(openScripted());
    EXPECT_EQ(view.rowLines(), Lines{L"abs |Exposure|Exposure time"});
}

TEST_F(ScriptedPanelTest, ADeviceWithoutItemsGetsOnlyTheLayout)
{
    source->formats = {rgb32(640, 480)};
    controller.set_device(openScripted());
    EXPECT_EQ(view.calls, (Lines{L"beginUpdate", L"clearCategories", L"endUpdate"}));
    controller.update();
    EXPECT_EQ(view.calls.back(), L"updateLayout");
    controller.set_device(nullptr);
    EXPECT_EQ(view.calls.back(), L"endUpdate");
}

} // namespace
