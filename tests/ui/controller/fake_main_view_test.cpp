// The main view's contract as the fake keeps it for the controller's tests: the two operations
// an implementation must override or fail loudly, the ribbon registry, scripted questions, the
// docks and the live-view selection.
#include "fake_main_view.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using uitest::FakeMainView;

TEST(MainViewContract, UnansweredOperationsFailLoudly)
{
    FakeMainView view;
    // Turns the outcome of a call into one string, so a single comparison checks both that it
    // threw and what it said. Only std::runtime_error is caught; another exception type leaves the
    // lambda and fails the test.
    const auto message = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no error)";
    };
    // The interface's own bodies, which an implementation that does not override them runs.
    EXPECT_EQ(message([&] { view.app::IMainView::showMessageBoxYesNo(L"t", L"x"); }), "showMessageBoxYesNo: not implemented.");
    // The qualified name switches off virtual dispatch; a plain call would run the fake's override
    // wherever it has one.
    EXPECT_EQ(message([&] { view.app::IMainView::addQuickAccessButton(L"n", L"i.png"); }), "Not implemented");
}

TEST(FakeMainView, RegistryFollowsTheWindowsRules)
{
    FakeMainView view;
    app::IMenuButton* button = view.addMenuButton(L"Device", L"Settings", L"Pause");
    EXPECT_EQ(view.addMenuButton(L"Device", L"Settings", L"Pause"), button);
    // The same three names asked for as another kind of item give null, not a second item, so a
    // caller has to allow for a null result.
    EXPECT_EQ(view.addMenuListButton(L"Device", L"Settings", L"Pause"), nullptr);
    app::IMenuListButton* list = view.addMenuListButton(std::string("Device"), std::string("Settings"), std::string("Rate"));
    EXPECT_EQ(view.ribbonList(L"Device", L"Settings", L"Rate"), list);
    // Tab, group and name are joined by underscores into the key. The refused list button left no
    // entry, and the item added through narrow strings is listed like the other.
    EXPECT_EQ(view.ribbonItems(), (std::vector<std::wstring>{L"Device_Settings_Pause", L"Device_Settings_Rate"}));

    view.removeMenuButton(L"Device", L"Settings", L"Pause");
    // This read and the pointer comparison after it rely on the removed button staying allocated:
    // once freed, it could not be read, and a new button might get the same address.
    EXPECT_TRUE(static_cast<uitest::FakeMenuButton*>(button)->removed);
    EXPECT_NE(view.addMenuButton(L"Device", L"Settings", L"Pause"), button);
    EXPECT_EQ(view.callsStartingWith(L"removeMenuButton"),
              std::vector<std::wstring>{L"removeMenuButton(Device, Settings, Pause)"});
}

TEST(FakeMainView, ItemsActAsTheUserWould)
{
    FakeMainView view;
    auto* list = view.ribbonList(L"a", L"b", L"c");
    EXPECT_EQ(list, nullptr);
    auto* rates = static_cast<uitest::FakeMenuListButton*>(view.addMenuListButton(L"Device", L"Settings", L"Rate"));
    for (const wchar_t* rate : {L"15.00", L"30.00"})
        rates->addItem(rate);
    std::vector<std::pair<std::wstring, int>> chosen;
    int opened = 0;
    rates->about_to_show += [&](app::IViewBase*) { ++opened; };
    rates->selected_index_changed += [&](app::IViewBase*, std::wstring text, int index) { chosen.emplace_back(text, index); };
    // One choose() raises both events: about_to_show once, then counted in opened, and
    // selected_index_changed with the zero-based index, here 1 because "30.00" was added second.
    EXPECT_TRUE(rates->choose(L"30.00"));
    EXPECT_EQ(chosen, (std::vector<std::pair<std::wstring, int>>{{L"30.00", 1}}));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(rates->checkedItems(), std::vector<std::wstring>{L"30.00"});

    auto* flip = static_cast<uitest::FakeMenuButton*>(view.addMenuButton(L"View", L"View", L"Flip"));
    flip->setCheckable(true);
    int clicks = 0;
    flip->clicked += [&](app::IViewBase*) { ++clicks; };
    flip->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(flip->checked);
}

TEST(FakeMainView, QuestionsAreAnsweredFromTheScript)
{
    FakeMainView view;
    // Queues a single answer. The first question uses it up, so the second finds the script empty
    // and gets false.
    view.answerYesNo(true);
    EXPECT_TRUE(view.showMessageBoxYesNo(L"Warning", L"Replace?"));
    EXPECT_FALSE(view.showMessageBoxYesNo(L"Warning", L"Again?")); // nothing left: No
    bool closed = false;
    // The close callback has run by the time showMessageBox returns, so the flag can be checked at
    // once.
    view.showMessageBox(L"Error", L"Broken", nullptr, [&] { closed = true; });
    EXPECT_TRUE(closed);
    // Questions and plain messages share one list in the order shown: two questions, then the
    // message at index 2. The assertion stops the test before an index could run past the end.
    ASSERT_EQ(view.messageBoxes.size(), 3u);
    EXPECT_TRUE(view.messageBoxes[0].answer);
    EXPECT_FALSE(view.messageBoxes[2].question);
}

