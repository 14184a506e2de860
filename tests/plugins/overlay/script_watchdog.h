#pragma once

// For tests of work that, when it goes wrong, never returns (a thread spinning in code that
// nothing can stop): the work runs on a thread of its own, and when it has not finished within
// the bound the test program ends there with a failure, since the thread cannot be stopped.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace overlaytest {

template <typename F>
void finishesWithin(std::chrono::seconds bound, const std::string& what, F&& work)
{
    std::packaged_task<void()> task(std::forward<F>(work));
    auto done = task.get_future();
    std::thread thread(std::move(task));
    if (done.wait_for(bound) != std::future_status::ready) {
        std::fprintf(stderr, "Failure: %s has not finished within %lld s; the test program ends here.\n",
                     what.c_str(), static_cast<long long>(bound.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    thread.join();
    done.get();
}

} // namespace overlaytest
