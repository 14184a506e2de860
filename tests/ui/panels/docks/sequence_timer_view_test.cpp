// The sequence timer dock: placeholders, the texts after update and the buttons' events.

#include "ui/panels/docks/qt_sequence_timer_view.h"

#include "ui/panels/widgets/push_parameter.h"
#include "ui/panels/widgets/qt_accordion.h"
#include "ui/panels/widgets/string_parameter.h"

#include "docks_test_support.h"
#include "ui/panels/panels_test_support.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace app::QtView;
using Lines = std::vector<std::wstring>;

namespace {

// Each test gets a fresh dock whose four events append a word to one shared list, so a test can
// check the order of the events and that none is raised twice.
class TimerDockTest : public panelstest::QtTest {
protected:
    TimerDockTest()
    {
        // The handler captures this, so the fixture must stay where it was built. The cast turns
        // the dock's address into that of its IViewBase part, the type the event hands over as
        // sender.
        dock.start_clicked += [this](app::IViewBase* sender) {
            EXPECT_EQ(sender, static_cast<app::IViewBase*>(&dock));
            events.push_back(L"start");
        };
        dock.stop_clicked += [this](app::IViewBase*) { events.push_back(L"stop"); };
        dock.open_settings_clicked += [this](app::IViewBase*) { events.push_back(L"settings"); };
        dock.closed += [this](app::IViewBase*) { events.push_back(L"closed"); };
    }

