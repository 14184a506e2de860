// The main window: its ribbon and title bar, the item registry, the heartbeat, the window
// state, keys, the close sequence and the language change, on the offscreen platform.
#include "helper/directories.h"
#include "helper/parameter_container.h"
#include "helper/utf8.h"
#include "ui/chrome/qt_menu_button.h"
#include "ui/chrome/title_bar.h"
#include "ui/panels/docks/qt_property_view.h"
#include "ui/window/qt_text.h"

#include "main_window_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStatusBar>

#include <gtest/gtest.h>

#include <set>

namespace {

using uitest::MainWindowTest;

// Reads the captions by index, so comparing the result with a list checks the order of the tabs as
// well as their texts.
std::vector<QString> tabTexts(const QtGui::Ribbon* ribbon)
{
    std::vector<QString> texts;
    for (int i = 0; i < ribbon->count(); ++i)
        texts.push_back(ribbon->tabText(i));
    return texts;
}

// The page must not be null. findTab returns null for a tab that does not exist, so a caller
// passes only a tab it expects to be there.
std::vector<QString> groupTitles(QtGui::RibbonTabContent* page)
{
    std::vector<QString> titles;
    for (int i = 0; i < page->groupCount(); ++i)
        titles.push_back(page->group(i)->title());
    return titles;
}

TEST_F(MainWindowTest, BuildsItsRibbonAndTitleBar)
{
    EXPECT_EQ(tabTexts(window->ribbon()), (std::vector<QString>{"Device", "Capture", "View"}));
    EXPECT_EQ(groupTitles(window->ribbon()->findTab("Capture")), (std::vector<QString>{"Image", "Sequence"}));
    EXPECT_EQ(groupTitles(window->ribbon()->findTab("View")), (std::vector<QString>{"Zoom", "View", "Tools"}));
    // The six are the rotate, flip and zoom pairs that BuiltInItemsRaiseTheirEvents clicks one by
    // one; a button added to this group changes the count here and needs a row there.
    EXPECT_EQ(window->ribbon()->findTab("View")->findGroup("View")->buttonCount(), 6);
    EXPECT_EQ(window->ribbon()->findTab("Capture")->findGroup("Sequence")->buttonCount(), 3);
    EXPECT_NE(ribbonButton("Device", "General", "Open Device"), nullptr);
    EXPECT_NE(ribbonButton("Device", "General", "Close Device"), nullptr);
    // The title bar takes the place of the main window's menu bar, which keeps it above the ribbon
    // and the central area in the QMainWindow layout.
    EXPECT_EQ(window->menuWidget(), window->titleBar());
    // Masked with the hint, so the other window flags are free to change without failing this
    // check.
    EXPECT_EQ(window->windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    // Milliseconds: 1000 / 16 gives at most about 62 ticks a second.
    EXPECT_EQ(window->heartbeat()->interval(), 16);
    EXPECT_TRUE(window->heartbeat()->isActive());
    // Position and size are the four numbers the fixture's SetUp hands to the constructor.
    EXPECT_EQ(window->pos(), QPoint(100, 80));
    EXPECT_EQ(window->size(), QSize(1024, 700));

    // Tool buttons of the title bar without an object name are skipped. The rest are compared as
    // sets, so neither their order nor a name used twice matters here.
    std::vector<QString> quick;
    for (auto* button : window->titleBar()->findChildren<QToolButton*>()) {
        if (!button->objectName().isEmpty())
            quick.push_back(button->objectName());
    }
    EXPECT_EQ(std::set<QString>(quick.begin(), quick.end()),
              (std::set<QString>{"Language", "Snap", "Settings", "Histogram", "Help"}));
}

// Builds the fixture's window in snap mode. The override takes effect because the fixture asks
// snapMode() in SetUp, when the derived object is complete, and not in its constructor.
class SnapModeWindowTest : public MainWindowTest {
protected:
    bool snapMode() const override { return true; }
};

TEST_F(SnapModeWindowTest, CaptureTabHoldsOnlySaveImage)
{
    QtGui::RibbonTabContent* capture = window->ribbon()->findTab("Capture");
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(groupTitles(capture), std::vector<QString>{"Image"});
    EXPECT_EQ(capture->group(0)->buttonCount(), 1);
    // The Sequence group does not exist in this mode, so the call has to work with Save Image as
    // the one capture item present. Both directions are tried, because a button that was merely
    // disabled from the start would pass the first check.
    window->setCaptureEnabled(false);
    EXPECT_FALSE(ribbonButton("Capture", "Image", "Save Image")->isEnabled());
    window->setCaptureEnabled(true);
    EXPECT_TRUE(ribbonButton("Capture", "Image", "Save Image")->isEnabled());
}

// An item is found by its tab, group and item text together. Asking again for the same kind
// returns the existing item, and asking for the other kind returns null, in both directions: a
// button asked for as a list, and a list asked for as a button.
TEST_F(MainWindowTest, RegistryGivesBackTheSameItemAndNullForTheOtherKind)
{
    app::IMenuButton* first = window->addMenuButton(L"Tools", L"Extra", L"Ruler");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(window->addMenuButton(L"Tools", L"Extra", L"Ruler"), first);
    // Still one button after two calls: the second call found the first item and did not add to
    // the group.
    EXPECT_EQ(window->ribbon()->findTab("Tools")->findGroup("Extra")->buttonCount(), 1);
    // The other kind under the same texts: null, never a button taken for a list.
    EXPECT_EQ(window->addMenuListButton(L"Tools", L"Extra", L"Ruler"), nullptr);

    app::IMenuListButton* list = window->addMenuListButton(L"Tools", L"Extra", L"Units");
    ASSERT_NE(list, nullptr);
    // The overload for narrow strings has to reach the same entry as the wide one, otherwise a
    // caller using the other string type would get a second list.
    EXPECT_EQ(window->addMenuListButton(std::string("Tools"), std::string("Extra"), std::string("Units")), list);
    EXPECT_EQ(window->addMenuButton(L"Tools", L"Extra", L"Units"), nullptr);

    // Removing a text that was not registered changes nothing: Ruler and Units are both still
    // counted.
    window->removeMenuButton(L"Tools", L"Extra", L"Unknown");
    EXPECT_EQ(window->ribbon()->findTab("Tools")->findGroup("Extra")->buttonCount(), 2);
    window->removeMenuButton(L"Tools", L"Extra", L"Ruler");
    // Removal has to clear the registry entry as well as the ribbon. If the entry stayed, this
    // call would hand back the removed item. The count is 2 again afterwards, from Units and the
    // new Ruler.
    app::IMenuButton* second = window->addMenuButton(L"Tools", L"Extra", L"Ruler");
    EXPECT_NE(second, first);
    EXPECT_EQ(window->ribbon()->findTab("Tools")->findGroup("Extra")->buttonCount(), 2);

    window->removeMenuButton(L"Tools", L"Extra", L"Ruler");
    window->removeMenuButton(L"Tools", L"Extra", L"Units");
    // Removing the last item takes the emptied group and its tab along, so no bare tab is left in
    // the ribbon.
    EXPECT_EQ(window->ribbon()->findTab("Tools"), nullptr);
}

// Unlike addMenuButton, this call makes a new button even when text and picture are the same, so a
// caller has to keep the pointer it gets.
TEST_F(MainWindowTest, QuickAccessButtonsAreNeverShared)
{
    app::IMenuButton* a = window->addQuickAccessButton(L"Ruler", L"ruler.png");
    app::IMenuButton* b = window->addQuickAccessButton(L"Ruler", L"ruler.png");
    EXPECT_NE(a, b);
    // The interface pointer is cast across to the widget side of the same object, which needs the
    // dynamic_cast; the title bar has to be the direct parent.
    EXPECT_EQ(dynamic_cast<QWidget*>(a)->parentWidget(), window->titleBar());
}

TEST_F(MainWindowTest, BuiltInItemsRaiseTheirEvents)
{
    // The table takes events without arguments only, since the pointer type is Event<>. Open
    // Device and Settings pass a text to their listeners and are checked separately below the
    // loop.
    struct Case {
        const char* tab;
        const char* group;
        const char* item;
        Event<>* event;
    };
    const Case cases[] = {
        {"Device", "General", "Close Device", &window->close_device_clicked},
        {"Capture", "Image", "Save Image", &window->save_image_clicked},
        {"Capture", "Sequence", "Save Sequence", &window->save_to_sequence_clicked},
        {"Capture", "Sequence", "Sequence Settings", &window->sequence_settings_clicked},
        {"Capture", "Sequence", "Sequence Timer", &window->sequence_timer_clicked},
        {"View", "View", "Rotate Left", &window->rotate_left_clicked},
        {"View", "View", "Rotate Right", &window->rotate_right_clicked},
        {"View", "View", "Flip Horizontal", &window->flip_horizontal_clicked},
        {"View", "View", "Flip Vertical", &window->flip_vertical_clicked},
        {"View", "View", "Zoom In", &window->zoom_in_clicked},
        {"View", "View", "Zoom Out", &window->zoom_out_clicked},
        {"View", "Tools", "Filter", &window->filter_clicked},
        {"View", "Tools", "Histogram", &window->histogram_clicked},
    };
    for (const auto& c : cases) {
        // Names the item in a failure message, since the checks in the loop share the same source
        // lines for all the rows.
        SCOPED_TRACE(c.item);
        // The recorder stays subscribed after its row is done. Its listener holds a share of the
        // vector, so a later raise would still write to live memory.
        const auto senders = record(*c.event);
        QToolButton* button = ribbonButton(c.tab, c.group, c.item);
        ASSERT_NE(button, nullptr);
        button->click();
        // One sender in the list means exactly one raise for one click, and comparing it with
        // self() shows that the window, not the button, is the sender.
        EXPECT_EQ(*senders, std::vector<app::IViewBase*>{self()});
    }

    std::vector<std::wstring> texts;
    window->open_device_clicked += [&](app::IViewBase*, const std::wstring& text) { texts.push_back(text); };
    window->settings_clicked += [&](app::IViewBase*, const std::wstring& text) { texts.push_back(text); };
    ribbonButton("Device", "General", "Open Device")->click();
    ribbonButton("Device", "General", "Settings")->click();
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"", L""}));
    // The flip items show a state, so they must be checkable for setFlipChecked to have an effect
    // on them.
    EXPECT_TRUE(ribbonButton("View", "View", "Flip Vertical")->isCheckable());
}

