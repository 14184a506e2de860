// The microscope dock: its rows, the list and unit handlers, and a calibration from Start to
// Save, driven through the fake dock's rows as the user would.

#include "measure_ui_support.h"

#include "plugins/measure/core/configuration.h"
#include "plugins/measure/core/microscope.h"
#include "plugins/measure/core/shape_objects.h"
#include "plugins/measure/core/units.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace measuretest;

namespace {

// Plays the user at the microscope dock by raising the fake rows' events, then reads the result
// from the rows, from the workspace's microscopes and magnifications, and from the plug-in's
// calibration state. Rows are reached by position, so the order of these names must match the
// order in which the dock adds its rows. A test opens a device, then the dock, and only then uses
// the row helpers, which go through the dock pointer kept by the fixture. A calibration is a
// press, a typed length and a second press. The last test repeats such work while another thread
// renders.
enum Row : size_t { Microscopes, Magnification, CalibrationUnit, Calibrate, Length, DotsPerUnit, Unit, Decimals };

} // namespace

class MicroscopeDock : public MeasureUiTest {
protected:
    void SetUp() override
    {
        MeasureUiTest::SetUp();
        buildMeasure();
    }
    // Finds the dock again after the click and keeps it for the row helpers. It must be called
    // again once a dock has been closed, as when its device goes, because the old pointer then
    // names a closed dock.
    uitest::FakePropertyView* openDock()
    {
        tabButton("Dodadar/Microscope", L"dialogs")->click();
        d = dock("Dodadar/Microscope");
        return d;
    }
    // Gives null when no dock is open, the index is too high or the row is of another kind. The
    // helpers below pass that on unchecked, so a wrong row type ends in a null dereference in the
    // test.
    template <typename R>
    R* row(Row index) const
    {
        return rowAt<R>(d, index);
    }
    uitest::FakeDynListRow* microscopes() const { return row<uitest::FakeDynListRow>(Microscopes); }
    uitest::FakeDynListRow* magnification() const { return row<uitest::FakeDynListRow>(Magnification); }
    uitest::FakePushRow* calibrate() const { return row<uitest::FakePushRow>(Calibrate); }
    uitest::FakeStringRow* length() const { return row<uitest::FakeStringRow>(Length); }
    uitest::FakeStringRow* dots() const { return row<uitest::FakeStringRow>(DotsPerUnit); }
    uitest::FakeListRow* unit() const { return row<uitest::FakeListRow>(Unit); }
    uitest::FakeListRow* calibrationUnit() const { return row<uitest::FakeListRow>(CalibrationUnit); }
    uitest::FakeRangeRow* decimals() const { return row<uitest::FakeRangeRow>(Decimals); }

    // One row both starts and saves: the press starts a calibration when none is running, and
    // otherwise tries to save it.
    void press() { calibrate()->value_changed.raise(calibrate()); }
    // Hands over the whole text in one event, not key by key.
    void type(const std::wstring& t) { length()->value_changed.raise(length(), t); }

    // Rows 1, 2 and 8 enabled, and row 5 enabled and editable, as a calibration leaves them.
    void expectCalibrationRows(bool running)
    {
        // The row numbers above count from 1 and the enum from 0, so row 5 is Length at index 4
        // and row 8 is Decimals at index 7.
        EXPECT_EQ(microscopes()->enabled, !running);
        EXPECT_EQ(magnification()->enabled, !running);
        EXPECT_EQ(decimals()->enabled, !running);
        EXPECT_EQ(length()->enabled, running);
        EXPECT_EQ(length()->readOnly, !running);
        EXPECT_EQ(calibrate()->text, running ? L"Save" : L"Start");
    }
    // Picks the calibration line out by its class, so drawn lines in the same workspace are passed
    // over. Null means that no calibration line is there.
    std::shared_ptr<Dodadar::CalibrationObject> calibrationLine(app::ILiveView* v)
    {
        for (const auto& object : workspace(v)->objects())
            if (auto line = std::dynamic_pointer_cast<Dodadar::CalibrationObject>(object))
                return line;
        return nullptr;
    }

