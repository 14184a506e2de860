#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace helper {

// Runs a function repeatedly on a worker thread of its own: after each wait of a fixed
// interval it calls the function, until the function returns result::done or someone calls
// stop(). The first call comes one interval after start(); an interval of zero or less calls
// again at once.
//
// The owner starts, stops and destroys the object from threads other than the worker; the
// function itself may call stop(), which then ends the worker once the function returns.
class polling_thread {
public:
    // What the function returns: done ends the worker; again (or any other non-zero value)
    // asks to be called again.
    enum class result : int { done = 0, again = 1 };
    using function = std::function<result()>;

    polling_thread() = default;
    ~polling_thread();
    polling_thread(const polling_thread&) = delete;
    polling_thread& operator=(const polling_thread&) = delete;

    // Stops (and joins) a worker started before, then starts a new one that owns its copies
    // of the function and the interval. Throws std::system_error when no thread can be
    // created; the object then stays idle.
    void start(function fn, int64_t interval_ms);

    // From another thread: ends the worker, waking it from its wait, and joins it (a call of
    // the function under way is awaited). From inside the function: only asks the worker to
    // end after the function returns. Without a worker: nothing.
    void stop();

    // Ends the worker's current wait at once, as if the interval had passed; called while the
    // worker is not waiting, it ends the next wait. Each call ends one wait. Tests run a
    // worker on a long interval and step it with this, so that no stall adds or skips a call.
    void advance();

private:
    void run(function fn, int64_t interval_ms);

    std::thread worker_;
    std::condition_variable wake_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    unsigned advances_ = 0; // guarded by mutex_
};

} // namespace helper