// The list's entries are told apart by their texts. Fit and Fill raise events of their own, and a
// ratio raises zoom_selected with the first number divided by the second: 4:1 gives 4.0 and 1:4
// gives 0.25.
TEST_F(MainWindowTest, ZoomListMapsItsUntranslatedTexts)
{
    std::vector<std::wstring> raised;
    window->zoom_fit_clicked += [&](app::IViewBase*) { raised.push_back(L"fit"); };
    window->zoom_fill_clicked += [&](app::IViewBase*) { raised.push_back(L"fill"); };
    // The factor is turned into text so that all three events can go into one list and their order
    // can be compared.
    window->zoom_selected += [&](app::IViewBase*, float zoom) { raised.push_back(std::to_wstring(zoom)); };
    auto* zoom = dynamic_cast<app::QtMenuListButton*>(ribbonButton("View", "Zoom", "Zoom"));
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->listMode(), 1);
    EXPECT_EQ(zoom->items(), (std::vector<std::wstring>{L"Fit", L"Fill", L"4:1", L"2:1", L"1:1", L"1:2", L"1:4"}));
    for (QAction* action : zoom->dropDownMenu()->actions())
        action->trigger();
    // A click on the button itself, not on an entry. It accounts for the final 1.0 in the expected
    // list: seven values come from the seven entries and the eighth from here.
    zoom->click();
    EXPECT_EQ(raised, (std::vector<std::wstring>{L"fit", L"fill", std::to_wstring(4.0f), std::to_wstring(2.0f),
                                                 std::to_wstring(1.0f), std::to_wstring(0.5f), std::to_wstring(0.25f),
                                                 std::to_wstring(1.0f)}));
    // A text the list does not offer in this form raises nothing.
    raised.clear();
    // Differs from the offered Fit only in its first letter, which shows that the match is case
    // sensitive. The new entry is the last action of the menu, so back() triggers it.
    zoom->addItem(L"fit");
    zoom->dropDownMenu()->actions().back()->trigger();
    EXPECT_TRUE(raised.empty());
}

