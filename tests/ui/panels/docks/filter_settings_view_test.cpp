// The filter dock: rows by parameter kind, the selector and the switch with their events, and
// Reset.

#include "ui/panels/docks/qt_filter_settings_view.h"

#include "helper/parameter_container.h"
#include "ui/panels/widgets/bool_parameter.h"
#include "ui/panels/widgets/float_parameter.h"
#include "ui/panels/widgets/int_parameter.h"
#include "ui/panels/widgets/list_parameter.h"
#include "ui/panels/widgets/property_grid.h"
#include "ui/panels/widgets/push_parameter.h"
#include "ui/panels/widgets/qt_accordion.h"
#include "ui/panels/widgets/string_parameter.h"

#include "docks_test_support.h"
#include "ui/panels/panels_test_support.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace app::QtView;
using panelstest::widgetsOf;
using Lines = std::vector<std::wstring>;

namespace {

// Collects the dock's events and the filter's parameter changes in two separate lists, so a test
// can tell what the dock announced from what was written to a parameter.
class FilterDockTest : public panelstest::QtTest {
protected:
    FilterDockTest()
    {
        // The cast gives the dock's IViewBase pointer, the type in which the sender arrives, so
        // the comparison is between like pointers.
        dock.container_selected += [this](app::IViewBase* sender, std::wstring name) {
            EXPECT_EQ(sender, static_cast<app::IViewBase*>(&dock));
            events.push_back(L"selected " + name);
        };
        dock.enabled_changed += [this](app::IViewBase*, bool on) {
            events.push_back(on ? L"enabled true" : L"enabled false");
        };
        dock.closed += [this](app::IViewBase*) { events.push_back(L"closed"); };
        // A filter as the device's chain holds it, with a change callback that counts.
        filter.setChangeCallback([this](helper::Parameter* p) { changes.push_back(p->name); });
    }

    // The widgets of the parameter rows, in the grid's order.
    std::vector<QWidget*> parameterRows() const
    {
        // Rows with nothing in the widget column are skipped, so an index here counts widgets, not
        // grid rows. The Reset button sits in the same column and comes last.
        std::vector<QWidget*> rows;
        // The grid is fetched on every call, because clearing and showing parameters replaces it.
        QGridLayout* layout = dock.parametersGrid()->gridLayout();
        for (int r = 0; r < layout->rowCount(); ++r) {
            if (QLayoutItem* item = layout->itemAtPosition(r, PropertyGrid::WidgetColumn))
                rows.push_back(item->widget());
        }
        return rows;
    }

