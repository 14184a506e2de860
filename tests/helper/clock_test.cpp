/*
 * Checks the wall-clock reading against the system clock, and the frame meter against a clock
 * moved by hand. Each tick counts one frame; once at least 1000 ms have passed since the interval
 * began, it computes the rate, starts a new interval and returns true.
 */
#include "helper/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(Clock, CurrentTimeIsWallClockMilliseconds)
{
    using namespace std::chrono;
    // Reading the system clock on both sides gives exact bounds, so no tolerance is needed.
    const int64_t before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const int64_t now = current_time_ms();
    const int64_t after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

// A meter on a clock the test moves by hand.
struct FakeClockMeter {
    int64_t now = 50'000;
    helper::fps_counter meter;
    FakeClockMeter()
    {
        // The lambda keeps this, so the object must not be copied or moved. The clock is set
        // before reset(), which takes the interval's start from it.
        meter.clock = [this] { return now; };
        meter.reset();
    }
};

TEST(FpsCounter, ThirtyFramesOverOneSecondGiveOneRate)
{
    FakeClockMeter f;
    EXPECT_EQ(f.meter.last_time_ms, 50'000);
    EXPECT_EQ(f.meter.frame_count, 0);
    int completed = 0;
    for (int i = 1; i <= 30; ++i) {
        f.now = 50'000 + i * 1000 / 30; // the 30th frame lands at exactly 1000 ms
        if (f.meter.tick()) {
            ++completed;
            EXPECT_EQ(i, 30);
        }
    }
    EXPECT_EQ(completed, 1);
    EXPECT_FLOAT_EQ(f.meter.fps, 30.0f);
    EXPECT_EQ(f.meter.frame_count, 0);
    EXPECT_EQ(f.meter.last_time_ms, 51'000);
}

TEST(FpsCounter, TicksWithin999MillisecondsCompleteNothing)
{
    FakeClockMeter f;
    f.meter.fps = 12.5f; // from an earlier interval; kept until one completes
    for (int64_t t : {0, 1, 500, 998, 999}) {
        f.now = 50'000 + t;
        EXPECT_FALSE(f.meter.tick()) << t;
    }
    EXPECT_EQ(f.meter.frame_count, 5);
    EXPECT_FLOAT_EQ(f.meter.fps, 12.5f);

    // A slow interval: 6 frames over 2000 ms.
    f.now = 52'000;
    // This tick counts too: five frames from the loop plus one make 6 over 2000 ms, or 3 per
    // second.
    EXPECT_TRUE(f.meter.tick());
    EXPECT_FLOAT_EQ(f.meter.fps, 3.0f);
}

TEST(FpsCounter, ResetStartsAFreshInterval)
{
    FakeClockMeter f;
    for (int i = 0; i < 10; ++i)
        f.meter.tick();
    f.now = 90'000;
    f.meter.reset();
    EXPECT_EQ(f.meter.frame_count, 0);
    EXPECT_EQ(f.meter.fps, 0.0f);
    EXPECT_EQ(f.meter.last_time_ms, 90'000);
    // Measured from the old start this would be 40,500 ms and would complete; from the reset it is
    // 500.
    f.now = 90'500;
    EXPECT_FALSE(f.meter.tick());
}

TEST(FpsCounter, MeterNeverResetCompletesAtOnceWithARateNearZero)
{
    helper::fps_counter meter; // the real monotonic clock, interval begun at 0
    // Relies on the monotonic clock already standing at 1000 ms or more.
    EXPECT_TRUE(meter.tick());
    EXPECT_LT(meter.fps, 1.0f);
    EXPECT_GE(meter.fps, 0.0f);
}

} // namespace