TEST_F(MainWindowTest, EnableOperationsTouchTheirItemsOnly)
{
    // The button is used without a null check, so these lambdas suit only items that are known to
    // exist.
    const auto enabled = [&](const char* tab, const char* group, const char* item) {
        return ribbonButton(tab, group, item)->isEnabled();
    };
    const auto titleButton = [&](const char* name) { return window->titleBar()->findChild<QToolButton*>(name); };
    // All three areas are switched off before anything is checked, so what is still enabled below
    // belongs to none of them.
    window->setCaptureEnabled(false);
    window->setViewEnabled(false);
    window->setDeviceEnabled(false);
    for (const auto& [tab, group, item] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"Capture", "Image", "Save Image"},      {"Capture", "Sequence", "Save Sequence"},
             {"Capture", "Sequence", "Sequence Timer"}, {"View", "Zoom", "Zoom"},
             {"View", "View", "Rotate Left"},          {"View", "Tools", "Histogram"},
             {"Device", "General", "Close Device"},    {"Device", "General", "Settings"}}) {
        SCOPED_TRACE(item);
        EXPECT_FALSE(enabled(tab, group, item));
    }
    for (const char* name : {"Snap", "Settings", "Histogram"})
        EXPECT_FALSE(titleButton(name)->isEnabled()) << name;
    // Open Device has to survive setDeviceEnabled(false): without it there would be no way back
    // from the state with no device. Help and the language list need no device either.
    EXPECT_TRUE(enabled("Device", "General", "Open Device"));
    EXPECT_TRUE(titleButton("Help")->isEnabled());
    EXPECT_TRUE(titleButton("Language")->isEnabled());

    // One area switched on again must not bring back another: the zoom list returns while Save
    // Image stays off.
    window->setViewEnabled(true);
    EXPECT_TRUE(enabled("View", "Zoom", "Zoom"));
    EXPECT_FALSE(enabled("Capture", "Image", "Save Image"));

    // The first argument is the vertical flip and the second the horizontal one. Two opposite
    // calls are made so that swapped arguments, or a check mark that is not cleared, would show
    // up.
    window->setFlipChecked(true, false);
    EXPECT_TRUE(ribbonButton("View", "View", "Flip Vertical")->isChecked());
    EXPECT_FALSE(ribbonButton("View", "View", "Flip Horizontal")->isChecked());
    window->setFlipChecked(false, true);
    EXPECT_FALSE(ribbonButton("View", "View", "Flip Vertical")->isChecked());
    EXPECT_TRUE(ribbonButton("View", "View", "Flip Horizontal")->isChecked());
}