    // Not owned: the fake main window keeps the dock. Null until openDock has run.
    uitest::FakePropertyView* d = nullptr;
};

TEST_F(MicroscopeDock, FirstOpenShowsTheDefaultMicroscope)
{
    ASSERT_NE(open(model_test::sim_colour), nullptr);
    ASSERT_NE(openDock(), nullptr);
    struct Expected {
        const char* group;
        const char* label;
        const wchar_t* kind;
    };
    // In the order of the Row enum, which ties the positions used by the other tests to the right
    // rows. Unit occurs twice, at index 2 for the calibration and at index 6 for the
    // magnification, and only the group tells them apart.
    const Expected expected[] = {
        {"Dodadar/Microscopes", "Dodadar/Microscopes", L"dynlist"},
        {"Dodadar/Microscope", "Dodadar/Magnification", L"dynlist"},
        {"Dodadar/Calibration", "Dodadar/Unit", L"list"},
        {"Dodadar/Calibration", "Dodadar/Calibration", L"push"},
        {"Dodadar/Calibration", "Dodadar/Length", L"string"},
        {"Dodadar/Calibration", "Dodadar/DotsPerUnit", L"string"},
        {"Dodadar/Microscope", "Dodadar/Unit", L"list"},
        {"Dodadar/Microscope", "Dodadar/DecimalPlaces", L"range"},
    };
    // Has to stop the test on a wrong count, as the loop indexes the rows by the table's size.
    ASSERT_EQ(d->rows.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        auto* r = dynamic_cast<uitest::FakePropertyRow*>(d->rows[i].get());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->category, text("Dodadar/Configuration")) << i;
        EXPECT_EQ(r->title, text(expected[i].group)) << i;
        EXPECT_EQ(r->label, text(expected[i].label)) << i;
        EXPECT_EQ(r->kind, expected[i].kind) << i;
    }
    EXPECT_EQ(microscopes()->values, std::vector<std::wstring>{L"Microscope 1"});
    EXPECT_EQ(microscopes()->value, L"Microscope 1");
    EXPECT_EQ(magnification()->values, std::vector<std::wstring>{L"1x"});
    EXPECT_EQ(magnification()->value, L"1x");
    EXPECT_EQ(unit()->values, Dodadar::unitNames());
    EXPECT_EQ(unit()->value, L"Centimeter");
    EXPECT_EQ(calibrationUnit()->value, L"Centimeter");
    EXPECT_EQ(dots()->value, L"100.000000");
    EXPECT_TRUE(dots()->readOnly);
    EXPECT_EQ(decimals()->value, 2);
    EXPECT_EQ(decimals()->maximum, 6);
    EXPECT_EQ(length()->value, L"");
    expectCalibrationRows(false);
    EXPECT_EQ(d->expanded, text("Dodadar/Microscope"));
    EXPECT_EQ(d->raises, 1);
}

