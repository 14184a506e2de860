// The measurement tab and the title bar's Undo and Redo: what start-up adds, what each click
// does to the tools and a running calibration, and how the buttons follow the selected device.

#include "measure_ui_support.h"

#include <gtest/gtest.h>

using namespace measuretest;

// Clicks the fake main window's buttons and compares two sides after each step: the flags the
// window recorded, and the plug-in's own tool, workspace and calibration. The fixture only builds
// the controller with the plug-in, so a test that needs objects opens a simulated camera first and
// draws through its live view. Buttons are looked up by localization key, never by position. The
// history and calibration tests depend on their order of steps, since each click starts from the
// state the last one left.
class MeasureRibbon : public MeasureUiTest {
protected:
    void SetUp() override
    {
        MeasureUiTest::SetUp();
        buildMeasure();
    }
    // The tool buttons checked now, by text.
    std::vector<std::wstring> checkedTools() const
    {
        std::vector<std::wstring> checked;
        // A second checked tool would lengthen the result, so comparing with a one-element vector
        // also proves that the other tools are off. A button that is not found is skipped and
        // reads as unchecked.
        for (const char* key : {"Dodadar/Select", "Dodadar/Line", "Dodadar/Multiline", "Dodadar/Polygon",
                                "Dodadar/Rectangle", "Dodadar/Circle", "Dodadar/Angle", "Dodadar/Eraser"})
            if (tool(key) && tool(key)->checked)
                checked.push_back(text(key));
        return checked;
    }
};

TEST_F(MeasureRibbon, StartUpAddsTheTabInOrderWithPicturesAndSelectChecked)
{
    struct Expected {
        const char* key;
        const wchar_t* group;
        const wchar_t* icon;
        bool checkable;
    };
    const Expected expected[] = {
        {"Dodadar/Microscope", L"dialogs", L"microscope.png", false},
        {"Dodadar/Appearance", L"dialogs", L"appearance.png", false},
        {"Dodadar/Save", L"test", L"save.png", false},
        {"Dodadar/Load", L"test", L"load.png", false},
        {"Dodadar/ExportCSV", L"test", L"csv.png", false},
        {"Dodadar/Select", L"Tools", L"select.png", true},
        {"Dodadar/Line", L"Tools", L"ruler1.png", true},
        {"Dodadar/Multiline", L"Tools", L"kruler.png", true},
        {"Dodadar/Polygon", L"Tools", L"polygon.png", true},
        {"Dodadar/Rectangle", L"Tools", L"rectangle.png", true},
        {"Dodadar/Circle", L"Tools", L"circle.png", true},
        {"Dodadar/Angle", L"Tools", L"angle.png", true},
        {"Dodadar/Eraser", L"Tools", L"eraser.png", true},
    };
    std::vector<std::wstring> tabItems;
    const std::wstring tab = text("Dodadar/Dodadar");
    for (const auto& item : view->ribbonItems())
        if (item.starts_with(tab + L"_"))
            tabItems.push_back(item);
    // The loop indexes tabItems by the table's size, so a wrong count has to stop the test here.
    ASSERT_EQ(tabItems.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        EXPECT_EQ(tabItems[i], tab + L"_" + e.group + L"_" + text(e.key)) << e.key;
        auto* button = tabButton(e.key, e.group);
        ASSERT_NE(button, nullptr) << e.key;
        EXPECT_EQ(button->icon, e.icon) << e.key;
        EXPECT_EQ(button->checkable, e.checkable) << e.key;
        // Every picture the tab names is one of ours in the data directory.
        EXPECT_TRUE(std::filesystem::exists(helper::to_path(helper::data_directory()) / e.icon)) << e.key;
    }
    EXPECT_EQ(checkedTools(), std::vector<std::wstring>{text("Dodadar/Select")});
    EXPECT_EQ(measure->currentTool()->type(), Dodadar::TypeSelect);

    // Redo first, then Undo.
    EXPECT_EQ(view->callsStartingWith(L"addQuickAccessButton"),
              (std::vector<std::wstring>{L"addQuickAccessButton(" + text("Dodadar/Redo") + L", redo.png)",
                                         L"addQuickAccessButton(" + text("Dodadar/Undo") + L", undo.png)"}));
}

