/*
 * Checks when a TimeoutController runs its callbacks, how often, and on which thread. Most tests
 * hand the controller a clock they move themselves, so no test sleeps and a due time can be met to
 * the millisecond. The tests then call update() and compare counters that the callbacks change by
 * reference. The concurrency test at the end uses the default clock and real threads, because it
 * is about the hand-over from producers to the updating thread.
 */
#include "helper/timeout_controller.h"

#include "support/fixtures.h"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using app::TimeoutController;

// A clock the test moves by hand.
struct TestClock {
    // Held through a shared_ptr so that this struct and the function given to the controller see
    // the same number. It also lets advance() and set() be const, since they change the value and
    // not the pointer.
    std::shared_ptr<std::atomic<int64_t>> now = std::make_shared<std::atomic<int64_t>>(100000);
    TimeoutController::Clock clock() const
    {
        // Captures a copy of the pointer, not this, so the function stays valid even if it
        // outlives the TestClock.
        return [now = now] { return now->load(); };
    }
    void advance(int64_t ms) const { *now += ms; }
    void set(int64_t ms) const { *now = ms; }
};

struct CountCase {
    const char* name;
    int32_t count;
    // Compared with a counter that is already 1 on the first run, so 0 never matches.
    int false_at_run; // the run whose callback returns false; 0 = always true
    int runs;         // runs over 30 due times
};

class TimeoutControllerCount : public testing::TestWithParam<CountCase> {};