TEST_F(MicroscopeDock, ListRowsAddRenameRemoveAndSelect)
{
    app::ILiveView* v = open(model_test::sim_colour);
    ASSERT_NE(openDock(), nullptr);
    auto ws = workspace(v);
    // "Add" as the row does it: the new name, then the new item made current.
    microscopes()->item_added.raise(microscopes(), L"New item0");
    microscopes()->value_changed.raise(microscopes(), L"New item0");
    ASSERT_EQ(ws->microscopes().size(), 2u);
    EXPECT_EQ(ws->selectedMicroscope()->name(), L"New item0");
    // A new microscope brings a 1x magnification of its own, so there is a selected configuration
    // straight away.
    EXPECT_EQ(magnification()->values, std::vector<std::wstring>{L"1x"});

    // The event carries only the new name, and the rename goes to the current entry. The item must
    // therefore have been made current first.
    microscopes()->item_renamed.raise(microscopes(), L"Stereo");
    EXPECT_EQ(ws->selectedMicroscope()->name(), L"Stereo");
    magnification()->item_added.raise(magnification(), L"New item0");
    magnification()->value_changed.raise(magnification(), L"New item0");
    magnification()->item_renamed.raise(magnification(), L"40x");
    EXPECT_EQ(ws->selectedConfiguration()->name(), L"40x");
    decimals()->value_changed.raise(decimals(), 4);
    EXPECT_EQ(ws->selectedConfiguration()->decimalPlanes(), 4);
    magnification()->value_changed.raise(magnification(), L"1x");
    // Decimal places belong to the magnification: the 4 was set on 40x, and going back to 1x shows
    // its own 2.
    EXPECT_EQ(decimals()->value, 2);
    magnification()->item_removed.raise(magnification(), L"40x");
    EXPECT_EQ(ws->selectedMicroscope()->magnifications().size(), 1u);

    // Selecting the first microscope shows its magnifications.
    microscopes()->value_changed.raise(microscopes(), L"Microscope 1");
    EXPECT_EQ(ws->selectedMicroscope()->name(), L"Microscope 1");
    // Removal goes by name and here hits an entry that is not current, so the selection stays on
    // Microscope 1.
    microscopes()->item_removed.raise(microscopes(), L"Stereo");
    EXPECT_EQ(ws->microscopes().size(), 1u);
}

TEST_F(MicroscopeDock, StartPlacesTheLineAndSaveStoresPixelsPerLength)
{
    app::ILiveView* v = openPicture(1920, 1080);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(openDock(), nullptr);
    // Chosen so that the later check for Select shows that Start itself switches the tool.
    tool("Dodadar/Line")->click();
    press();
    ASSERT_TRUE(measure->calibrating());
    const auto line = calibrationLine(v);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->points().size(), 2u);
    // The line leaves a tenth of the width free on each side at half the height: 1920 / 10 = 192,
    // 1920 - 192 = 1728 and 1080 / 2 = 540.
    EXPECT_FLOAT_EQ(line->points()[0].x, 192.f);
    EXPECT_FLOAT_EQ(line->points()[0].y, 540.f);
    EXPECT_FLOAT_EQ(line->points()[1].x, 1728.f);
    EXPECT_FLOAT_EQ(line->points()[1].y, 540.f);
    EXPECT_TRUE(workspace(v)->isSelected(line));
    EXPECT_EQ(measure->currentTool()->type(), Dodadar::TypeSelect);
    expectCalibrationRows(true);

    struct Typed {
        std::wstring text;
        bool usable;
    };
    // The texts cover no number, zero, a negative, a value too large for a double, and nothing at
    // all. 250 comes last because it must enable the button again and is the length that gets
    // saved.
    for (const Typed& t : {Typed{L"abc", false}, Typed{L"0", false}, Typed{L"-5", false}, Typed{L"1e999", false},
                           Typed{L"", false}, Typed{L"250", true}}) {
        type(t.text);
        EXPECT_EQ(length()->valid, t.usable) << helper::wide_to_utf8(t.text);
        EXPECT_EQ(calibrate()->enabled, t.usable) << helper::wide_to_utf8(t.text);
    }
    press(); // 1536 px for 250
    EXPECT_FALSE(measure->calibrating());
    EXPECT_EQ(dots()->value, L"6.144000");
    // The line runs from 192 to 1728, which is 1536 pixels, and 1536 / 250 = 6.144. The shown text
    // and the stored value are checked separately.
    EXPECT_FLOAT_EQ(workspace(v)->selectedConfiguration()->dotsPerUnit(), 6.144f);
    EXPECT_TRUE(workspace(v)->objects().empty());
    expectCalibrationRows(false);
}

