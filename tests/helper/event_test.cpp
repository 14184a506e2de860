/*
 * Checks the order, sender and lifetime rules of Event, and the slots that app::raise_event makes
 * to pass a Qt signal on to an event. Listeners run in the order they were added, and one may
 * change the list while a raise walks it: additions wait for the next raise, a clear takes effect
 * at once. An exception from a listener ends the raise and reaches the caller of a direct raise,
 * but a slot made by raise_event logs it and returns normally. The tests mostly collect calls in
 * local vectors through captured references and compare them after the raise.
 */
#include "helper/event.h"
#include "helper/event_from_signal.h"

#include "support/fixtures.h"

#include <spdlog/spdlog.h>

#include <QtCore/QObject>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Adds nothing to the interface; the tests only need an object whose address can be recognised as
// the sender.
struct View : app::IViewBase {};

TEST(Event, CallsEveryListenerInOrderWithTheSameSender)
{
    Event<int> event;
    View view;
    std::vector<std::string> calls;
    event.raise(&view, 0); // no listeners: nothing happens

    // The inner lambda takes name by value because the parameter is gone once record returns; the
    // literal it points to stays. Listener "a" raised with 7 records "a7".
    auto record = [&](const char* name) {
        return [&calls, &view, name](app::IViewBase* sender, int value) {
            EXPECT_EQ(sender, &view);
            calls.push_back(name + std::to_string(value));
        };
    };
    event += record("a");
    event += record("b");
    event += record("a"); // added twice, called twice
    event.raise(&view, 7);
    EXPECT_EQ(calls, (std::vector<std::string>{"a7", "b7", "a7"}));

    // The model raises with a null sender.
    Event<> model_event;
    // Starts out non-null, so the null found at the end shows that the listener ran.
    app::IViewBase* seen = &view;
    model_event += [&](app::IViewBase* sender) { seen = sender; };
    model_event.raise(nullptr);
    EXPECT_EQ(seen, nullptr);
}

TEST(Event, TextByValueIsEachListenersOwnCopyAndAReferenceIsShared)
{
    Event<std::wstring> by_value;
    std::vector<std::wstring> seen;
    by_value += [&](app::IViewBase*, std::wstring text) {
        seen.push_back(text);
        // Changes this listener's own parameter only: neither the second listener nor original may
        // see it, although original is passed as a named variable.
        text = L"changed";
    };
    by_value += [&](app::IViewBase*, std::wstring text) { seen.push_back(text); };
    std::wstring original = L"de-DE";
    by_value.raise(nullptr, original);
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"de-DE", L"de-DE"}));
    EXPECT_EQ(original, L"de-DE");

    Event<std::wstring&> by_reference;
    by_reference += [](app::IViewBase*, std::wstring& text) { text += L"+a"; };
    by_reference += [](app::IViewBase*, std::wstring& text) { text += L"+b"; };
    std::wstring shared = L"x";
    // Each listener works on what the one before it left: x, then x+a, then x+a+b.
    by_reference.raise(nullptr, shared);
    EXPECT_EQ(shared, L"x+a+b");
}

TEST(Event, ListenerAddedDuringARaiseIsFirstCalledByTheNextRaise)
{
    Event<> event;
    std::vector<std::string> calls;
    // Keeps the additions to the first raise; without it the second raise would add another 64
    // listeners.
    bool added = false;
    event += [&](app::IViewBase*) {
        calls.push_back("first");
        if (!added) {
            added = true;
            // Enough listeners to make the list grow while the raise walks it.
            for (int i = 0; i < 64; ++i)
                event += [&calls](app::IViewBase*) { calls.push_back("late"); };
        }
    };
    event += [&](app::IViewBase*) { calls.push_back("second"); };

    event.raise(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));

    calls.clear();
    event.raise(nullptr);
    // The two listeners from the start plus the 64 late ones, so the last index is 65.
    ASSERT_EQ(calls.size(), 66u);
    EXPECT_EQ(calls[0], "first");
    EXPECT_EQ(calls[1], "second");
    EXPECT_EQ(calls[65], "late");
}

// Records its own destruction, so a test can tell when the listener holding it was destroyed.
struct Sentinel {
    // Has to outlive the Sentinel, as the destructor writes through it.
    bool* destroyed;
    ~Sentinel() { *destroyed = true; }
};

