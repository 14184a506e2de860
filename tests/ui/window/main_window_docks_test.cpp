// The main window's panels, dialogs and message boxes, on the offscreen platform.
#include "model/image_sequence.h"
#include "ui/dialogs/qt_open_device_view.h"
#include "ui/dialogs/qt_videoformat_dialog.h"
#include "ui/panels/docks/qt_filter_settings_view.h"
#include "ui/panels/docks/qt_histogram_settings_view.h"
#include "ui/panels/docks/qt_property_view.h"
#include "ui/panels/docks/qt_sequence_settings_view.h"
#include "ui/panels/docks/qt_sequence_timer_view.h"

#include "main_window_support.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

using uitest::MainWindowTest;

// A panel's interface and QDockWidget are separate bases of the same object, so only a
// dynamic_cast can cross between them. The result is null for a panel that is not a dock, and the
// callers below dereference it unchecked.
QDockWidget* dockOf(app::IViewBase* panel)
{
    return dynamic_cast<QDockWidget*>(panel);
}

// Each test starts with the window already shown and its pending events handled, so that panels
// are added to a live layout.
class DocksTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        window->show();
        uitest::processEvents();
    }
};

TEST_F(DocksTest, ShowingTwiceGivesTheSamePanel)
{
    const auto first = window->showPropertyView();
    const auto again = window->showPropertyView();
    EXPECT_EQ(first, again);
    // Two calls, one dock: the second call finds the first panel and adds nothing.
    EXPECT_EQ(window->docks().size(), 1u);
    EXPECT_EQ(window->dockWidgetArea(dockOf(first.get())), Qt::LeftDockWidgetArea);
    EXPECT_EQ(dockOf(first.get())->windowTitle(), QStringLiteral("Device Properties"));

    EXPECT_EQ(window->showHistogramSettings(), window->showHistogramSettings());
    EXPECT_EQ(window->showFilterSettings(), window->showFilterSettings());
    app::SequenceViewData data;
    EXPECT_EQ(window->showSequenceSettings(data), window->showSequenceSettings(data));
    // Each call passes view data of its own, yet the panel is the same: the data plays no part in
    // which panel is returned.
    EXPECT_EQ(window->showSequenceTimer(app::SequenceTimerViewData{}),
              window->showSequenceTimer(app::SequenceTimerViewData{}));
    // Ten calls so far, two for each of five kinds of panel, have left five docks.
    EXPECT_EQ(window->docks().size(), 5u);
    EXPECT_EQ(dockOf(window->showFilterSettings().get())->windowTitle(), QStringLiteral("Filter"));
}

TEST_F(DocksTest, FurtherPanelsBecomeTabsOfTheLastOne)
{
    const auto filter = window->showFilterSettings();
    const auto property = window->showPropertyView();
    uitest::processEvents();
    // Qt lists only the other docks of a tab group, never the one asked about, so a group of two
    // gives a list of one.
    EXPECT_EQ(window->tabifiedDockWidgets(dockOf(filter.get())), QList<QDockWidget*>{dockOf(property.get())});
}

TEST_F(DocksTest, APanelClosedByItsOwnButtonIsMadeAfreshAsATab)
{
    const auto filter = window->showFilterSettings();
    auto property = window->showPropertyView();
    uitest::processEvents();
    // The QPointer turns null when the dock is deleted but does not keep it alive, so it can tell
    // the two cases apart at the end.
    QPointer<QDockWidget> closed = dockOf(property.get());
    closed->close(); // the dock's own close button
    // The window drops the dock from its list during the close itself; no event processing comes
    // between.
    EXPECT_EQ(window->docks(), std::vector<QDockWidget*>{dockOf(filter.get())});
    const auto fresh = window->showPropertyView();
    uitest::processEvents();
    // The old pointer is still held here, so the new panel cannot have been given the same address
    // by chance.
    EXPECT_NE(fresh, property);
    EXPECT_TRUE(window->tabifiedDockWidgets(dockOf(filter.get())).contains(dockOf(fresh.get())));

    // The closed one stays while a copy of its pointer is held (the frame path may hold one),
    // and goes once the last copy is let go.
    uitest::processEvents();
    // Deferred deletions have just been run, so a dock that is still there was not merely waiting
    // for its deletion.
    EXPECT_TRUE(closed);
    property.reset();
    uitest::processEvents();
    EXPECT_FALSE(closed);
}

TEST_F(DocksTest, ClosingAPanelForgetsItOnce)
{
    auto histogram = window->showHistogramSettings();
    int closes = 0;
    histogram->closed += [&](app::IViewBase*) { ++closes; };
    window->closeHistogramSettings();
    window->closeHistogramSettings();
    // The second close finds no panel to close, so the handler ran only once.
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(window->docks().empty());
    // A stale close of the old panel does not drop its successor.
    const auto successor = window->showHistogramSettings();
    // The copy in histogram keeps the old dock alive, which is why it can still be closed after
    // the window has forgotten it.
    dockOf(histogram.get())->close();
    EXPECT_EQ(closes, 2); // Qt closes a hidden dock again
    EXPECT_EQ(window->showHistogramSettings(), successor);
}

// createPropertyView makes a new dock on each call, even for a title already used, and
// closePropertyView closes only the panel that showPropertyView made.
TEST_F(DocksTest, APlugInDockSurvivesClosePropertyView)
{
    window->showPropertyView();
    app::IPropertyView* plugin = window->createPropertyView(L"Measure");
    app::IPropertyView* second = window->createPropertyView(L"Measure");
    EXPECT_NE(plugin, second);
    int closes = 0;
    plugin->closed += [&](app::IViewBase*) { ++closes; };
    window->closePropertyView();
    EXPECT_EQ(window->docks(), (std::vector<QDockWidget*>{dockOf(plugin), dockOf(second)}));
    EXPECT_EQ(closes, 0);
    plugin->close();
    EXPECT_EQ(window->docks(), std::vector<QDockWidget*>{dockOf(second)});
}