// With the view turned, Start lays the line across the picture as it is shown: 1080 wide and
// 1920 high on its side.
TEST_F(MicroscopeDock, StartLaysTheLineAcrossThePictureAsTheTurnedViewShowsIt)
{
    app::ILiveView* v = openPicture(1920, 1080);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(openDock(), nullptr);
    struct Case {
        float angle;
        cvngx::Vec2f start;
        cvngx::Vec2f end;
    };
    // The rounds build on each other, as each adds one quarter turn to the last. On its side the
    // picture is 1080 wide, so the line runs from 108 to 972 at height 1920 / 2 = 960; at 180
    // degrees the upright numbers return.
    for (const Case& c : {Case{90, {108, 960}, {972, 960}}, Case{180, {192, 540}, {1728, 540}},
                          Case{270, {108, 960}, {972, 960}}}) {
        SCOPED_TRACE(c.angle);
        view->rotate_right_clicked.raise(view.get());
        ASSERT_EQ(live(v)->rotation(), c.angle);
        press();
        ASSERT_TRUE(measure->calibrating());
        const auto line = calibrationLine(v);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->points(), (std::vector<cvngx::Vec2f>{c.start, c.end}));
        // Ends the calibration so that the next round's press starts a new one instead of trying
        // to save this one.
        measure->resetCalibration();
    }
}

// The length is read the same way whatever the user's locale, and shown with a point.
TEST_F(MicroscopeDock, FiveHundredPixelsForALengthGiveItsQuotientInEveryLocale)
{
    struct Case {
        const char* locale;
        std::wstring length;
        std::wstring shown;
    };
    // 500 / 250 = 2 and 500 / 2.5 = 200. The last case is the telling one: German writes a decimal
    // comma, so a reader that followed the locale would stop at the point, take 2 and arrive at
    // 250.
    for (const Case& c : {Case{"C", L"250", L"2.000000"}, Case{"de_DE.UTF-8", L"250", L"2.000000"},
                          Case{"de_DE.UTF-8", L"2.5", L"200.000000"}}) {
        testsupport::ScopedLocale locale(c.locale);
        // If the locale could not be set, the round would run under another one and prove nothing.
        ASSERT_TRUE(locale.ok()) << c.locale;
        // A tenth of 625 is 62.5, so the line runs from 62.5 to 562.5.
        app::ILiveView* v = openPicture(625, 100); // Start places a 500 px line
        ASSERT_NE(v, nullptr);
        ASSERT_NE(openDock(), nullptr);
        press();
        type(c.length);
        press();
        EXPECT_FALSE(measure->calibrating()) << c.locale;
        EXPECT_EQ(dots()->value, c.shown) << c.locale;
        // Closes the dock along with the device, so the next locale begins with a new dock and a
        // default magnification.
        controller->close_selected_device();
        tick(2);
    }
}

TEST_F(MicroscopeDock, ALineDraggedShutIsNotSavedAndTheCalibrationGoesOn)
{
    app::ILiveView* v = openPicture(400, 300);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(openDock(), nullptr);
    press(); // (40, 150) to (360, 150)
    // A usable length, which leaves the shut line as the only reason for Save to be refused.
    type(L"100");
    drag(v, {360, 150}, {40, 150});
    // Confirms that the drag took hold of the right end. The bound is 1 and not 0 because mouse
    // positions are rounded to whole view pixels.
    ASSERT_LT(calibrationLine(v)->length(), 1.f);
    press();
    EXPECT_TRUE(measure->calibrating());
    // Still the default. Had the line kept its 320 pixels, saving would have stored 320 / 100 =
    // 3.2.
    EXPECT_FLOAT_EQ(workspace(v)->selectedConfiguration()->dotsPerUnit(), 100.f);
    EXPECT_EQ(dots()->value, L"100.000000");
    expectCalibrationRows(true);
}