// The window must not keep using its built-in button after the button was removed through the
// registry. The enable call that follows the removal has to pass over it and must not bring it
// back.
TEST_F(MainWindowTest, RemovedBuiltInItemsAreLeftAloneByTheEnableOperations)
{
    window->removeMenuButton(L"Capture", L"Image", L"Save Image");
    window->setCaptureEnabled(false);
    // Lets events left over from the removal run before the lookup, so that work put off until
    // then is covered too.
    uitest::processEvents();
    EXPECT_EQ(ribbonButton("Capture", "Image", "Save Image"), nullptr);
}

TEST_F(MainWindowTest, LanguageListMarksTheCurrentLanguage)
{
    auto* list = dynamic_cast<app::QtMenuListButton*>(window->languageList());
    ASSERT_NE(list, nullptr);
    std::vector<std::wstring> names;
    for (const auto& [name, code] : LanguageCodes)
        names.push_back(name);
    // The list has to follow LanguageCodes entry for entry, because other tests pick a language by
    // its position in the menu.
    EXPECT_EQ(list->items(), names);
    std::vector<std::wstring> checked;
    for (const QAction* action : list->dropDownMenu()->actions()) {
        if (action->isChecked())
            checked.push_back(app::wideText(action->text()));
    }
    // The fixture loads en-US, so English is marked, and it has to be the only mark.
    EXPECT_EQ(checked, std::vector<std::wstring>{L"English"});
}

TEST_F(MainWindowTest, AnUnknownLanguageMarksEnglish)
{
    // The language state is shared by the whole process, so it is saved here and put back after
    // the second window is built.
    const LanguageState before = current_language_state();
    // Only the code is changed. The texts stay as they were, so the second window is built with
    // its usual captions under a code that the list does not offer.
    set_language_state(before.json ? *before.json : nlohmann::json(), L"fr-FR");
    app::QtMainView other(0, 0, 400, 300, false);
    // Put back at once, before the checks, so that a check that fails or stops the test cannot
    // leave the unknown code behind for later tests.
    set_language_state(before.json ? *before.json : nlohmann::json(), before.code);
    auto* list = dynamic_cast<app::QtMenuListButton*>(other.languageList());
    std::vector<std::wstring> checked;
    for (const QAction* action : list->dropDownMenu()->actions()) {
        if (action->isChecked())
            checked.push_back(app::wideText(action->text()));
    }
    EXPECT_EQ(checked, std::vector<std::wstring>{L"English"});
}

// The listener loads the chosen language, as the controller does.
TEST_F(MainWindowTest, ChoosingALanguageClosesTheWindowAndAsksForARestart)
{
    std::vector<std::wstring> order;
    // Loading the language inside the listener is what makes this the successful case: once the
    // event has returned, the window finds the new language in force and closes.
    window->language_changed += [&](app::IViewBase*, std::wstring code) {
        order.push_back(L"language " + code);
        Localization::loadLanguageFile(code);
    };
    window->closing += [&](app::IViewBase*) { order.push_back(L"closing"); };
    // Shown first, so that the window being hidden at the end proves that it was closed.
    window->show();
    auto* list = dynamic_cast<app::QtMenuListButton*>(window->languageList());
    list->dropDownMenu()->actions().at(2)->trigger(); // German
    // The language is loaded once for the whole suite and not for each test, so it has to be set
    // back here or later tests would run on German texts.
    Localization::loadLanguageFile(L"en-US");
    EXPECT_EQ(order, (std::vector<std::wstring>{L"language de-DE", L"closing"}));
    // The picture context records the exit codes passed to it, and -1 is the one that stands for
    // the restart. Exactly one request is expected.
    EXPECT_EQ(pictures.context->exitCodes(), std::vector<int>{-1});
    EXPECT_FALSE(window->isVisible());
}

// A language that did not load (its listener has said why) would come back unchanged after a
// restart: the window stays, in its language, and its list marks that language again.
TEST_F(MainWindowTest, ALanguageThatDidNotLoadKeepsTheWindowAsItIs)
{
    std::vector<std::wstring> order;
    // This listener only notes the code and loads nothing, so the language in force is still
    // English when the event returns. The window has to notice that by itself.
    window->language_changed += [&](app::IViewBase*, std::wstring code) { order.push_back(L"language " + code); };
    window->closing += [&](app::IViewBase*) { order.push_back(L"closing"); };
    window->show();
    auto* list = dynamic_cast<app::QtMenuListButton*>(window->languageList());
    list->dropDownMenu()->actions().at(2)->trigger(); // German
    EXPECT_EQ(order, (std::vector<std::wstring>{L"language de-DE"}));
    EXPECT_TRUE(pictures.context->exitCodes().empty());
    EXPECT_TRUE(window->isVisible());
    // The click chose German, so the mark has to be moved back. Collecting all checked entries
    // also catches a list that marks both languages.
    std::vector<std::wstring> checked;
    for (const QAction* action : list->dropDownMenu()->actions()) {
        if (action->isChecked())
            checked.push_back(app::wideText(action->text()));
    }
    EXPECT_EQ(checked, std::vector<std::wstring>{L"English"});
}

