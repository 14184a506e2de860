// The image-sequence settings dock: its pages, lists, ranges and enabled states, update, Browse
// and the prefix check, which touches no file.

#include "ui/panels/docks/qt_sequence_settings_view.h"

#include "ui/panels/widgets/bool_parameter.h"
#include "ui/panels/widgets/filename_parameter.h"
#include "ui/panels/widgets/info_parameter.h"
#include "ui/panels/widgets/int_parameter.h"
#include "ui/panels/widgets/list_parameter.h"
#include "ui/panels/widgets/property_grid.h"
#include "ui/panels/widgets/qt_accordion.h"
#include "ui/panels/widgets/string_parameter.h"

#include "docks_test_support.h"
#include "support/fixtures.h"
#include "ui/panels/panels_test_support.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace app::QtView;
namespace fs = std::filesystem;
using Lines = std::vector<std::wstring>;

namespace {

// The starting point for most tests. BMP and the disabled end time leave the JPEG quality and end
// time rows disabled at first, while the enabled frame limit leaves its row usable.
app::SequenceViewData sampleRecord()
{
    app::SequenceViewData d;
    d.targetDirectory = L"/home/user/Pictures";
    d.filenamePrefix = L"Image";
    d.indexEnabled = true;
    d.index = 12;
    d.timestampEnabled = false;
    d.timestampFormat = L"HH_MM_SS";
    d.imageFiletype = L"BMP";
    d.jpgQuality = 90;
    d.hotkey = L"Space";
    d.intervallMinutes = 1;
    d.intervallSeconds = 30;
    d.endAfterTimeEnabled = false;
    d.endTimeMinutes = 2;
    d.endTimeSeconds = 5;
    d.endAfterFramesEnabled = true;
    d.endFrames = 100;
    return d;
}

// Compares field by field, so a field added to the record must be added here too or the tests will
// not notice it. Callers use EXPECT_TRUE with ==, since the templates behind EXPECT_EQ would not
// find an operator declared in this unnamed namespace.
bool operator==(const app::SequenceViewData& a, const app::SequenceViewData& b)
{
    return a.targetDirectory == b.targetDirectory && a.filenamePrefix == b.filenamePrefix
           && a.indexEnabled == b.indexEnabled && a.index == b.index && a.timestampEnabled == b.timestampEnabled
           && a.timestampFormat == b.timestampFormat && a.imageFiletype == b.imageFiletype
           && a.jpgQuality == b.jpgQuality && a.hotkey == b.hotkey && a.intervallMinutes == b.intervallMinutes
           && a.intervallSeconds == b.intervallSeconds && a.endAfterTimeEnabled == b.endAfterTimeEnabled
           && a.endTimeMinutes == b.endTimeMinutes && a.endTimeSeconds == b.endTimeSeconds
           && a.endAfterFramesEnabled == b.endAfterFramesEnabled && a.endFrames == b.endFrames;
}

// Every path under a folder, relative to it.
std::set<std::string> treeOf(const fs::path& root)
{
    std::set<std::string> paths;
    std::error_code ec;
    // Errors end the walk instead of throwing. A folder that does not exist gives an empty set,
    // and an error on the way gives the paths collected so far.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        paths.insert(fs::relative(it->path(), root).string());
    return paths;
}

// Collects every record the dock raises in changed, in order, so a test can check both the number
// of events and the full record each one carried.
class SequenceDockTest : public panelstest::QtTest {
protected:
    std::unique_ptr<QtSequenceSettingsView> makeDock(const app::SequenceViewData& data = sampleRecord())
    {
        auto dock = std::make_unique<QtSequenceSettingsView>(data, nullptr);
        // Connected after construction, so the list holds only what happens later. The handler
        // captures the plain pointer because the unique_ptr itself moves out to the caller.
        dock->settings_changed += [this, view = dock.get()](app::IViewBase* sender, app::SequenceViewData d) {
            EXPECT_EQ(sender, static_cast<app::IViewBase*>(view));
            changed.push_back(d);
        };
        return dock;
    }

    // A row counts as enabled only if its label is enabled too, so a switch that greys just one of
    // the two fails the check.
    static bool enabled(QWidget* widget)
    {
        return widget->isEnabled() && dockstest::labelWidgetOf(widget)->isEnabled();
    }