TEST_F(MicroscopeDock, TheUnitRowsMirrorEachOtherAndKeepThePhysicalSize)
{
    app::ILiveView* v = open(model_test::sim_colour);
    ASSERT_NE(openDock(), nullptr);
    // Held across both changes, which shows that a new unit alters the magnification in place.
    auto m = workspace(v)->selectedConfiguration();
    unit()->value_changed.raise(unit(), L"Millimeter");
    // 100 dots per centimeter are 10 per millimeter, and below 0.01 per micrometer, so a measured
    // object keeps its real size.
    EXPECT_FLOAT_EQ(m->dotsPerUnit(), 10.f);
    EXPECT_EQ(m->unitText(), L"Millimeter");
    EXPECT_EQ(calibrationUnit()->value, L"Millimeter");
    EXPECT_EQ(dots()->value, L"10.000000");

    calibrationUnit()->value_changed.raise(calibrationUnit(), L"Micrometer");
    EXPECT_EQ(unit()->value, L"Micrometer");
    EXPECT_NEAR(m->dotsPerUnit(), 0.01f, 1e-7f);
    EXPECT_EQ(dots()->value, L"0.010000");
}

TEST_F(MicroscopeDock, AnotherToolCancelsAndLeavesTheLengthRowReadOnly)
{
    app::ILiveView* v = open(model_test::sim_colour);
    ASSERT_NE(openDock(), nullptr);
    press();
    ASSERT_TRUE(measure->calibrating());
    tool("Dodadar/Line")->click();
    EXPECT_FALSE(measure->calibrating());
    EXPECT_TRUE(workspace(v)->objects().empty());
    expectCalibrationRows(false);

    // Closing the dock cancels too.
    press();
    ASSERT_TRUE(measure->calibrating());
    // The user closing the dock must take the calibration with it, since the row that could save
    // it is gone.
    d->close();
    EXPECT_FALSE(measure->calibrating());
    EXPECT_EQ(measure->microscopeDialog(), nullptr);
}

TEST_F(MicroscopeDock, AnotherSelectedDeviceRefillsEveryRow)
{
    app::ILiveView* colour = open(model_test::sim_colour);
    ASSERT_NE(openDock(), nullptr);
    microscopes()->item_renamed.raise(microscopes(), L"Left");
    unit()->value_changed.raise(unit(), L"Millimeter");
    press();
    ASSERT_TRUE(measure->calibrating());

    // Opening a second camera selects it, and the dock, which stays the same one, is filled from
    // that camera's workspace.
    app::ILiveView* mono = open(model_test::sim_mono);
    ASSERT_NE(mono, nullptr);
    EXPECT_FALSE(measure->calibrating()); // a refill cancels
    EXPECT_EQ(microscopes()->values, std::vector<std::wstring>{L"Microscope 1"});
    EXPECT_EQ(unit()->value, L"Centimeter");
    EXPECT_EQ(dots()->value, L"100.000000");
    expectCalibrationRows(false);

    view->pressLiveView(colour);
    // The name and the unit set earlier come back, so they were kept with the colour camera and
    // the mono camera's defaults did not overwrite them.
    EXPECT_EQ(microscopes()->values, std::vector<std::wstring>{L"Left"});
    EXPECT_EQ(microscopes()->value, L"Left");
    EXPECT_EQ(unit()->value, L"Millimeter");
    EXPECT_EQ(calibrationUnit()->value, L"Millimeter");
    EXPECT_EQ(dots()->value, L"10.000000");
}