TEST_F(MainWindowTest, LoadedIsRaisedOnceAfterTheFirstShow)
{
    const auto loaded = record(window->loaded);
    window->show();
    EXPECT_TRUE(loaded->empty()); // posted, not raised from the show itself
    uitest::processEvents();
    EXPECT_EQ(*loaded, std::vector<app::IViewBase*>{self()});
    // A window can be hidden and shown many times, but its listeners set things up on loaded, so
    // the second show must not raise it again.
    window->hide();
    window->show();
    uitest::processEvents();
    EXPECT_EQ(loaded->size(), 1u);
}

TEST_F(MainWindowTest, TimeoutsAreDroppedWhileATickListenerHoldsAModalBox)
{
    int ticks = 0;
    // The -1 stays if the box never appears, so that case fails the check for 0 below and does not
    // pass unnoticed.
    int ticksWhileOpen = -1;
    bool answer = true;
    window->tick += [&](app::IViewBase* sender) {
        EXPECT_EQ(sender, self());
        // Only the first tick opens a box. The later one has to return here, or the test would
        // wait on a second box that nobody answers.
        if (++ticks != 1)
            return;
        // Has to be arranged before the box opens, because showMessageBoxYesNo does not return
        // until the box is answered.
        uitest::whenModalShown([&](QWidget* box) {
            // The heartbeat fires inside the box's own event loop: each timeout is dropped.
            for (int i = 0; i < 5; ++i)
                window->onTimer();
            // The tick that opened the box has already been counted, so one is taken off. Five
            // dropped timeouts leave 1 - 1 = 0, while five that got through would give 5.
            ticksWhileOpen = ticks - 1;
            QTest::keyClick(box, Qt::Key_Escape);
        });
        // Escape counts as No. The answer starts as true, so a false afterwards comes from the
        // box.
        answer = window->showMessageBoxYesNo(L"Question", L"Go on?");
    };
    // Stopped so that the direct calls of onTimer are the only timeouts and the tick counts are
    // exact.
    window->heartbeat()->stop();
    window->onTimer();
    EXPECT_EQ(ticksWhileOpen, 0);
    EXPECT_FALSE(answer);
    // With the box gone, ticks have to come through again: the guard must be released when the
    // listener returns.
    window->onTimer();
    EXPECT_EQ(ticks, 2);
}

// The window system's close request while a box that a tick listener opened is open (a camera
// that starts in trigger mode, on the first tick): kept while the box is open, and served once it
// is answered and the tick has ended, as the close button would be.
TEST_F(MainWindowTest, ACloseRequestWhileABoxIsOpenClosesTheWindowOnceTheBoxIsAnswered)
{
    std::vector<std::wstring> order;
    window->closing += [&](app::IViewBase*) { order.push_back(L"closing"); };
    window->tick += [&](app::IViewBase*) {
        // Keeps a later tick from opening another box once something has been recorded.
        if (!order.empty())
            return;
        uitest::whenModalShown([&](QWidget* box) {
            // The request arrives while the tick listener is still on the stack below the box.
            // Closing now would pull the window away from under both, so it is only kept. The
            // timeouts that follow must not serve it early either.
            window->requestClose();
            for (int i = 0; i < 5; ++i)
                window->onTimer();
            order.push_back(box->isVisible() ? L"box still open" : L"box gone");
            QTest::keyClick(box, Qt::Key_Escape);
        });
        window->showMessageBoxYesNo(L"Question", L"Go on?");
        // Recorded after the box has returned but still inside the listener. Finding it before
        // closing in the expected order shows that the window waits for the tick to end, not just
        // for the box.
        order.push_back(L"answered");
    };
    window->heartbeat()->stop();
    window->show();
    // This one call covers the whole sequence: the tick, the box, the answer and, at its end, the
    // kept close request. The heartbeat is stopped, so no later timeout could serve it.
    window->onTimer();
    EXPECT_EQ(order, (std::vector<std::wstring>{L"box still open", L"answered", L"closing"}));
    EXPECT_FALSE(window->isVisible());
}

// Without a box the request closes the window at once; one that comes while it closes (or after)
// closes nothing again.
TEST_F(MainWindowTest, ACloseRequestClosesTheWindowOnce)
{
    int closings = 0;
    window->closing += [&](app::IViewBase*) {
        ++closings;
        // A request made from inside the close itself. If it were acted on, closing would be
        // raised again and this listener would call itself without end.
        window->requestClose();
    };
    window->heartbeat()->stop();
    window->show();
    window->requestClose();
    EXPECT_EQ(closings, 1);
    EXPECT_FALSE(window->isVisible());
    // A timeout is where a kept request would be served, so this shows that the one made during
    // the close was not kept. The next two lines try the same with a request made after the close.
    window->onTimer();
    window->requestClose();
    window->onTimer();
    EXPECT_EQ(closings, 1);
}