TEST_F(MeasureRibbon, ClickingTheCheckedToolKeepsItCheckedAndDropsUnfinishedPoints)
{
    app::ILiveView* v = open(model_test::sim_colour);
    ASSERT_NE(v, nullptr);
    tool("Dodadar/Line")->click();
    EXPECT_EQ(checkedTools(), std::vector<std::wstring>{text("Dodadar/Line")});
    click(v, {100, 100});
    // Makes sure there is an unfinished point to lose; without it the check for an empty list
    // further down would pass for no reason.
    ASSERT_EQ(measure->collectedPointsCopy().size(), 1u);

    tool("Dodadar/Line")->click(); // a checked button toggles off first, as Qt's does
    // The click has just switched the button off, so it is checked here only if the plug-in
    // switches it on again.
    EXPECT_EQ(checkedTools(), std::vector<std::wstring>{text("Dodadar/Line")});
    EXPECT_EQ(measure->currentTool()->type(), Dodadar::TypeLine);
    EXPECT_TRUE(measure->collectedPointsCopy().empty());

    tool("Dodadar/Circle")->click();
    EXPECT_EQ(checkedTools(), std::vector<std::wstring>{text("Dodadar/Circle")});
    EXPECT_EQ(measure->currentTool()->type(), Dodadar::TypeCircle);
}

TEST_F(MeasureRibbon, SelectKeepsACalibrationAnyOtherToolCancelsIt)
{
    app::ILiveView* v = open(model_test::sim_colour);
    ASSERT_NE(v, nullptr);
    auto ws = workspace(v);
    for (const char* key : {"Dodadar/Line", "Dodadar/Eraser"}) {
        measure->startCalibration(ws, 640, 480);
        tool("Dodadar/Select")->click();
        EXPECT_TRUE(measure->calibrating());
        // The one object is the calibration line. In the second round the count also shows that
        // the first round's cancel left no line behind.
        EXPECT_EQ(ws->objects().size(), 1u);
        tool(key)->click();
        EXPECT_FALSE(measure->calibrating()) << key;
        EXPECT_TRUE(ws->objects().empty()) << key;
    }
}

TEST_F(MeasureRibbon, UndoAndRedoFollowTheHistoryAndRestWhileCalibrating)
{
    app::ILiveView* v = open(model_test::sim_colour);
    ASSERT_NE(v, nullptr);
    auto ws = workspace(v);
    auto* undo = quickAccess("Dodadar/Undo");
    auto* redo = quickAccess("Dodadar/Redo");
    ASSERT_TRUE(undo && redo);
    // One snapshot: nothing to step to.
    ASSERT_EQ(ws->undoIndex(), 1);
    ASSERT_EQ(ws->snapshotCount(), 1u);
    EXPECT_FALSE(undo->enabled);
    EXPECT_FALSE(redo->enabled);
    EXPECT_FALSE(tabButton("Dodadar/Save", L"test")->enabled);
    EXPECT_FALSE(tabButton("Dodadar/ExportCSV", L"test")->enabled);
    // Load needs only a device, while Save and ExportCSV also need an object that can be written.
    EXPECT_TRUE(tabButton("Dodadar/Load", L"test")->enabled);
    // The calibration line alone is nothing to save.
    measure->startCalibration(ws, 640, 480);
    // Select leaves the calibration running, so Save is read while the calibration line is still
    // in the workspace.
    tool("Dodadar/Select")->click();
    EXPECT_FALSE(tabButton("Dodadar/Save", L"test")->enabled);
    measure->cancelCalibration();

    tool("Dodadar/Line")->click();
    click(v, {100, 100});
    // The second click completes the line, which becomes one object and one step to undo.
    click(v, {300, 100});
    ASSERT_EQ(ws->objects().size(), 1u);
    EXPECT_TRUE(undo->enabled);
    EXPECT_FALSE(redo->enabled);
    EXPECT_TRUE(tabButton("Dodadar/Save", L"test")->enabled);
    EXPECT_TRUE(tabButton("Dodadar/ExportCSV", L"test")->enabled);

    // While a calibration runs neither button acts.
    measure->startCalibration(ws, 640, 480);
    undo->click();
    // Two objects: the drawn line and the calibration line. An undo that got through would have
    // changed the count.
    EXPECT_EQ(ws->objects().size(), 2u);
    measure->cancelCalibration();

    // The same click works once the calibration is gone, so it was the calibration that held it
    // back and not an empty history.
    undo->click();
    EXPECT_TRUE(ws->objects().empty());
    EXPECT_FALSE(undo->enabled);
    EXPECT_TRUE(redo->enabled);
    measure->startCalibration(ws, 640, 480);
    redo->click();
    EXPECT_EQ(ws->objects().size(), 1u); // the calibration line only
    measure->cancelCalibration();
    // The step to redo has outlived a calibration's start and cancel. If the calibration line
    // entered the history, this click could not bring the drawn line back.
    redo->click();
    EXPECT_EQ(ws->objects().size(), 1u);
    EXPECT_EQ(ws->objects()[0]->type(), Dodadar::TypeLine);
    EXPECT_TRUE(undo->enabled);
    EXPECT_FALSE(redo->enabled);
}