TEST_F(MicroscopeDock, WithoutASelectedMagnificationTheHandlersDoNothing)
{
    app::ILiveView* v = open(model_test::sim_colour);
    ASSERT_NE(openDock(), nullptr);
    auto microscope = workspace(v)->selectedMicroscope();
    auto m = microscope->selectedMagnification();
    // The magnification stays alive through m, so the checks below can tell whether a handler
    // reached it although it is no longer selected.
    microscope->setSelectedMagnification(nullptr);
    press();
    EXPECT_FALSE(measure->calibrating());
    unit()->value_changed.raise(unit(), L"Millimeter");
    decimals()->value_changed.raise(decimals(), 5);
    magnification()->item_renamed.raise(magnification(), L"9x");
    EXPECT_FLOAT_EQ(m->dotsPerUnit(), 100.f);
    EXPECT_EQ(m->decimalPlanes(), 2);
    EXPECT_EQ(m->name(), L"1x");
    // A refill stops at the missing magnification and leaves the rows as they were.
    tabButton("Dodadar/Microscope", L"dialogs")->click();
    // The first raise came from openDock. This click raised the same dock again, even though its
    // refill stopped early.
    EXPECT_EQ(d->raises, 2);
    EXPECT_EQ(magnification()->value, L"1x");
}

// The dock's handlers change what the render pass of saved images reads on a frame thread.
TEST_F(MicroscopeDock, AFrameThreadRendersWhileTheDocksWork)
{
    app::ILiveView* v = openPicture(640, 480);
    ASSERT_NE(v, nullptr);
    tool("Dodadar/Line")->click();
    click(v, {100, 100});
    click(v, {300, 120});
    ASSERT_NE(openDock(), nullptr);
    tabButton("Dodadar/Appearance", L"dialogs")->click();
    auto* look = dock("Dodadar/Appearance");
    ASSERT_NE(look, nullptr);
    // The two appearance rows write to parameters shared by the whole program. Values set through
    // this object are put back when the test ends, after the frame thread has been joined.
    ScopedAppearance restore;
    restore.setInt(L"LineWidth", 1);
    restore.setInt(L"FontSize", 13);

    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    // From here to the join there must be no ASSERT: it would return with the thread still
    // joinable, which ends the program. The thread also uses stop, passes and v by reference, so
    // they must outlive it.
    std::thread frames([&] {
        Target target;
        while (!stop) {
            PluginRegistry::instance()->onRender(v->device, *target.graphics);
            target.graphics->context()->end();
            // A pass ends the drawing on the image, so it has to be begun again before the next
            // one. That is why the loop does not use renderOffscreen, which ends the target for
            // good.
            target.graphics->context()->begin(target.image.bits(), 640, 480,
                                              static_cast<int32_t>(target.image.bytesPerLine()),
                                              cvngx::PixelFormat_RGB32, true);
            ++passes;
        }
    });
    auto* width = rowAt<uitest::FakeRangeRow>(look, 2);
    auto* font = rowAt<uitest::FakeRangeRow>(look, 7);
    for (int round = 0; round < 20; ++round) {
        // The values cycle through small ranges, widths 1 to 5 here and font sizes 12 to 21 below,
        // so that nearly each round changes what the other thread is reading.
        width->value_changed.raise(width, 1 + round % 5);
        font->value_changed.raise(font, 12 + round % 10);
        unit()->value_changed.raise(unit(), round % 2 ? L"Millimeter" : L"Centimeter");
        decimals()->value_changed.raise(decimals(), round % 4);
        microscopes()->item_added.raise(microscopes(), L"New item" + std::to_wstring(round));
        microscopes()->value_changed.raise(microscopes(), L"New item" + std::to_wstring(round));
        // Starts a calibration, which the next press saves with the length 50. The third press
        // starts another for the Circle tool to cancel, so a round covers start, save and cancel.
        press();
        type(L"50");
        press();
        press();
        tool("Dodadar/Circle")->click();
    }
    // Waits until 20 passes are complete, so the test cannot end before the thread has done real
    // work.
    while (passes < 20)
        std::this_thread::yield();
    stop = true;
    frames.join();
    EXPECT_FALSE(measure->calibrating());
    // The default microscope and one more from each of the 20 rounds.
    EXPECT_EQ(workspace(v)->microscopes().size(), 21u);
}