    app::QtFilterSettingsView dock;
    helper::ParameterContainer filter;
    Lines events;
    Lines changes;
};

// Checks the state straight after construction: both pages exist and are open before any
// parameters are shown.
TEST_F(FilterDockTest, IsTitledFilterWithItsGeneralPage)
{
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Filter"));
    EXPECT_EQ(dockstest::labelOf(dock.selector()), L"Filter");
    EXPECT_EQ(dockstest::labelOf(dock.enabledSwitch()), L"Enabled:");
    EXPECT_FALSE(dock.enabledSwitch()->isChecked());
    const auto pages = dock.accordion()->pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->name(), L"General");
    EXPECT_EQ(pages[1]->name(), L"Parameters");
    EXPECT_TRUE(pages[0]->isExpanded());
    EXPECT_TRUE(pages[1]->isExpanded());
    EXPECT_EQ(dock.minimumWidth(), 365);
    EXPECT_EQ(dock.maximumSize(), QSize(2160, 2160));
    EXPECT_EQ(dock.allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    EXPECT_EQ(dock.contextMenuPolicy(), Qt::PreventContextMenu);
}

// The parameter named "Enabled" gets no row, so three parameters give two rows plus Reset.
TEST_F(FilterDockTest, EnabledFloatAndListGiveTwoRowsAndReset)
{
    filter.addBoolParameter(L"Enabled", true);
    const auto strength = filter.addFloatParameter(L"Strength", 0.0f, 1.0f, 0.25f);
    const auto mode = filter.addListParameter(L"Mode", {L"Fast", L"Fine"}, L"Fine");
    dock.showParameters(filter.parameterList());

    const auto rows = parameterRows();
    ASSERT_EQ(rows.size(), 3u);
    auto* floatRow = dynamic_cast<FloatParameter*>(rows[0]);
    auto* listRow = dynamic_cast<ListParameter*>(rows[1]);
    auto* reset = dynamic_cast<PushParameter*>(rows[2]);
    ASSERT_TRUE(floatRow && listRow && reset);
    EXPECT_EQ(dockstest::labelOf(floatRow), L"Strength");
    EXPECT_EQ(floatRow->value(), 0.25f);
    EXPECT_EQ(dockstest::labelOf(listRow), L"Mode");
    EXPECT_EQ(listRow->selectedText(), L"Fine");
    EXPECT_EQ(reset->text(), QStringLiteral("Reset"));
    // labelOf gives an empty text both for a missing label and for an empty one; either is
    // accepted.
    EXPECT_EQ(dockstest::labelOf(reset), L"");
    EXPECT_EQ(dock.resetButton(), reset);
    // The general page's switch stands for "Enabled" and is left alone.
    EXPECT_FALSE(dock.enabledSwitch()->isChecked());
    EXPECT_TRUE(events.empty());

    // The rows write straight into their parameters.
    floatRow->setValue(0.5f);
    listRow->selectItem(L"Fast");
    EXPECT_EQ(strength->value(), 0.5f);
    EXPECT_EQ(mode->value(), L"Fast");
    // The list was not cleared before, so this exact match also shows that filling the dock wrote
    // nothing to the parameters.
    EXPECT_EQ(changes, (Lines{L"Strength", L"Mode"}));
}

TEST_F(FilterDockTest, ColourGetsNoRowAndStringAReadOnlyRowThatResetLeavesAlone)
{
    filter.addColorParameter(L"Tint", 0xFF00FF00u);
    const auto note = filter.addStringParameterWithDefault(L"Note", L"default", L"typed");
    const auto level = filter.addIntParameter(L"Level", 0, 10, 3);
    dock.showParameters(filter.parameterList());

    const auto rows = parameterRows();
    // Tint is missing from the rows, so Note is at index 0, Level at 1 and Reset at 2.
    ASSERT_EQ(rows.size(), 3u);
    auto* noteRow = dynamic_cast<StringParameter*>(rows[0]);
    auto* levelRow = dynamic_cast<IntParameter*>(rows[1]);
    ASSERT_TRUE(noteRow && levelRow);
    EXPECT_TRUE(noteRow->isReadOnly());
    EXPECT_EQ(noteRow->text(), QStringLiteral("typed"));

    levelRow->setValue(7);
    // Setting the row to 7 has already reported Level; clearing leaves just what Reset writes.
    changes.clear();
    QTest::mouseClick(dock.resetButton(), Qt::LeftButton);
    EXPECT_EQ(level->value(), 3);
    EXPECT_EQ(levelRow->value(), 3);
    EXPECT_EQ(changes, Lines{L"Level"});
    // The string differs from its default "default", yet Reset keeps "typed" in both the parameter
    // and its row.
    EXPECT_EQ(note->value(), L"typed");
    EXPECT_EQ(noteRow->text(), QStringLiteral("typed"));
}

TEST_F(FilterDockTest, ResetPutsEveryChangedRowBackOnceAndLeavesDefaultsAlone)
{
    filter.addBoolParameter(L"Enabled", true);
    const auto count = filter.addIntParameter(L"Count", 0, 10, 2);
    const auto gain = filter.addFloatParameter(L"Gain", 0.0f, 4.0f, 1.0f);
    const auto on = filter.addBoolParameter(L"Smooth", false);
    const auto mode = filter.addListParameter(L"Mode", {L"A", L"B", L"C"}, L"B");
    dock.showParameters(filter.parameterList());

    // Everything at its default: nothing moves, nothing is written.
    QTest::mouseClick(dock.resetButton(), Qt::LeftButton);
    EXPECT_TRUE(changes.empty());

    const auto rows = parameterRows();
    // Count, Gain, Smooth, Mode and Reset. "Enabled" has no row, which puts Smooth at index 2 and
    // Mode at 3.
    ASSERT_EQ(rows.size(), 5u);
    dynamic_cast<IntParameter*>(rows[0])->setValue(9);
    dynamic_cast<BoolParamater*>(rows[2])->setValue(true);
    dynamic_cast<ListParameter*>(rows[3])->selectItem(L"C");
    changes.clear();

    QTest::mouseClick(dock.resetButton(), Qt::LeftButton);
    // Sorted so that the check does not depend on the order in which Reset visits the rows.
    std::sort(changes.begin(), changes.end());
    // One entry for each changed row means one write each; Gain was still at its default and is
    // absent.
    EXPECT_EQ(changes, (Lines{L"Count", L"Mode", L"Smooth"}));
    EXPECT_EQ(count->value(), 2);
    EXPECT_EQ(gain->value(), 1.0f);
    EXPECT_FALSE(on->value());
    EXPECT_EQ(mode->value(), L"B");
    // Reset goes through the parameters and raises none of the dock's own events.
    EXPECT_TRUE(events.empty());
}

TEST_F(FilterDockTest, SwitchRaisesOnlyForTheUser)
{
    // Setting the switch from code moves it silently, in both directions; the events list stays
    // empty until the mouse click.
    dock.setContainerEnabled(true);
    EXPECT_TRUE(dock.enabledSwitch()->isChecked());
    dock.setContainerEnabled(false);
    dock.setContainerEnabled(true);
    EXPECT_TRUE(events.empty());

    // Shown first so that the switch is laid out before its height is used to place the click.
    dock.show();
    // The click goes near the left edge at half height; without a position, mouseClick would aim
    // at the centre of the widget.
    QTest::mouseClick(dock.enabledSwitch(), Qt::LeftButton, {}, QPoint(2, dock.enabledSwitch()->height() / 2));
    EXPECT_EQ(events, Lines{L"enabled false"});
    EXPECT_FALSE(dock.enabledSwitch()->isChecked());
}

// The first name of a new list becomes current and is announced. Only the last event is compared
// there, so earlier ones while the list is filled do not matter.
TEST_F(FilterDockTest, SelectorRaisesForAnotherSetOnly)
{
    dock.setContainerNames({L"Invert", L"Sobel", L"Vignetting"});
    EXPECT_EQ(dock.currentContainerName(), L"Invert");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), L"selected Invert");
    events.clear();

    // Neither the name already current nor a name outside the list raises anything.
    dock.selectContainer(L"Invert");
    dock.selectContainer(L"Unknown");
    EXPECT_TRUE(events.empty());
    dock.selectContainer(L"Sobel");
    EXPECT_EQ(events, Lines{L"selected Sobel"});
    EXPECT_EQ(dock.currentContainerName(), L"Sobel");

    // A new list makes its first name current again.
    events.clear();
    dock.setContainerNames({L"Brightness", L"Invert"});
    EXPECT_EQ(dock.currentContainerName(), L"Brightness");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), L"selected Brightness");
}

