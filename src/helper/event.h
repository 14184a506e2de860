#pragma once

#include "helper/view_base.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A list of listeners that a view or the model calls when something happens. A listener takes
// the sender followed by the event's arguments. Listeners are called in the order they were
// added, synchronously, on the raising thread: an argument declared as a reference reaches every
// listener as the same object, one declared by value is copied for each listener.
//
// Listeners are added on the GUI thread before the events raised on other threads can fire, so
// the list takes no lock; raising from several threads at once only reads it.
template <typename... Args>
class Event {
public:
    using Listener = std::function<void(app::IViewBase* sender, Args... args)>;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Appends a copy of the listener; adding the same listener twice calls it twice.
    Event& operator+=(Listener listener)
    {
        listeners_.push_back(std::make_shared<const Listener>(std::move(listener)));
        return *this;
    }

    // Calls the listeners that are there when the raise starts; one added meanwhile is first
    // called by the next raise. An empty listener throws std::bad_function_call, and an
    // exception of a listener leaves the raise; the listeners after it are not called.
    void raise(app::IViewBase* sender, Args... args)
    {
        const size_t count = listeners_.size();
        const uint64_t generation = generation_;
        // A listener may clear this very event (a ribbon item that rebuilds itself); the copy
        // keeps the running listener alive until it returns, and the generation check stops the
        // raise before it reaches a listener added after the clear.
        for (size_t i = 0; i < count && generation_ == generation; ++i) {
            const std::shared_ptr<const Listener> listener = listeners_[i];
            (*listener)(sender, args...);
        }
    }

    // Removes and destroys every listener, except that a listener running now lives until it
    // returns.
    void clear()
    {
        ++generation_;
        listeners_.clear();
    }

private:
    // Shared, so that a raise can hold the listener it runs while the list grows or is cleared.
    std::vector<std::shared_ptr<const Listener>> listeners_;
    uint64_t generation_ = 0;
};
