// The open-device dialog and the format dialog (on the simulated colour camera).
#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "imagetypes/image_types.h"
#include "ui/dialogs/qt_open_device_view.h"
#include "ui/dialogs/qt_videoformat_dialog.h"
#include "ui/panels/widgets/list_parameter.h"
#include "ui/window/qt_text.h"
#include "vcaplib/test_api.h"

#include "support/fixtures.h"
#include "ui_test_support.h"

#include <QtGui/QCloseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>

namespace {

using app::QOpenDeviceView;
using app::QtView::QtVideoformatFramerateDialog;

// Collects what the open-device dialog reports, so that tests can compare the choices heard with
// the one the dialog holds.
class OpenDeviceViewTest : public uitest::QtTest {
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the base's, so the base setup has to be called by hand.
        uitest::QtTest::SetUpTestSuite();
        // The title is compared with its English text, so the language is loaded before a dialog
        // is built.
        Localization::loadLanguageFile(L"en-US");
    }

    void SetUp() override
    {
        dialog.device_chosen += [this](app::IViewBase* sender, const std::wstring& name) {
            EXPECT_EQ(sender, static_cast<app::IViewBase*>(&dialog));
            chosen.push_back(name);
        };
    }

    std::vector<std::wstring> rows() const
    {
        std::vector<std::wstring> texts;
        for (int i = 0; i < dialog.deviceList()->count(); ++i)
            texts.push_back(app::wideText(dialog.deviceList()->item(i)->text()));
        return texts;
    }
    // Needs a current row: after setDevices({}) there is no item to read.
    std::wstring current() const { return app::wideText(dialog.deviceList()->currentItem()->text()); }
    void ok() { dialog.buttonBox()->button(QDialogButtonBox::Ok)->click(); }

    // Built anew for each test and before SetUp() subscribes, so chosen starts empty.
    QOpenDeviceView dialog{nullptr, {L"Import image", L"Cam A (1)", L"Cam B (2)"}};
    std::vector<std::wstring> chosen;
};

TEST_F(OpenDeviceViewTest, ListsTheNamesWithTheFirstCurrent)
{
    EXPECT_EQ(rows(), (std::vector<std::wstring>{L"Import image", L"Cam A (1)", L"Cam B (2)"}));
    EXPECT_EQ(current(), L"Import image");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Open Device"));
    EXPECT_EQ(dialog.minimumWidth(), 320);
    EXPECT_EQ(dialog.maximumSize(), QSize(640, 480));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST_F(OpenDeviceViewTest, SameNamesChangeNothing)
{
    // A row other than the first, so a list filled again from scratch would show as a jump back.
    dialog.deviceList()->setCurrentRow(2);
    QListWidgetItem* before = dialog.deviceList()->item(0);
    dialog.setDevices({L"Import image", L"Cam A (1)", L"Cam B (2)"});
    // The same pointer means that the row was not made anew, which the texts alone would not show.
    EXPECT_EQ(dialog.deviceList()->item(0), before);
    EXPECT_EQ(current(), L"Cam B (2)");
}

TEST_F(OpenDeviceViewTest, ANewListKeepsTheCurrentNameOrFallsBackToTheFirstRow)
{
    dialog.deviceList()->setCurrentRow(1);
    // Cam A moves from row 1 to row 0: the current row is found again by its name, not by its
    // number.
    dialog.setDevices({L"Cam A (1)", L"Import image", L"Cam B (2)"});
    EXPECT_EQ(rows(), (std::vector<std::wstring>{L"Cam A (1)", L"Import image", L"Cam B (2)"}));
    EXPECT_EQ(current(), L"Cam A (1)");

    dialog.setDevices({L"Import image", L"Cam B (2)"}); // Cam A went away
    EXPECT_EQ(dialog.deviceList()->currentRow(), 0);
    ok();
    EXPECT_EQ(chosen, std::vector<std::wstring>{L"Import image"});
    EXPECT_EQ(dialog.selectedDevice(), L"Import image");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(OpenDeviceViewTest, OkOnAnEmptyListChoosesNothing)
{
    dialog.setDevices({});
    ok();
    // OK reports even without a row, with an empty name, so whoever listens has to take that as no
    // device.
    EXPECT_EQ(chosen, std::vector<std::wstring>{L""});
}

// The ways out run one after another on one dialog and chosen is not cleared between them, so each
// check counts on the steps before it. OK and the double click report a name; Escape and Cancel
// report nothing, but of those two Cancel alone empties selectedDevice().
TEST_F(OpenDeviceViewTest, CancelEscapeAndDoubleClick)
{
    dialog.show();
    dialog.deviceList()->setCurrentRow(1);
    ok();
    EXPECT_EQ(dialog.selectedDevice(), L"Cam A (1)");

    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape); // Qt's own reject: the choice stays
    EXPECT_EQ(dialog.selectedDevice(), L"Cam A (1)");
    EXPECT_FALSE(dialog.isVisible());

    dialog.show();
    dialog.buttonBox()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog.selectedDevice(), L"");
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(chosen, std::vector<std::wstring>{L"Cam A (1)"});

    dialog.show();
    dialog.deviceList()->setCurrentRow(2); // a double click makes its row current first
    emit dialog.deviceList()->itemDoubleClicked(dialog.deviceList()->item(2));
    EXPECT_EQ(chosen, (std::vector<std::wstring>{L"Cam A (1)", L"Cam B (2)"}));
    EXPECT_FALSE(dialog.isVisible());
}