// A positive count includes one run that never happens: 10 gives 9 runs and 1 gives none, while 0
// and -1 set no limit. A false return ends the entry earlier: with count 10 and false at run 3,
// the total is 3 and not 9.
TEST_P(TimeoutControllerCount, PositiveCountNRunsNMinusOneTimes)
{
    const CountCase& c = GetParam();
    TestClock clock;
    TimeoutController timeouts(clock.clock());
    int runs = 0;
    // The increment comes before the comparison, so the run that returns false is counted too.
    timeouts.addTimeout([&] { return ++runs != c.false_at_run; }, 500, c.count);
    for (int i = 0; i < 30; ++i) {
        // A run here would be too early and would push the total above the expected one.
        timeouts.update(); // not due yet
        clock.advance(500);
        timeouts.update();
    }
    EXPECT_EQ(runs, c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimeoutControllerCount,
    testing::Values(CountCase{"one", 1, 0, 0}, CountCase{"two", 2, 0, 1}, CountCase{"ten", 10, 0, 9},
                    CountCase{"unlimited", -1, 0, 30}, CountCase{"zero_is_unlimited", 0, 0, 30},
                    CountCase{"unlimited_until_false", -1, 4, 4}, CountCase{"false_before_the_count_ends", 10, 3, 3}),
    [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

TEST(TimeoutController, EntryFallsDueAfterItsIntervalAndNeverCatchesUp)
{
    TestClock clock;
    TimeoutController timeouts(clock.clock());
    int runs = 0;
    timeouts.addTimeout([&] { return ++runs, true; }, 1000, -1);

    // Tests both sides of the limit: 999 ms is too early, exactly 1000 ms is due.
    clock.advance(999);
    timeouts.update();
    EXPECT_EQ(runs, 0);
    clock.advance(1);
    timeouts.update();
    timeouts.update(); // due again only 1000 ms after it ran
    EXPECT_EQ(runs, 1);

    // The clock goes from 101000 to 111000, and the late run makes the entry due at 112000. If the
    // due time merely moved on by one interval from the missed one, the update at 111999 would run
    // it again.
    clock.advance(10000); // ten intervals late: one run
    timeouts.update();
    EXPECT_EQ(runs, 2);
    clock.advance(999); // and the interval counts from that run
    timeouts.update();
    EXPECT_EQ(runs, 2);
}

TEST(TimeoutController, InvokeLaterRunsOnceAtTheNextUpdate)
{
    TestClock clock;
    TimeoutController timeouts(clock.clock());
    timeouts.update(); // an empty list
    std::vector<int> order;
    timeouts.invokeLater([&] { order.push_back(1); });
    timeouts.invokeLater([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    // The first update runs both in the order they were added; the later ones, with and without
    // clock movement, must add nothing.
    timeouts.update();
    timeouts.update();
    clock.advance(1000);
    timeouts.update();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // The real clock, as the program runs it.
    TimeoutController real;
    int runs = 0;
    real.invokeLater([&] { ++runs; });
    real.update();
    real.update();
    EXPECT_EQ(runs, 1);
}

// Also shows that a callback may add entries to the controller that is running it. A new entry is
// due at the time it is added, so at 100000 it still belongs to a pass begun at 100000, but at
// 100005 it does not.
TEST(TimeoutController, CallbackCallingInvokeLaterRunsItInThisPassOrTheNext)
{
    TestClock clock;
    TimeoutController timeouts(clock.clock());
    std::vector<std::string> calls;

    // The clock has not moved since the pass began: the new entry runs in the same pass.
    timeouts.invokeLater([&] {
        calls.push_back("outer");
        timeouts.invokeLater([&] { calls.push_back("inner"); });
    });
    timeouts.update();
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner"}));

    // The clock moved on during the callback: the new entry waits for the next pass.
    calls.clear();
    timeouts.invokeLater([&] {
        calls.push_back("outer");
        clock.advance(5);
        timeouts.invokeLater([&] { calls.push_back("inner"); });
    });
    timeouts.update();
    EXPECT_EQ(calls, (std::vector<std::string>{"outer"}));
    timeouts.update();
    timeouts.update();
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner"}));
}

TEST(TimeoutController, ThrowingCallbackIsLoggedAndOnlyItsEntryDropped)
{
    testsupport::LogCapture log;
    TestClock clock;
    TimeoutController timeouts(clock.clock());
    int before = 0;
    int throwing = 0;
    int after = 0;
    // With interval 0 the entry is due in each pass although the clock stands still, yet it runs
    // just once per pass.
    timeouts.addTimeout([&] { return ++before, true; }, 0, -1);
    timeouts.addTimeout([&]() -> bool {
        ++throwing;
        throw std::runtime_error("device is gone");
    }, 0, -1);
    timeouts.addTimeout([&] { return ++after, true; }, 0, -1);
    // Not derived from std::exception, so a handler for that type alone would let it escape from
    // update().
    timeouts.invokeLater([] { throw 42; });

    timeouts.update();
    timeouts.update();
    EXPECT_EQ(before, 2);
    EXPECT_EQ(throwing, 1);
    EXPECT_EQ(after, 2);
    // One error for each throwing entry, both from the first pass; the second pass finds neither
    // entry.
    EXPECT_EQ(log.count(spdlog::level::err), 2u);
    EXPECT_TRUE(log.contains("TimeoutController::update: a deferred call failed: device is gone"));
}

TEST(TimeoutController, ClockStepBackwardsDoesNotHoldBackPendingEntries)
{
    TestClock clock;
    clock.set(50000);
    TimeoutController timeouts(clock.clock());
    int deferred = 0;
    int periodic = 0;
    timeouts.invokeLater([&] { ++deferred; });
    timeouts.addTimeout([&] { return ++periodic, true; }, 1000, -1);

    // The entries were due at 50000 and 51000, which now lie 30 and 31 seconds ahead. The deferred
    // call must still run at once, and the periodic one becomes due at 21000.
    clock.set(20000); // thirty seconds back
    timeouts.update();
    EXPECT_EQ(deferred, 1);
    EXPECT_EQ(periodic, 0);
    clock.advance(999);
    timeouts.update();
    EXPECT_EQ(periodic, 0);
    clock.advance(1); // one interval after the step, not thirty seconds later
    timeouts.update();
    EXPECT_EQ(periodic, 1);
}

TEST(TimeoutControllerConcurrency, InvokeLaterFromFourThreadsRunsEachCallOnceOnTheUpdatingThread)
{
    constexpr int threads = 4;
    constexpr int calls_per_thread = 1000;
    TimeoutController timeouts;
    std::atomic<int> runs{0};
    std::atomic<int> elsewhere{0};
    std::atomic<bool> go{false};
    // Needs no atomic: it is written before go is set, and the producers start only after go was
    // seen.
    std::thread::id updater_id;
    // One counter per call, because a lost call and a doubled one would cancel out in the total.
    std::vector<std::atomic<int>> per_call(threads * calls_per_thread);

    std::thread updater([&] {
        updater_id = std::this_thread::get_id();
        go = true;
        // A lost call then fails the test instead of keeping this loop running for ever.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (runs.load() < threads * calls_per_thread && std::chrono::steady_clock::now() < give_up)
            timeouts.update();
    });
    while (!go)
        std::this_thread::yield();

    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < calls_per_thread; ++i) {
                // The number is captured by value because i moves on before the call runs; thread
                // 2 with i = 5 gets slot 2005.
                timeouts.invokeLater([&, call = t * calls_per_thread + i] {
                    if (std::this_thread::get_id() != updater_id)
                        ++elsewhere;
                    ++per_call[call];
                    // Counted last, so when the updater sees the full total, the other counters
                    // are complete.
                    ++runs;
                });
            }
        });
    }
    for (auto& p : producers)
        p.join();
    updater.join();

    EXPECT_EQ(runs.load(), threads * calls_per_thread);
    EXPECT_EQ(elsewhere.load(), 0);
    int not_once = 0;
    for (const auto& n : per_call)
        not_once += n.load() != 1;
    EXPECT_EQ(not_once, 0);
    timeouts.update(); // nothing is left to run twice
    EXPECT_EQ(runs.load(), threads * calls_per_thread);
}

} // namespace
