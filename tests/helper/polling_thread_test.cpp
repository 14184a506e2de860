/*
 * Drives polling_thread with real worker threads and checks when the function it was given is
 * called, when the worker ends and who waits for it. A test hands start() a lambda that counts its
 * calls and usually owns a sentinel; when the worker drops the lambda, the sentinel fulfils a
 * promise and the test, waiting on the matching future, can go on. Counters are captured by
 * reference, so they have to outlive the worker that uses them. The period passed to start() is 0
 * or 1 ms where calls should come quickly, and an hour where a call may come from advance() alone.
 */
#include "helper/polling_thread.h"

#include "support/fixtures.h"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using helper::polling_thread;
using namespace std::chrono_literals;

// Wide bound for anything that should happen promptly; never a measure of speed.
constexpr auto patience = 60s;

// Fulfils a promise when destroyed. The worker owns the only copy of the function it was given,
// so a sentinel captured by that function tells when the worker has ended.
struct WorkerEndSentinel {
    std::promise<void> ended;
    ~WorkerEndSentinel() { ended.set_value(); }
};

// The future is taken from the sentinel while the probe still holds it, so sentinel must stay
// declared before ended. Moving the sentinel into the lambda then leaves the worker's copy as the
// last owner; a copy kept in the test would hold the promise open until the wait times out.
struct Probe {
    std::shared_ptr<WorkerEndSentinel> sentinel = std::make_shared<WorkerEndSentinel>();
    std::future<void> ended = sentinel->ended.get_future();
    std::atomic<int> calls{0};
};