// A QPointer turns null when its object is destroyed, so the old grid and row can be checked
// without touching freed memory.
TEST_F(FilterDockTest, ClearThenEmptyListLeavesOnlyReset)
{
    filter.addIntParameter(L"Count", 0, 10, 2);
    dock.showParameters(filter.parameterList());
    const QPointer<QWidget> oldGrid = dock.parametersGrid();
    const QPointer<QWidget> oldRow = parameterRows().front();

    dock.clearParameters();
    // Between clearing and the next showParameters there is no Reset button, so callers have to
    // expect null.
    EXPECT_EQ(dock.resetButton(), nullptr);
    dock.showParameters({});
    // Lets pending events run before the check, as the old widgets may be deleted later rather
    // than at once.
    processEvents();
    EXPECT_TRUE(oldGrid.isNull());
    EXPECT_TRUE(oldRow.isNull());
    const auto rows = parameterRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front(), dock.resetButton());
    EXPECT_TRUE(dock.accordion()->pages()[1]->isExpanded());
}

// New names cut the link between Reset and the rows shown before. The button is still there to
// click, but Count keeps 5 instead of going back to 2, and no change is reported.
TEST_F(FilterDockTest, NamesForgetTheRowsForReset)
{
    const auto count = filter.addIntParameter(L"Count", 0, 10, 2);
    dock.showParameters(filter.parameterList());
    dynamic_cast<IntParameter*>(parameterRows()[0])->setValue(5);
    dock.setContainerNames({L"Other"});
    changes.clear();
    QTest::mouseClick(dock.resetButton(), Qt::LeftButton);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(count->value(), 5);
}

// Disabling the dock reaches the accordion and the switch, because Qt disables child widgets with
// their parent.
TEST_F(FilterDockTest, DisablingGreysEverythingAndClosingRaisesClosed)
{
    dock.setEnabled(false);
    EXPECT_FALSE(dock.accordion()->isEnabled());
    EXPECT_FALSE(dock.enabledSwitch()->isEnabled());
    dock.setEnabled(true);
    EXPECT_TRUE(dock.enabledSwitch()->isEnabled());

    dock.show();
    dock.close();
    // The exact match also shows that disabling, enabling and showing the dock raised nothing, and
    // that one close gives one event.
    EXPECT_EQ(events, Lines{L"closed"});
    EXPECT_FALSE(dock.isVisible());
}

} // namespace