    // The settings directory (and everything else a file check might touch) in a folder of the
    // test's own.
    testsupport::TempDir home_{"dodadar-docks"};
    // Both variables take their value from home_, which therefore has to be declared before them.
    testsupport::ScopedEnv homeEnv_{"HOME", home_.path().string()};
    testsupport::ScopedEnv configEnv_{"XDG_CONFIG_HOME", (home_.path() / ".config").string()};
    // Stays in force for the whole test, so texts looked up by the test itself are in the same
    // language as the dock's.
    dockstest::ScopedLanguage english_{L"en-US"};
    std::vector<app::SequenceViewData> changed;
};

TEST_F(SequenceDockTest, FivePagesWithTheirRowsListsAndRanges)
{
    const auto dock = makeDock();
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Image Sequence Settings"));
    const auto pages = dock->accordion()->pages();
    // An assertion that stops the test, because the loop below uses the page index to read from
    // the five names.
    ASSERT_EQ(pages.size(), 5u);
    const Lines names = {L"File name and target", L"File type", L"Miscellaneous", L"Automated sequence interval",
                         L"Automatically end sequence"};
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i]->name(), names[i]);
        EXPECT_EQ(pages[i]->isExpanded(), i == 0) << i;
    }
    EXPECT_EQ(dock->minimumWidth(), 365);
    EXPECT_EQ(dock->maximumSize(), QSize(1000, 1000));
    EXPECT_EQ(dock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    EXPECT_EQ(dock->contextMenuPolicy(), Qt::PreventContextMenu);

    EXPECT_EQ(dock->timestampRow()->items(), (Lines{L"HH_MM_SS", L"DD_MM_YY_HH_MM_SS"}));
    EXPECT_EQ(dock->imageFileTypeRow()->items(), (Lines{L"PNG", L"BMP", L"JPG", L"TGA"}));
    EXPECT_EQ(dock->hotkeyRow()->items(), (Lines{L"Space", L"Enter"}));
    EXPECT_EQ(dock->imageFileTypeRow()->selectedText(), L"BMP");

    struct Range {
        IntParameter* row;
        int maximum;
        int value;
    };
    // Every row starts at 0. The minutes and seconds rows run up to and including 60, so 60
    // seconds is an accepted value.
    for (const Range& r : {Range{dock->indexRow(), 1000, 12}, Range{dock->jpegQualityRow(), 100, 90},
                           Range{dock->intervalMinutesRow(), 60, 1}, Range{dock->intervalSecondsRow(), 60, 30},
                           Range{dock->endMinutesRow(), 60, 2}, Range{dock->endSecondsRow(), 60, 5},
                           Range{dock->endFramesRow(), 1000, 100}}) {
        EXPECT_EQ(r.row->minimum(), 0);
        EXPECT_EQ(r.row->maximum(), r.maximum);
        EXPECT_EQ(r.row->value(), r.value);
    }
    // Labels: the index and time-stamp rows sit under their switches without a text of their own.
    EXPECT_EQ(dockstest::labelOf(dock->prefixRow()), L"File name prefix");
    EXPECT_EQ(dockstest::labelOf(dock->indexRow()), L"");
    EXPECT_EQ(dockstest::labelOf(dock->timestampRow()), L"");
    EXPECT_FALSE(dock->prefixRow()->isReadOnly());
    EXPECT_EQ(dock->targetDirectoryRow()->lineEdit()->text(), QStringLiteral("/home/user/Pictures"));
    const auto infos = panelstest::widgetsOf<InfoParameter>(dock.get());
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0]->text(), Localization::getString("SequenceSettings/Param/InfoValue"));
    EXPECT_EQ(dockstest::labelOf(infos[0]), L"");
}