TEST_F(DocksTest, MessageBoxCallsBackAfterItClosedAndLetsGoOfItsHolder)
{
    auto holder = std::make_shared<app::QtView::QtPropertyView>(L"held", nullptr, false, false);
    std::weak_ptr<app::QtView::QtPropertyView> watch = holder;
    QWidget* parent = nullptr;
    QString text;
    // The answer has to be set up before the box opens, because showMessageBox returns only after
    // the box has closed.
    const auto shown = uitest::whenModalShown([&](QWidget* box) {
        parent = box->parentWidget();
        text = static_cast<QMessageBox*>(box)->text();
        EXPECT_EQ(static_cast<QMessageBox*>(box)->icon(), QMessageBox::Information);
        static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    bool called = false;
    // The holder is moved in so that the test keeps no strong pointer; with one left here, watch
    // could not expire. The order is: box closed, callback run, holder released, call returned.
    window->showMessageBox(L"Error", L"Failed to set Binning/Skipping:\nbusy", std::move(holder), [&] {
        called = true;
        EXPECT_FALSE(watch.expired()); // still held while the callback runs
    });
    EXPECT_TRUE(*shown);
    EXPECT_TRUE(called);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(parent, window.get());
    EXPECT_EQ(text, QStringLiteral("Failed to set Binning/Skipping:\nbusy"));
}

TEST_F(DocksTest, YesNoQuestionsAreYesOnlyForYes)
{
    struct Case {
        const char* how;
        std::function<void(QMessageBox*)> answer;
        bool expected;
    };
    // Pressing Enter gives false because No is the default button; Escape and closing the box also
    // count as No.
    const Case cases[] = {
        {"Yes", [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); }, true},
        {"No", [](QMessageBox* box) { box->button(QMessageBox::No)->click(); }, false},
        {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
        {"Enter on the default", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, false},
        {"close", [](QMessageBox* box) { box->close(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        QWidget* parent = nullptr;
        // Set up anew for each case, since each case opens a box of its own.
        const auto shown = uitest::whenModalShown([&](QWidget* box) {
            parent = box->parentWidget();
            c.answer(static_cast<QMessageBox*>(box));
        });
        EXPECT_EQ(window->showMessageBoxYesNo(L"Warning", L"Replace?"), c.expected);
        EXPECT_TRUE(*shown);
        EXPECT_EQ(parent, window.get());
    }
}

TEST_F(DocksTest, OpenDeviceDialogIsRefreshedUntilItIsDone)
{
    // With no dialog open there is nothing to refresh, and the call says so by returning false.
    EXPECT_FALSE(window->updateOpenDeviceList({L"a"}));
    std::vector<std::wstring> chosen;
    window->showOpenDeviceDialog({L"Import image", L"SimCam C2592 (1a2b3c4d)"},
                                 [&](const std::wstring& name) { chosen.push_back(name); });
    auto* dialog = window->findChild<app::QOpenDeviceView*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), window.get());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(window->updateOpenDeviceList({L"Import image", L"SimCam C2592 (1a2b3c4d)", L"SimCam M1280 (0)"}));
    EXPECT_EQ(dialog->deviceList()->count(), 3);
    // Row 2 exists only since the refresh, so the choice below also proves that the new entry can
    // be picked.
    dialog->deviceList()->setCurrentRow(2);
    dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(chosen, std::vector<std::wstring>{L"SimCam M1280 (0)"});
    EXPECT_FALSE(window->updateOpenDeviceList({L"a"}));

    // Dismissed without a choice, it is forgotten too, so the refresh stops.
    window->showOpenDeviceDialog({L"Import image"}, nullptr);
    // The first dialog may still be a child of the window while its deletion is pending. Children
    // are listed in order of creation, so the last one is the new dialog.
    QPointer<app::QOpenDeviceView> dismissed = window->findChildren<app::QOpenDeviceView*>().constLast();
    EXPECT_TRUE(window->updateOpenDeviceList({L"Import image"}));
    dismissed->buttonBox()->button(QDialogButtonBox::Cancel)->click();
    // Asked before events are processed: the dialog is forgotten when it is dismissed, not when it
    // is deleted.
    EXPECT_FALSE(window->updateOpenDeviceList({L"Import image"}));
    uitest::processEvents();
    EXPECT_FALSE(dismissed);
}

// Unlike the panels, a format dialog is not reused: a second call while the first is open makes
// another one.
TEST_F(DocksTest, EveryFormatDialogIsNew)
{
    auto first = window->showVideoformatFramerateDialog();
    auto second = window->showVideoformatFramerateDialog();
    EXPECT_NE(first, second);
    QPointer<QDialog> dialog = dynamic_cast<QDialog*>(first.get());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), window.get());
    EXPECT_TRUE(dialog->isVisible());
    // Not owned by the pointer: a shown dialog stays when the pointer goes, and is deleted once
    // it closes.
    first.reset();
    // Runs deferred deletions, so the check after it would catch a dialog that went with its
    // pointer.
    uitest::processEvents();
    ASSERT_TRUE(dialog);
    dialog->reject();
    uitest::processEvents();
    EXPECT_FALSE(dialog);
}

} // namespace