TEST_F(MainWindowTest, TicksComeFromTheTimer)
{
    int ticks = 0;
    window->tick += [&](app::IViewBase*) { ++ticks; };
    // Here the real heartbeat runs, unlike in the tests that call onTimer. Three ticks at 16 ms
    // take about 50 ms; the minute is only an upper limit for a busy machine, and the wait ends as
    // soon as the third tick arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 60000));
}

TEST_F(MainWindowTest, MinimisedOnlyWhenMinimisedAlone)
{
    window->show();
    EXPECT_FALSE(window->isMinimized());
    window->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(window->isMinimized());
    // Both states are set at once. Looking at the minimised flag alone would answer true here, but
    // the window has to answer false.
    window->setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
    EXPECT_FALSE(window->isMinimized());
    window->setWindowState(Qt::WindowMaximized);
    EXPECT_FALSE(window->isMinimized());
    window->setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(MainWindowTest, OneKeyPressRaisesKeyPressedOnce)
{
    window->show();
    std::vector<std::pair<std::wstring, cvngx::Keys>> keys;
    window->key_pressed += [&](app::IViewBase*, cvngx::Keys key) { keys.emplace_back(L"pressed", key); };
    window->key_released += [&](app::IViewBase*, cvngx::Keys key) { keys.emplace_back(L"released", key); };
    // Sent to the central widget, which ignores it: Qt passes the same event on to the window.
    const auto send = [&](QEvent::Type type, bool repeat) {
        // The last argument marks the event as an auto-repeat, which is how a held key differs
        // from one pressed anew.
        QKeyEvent event(type, Qt::Key_A, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(window->centralArea(), &event);
    };
    // Seven events give four raises. The first press counts, the two repeats and the repeated
    // release are dropped, and the real release counts. The second press and release then count
    // again, because the release ended the first press.
    send(QEvent::KeyPress, false);
    send(QEvent::KeyPress, true);
    send(QEvent::KeyPress, true);
    send(QEvent::KeyRelease, true);
    send(QEvent::KeyRelease, false);
    send(QEvent::KeyPress, false);
    send(QEvent::KeyRelease, false);
    const std::vector<std::pair<std::wstring, cvngx::Keys>> expected = {
        {L"pressed", cvngx::KEY_A}, {L"released", cvngx::KEY_A}, {L"pressed", cvngx::KEY_A}, {L"released", cvngx::KEY_A}};
    EXPECT_EQ(keys, expected);
    // Sent to the window itself.
    keys.clear();
    QTest::keyClick(window.get(), Qt::Key_Space);
    QTest::keyClick(window.get(), Qt::Key_Space);
    // Two clicks of a press and a release each. A key sent straight to the window must not be
    // reported twice, nor be taken for a repeat.
    EXPECT_EQ(keys.size(), 4u);
}

// The docks have to close while the window is still whole, so their closed events come before the
// window's closing event. Between themselves they follow the order in which they were made.
TEST_F(MainWindowTest, ClosingClosesTheDocksFirst)
{
    std::vector<std::wstring> order;
    auto property = window->showPropertyView();
    property->closed += [&](app::IViewBase*) { order.push_back(L"property dock"); };
    app::IPropertyView* plugin = window->createPropertyView(L"Measure");
    plugin->closed += [&](app::IViewBase*) { order.push_back(L"plug-in dock"); };
    window->closing += [&](app::IViewBase* sender) {
        EXPECT_EQ(sender, self());
        order.push_back(L"closing");
    };
    window->show();
    window->close();
    EXPECT_EQ(order, (std::vector<std::wstring>{L"property dock", L"plug-in dock", L"closing"}));
    // The window's own list of docks has to be emptied too, so that nothing can reach a closed
    // dock through it.
    EXPECT_TRUE(window->docks().empty());
}

TEST_F(MainWindowTest, MovesAndResizesAreReported)
{
    std::vector<cvngx::Vec2i> moves;
    std::vector<cvngx::Vec2i> sizes;
    window->moved += [&](app::IViewBase*, cvngx::Vec2i at) { moves.push_back(at); };
    window->resized += [&](app::IViewBase*, cvngx::Vec2i size) { sizes.push_back(size); };
    window->show();
    uitest::processEvents();
    // Showing the window may report a move and a resize of its own. They are cleared so that what
    // follows comes from setGeometry.
    moves.clear();
    sizes.clear();
    window->setGeometry(cvngx::Vec2i{40, 30}, cvngx::Vec2i{800, 600});
    uitest::processEvents();
    ASSERT_FALSE(sizes.empty());
    // Only the last report is compared, since one change of geometry may be reported in several
    // steps; the final one has to carry the requested values.
    EXPECT_EQ(sizes.back().x, 800);
    EXPECT_EQ(sizes.back().y, 600);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().x, 40);
    EXPECT_EQ(moves.back().y, 30);
    window->setTitle(L"OQ Dodadar 3");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("OQ Dodadar 3"));
}