// Each edit raises the complete record with the earlier edits still in it. The expected record is
// therefore built up step by step and compared after each change.
TEST_F(SequenceDockTest, EditsRaiseTheWholeRecordWithValuesAsTheRowsGiveThem)
{
    const auto dock = makeDock();
    // The upper limit is passed on as it is: the record holds 60 seconds and its minutes stay at
    // 1, with no carry.
    dock->intervalSecondsRow()->setValue(60);
    dock->indexRow()->setValue(1000);
    dock->indexRow()->setValue(5000); // clamped by the row: no change, no event
    dock->hotkeyRow()->selectItem(L"Enter");
    dock->endAfterTimeRow()->setValue(true);
    // Five edits, but four events, as the clamped 5000 leaves the row at the 1000 it already had.
    ASSERT_EQ(changed.size(), 4u);
    app::SequenceViewData expected = sampleRecord();
    expected.intervallSeconds = 60;
    EXPECT_TRUE(changed[0] == expected);
    expected.index = 1000;
    EXPECT_TRUE(changed[1] == expected);
    expected.hotkey = L"Enter";
    EXPECT_TRUE(changed[2] == expected);
    expected.endAfterTimeEnabled = true;
    EXPECT_TRUE(changed[3] == expected);
    EXPECT_TRUE(dock->record() == expected);
}

TEST_F(SequenceDockTest, EnabledStatesFollowTheirSwitchesAndTheFileType)
{
    app::SequenceViewData d = sampleRecord();
    d.indexEnabled = false;
    d.timestampEnabled = false;
    const auto dock = makeDock(d);
    // The index and time-stamp rows start enabled whatever their switches say.
    EXPECT_TRUE(enabled(dock->indexRow()));
    EXPECT_TRUE(enabled(dock->timestampRow()));
    EXPECT_FALSE(enabled(dock->jpegQualityRow()));
    EXPECT_FALSE(enabled(dock->endMinutesRow()));
    EXPECT_FALSE(enabled(dock->endSecondsRow()));
    EXPECT_TRUE(enabled(dock->endFramesRow()));

    dock->indexEnabledRow()->setValue(true);
    EXPECT_TRUE(enabled(dock->indexRow()));
    dock->indexEnabledRow()->setValue(false);
    EXPECT_FALSE(enabled(dock->indexRow()));
    // The switch starts off, so it is turned on first; setting it to off straight away would be no
    // change and would not reach the row.
    dock->timestampEnabledRow()->setValue(true);
    dock->timestampEnabledRow()->setValue(false);
    EXPECT_FALSE(enabled(dock->timestampRow()));
    // The quality row follows the selected file type: it is enabled for JPG and disabled again for
    // PNG.
    dock->imageFileTypeRow()->selectItem(L"JPG");
    EXPECT_TRUE(enabled(dock->jpegQualityRow()));
    dock->imageFileTypeRow()->selectItem(L"PNG");
    EXPECT_FALSE(enabled(dock->jpegQualityRow()));
    dock->endAfterTimeRow()->setValue(true);
    EXPECT_TRUE(enabled(dock->endMinutesRow()));
    EXPECT_TRUE(enabled(dock->endSecondsRow()));
    dock->endAfterFramesRow()->setValue(false);
    EXPECT_FALSE(enabled(dock->endFramesRow()));
    // Two events each from the index switch, the time-stamp switch and the file type, and one from
    // each end condition, make eight. Enabling or disabling a row raises nothing of its own.
    EXPECT_EQ(changed.size(), 8u);
}

