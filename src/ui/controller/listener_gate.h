#pragma once

#include <atomic>
#include <memory>

namespace app::controller {

// Lets listeners that an object leaves behind in a longer-lived source (the model's events,
// raised on capture and writer threads too) reach it only while it lives. The object closes the
// gate first thing in its destructor; close waits for the calls already inside, and every later
// one finds the gate shut. The listeners hold the gate by a shared pointer, so it outlives them.
// Calls may nest (a listener whose work raises another event).
class ListenerGate {
public:
    // Runs work unless the gate is shut; any thread.
    template <typename Work>
    void pass(Work&& work)
    {
        const Inside inside(inside_);
        if (open_.load())
            work();
    }

    // Shuts the gate and waits until no call is inside any more. Not from inside a pass.
    void close()
    {
        open_.store(false);
        for (int n = inside_.load(); n != 0; n = inside_.load())
            inside_.wait(n);
    }

    // A listener for an event: the call passed through the gate.
    template <typename Listener>
    static auto guard(const std::shared_ptr<ListenerGate>& gate, Listener listener)
    {
        return [gate, listener](auto&&... args) { gate->pass([&] { listener(args...); }); };
    }

private:
    struct Inside {
        explicit Inside(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
        ~Inside()
        {
            count_.fetch_sub(1);
            count_.notify_all();
        }
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;
        std::atomic<int>& count_;
    };

    // Sequentially consistent, both: a call either sees the gate shut or is counted before
    // close reads the count.
    std::atomic<bool> open_{true};
    std::atomic<int> inside_{0};
};

} // namespace app::controller