TEST(FakeMainView, DocksLiveUntilClosed)
{
    FakeMainView view;
    const auto property = view.showPropertyView();
    EXPECT_EQ(view.showPropertyView(), property);
    int closes = 0;
    property->closed += [&](app::IViewBase*) { ++closes; };
    // Closing from the dock's side raises closed and also clears propertyDock, which is why the
    // next showPropertyView has to make a new dock.
    view.propertyDock->close(); // the dock's own close button
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(view.propertyDock, nullptr);
    EXPECT_NE(view.showPropertyView(), property);

    app::IPropertyView* plugin = view.createPropertyView(L"Measure");
    // Closes the dock that showPropertyView opened; the view made by createPropertyView stays
    // open.
    view.closePropertyView();
    EXPECT_FALSE(static_cast<uitest::FakePropertyView*>(plugin)->isClosed);

    auto filter = view.showFilterSettings();
    std::vector<std::wstring> selected;
    filter->container_selected += [&](app::IViewBase*, std::wstring name) { selected.push_back(name); };
    // Filling the names selects the first one and raises the event, so the handler must be
    // attached beforehand. Of the two selectContainer calls below only the first changes the
    // selection, giving Invert, Sobel.
    filter->setContainerNames({L"Invert", L"Sobel"});
    filter->selectContainer(L"Sobel");
    filter->selectContainer(L"Sobel");
    EXPECT_EQ(selected, (std::vector<std::wstring>{L"Invert", L"Sobel"}));

    const auto timer = view.showSequenceTimer(app::SequenceTimerViewData{L"img_0001.png", L"10 images", 5, 3});
    EXPECT_EQ(timer->initialData().secondsToNext, 3u);
    view.closeSequenceTimer();
    EXPECT_EQ(view.sequenceTimerDock, nullptr);
}

TEST(FakeMainView, LiveViewSelectionFollowsTheWindowsRules)
{
    FakeMainView view;
    std::vector<app::IViewBase*> selected;
    view.live_view_selected += [&](app::IViewBase* sender) { selected.push_back(sender); };
    const auto a = view.createLiveView(L"Cam (1)");
    const auto b = view.createLiveView(L"Cam (2)");
    const auto c = view.createLiveView(L"Cam (3)");
    a->device = {L"Cam", L"1"};
    b->device = {L"Cam", L"2"};
    c->device = {L"Cam", L"3"};
    view.addLiveView(a);
    view.addLiveView(b);
    view.addLiveView(c);
    // A press raises the event even when the view is already current, unlike selectLiveView, which
    // stays silent on a repeat.
    view.pressLiveView(a.get());
    view.pressLiveView(a.get());
    // Another view goes: the current one stays. The current one goes: none is current until
    // the controller names one.
    view.removeLiveView(b);
    view.selectLiveView(c.get());
    view.selectLiveView(c.get());
    view.selectLiveView(b.get()); // no longer in the grid
    view.removeLiveView(c);
    EXPECT_EQ(view.currentLiveView, nullptr);
    view.selectLiveView(a.get());
    view.removeLiveView(a);
    // Traced: three adds give a, b, c; two presses a, a; removing b nothing; selecting c twice one
    // c; selecting the removed b nothing; removing c null; selecting a gives a; removing it null.
    EXPECT_EQ(selected, (std::vector<app::IViewBase*>{a.get(), b.get(), c.get(), a.get(), a.get(), c.get(), nullptr,
                                                      a.get(), nullptr}));

    // Keys recorded on a fake view's graphics context can be read back.
    const auto context = a->graphicsContext();
    context->keyDown(cvngx::KEY_A);
    EXPECT_TRUE(context->isKeyDown(cvngx::KEY_A));
}

TEST(FakeMainView, OpenDeviceDialogUntilAChoice)
{
    FakeMainView view;
    EXPECT_FALSE(view.updateOpenDeviceList({L"x"}));
    std::wstring chosen;
    view.showOpenDeviceDialog({L"Import image"}, [&](const std::wstring& name) { chosen = name; });
    EXPECT_TRUE(view.updateOpenDeviceList({L"Import image", L"Cam (1)"}));
    EXPECT_EQ(view.openDeviceDialog->refreshes, 1);
    // "Cam (1)" came only with the refresh, so the choice is made from the updated list. Choosing
    // runs the callback and ends the dialog, after which updates return false again.
    EXPECT_TRUE(view.chooseDevice(L"Cam (1)"));
    EXPECT_EQ(chosen, L"Cam (1)");
    EXPECT_FALSE(view.updateOpenDeviceList({L"x"}));
}

} // namespace
