#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace app {

// The program's timer and its way of bringing work onto the GUI thread: a list of timed
// callbacks that the GUI thread's tick runs through update(). Controllers and plug-ins derive
// from it, so each owns one list.
//
// Time is read from a monotonic clock: a wall-clock step backwards would otherwise hold back
// every pending call until the clock had caught up.
class TimeoutController {
public:
    // Milliseconds of a monotonic clock; tests inject their own.
    using Clock = std::function<int64_t()>;

    TimeoutController();
    explicit TimeoutController(Clock clock);
    TimeoutController(const TimeoutController&) = delete;
    TimeoutController& operator=(const TimeoutController&) = delete;

    // Appends an entry that falls due interval_ms after it was added and then again interval_ms
    // after each time it fell due. A positive count N runs the callback at most N - 1 times
    // (the entry ends when the count, decreased before each run, reaches zero); zero or less
    // sets no limit. The entry also ends when the callback returns false. From any thread.
    void addTimeout(std::function<bool()> callback, int interval_ms, int32_t count);

    // Runs the function once, on the thread that calls update(), at its next pass. From any
    // thread.
    void invokeLater(std::function<void()> function);

    // Runs the entries that are due, in the order they were added; entries added during the
    // pass are examined in the same pass. A due entry runs once however late it is. The list's
    // lock is never held while a callback runs, since callbacks add entries themselves. A
    // callback that throws is logged and its entry dropped. GUI thread only.
    void update();

private:
    struct Entry {
        int64_t start;    // when the entry was added or last fell due
        int64_t interval; // milliseconds from start to the next run
        int32_t count;    // runs left plus one when positive; no limit otherwise
        std::function<bool()> callback;
    };

    void append(Entry entry);
    // Whether the entry stays in the list after its turn in the pass that read now.
    static bool run(Entry& entry, int64_t now, bool listed_before_pass);

    Clock clock_;
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace app