TEST_F(MainWindowTest, StatusBarAndViewState)
{
    const std::vector<QLabel*> labels = window->statusLabels();
    // Placeholder texts that stand in the fields until the first updateStatusBar call.
    EXPECT_EQ(labels[3]->text(), QStringLiteral("xy = (102,236)"));
    EXPECT_EQ(labels[4]->text(), QStringLiteral("R = (64, 64,64)"));
    EXPECT_EQ(labels[4]->width(), 175);
    EXPECT_FALSE(window->statusArea()->isSizeGripEnabled());

    app::StatusBarInfo info;
    info.deviceName = L"SimCam M1280 (0)";
    info.videoFormat = L"Y800 (1280x960)";
    info.frameRate = 30.0f;
    info.measuredFrameRate = 29.97f;
    info.pixelRead = true;
    // A negative coordinate is shown as it is and not replaced or hidden: the field reads (-1,2).
    // The colour was not set, so it shows zeros.
    info.pixelX = -1;
    info.pixelY = 2;
    window->updateStatusBar(info);
    std::vector<QString> texts;
    for (QLabel* label : labels)
        texts.push_back(label->text());
    // The measured rate comes before the nominal one, both with two decimals: 29.97 and 30.0 give
    // 29.97/30.00 FPS.
    EXPECT_EQ(texts, (std::vector<QString>{"SimCam M1280 (0)", "Y800 (1280x960)", "29.97/30.00 FPS", " X,Y = (-1,2)",
                                           " RGB = (0,0,0)"}));
    // A default info, as when no device is open, blanks all the fields and leaves no zero rate or
    // old name behind.
    window->updateStatusBar(app::StatusBarInfo{});
    for (QLabel* label : labels)
        EXPECT_TRUE(label->text().isEmpty());

    helper::ParameterContainer state;
    state.addFloatParameter(L"Zoom", 0.0f, 25.0f, 2.0f);
    // A list parameter has no text in the status bar, but it still counts towards the number of
    // labels. Three parameters make three labels, Angle moves up to the second one and the third
    // stays empty.
    state.addListParameter(L"Mode", {L"a"}, L"a");
    state.addFloatParameter(L"Angle", 0.0f, 360.0f, 90.0f);
    window->updateViewState(state);
    ASSERT_EQ(window->viewStateLabels().size(), 3u);
    EXPECT_EQ(window->viewStateLabels()[0]->text(), QStringLiteral("Zoom: 2.000000"));
    EXPECT_EQ(window->viewStateLabels()[1]->text(), QStringLiteral("Angle: 90.000000"));
    EXPECT_TRUE(window->viewStateLabels()[2]->text().isEmpty());
    const QLabel* first = window->viewStateLabels()[0];
    window->updateViewState(state);
    EXPECT_EQ(window->viewStateLabels()[0], first); // same count: the labels stay
}

// A status text grows with the device's name, its format, the zoom and the pixel under the
// mouse: a long one is cut at its field's edge instead of widening the window, which a frameless
// window would then keep at every later start.
TEST_F(MainWindowTest, LongStatusTextsLeaveTheWindowsSizeAlone)
{
    window->show();
    uitest::processEvents();
    // Taken after the first layout has run, so that the later comparison sees only what the texts
    // change.
    const QSize before = window->size();
    const std::wstring long_text(120, L'W');
    app::StatusBarInfo info;
    info.deviceName = L"SimCam C2592 " + long_text;
    info.videoFormat = L"RGB32 (2592x1944) " + long_text;
    info.frameRate = 1.0e9f;
    info.measuredFrameRate = 1.0e9f;
    // Fits a 32-bit int, whose lowest value is -2147483648, and with its sign takes up eleven
    // characters.
    info.pixelX = -2000000000;
    info.pixelY = -2000000000;
    window->updateStatusBar(info);
    helper::ParameterContainer state;
    state.addStringParameter(L"Zoom", long_text);
    state.addStringParameter(L"Angle", long_text);
    window->updateViewState(state);
    uitest::processEvents();
    EXPECT_EQ(window->size(), before);
    // The size alone could stay the same while the layout already asks for more room, which would
    // take effect at the next resize. The smallest width it asks for is therefore checked as well.
    EXPECT_LE(window->minimumSizeHint().width(), before.width());
    // The texts themselves are kept whole.
    EXPECT_EQ(window->statusLabels()[0]->text(), app::qtText(info.deviceName));
    EXPECT_EQ(window->viewStateLabels()[1]->text(), app::qtText(L"Angle: " + long_text));
}