    // Declared before the dock because members are built in declaration order: the dock must be
    // constructed with English already set, or the expected English texts would not match.
    dockstest::ScopedLanguage english_{L"en-US"};
    QtSequenceTimerView dock{app::SequenceTimerViewData{L"given.png", L"given", 5, 6}, nullptr};
    Lines events;
};

// The dock is built with a record (5 and 6 as its numbers), yet the rows show fixed placeholders
// such as "20 sec" until update is called.
TEST_F(TimerDockTest, ShowsPlaceholdersUntilTheFirstUpdate)
{
    EXPECT_EQ(dock.windowTitle(), QString::fromStdWString(Localization::getString("SequenceTimer/Title")));
    EXPECT_EQ(dock.nextFileRow()->text(), QStringLiteral("image-1_12_11_2020_20_30_13.jpg"));
    EXPECT_EQ(dock.endConditionRow()->text(), QStringLiteral("on user request"));
    EXPECT_EQ(dock.intervalRow()->text(), QStringLiteral("20 sec"));
    EXPECT_EQ(dock.timeToNextRow()->text(), QStringLiteral("0 sec"));
    // The record given to the constructor is kept and can be read back, although no row shows it.
    EXPECT_EQ(dock.initialData().nextFile, L"given.png");
    EXPECT_EQ(dock.skippedRow()->text(), QStringLiteral("none"));
    for (StringParameter* row : {dock.nextFileRow(), dock.endConditionRow(), dock.intervalRow(), dock.timeToNextRow()})
        EXPECT_TRUE(row->isReadOnly());
    // A label: its text can be selected and copied, not edited.
    EXPECT_EQ(dock.skippedRow()->textInteractionFlags(), Qt::TextSelectableByMouse);
    for (QtAccordionPage* page : dock.accordion()->pages())
        EXPECT_TRUE(page->isExpanded());
    EXPECT_EQ(dock.minimumWidth(), 360);
    EXPECT_EQ(dock.maximumSize(), QSize(2160, 2160));
}

TEST_F(TimerDockTest, UpdateShowsTheRecordWithTheSecondsUnit)
{
    // The values are the next file, the end condition, the interval and the time to the next
    // image. The two counts left out behind them add nothing to the skipped row.
    dock.update({L"Image_0042.png", L"37 images left", 90, 12});
    EXPECT_EQ(dock.nextFileRow()->text(), QStringLiteral("Image_0042.png"));
    EXPECT_EQ(dock.endConditionRow()->text(), QStringLiteral("37 images left"));
    EXPECT_EQ(dock.intervalRow()->text(), QStringLiteral("90 sec"));
    EXPECT_EQ(dock.timeToNextRow()->text(), QStringLiteral("12 sec"));
    // 4000000000 lies above 2147483647, the largest signed 32-bit number, so a detour through int
    // would not show it unchanged.
    dock.update({L"", L"", 4000000000u, 0});
    EXPECT_EQ(dock.intervalRow()->text(), QStringLiteral("4000000000 sec"));

    // The unit is the language's.
    const dockstest::ScopedLanguage german(L"de-DE");
    // A second view is built after the language switch, since the fixture's dock was constructed
    // under English.
    QtSequenceTimerView other(app::SequenceTimerViewData{}, nullptr);
    other.update({L"a", L"b", 90, 1});
    EXPECT_EQ(other.intervalRow()->text(), QStringLiteral("90 s"));
}

TEST_F(TimerDockTest, TellsHowManyFramesTheDiskCouldNotKeepUpWithAndHowManyImagesWereNotWritten)
{
    // The fifth value counts the frames and the omitted sixth the images not written; a count of
    // zero leaves its part out of the text.
    dock.update({L"Image_12.png", L"On user request", 0, 0, 12});
    EXPECT_EQ(dock.skippedRow()->text(), QStringLiteral("12 frames (disk too slow)"));
    // The row is written anew by each update, so a zero after 12 brings back "none" instead of
    // keeping the old count.
    dock.update({L"Image_0.png", L"On user request", 0, 0, 0});
    EXPECT_EQ(dock.skippedRow()->text(), QStringLiteral("none"));

    // Images a failed write lost are told apart from frames a slow disk skipped.
    dock.update({L"Image_3.png", L"On user request", 0, 0, 0, 11});
    EXPECT_EQ(dock.skippedRow()->text(), QStringLiteral("11 images not written (write failed)"));
    // With both counts set, here 2 and 11, the frames come first and a comma joins the two parts.
    dock.update({L"Image_3.png", L"On user request", 0, 0, 2, 11});
    EXPECT_EQ(dock.skippedRow()->text(),
              QStringLiteral("2 frames (disk too slow), 11 images not written (write failed)"));

    // German says "Bilder" for both counts, so only the rest of the text tells the two cases
    // apart.
    const dockstest::ScopedLanguage german(L"de-DE");
    QtSequenceTimerView other(app::SequenceTimerViewData{}, nullptr);
    other.update({L"a", L"b", 0, 0, 3});
    EXPECT_EQ(other.skippedRow()->text(), QString::fromUtf8("3 Bilder (Datenträger zu langsam)"));
    other.update({L"a", L"b", 0, 0, 0, 4});
    EXPECT_EQ(other.skippedRow()->text(), QString::fromUtf8("4 Bilder nicht geschrieben (Schreibfehler)"));
}

TEST_F(TimerDockTest, ButtonsRaiseTheirEventsAndStopStartsDisabled)
{
    dock.show();
    EXPECT_TRUE(dock.startButton()->isEnabled());
    EXPECT_FALSE(dock.stopButton()->isEnabled());
    EXPECT_TRUE(dock.settingsButton()->isEnabled());
    EXPECT_EQ(dock.startButton()->text(), QStringLiteral("Start"));
    EXPECT_EQ(dock.stopButton()->text(), QStringLiteral("Stop"));
    EXPECT_EQ(dock.settingsButton()->text(), QStringLiteral("Settings"));

    // The stop button is still disabled, so this click must leave the list empty.
    QTest::mouseClick(dock.stopButton(), Qt::LeftButton);
    EXPECT_TRUE(events.empty());
    QTest::mouseClick(dock.startButton(), Qt::LeftButton);
    // The second argument belongs to the stop button, the outer two to start and settings. The
    // stop button has to be enabled here for the next click to count.
    dock.setButtonsEnabled(false, true, false);
    EXPECT_FALSE(dock.startButton()->isEnabled());
    EXPECT_FALSE(dock.settingsButton()->isEnabled());
    QTest::mouseClick(dock.stopButton(), Qt::LeftButton);
    // Settings was disabled by the call before; without enabling it again its click would raise
    // nothing.
    dock.setButtonsEnabled(true, false, true);
    QTest::mouseClick(dock.settingsButton(), Qt::LeftButton);
    dock.close();
    // Comparing the whole list also proves that the click on the disabled button added nothing and
    // that closing the dock raises its event once.
    EXPECT_EQ(events, (Lines{L"start", L"stop", L"settings", L"closed"}));
}

} // namespace