TEST_F(SequenceDockTest, UpdateShowsTheRecordAndRaisesNothing)
{
    // Built with JPG so that the quality row starts enabled. The update to PNG below then shows
    // that update() leaves enabled states alone.
    app::SequenceViewData built = sampleRecord();
    built.imageFiletype = L"JPG";
    const auto dock = makeDock(built);
    ASSERT_TRUE(enabled(dock->jpegQualityRow()));

    // Each field differs from the record the dock was built with, so a row that update() forgot
    // would keep its old value and be noticed.
    app::SequenceViewData d;
    d.targetDirectory = L"/data/series";
    d.filenamePrefix = L"Probe";
    d.indexEnabled = false;
    d.index = 5000;
    d.timestampEnabled = true;
    d.timestampFormat = L"DD_MM_YY_HH_MM_SS";
    d.imageFiletype = L"PNG";
    d.jpgQuality = 40;
    d.hotkey = L"Enter";
    d.intervallMinutes = 3;
    d.intervallSeconds = 4;
    d.endAfterTimeEnabled = true;
    d.endTimeMinutes = 5;
    d.endTimeSeconds = 6;
    d.endAfterFramesEnabled = false;
    d.endFrames = 7;
    dock->update(d);

    EXPECT_TRUE(changed.empty());
    // The record is stored as given, before any row limit applies: it holds index 5000 while the
    // row shows 1000. Reading the value back from the row instead would lose that difference.
    EXPECT_TRUE(dock->record() == d);
    EXPECT_EQ(dock->targetDirectoryRow()->value(), L"/data/series");
    EXPECT_EQ(dock->prefixRow()->text(), QStringLiteral("Probe"));
    EXPECT_FALSE(dock->indexEnabledRow()->value());
    EXPECT_EQ(dock->indexRow()->value(), 1000); // the row's own limit; the record keeps 5000
    EXPECT_TRUE(dock->timestampEnabledRow()->value());
    EXPECT_EQ(dock->timestampRow()->selectedText(), L"DD_MM_YY_HH_MM_SS");
    EXPECT_EQ(dock->imageFileTypeRow()->selectedText(), L"PNG");
    EXPECT_EQ(dock->jpegQualityRow()->value(), 40);
    EXPECT_EQ(dock->hotkeyRow()->selectedText(), L"Enter");
    EXPECT_EQ(dock->intervalMinutesRow()->value(), 3);
    EXPECT_EQ(dock->intervalSecondsRow()->value(), 4);
    EXPECT_TRUE(dock->endAfterTimeRow()->value());
    EXPECT_EQ(dock->endMinutesRow()->value(), 5);
    EXPECT_EQ(dock->endSecondsRow()->value(), 6);
    EXPECT_FALSE(dock->endAfterFramesRow()->value());
    EXPECT_EQ(dock->endFramesRow()->value(), 7);
    // Enabled states stay as they were.
    EXPECT_TRUE(enabled(dock->jpegQualityRow()));
    EXPECT_TRUE(enabled(dock->indexRow()));

    // A text that is no choice leaves its list as it was.
    d.hotkey = L"F5";
    dock->update(d);
    EXPECT_EQ(dock->hotkeyRow()->selectedText(), L"Enter");
    EXPECT_TRUE(changed.empty());
}

TEST_F(SequenceDockTest, BrowseTakesAChosenFolderAndRaisesAlsoWhenCancelled)
{
    // Created and installed before the dock, so the Browse button finds a context that records the
    // dialog and answers from a queue.
    const auto context = std::make_shared<testsupport::TestApplicationContext>();
    const testsupport::ScopedApplicationContext installed(context);
    const auto dock = makeDock();
    dock->show();

    // No answer is queued, so the dialog counts as cancelled. The event is raised all the same,
    // with the old folder, and the log shows that the dialog opened at that folder.
    QTest::mouseClick(dock->targetDirectoryRow()->browseButton(), Qt::LeftButton);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].targetDirectory, L"/home/user/Pictures");
    EXPECT_EQ(context->dialogs(), Lines{L"open_directory_dialog: /home/user/Pictures"});

    context->queueDialogAnswer(L"/data/series");
    QTest::mouseClick(dock->targetDirectoryRow()->browseButton(), Qt::LeftButton);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[1].targetDirectory, L"/data/series");
    EXPECT_EQ(dock->targetDirectoryRow()->lineEdit()->text(), QStringLiteral("/data/series"));
}