TEST_F(MainWindowTest, EdgeCursorAndDragResize)
{
    // Well below the window's starting size, so the minimum does not get in the way of the drag.
    window->setMinimumSize(300, 200);
    window->show();
    uitest::processEvents();
    const QRect frame = window->frameGeometry();
    // The position is given both in the target's coordinates and on the screen, as a real event
    // has it. The held buttons tell a drag from plain hovering.
    const auto move = [&](QWidget* target, QPoint global, Qt::MouseButtons held) {
        QMouseEvent event(QEvent::MouseMove, QPointF(target->mapFromGlobal(global)), QPointF(global), Qt::NoButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    // A release reports no held buttons, since Qt gives the state after the event; a press
    // includes the button that was just pressed.
    const auto press = [&](QWidget* target, QPoint global, QEvent::Type type) {
        QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };

    // Two pixels inside the left edge and halfway down, far from the corners, so only the
    // horizontal cursor fits.
    move(window.get(), QPoint(frame.left() + 2, frame.center().y()), Qt::NoButton);
    EXPECT_EQ(window->cursor().shape(), Qt::SizeHorCursor);
    move(window.get(), frame.bottomRight(), Qt::NoButton);
    EXPECT_EQ(window->cursor().shape(), Qt::SizeFDiagCursor);
    // Once the mouse has left, no further move would reset the cursor, so the leave event has to
    // do it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(window.get(), &leave);
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);

    // A press in the middle of the central area starts no resize.
    const QPoint middle = window->centralArea()->mapToGlobal(window->centralArea()->rect().center());
    press(window->centralArea(), middle, QEvent::MouseButtonPress);
    // A move of 50 pixels with the button held would change the frame if the press had wrongly
    // started a resize.
    move(window->centralArea(), middle + QPoint(50, 50), Qt::LeftButton);
    press(window->centralArea(), middle + QPoint(50, 50), QEvent::MouseButtonRelease);
    EXPECT_EQ(window->frameGeometry(), frame);

    // The right edge dragged 40 pixels further out.
    const QPoint edge(frame.left() + frame.width() - 2, frame.center().y());
    // QRect::right() is left + width - 1, so this point lies one pixel inside it: for a frame at
    // 100 that is 1024 wide, right() is 1123 and the press is at 1122.
    press(window.get(), edge, QEvent::MouseButtonPress);
    move(window.get(), QPoint(frame.right() + 40, frame.center().y()), Qt::LeftButton);
    press(window.get(), QPoint(frame.right() + 40, frame.center().y()), QEvent::MouseButtonRelease);
    // The edge ends up under the mouse: from 1123 it goes to 1163. The left edge must stay put, or
    // the window would have been moved and not resized.
    EXPECT_EQ(window->geometry().right(), frame.right() + 40);
    EXPECT_EQ(window->geometry().left(), frame.left());

    // A maximised window shows no resize cursor.
    move(window.get(), QPoint(frame.left() + 2, frame.center().y()), Qt::NoButton);
    // The move before this leaves a resize cursor in place, so the arrow expected below shows that
    // the maximised state really clears it.
    window->showMaximized();
    move(window.get(), QPoint(window->frameGeometry().left() + 2, window->frameGeometry().center().y()), Qt::NoButton);
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(MainWindowTest, EveryPictureItNamesIsInTheDataDirectory)
{
    std::set<std::wstring> names;
    // The fixture's picture context has noted the pictures requested while the window was built.
    // The set drops names that were asked for more than once.
    for (const auto& name : pictures.context->pixmapRequests())
        names.insert(name);
    // The ribbon's Device tab (built by the main controller), the program's icon and the
    // dialogs' icon.
    for (const wchar_t* name : {L"device.png", L"stop.png", L"start.png", L"Pixelformat.png", L"VideoFormat.png",
                                L"Framerate.png", L"videonorm.png", L"InputChannel.png", L"BinningSkipping.png",
                                L"main_icon.png", L"favicon_16x16.png", L"favicon_32x32.png"})
        names.insert(name);
    // The pictures the style sheet names.
    QFile sheet(QString::fromStdWString(get_resource_directory() + L"/dark-theme.txt"));
    // Stops the test if the sheet cannot be opened, since its pictures would otherwise be missing
    // from the check without notice.
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(sheet.readAll());
    QRegularExpression url(QStringLiteral("url\\(_DATA_PATH_/([^)]+)\\)"));
    // The captured part is the file name after the placeholder, up to the closing bracket:
    // url(_DATA_PATH_/arrow.png) would give arrow.png.
    for (auto match = url.globalMatch(text); match.hasNext();)
        names.insert(match.next().captured(1).toStdWString());
    // A lower limit, so that the loop below cannot pass merely because few names were collected.
    EXPECT_GE(names.size(), 30u);
    for (const auto& name : names) {
        // A QPixmap is null both when the file is missing and when it cannot be decoded, so a
        // damaged picture fails here too. The name is printed, as the loop goes on after a
        // failure.
        const QPixmap picture(QString::fromStdWString(get_resource_directory() + L"/" + name));
        EXPECT_FALSE(picture.isNull()) << helper::wide_to_utf8(name);
    }
}

} // namespace