TEST(Event, ListenerMayClearItsOwnEvent)
{
    Event<> event;
    std::vector<std::string> calls;
    bool clearer_destroyed = false;
    bool later_destroyed = false;
    // A shared_ptr keeps the closure copyable, which std::function requires. Moving it into the
    // listener leaves no owner in the test itself, so the flag turns true only when the listener
    // is really destroyed.
    auto clearer_state = std::make_shared<Sentinel>(&clearer_destroyed);
    auto later_state = std::make_shared<Sentinel>(&later_destroyed);

    event += [&, state = std::move(clearer_state)](app::IViewBase*) {
        calls.push_back("clearer");
        event.clear();
        // Still alive: its captures are usable until it returns.
        EXPECT_FALSE(*state->destroyed);
        calls.push_back("clearer survived");
        // The rebuilt item subscribes again; that listener belongs to the next raise.
        event += [&calls](app::IViewBase*) { calls.push_back("resubscribed"); };
    };
    event += [&, state = std::move(later_state)](app::IViewBase*) { calls.push_back("cleared before its turn"); };

    event.raise(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"clearer", "clearer survived"}));
    EXPECT_TRUE(clearer_destroyed); // gone once it returned
    EXPECT_TRUE(later_destroyed);   // gone with the clear

    calls.clear();
    event.raise(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"resubscribed"}));
}

TEST(Event, ThrowingOrEmptyListenerEndsTheRaise)
{
    Event<> event;
    int after = 0;
    event += [](app::IViewBase*) { throw std::runtime_error("listener failed"); };
    event += [&](app::IViewBase*) { ++after; };
    EXPECT_THROW(event.raise(nullptr), std::runtime_error);
    EXPECT_EQ(after, 0);

    Event<> with_empty;
    // An empty listener is accepted when added; the failure comes only when the raise reaches it,
    // and the listener behind it is not called.
    with_empty += Event<>::Listener();
    with_empty += [&](app::IViewBase*) { ++after; };
    EXPECT_THROW(with_empty.raise(nullptr), std::bad_function_call);
    EXPECT_EQ(after, 0);
}

// A Qt object that is also a view, as every Qt class of a view is; the interface part is not at
// the start of the object, so a sender taken from the wrong base would not compare equal.
struct QtView : QObject, app::IViewBase {
    // One event takes its text by value, one by const reference and one takes nothing, so one
    // signal can drive all three argument forms.
    Event<std::wstring> renamed;
    Event<const std::wstring&> renamed_ref;
    Event<> touched;
};

TEST(EventFromSignal, RaisesTheViewsEventWithTheViewAsSender)
{
    QtView view;
    app::IViewBase* const interface_part = &view;
    // A condition of the test: if both base parts had the same address, the sender check at the
    // end could not notice a pointer to the wrong one.
    ASSERT_NE(static_cast<void*>(interface_part), static_cast<void*>(static_cast<QObject*>(&view)));

    std::vector<std::wstring> texts;
    std::vector<app::IViewBase*> senders;
    view.renamed += [&](app::IViewBase* sender, std::wstring text) {
        senders.push_back(sender);
        texts.push_back(text);
    };
    view.renamed_ref += [&](app::IViewBase* sender, const std::wstring& text) {
        senders.push_back(sender);
        texts.push_back(text);
    };
    int touched = 0;
    view.touched += [&](app::IViewBase* sender) {
        senders.push_back(sender);
        ++touched;
    };
    // The third argument ties the connection to the life of view. Everything runs on one thread,
    // so the slots are called directly and have finished when setObjectName returns.
    QObject::connect(&view, &QObject::objectNameChanged, &view, app::raise_event(&view, &QtView::renamed));
    QObject::connect(&view, &QObject::objectNameChanged, &view, app::raise_event(&view, &QtView::renamed_ref));
    // The signal's argument is dropped for an event without arguments.
    QObject::connect(&view, &QObject::objectNameChanged, &view, app::raise_event(&view, &QtView::touched));

    // The four escaped bytes are the UTF-8 form of U+1F4F7. QString holds it as two UTF-16 units,
    // and it has to arrive as the single wide character that Linux uses for it.
    view.setObjectName(QString::fromUtf8("Grüße \xF0\x9F\x93\xB7"));
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Grüße \U0001F4F7", L"Grüße \U0001F4F7"}));
    EXPECT_EQ(touched, 1);
    // One name change over three connections gives three senders, each the interface part and not
    // the QObject part.
    EXPECT_EQ(senders, (std::vector<app::IViewBase*>(3, interface_part)));
}

TEST(EventFromSignal, ListenerExceptionIsLoggedAndStaysInsideTheSlot)
{
    testsupport::LogCapture log;
    QtView view;
    int after = 0;
    view.touched += [](app::IViewBase*) { throw std::runtime_error("dock is gone"); };
    view.touched += [&](app::IViewBase*) { ++after; };
    QObject::connect(&view, &QObject::objectNameChanged, &view, app::raise_event(&view, &QtView::touched));

    // Qt does not support exceptions thrown out of a slot through its signal code, so the slot has
    // to stop them. The raise still ends at the throw, which is why after stays 0.
    EXPECT_NO_THROW(view.setObjectName("x"));
    EXPECT_EQ(after, 0);
    EXPECT_EQ(log.count(spdlog::level::err), 1u);
    EXPECT_TRUE(log.contains("dock is gone"));
}

} // namespace