TEST(PollingThread, EndsByItselfWhenTheFunctionReturnsDone)
{
    Probe probe;
    polling_thread poller;
    poller.start([&calls = probe.calls, s = std::move(probe.sentinel)] {
        // Calls 1 to 4 ask for another round and call 5 ends the worker, so a sixth call would
        // show up in the count below.
        return ++calls == 5 ? polling_thread::result::done : polling_thread::result::again;
    }, 1);
    ASSERT_EQ(probe.ended.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(probe.calls.load(), 5);

    // A finished worker is joined by the next start, which runs normally.
    Probe second;
    poller.start([&calls = second.calls, s = std::move(second.sentinel)] {
        ++calls;
        return polling_thread::result::done;
    }, 0);
    ASSERT_EQ(second.ended.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(second.calls.load(), 1);
    // Still 5: the restart must run the second function, not the first one again.
    EXPECT_EQ(probe.calls.load(), 5);
}

TEST(PollingThread, AnyNonZeroResultAsksAgain)
{
    Probe probe;
    polling_thread poller;
    poller.start([&calls = probe.calls, s = std::move(probe.sentinel)] {
        // Calls 1 and 2 return a cast 7, and the worker must go on just as it does for again; call
        // 3 ends it.
        return ++calls == 3 ? polling_thread::result::done : static_cast<polling_thread::result>(7);
    }, 0);
    ASSERT_EQ(probe.ended.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(probe.calls.load(), 3);
}

TEST(PollingThread, StopDuringTheWaitEndsAtOnceWithoutACall)
{
    std::atomic<int> calls{0};
    polling_thread poller;
    poller.start([&] {
        ++calls;
        return polling_thread::result::again;
    }, 3'600'000); // an hour
    std::this_thread::sleep_for(20ms); // most likely inside the wait by now; either way it must end
    const auto before = std::chrono::steady_clock::now();
    poller.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, patience);
    // Zero calls shows two things: the wait comes before the first call, and stop() ends that wait
    // without making a call on the way out.
    EXPECT_EQ(calls.load(), 0);
    poller.stop(); // idle again: nothing happens
}

// Each advance ends one wait of an hour, whether the worker is waiting yet or not.
TEST(PollingThread, EachAdvanceEndsOneWait)
{
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    // Returns false if the count has not reached n within the patience, so a lost advance fails
    // the test instead of hanging it.
    const auto wait_calls = [&](int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, patience, [&] { return calls >= n; });
    };
    polling_thread poller;
    poller.start([&] {
        std::lock_guard lock(m);
        ++calls;
        cv.notify_all();
        return polling_thread::result::again;
    }, 3'600'000);
    poller.advance();
    ASSERT_TRUE(wait_calls(1));
    // Two advances in a row must be counted, not merged into one flag: 1 + 2 = 3 calls. Merged,
    // the count would stay at 2 and the next wait would time out.
    poller.advance();
    poller.advance();
    ASSERT_TRUE(wait_calls(3));
    poller.stop();
    // The plain int is read without the mutex, which is sound because stop() has joined the worker
    // by now.
    EXPECT_EQ(calls, 3);

    // A new start forgets advances that no wait took.
    poller.advance();
    poller.start([&] {
        std::lock_guard lock(m);
        ++calls;
        return polling_thread::result::again;
    }, 3'600'000);
    poller.stop();
    EXPECT_EQ(calls, 3);
}

TEST(PollingThread, StopFromInsideEndsAfterThatCallWhateverItReturns)
{
    Probe probe;
    polling_thread poller;
    poller.start([&poller, &calls = probe.calls, s = std::move(probe.sentinel)] {
        ++calls;
        // This runs on the worker itself, which cannot join itself, so the call can do no more
        // than ask for the end. The again returned afterwards must not win over that request.
        poller.stop();
        return polling_thread::result::again;
    }, 0);
    ASSERT_EQ(probe.ended.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(probe.calls.load(), 1);
    poller.stop(); // joins the finished worker
}

TEST(PollingThread, RestartJoinsTheOldWorkerBeforeTheNewOneRuns)
{
    polling_thread poller;
    std::atomic<int> old_calls{0};
    std::promise<void> old_running;
    poller.start([&] {
        // Exactly 3, not "at least 3": the worker keeps calling, and a second set_value would
        // throw.
        if (++old_calls == 3)
            old_running.set_value();
        return polling_thread::result::again;
    }, 1);
    ASSERT_EQ(old_running.get_future().wait_for(patience), std::future_status::ready);

    Probe probe;
    poller.start([&calls = probe.calls, s = std::move(probe.sentinel)] {
        return ++calls == 2 ? polling_thread::result::done : polling_thread::result::again;
    }, 1);
    // Taken once start() has returned. An old worker that was still alive would go on counting
    // every millisecond while the new one makes its two calls, and the last check would see the
    // difference.
    const int old_after_restart = old_calls.load();
    ASSERT_EQ(probe.ended.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(probe.calls.load(), 2);
    EXPECT_EQ(old_calls.load(), old_after_restart);
}

TEST(PollingThread, StopOfANeverStartedObjectDoesNothing)
{
    polling_thread poller;
    poller.stop();
    poller.stop();
}

TEST(PollingThread, DestructionStopsARunningWorker)
{
    Probe probe;
    {
        polling_thread poller;
        poller.start([&calls = probe.calls, s = std::move(probe.sentinel)] {
            ++calls;
            return polling_thread::result::again;
        }, 0);
        // Ten calls prove that the worker is in full swing when the scope closes, so the
        // destructor does not meet one that has yet to begin.
        while (probe.calls.load() < 10)
            std::this_thread::yield();
    }
    // A wait of zero: the worker must have ended before the destructor returned, not some time
    // later.
    EXPECT_EQ(probe.ended.wait_for(0s), std::future_status::ready);
}

TEST(PollingThread, AnExceptionEndsTheWorkerAndIsLogged)
{
    testsupport::LogCapture log;
    Probe probe;
    polling_thread poller;
    // The return type is spelled out because a body that only throws would be deduced as returning
    // void.
    poller.start([&calls = probe.calls, s = std::move(probe.sentinel)]() -> polling_thread::result {
        ++calls;
        throw std::runtime_error("device not valid.");
    }, 0);
    ASSERT_EQ(probe.ended.wait_for(patience), std::future_status::ready);
    // The promise tells that the function object is gone, not that the thread is; stop() joins it
    // before the log is counted.
    poller.stop();
    EXPECT_EQ(probe.calls.load(), 1);
    EXPECT_EQ(log.count(spdlog::level::err), 1u);
    EXPECT_TRUE(log.contains("device not valid."));
}

} // namespace