// Runs the format dialog against an oq_imagesource opened on a simulated camera, so that what the
// dialog applies can be read back from the device.
class FormatDialogTest : public uitest::QtTest {
protected:
    static void SetUpTestSuite()
    {
        uitest::QtTest::SetUpTestSuite();
        oq_imagesource::init_library();
    }

    void SetUp() override
    {
        // Resets the simulation first, so that a format applied by another test does not carry
        // over.
        VcapLib::TestApi::reset();
        source = oq_imagesource::create();
        source->open(L"SimCam C2592 (1a2b3c4d)");
        // A failed assertion here skips the test's body but not TearDown(), which then meets a
        // dialog that is still null.
        ASSERT_TRUE(source->is_valid());
        dialog = std::make_unique<QtVideoformatFramerateDialog>(nullptr);
        dialog->onClose += [this](app::IViewBase*, bool ok) { closes.push_back(ok); };
    }

    void TearDown() override
    {
        // The dialog goes first, as fill() has handed it the source that is closed next.
        dialog.reset();
        source->close();
        source.reset();
        VcapLib::TestApi::reset();
        uitest::QtTest::TearDown();
    }

    // The resolutions the source lists for a pixel type, as the dialog writes them.
    std::vector<std::wstring> resolutionsOf(const std::string& type) const
    {
        std::vector<std::wstring> texts;
        // The order of the source is kept, since tests compare this list with the row's items one
        // by one.
        for (const auto& format : source->get_videoformats()) {
            if (cvn_imagesource::image_type_to_string(format.type) == type)
                texts.push_back(std::to_wstring(format.width) + L"x" + std::to_wstring(format.height));
        }
        return texts;
    }

    void fill() { dialog->fill({L"RGB24", L"RGB32", L"RGB64"}, source); }

    std::shared_ptr<oq_imagesource> source;
    std::unique_ptr<QtVideoformatFramerateDialog> dialog;
    // One entry for each onClose, true when the user confirmed; its length shows whether closing
    // was told twice.
    std::vector<bool> closes;
};

TEST_F(FormatDialogTest, FillShowsTheDeviceAndItsCurrentFormat)
{
    EXPECT_TRUE(dialog->windowTitle().isEmpty());
    fill();
    // The title leaves out the space that the name used for opening has before the bracket.
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("SimCam C2592(1a2b3c4d)"));
    EXPECT_EQ(dialog->pixelformat(), L"RGB32");
    EXPECT_EQ(dialog->pixelformatRow()->items(), (std::vector<std::wstring>{L"RGB24", L"RGB32", L"RGB64"}));
    EXPECT_EQ(dialog->resolutionRow()->items(), resolutionsOf("RGB32"));
    EXPECT_EQ(dialog->framerate(), 30.0f);
    const auto rates = dialog->framerateRow()->items();
    EXPECT_NE(std::find(rates.begin(), rates.end(), L"30.000000"), rates.end());
    EXPECT_NE(std::find(rates.begin(), rates.end(), L"7.500000"), rates.end());
    EXPECT_EQ(dialog->minimumWidth(), 480);
}

TEST_F(FormatDialogTest, ResolutionsFollowThePixelType)
{
    fill();
    dialog->pixelformatRow()->selectItem(L"RGB64");
    EXPECT_EQ(dialog->resolutionRow()->items(), resolutionsOf("RGB64"));
    // Two empty lists would be equal as well, so the comparison above needs this one.
    EXPECT_FALSE(dialog->resolutionRow()->items().empty());
    // The resolution that became current was applied to the device at once.
    EXPECT_EQ(cvn_imagesource::image_type_to_string(source->get_videoformat().type), "RGB64");
}

TEST_F(FormatDialogTest, AResolutionIsAppliedAtOnce)
{
    fill();
    dialog->resolutionRow()->selectItem(L"1920x1080");
    const auto format = source->get_videoformat();
    EXPECT_EQ(format.width, 1920);
    EXPECT_EQ(format.height, 1080);
    EXPECT_EQ(dialog->resolution(), L"1920x1080");
    EXPECT_TRUE(closes.empty());
}

TEST_F(FormatDialogTest, APixelTypeWithoutFormatsAppliesNothing)
{
    // The dialog offers the pixel types it is given, here one for which the source lists no
    // resolution.
    dialog->fill({L"RGB32", L"MONO8"}, source);
    // Read after fill(), so what is compared is the effect of the selection alone.
    const auto before = source->get_videoformat();
    dialog->pixelformatRow()->selectItem(L"MONO8");
    EXPECT_TRUE(dialog->resolutionRow()->items().empty());
    EXPECT_EQ(source->get_videoformat(), before);
}

