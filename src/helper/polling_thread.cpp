#include "helper/polling_thread.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <exception>

namespace helper {

namespace {
// The object whose worker runs on this thread, so stop() knows when it is called from inside
// the function without reading the thread object that start() may be assigning.
thread_local const polling_thread* t_running = nullptr;
} // namespace

polling_thread::~polling_thread()
{
    stop();
}

void polling_thread::start(function fn, int64_t interval_ms)
{
    stop();
    stop_.store(false);
    {
        std::lock_guard lock(mutex_);
        advances_ = 0;
    }
    worker_ = std::thread(&polling_thread::run, this, std::move(fn), interval_ms);
}

void polling_thread::advance()
{
    std::lock_guard lock(mutex_);
    ++advances_;
    wake_.notify_all();
}

void polling_thread::stop()
{
    if (t_running == this) {
        stop_.store(true);
        return;
    }
    if (!worker_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stop_.store(true);
        wake_.notify_all();
    }
    worker_.join();
}

void polling_thread::run(function fn, int64_t interval_ms)
{
    t_running = this;
    try {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (stop_.load())
                    break;
                if (interval_ms > 0) {
                    // A deadline and a predicate: a spurious wake-up goes back to waiting.
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval_ms);
                    wake_.wait_until(lock, deadline, [this] { return stop_.load() || advances_ > 0; });
                    if (advances_ > 0)
                        --advances_;
                }
                if (stop_.load())
                    break;
            }
            if (fn() == result::done)
                break;
        }
    } catch (const std::exception& e) {
        spdlog::error("polling_thread: {}", e.what());
    } catch (...) {
        spdlog::error("polling_thread: unknown exception");
    }
    t_running = nullptr;
}

} // namespace helper