TEST_F(MeasureRibbon, WithoutADeviceEveryButtonIsDisabledAndBothDocksClose)
{
    app::ILiveView* v = open(model_test::sim_colour);
    ASSERT_NE(v, nullptr);
    // Draws a line first so that Save, ExportCSV and Undo are enabled before the device goes;
    // otherwise finding them disabled would show nothing.
    tool("Dodadar/Line")->click();
    click(v, {100, 100});
    click(v, {300, 100});
    tabButton("Dodadar/Microscope", L"dialogs")->click();
    tabButton("Dodadar/Appearance", L"dialogs")->click();
    ASSERT_NE(dock("Dodadar/Microscope"), nullptr);
    ASSERT_NE(dock("Dodadar/Appearance"), nullptr);
    // A click with the dock already open refills and raises it instead of closing it. A refill
    // cancels a calibration, so this has to come before the calibration starts.
    tabButton("Dodadar/Microscope", L"dialogs")->click();
    auto* calibrate = rowAt<uitest::FakePushRow>(dock("Dodadar/Microscope"), 3);
    ASSERT_NE(calibrate, nullptr);
    // A push row has no value to pass on, so its event carries the row alone.
    calibrate->value_changed.raise(calibrate);
    ASSERT_TRUE(measure->calibrating());

    controller->close_selected_device();
    tick(2);
    for (const auto* button : {tabButton("Dodadar/Microscope", L"dialogs"), tabButton("Dodadar/Appearance", L"dialogs"),
                               tabButton("Dodadar/Save", L"test"), tabButton("Dodadar/Load", L"test"),
                               tabButton("Dodadar/ExportCSV", L"test"), quickAccess("Dodadar/Undo"),
                               quickAccess("Dodadar/Redo")})
        EXPECT_FALSE(button->enabled) << button->item;
    // The tools are keyed by the window's button interface. The cast holds because the fake window
    // makes its ribbon buttons as FakeMenuButton.
    for (const auto& [button, t] : measure->tools())
        EXPECT_FALSE(static_cast<uitest::FakeMenuButton*>(button)->enabled);
    EXPECT_EQ(dock("Dodadar/Microscope"), nullptr);
    EXPECT_EQ(dock("Dodadar/Appearance"), nullptr);
    // The docks are checked on both sides: closed in the window, and let go by the plug-in.
    EXPECT_EQ(measure->microscopeDialog(), nullptr);
    EXPECT_EQ(measure->appearanceDialog(), nullptr);
    EXPECT_FALSE(measure->calibrating());
}