TEST_F(SequenceDockTest, TypedPrefixesAreCheckedWithoutTouchingAnyFile)
{
    // A working directory of the test's own: the build folder's is written by other tests
    // running meanwhile.
    const testsupport::TempDir workDir;
    const fs::path previousCwd = fs::current_path();
    fs::current_path(workDir.path());
    // Puts the working directory back even when an assertion leaves the test early. Being declared
    // after workDir, it is destroyed first, so the process has left the temporary folder by the
    // time that object goes.
    struct RestoreCwd {
        fs::path path;
        ~RestoreCwd() { fs::current_path(path); }
    } restoreCwd{previousCwd};
    // Read back from the system, so the later listing uses the path as the process sees it.
    const fs::path cwd = fs::current_path();
    const auto cwdBefore = treeOf(cwd);
    // The path may exist on the machine running the test, so its state is compared before and
    // after instead of being expected to be absent.
    const bool etcXBefore = fs::exists("/etc/x");
    const auto dock = makeDock();
    dock->show();

    // Typed key by key into an empty field: each text passes.
    dock->prefixRow()->clear();
    EXPECT_EQ(dock->prefixRow()->styleSheet(), QString::fromLatin1(QtSequenceSettingsView::InvalidPrefixStyle));
    QTest::keyClicks(dock->prefixRow(), QStringLiteral("Img"));
    ASSERT_EQ(changed.size(), 3u);
    EXPECT_EQ(changed[0].filenamePrefix, L"I");
    EXPECT_EQ(changed[1].filenamePrefix, L"Im");
    EXPECT_EQ(changed[2].filenamePrefix, L"Img");
    EXPECT_EQ(dock->prefixRow()->styleSheet(), QString::fromLatin1(QtSequenceSettingsView::ValidPrefixStyle));

    // Covers an empty name, a forbidden character, a relative and an absolute path, a reserved
    // Windows device name and a trailing dot. Each is marked invalid, and the record keeps Img,
    // the last prefix accepted.
    for (const wchar_t* refused : {L"", L"a?b", L"../x", L"/etc/x", L"CON", L"a."}) {
        dock->prefixRow()->setText(QString::fromWCharArray(refused));
        EXPECT_EQ(dock->prefixRow()->styleSheet(), QString::fromLatin1(QtSequenceSettingsView::InvalidPrefixStyle))
            << testing::PrintToString(std::wstring(refused));
        EXPECT_EQ(dock->record().filenamePrefix, L"Img");
    }
    EXPECT_EQ(changed.size(), 3u);

    // The record already holds Img, but the field showed "a." before, so its text does change and
    // a fourth event is raised.
    dock->prefixRow()->setText(QStringLiteral("Img"));
    EXPECT_EQ(changed.size(), 4u);
    EXPECT_EQ(dock->prefixRow()->styleSheet(), QString::fromLatin1(QtSequenceSettingsView::ValidPrefixStyle));

    // No folder appeared in the settings directory (nor anywhere else under HOME), in the working
    // directory or where the absolute prefix points.
    EXPECT_TRUE(treeOf(home_.path()).empty());
    EXPECT_EQ(treeOf(cwd), cwdBefore);
    EXPECT_EQ(fs::exists("/etc/x"), etcXBefore);
}

TEST_F(SequenceDockTest, UpdateShowsTheBorderOfTheRecordsPrefix)
{
    const auto dock = makeDock();
    // The refused text stays in the field while the record keeps Image. Updating with an equal
    // record must therefore still rewrite the field and its border, not stop because nothing seems
    // to have changed.
    dock->prefixRow()->setText(QStringLiteral("a?"));
    ASSERT_EQ(dock->prefixRow()->styleSheet(), QString::fromLatin1(QtSequenceSettingsView::InvalidPrefixStyle));
    dock->update(sampleRecord());
    EXPECT_EQ(dock->prefixRow()->styleSheet(), QString::fromLatin1(QtSequenceSettingsView::ValidPrefixStyle));
    EXPECT_TRUE(changed.empty());
}

TEST_F(SequenceDockTest, DisablingGreysEveryPageAndClosingRaisesClosed)
{
    const auto dock = makeDock();
    int closed = 0;
    dock->closed += [&](app::IViewBase*) { ++closed; };
    // Disabling the dock reaches the grids on all pages, closed ones included, and enabling it
    // makes the prefix row usable again.
    dock->setEnabled(false);
    for (PropertyGrid* grid : panelstest::widgetsOf<PropertyGrid>(dock.get()))
        EXPECT_FALSE(grid->isEnabled());
    EXPECT_FALSE(dock->prefixRow()->isEnabled());
    dock->setEnabled(true);
    EXPECT_TRUE(dock->prefixRow()->isEnabled());
    dock->show();
    dock->close();
    // Closing must raise the event exactly once, as a listener might otherwise handle the same
    // close twice.
    EXPECT_EQ(closed, 1);
}

} // namespace