TEST_F(FormatDialogTest, FrameRatesReadTheSameUnderEveryLocale)
{
    fill();
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        testsupport::ScopedLocale scoped(locale);
        // Without this, a system lacking the German locale could pass without having tested a
        // decimal comma.
        ASSERT_TRUE(scoped.ok());
        EXPECT_EQ(QtVideoformatFramerateDialog::framerateText(30.0f), L"30.000000");
        EXPECT_EQ(QtVideoformatFramerateDialog::framerateText(7.5f), L"7.500000");
        EXPECT_EQ(QtVideoformatFramerateDialog::readFramerate(L"30.000000"), 30.0f);
        EXPECT_EQ(dialog->framerate(), 30.0f);
        dialog->framerateRow()->selectItem(L"7.500000");
        EXPECT_EQ(dialog->framerate(), 7.5f);
        // Back to the rate that the next pass expects at its start.
        dialog->framerateRow()->selectItem(L"30.000000");
    }
}

TEST_F(FormatDialogTest, AFrameRateThatIsNoNumberThrows)
{
    // Returns the kind and the text of the exception, so one comparison covers both; text that
    // reads as a number gives (none).
    const auto errorOf = [](const std::wstring& text) -> std::string {
        try {
            QtVideoformatFramerateDialog::readFramerate(text);
        } catch (const std::invalid_argument& e) {
            return std::string("invalid_argument: ") + e.what();
        } catch (const std::out_of_range& e) {
            return std::string("out_of_range: ") + e.what();
        }
        return "(none)";
    };
    EXPECT_EQ(errorOf(L""), "invalid_argument: invalid stof argument");
    EXPECT_EQ(errorOf(L"fps"), "invalid_argument: invalid stof argument");
    // 1e99 is a number, but far above the largest float, about 3.4e38, hence the other kind of
    // exception.
    EXPECT_EQ(errorOf(L"1e99"), "out_of_range: stof argument out of range");
    // Text after the number is no error: reading stops behind 15.5.
    EXPECT_EQ(errorOf(L"15.5 fps"), "(none)");
    // The empty row before fill.
    EXPECT_THROW(dialog->framerate(), std::invalid_argument);
}

// Every way out but OK is a Cancel, heard once: a device stopped for the dialog is either given
// its new format or closed, never left stopped.
TEST_F(FormatDialogTest, ClosingReportsWhetherTheUserConfirmed)
{
    fill();
    struct Way {
        const char* name;
        std::function<void()> close;
        bool confirmed;
    };
    const Way ways[] = {
        {"OK", [&] { dialog->buttonBox()->button(QDialogButtonBox::Ok)->click(); }, true},
        {"Cancel", [&] { dialog->buttonBox()->button(QDialogButtonBox::Cancel)->click(); }, false},
        {"window closed", [&] { dialog->close(); }, false},
        {"Escape", [&] { QTest::keyClick(dialog.get(), Qt::Key_Escape); }, false},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Emptied for each way, so the comparison below fails when a way reports twice as well as
        // when it stays silent.
        closes.clear();
        // Each way out hides the dialog, so it is shown again before the next.
        dialog->show();
        way.close();
        EXPECT_EQ(closes, std::vector<bool>{way.confirmed});
        EXPECT_EQ(dialog->result(), way.confirmed ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_FALSE(dialog->isVisible());
    }
}

using SimulatedDevices = FormatDialogTest;

TEST_F(SimulatedDevices, AreOfferedAndChosenByTheirDisplayNames)
{
    std::vector<std::wstring> names = {L"Import image"};
    for (const auto& device : oq_imagesource::get_available_devices())
        names.push_back(device.display_name());
    QOpenDeviceView chooser(nullptr, names);
    std::wstring chosen;
    chooser.device_chosen += [&](app::IViewBase*, const std::wstring& name) { chosen = name; };
    const auto rows = chooser.deviceList()->findItems(QStringLiteral("SimCam"), Qt::MatchStartsWith);
    ASSERT_GE(rows.size(), 2);
    EXPECT_FALSE(chooser.deviceList()->findItems(QStringLiteral("SimCam C2592 (1a2b3c4d)"), Qt::MatchExactly).isEmpty());
    const auto mono = chooser.deviceList()->findItems(QStringLiteral("SimCam M1280 (0)"), Qt::MatchExactly);
    // Exactly one match: front() below needs an item, and a second row of the same name would
    // leave open which one was kept.
    ASSERT_EQ(mono.size(), 1);
    // The list refreshed in another order while the dialog is open: the user's row stays.
    chooser.deviceList()->setCurrentItem(mono.front());
    // Reversed, Import image goes from the first row to the last, so a selection kept by row
    // number would as a rule land on another name.
    std::vector<std::wstring> reordered(names.rbegin(), names.rend());
    chooser.setDevices(reordered);
    EXPECT_EQ(chooser.deviceList()->currentItem()->text(), QStringLiteral("SimCam M1280 (0)"));
    chooser.buttonBox()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(chosen, L"SimCam M1280 (0)");
}

} // namespace
