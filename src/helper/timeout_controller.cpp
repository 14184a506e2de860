#include "helper/timeout_controller.h"

#include "helper/clock.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <utility>

namespace app {

TimeoutController::TimeoutController() : clock_(&helper::steady_time_ms) {}

TimeoutController::TimeoutController(Clock clock) : clock_(std::move(clock)) {}

void TimeoutController::addTimeout(std::function<bool()> callback, int interval_ms, int32_t count)
{
    append(Entry{clock_(), static_cast<int64_t>(interval_ms), count, std::move(callback)});
}

void TimeoutController::invokeLater(std::function<void()> function)
{
    append(Entry{clock_(), 0, -1, [function = std::move(function)] {
                     function();
                     return false;
                 }});
}

void TimeoutController::append(Entry entry)
{
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

bool TimeoutController::run(Entry& entry, int64_t now, bool listed_before_pass)
{
    // An entry that was in the list before now was read cannot have started after now unless
    // the clock went backwards; it then counts its interval from now instead of waiting for
    // the clock to catch up. An entry added during the pass has started after now when the
    // clock moved on meanwhile, and waits for the next pass.
    if (listed_before_pass && entry.start > now)
        entry.start = now;
    if (now - entry.start < entry.interval)
        return true;
    entry.start = now;

    std::function<bool()> callback = std::move(entry.callback);
    if (!callback)
        return false;
    if (entry.count > 0 && --entry.count <= 0)
        return false;

    bool again = false;
    try {
        again = callback();
    } catch (const std::exception& e) {
        spdlog::error("TimeoutController::update: a deferred call failed: {}", e.what());
        return false;
    } catch (...) {
        spdlog::error("TimeoutController::update: a deferred call failed with an unknown exception");
        return false;
    }
    if (again)
        entry.callback = std::move(callback);
    return again;
}

void TimeoutController::update()
{
    std::vector<Entry> pass;
    std::vector<Entry> kept;
    {
        std::lock_guard lock(mutex_);
        pass.swap(entries_);
    }
    // Read after taking the list, so that every entry taken has started by now.
    const int64_t now = clock_();
    bool listed_before_pass = true;

    for (;;) {
        for (Entry& entry : pass) {
            if (run(entry, now, listed_before_pass))
                kept.push_back(std::move(entry));
        }
        pass.clear();

        std::lock_guard lock(mutex_);
        if (entries_.empty()) {
            // Nothing was added meanwhile: what stays, in its order, is the list.
            entries_.swap(kept);
            return;
        }
        // Entries added while the lock was free (by a callback or another thread) are
        // examined in this pass too.
        pass.swap(entries_);
        listed_before_pass = false;
    }
}

} // namespace app
