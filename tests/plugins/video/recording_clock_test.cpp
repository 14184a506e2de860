// The time line of a recording: frame times with the pauses left out, and the frames of the
// camera's rate that never reached the recording.

#include "plugins/video/recording_clock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

namespace {

using app::RecordingClock;
using namespace std::chrono_literals;

const RecordingClock::time_point t0 = std::chrono::steady_clock::time_point(1h);

// Arrivals in milliseconds after the start; a negative entry pauses for that long before the
// next frame.
struct Case {
    const char* what;
    std::vector<int> arrivals;
    int stop;               // ms after the start, pauses included
    std::vector<int> times; // the frames' times, ms
    int end;                // ms
    int dropped;            // between the frames
    int droppedAtStop;      // with those between the last frame and the stop
};

class RecordingClockCases : public testing::TestWithParam<Case> {};

TEST_P(RecordingClockCases, FrameTimesEndAndDroppedFrames)
{
    const Case c = GetParam();
    RecordingClock clock(t0, 30.0f, false);
    std::vector<int> times;
    int at = 0;
    for (const int arrival : c.arrivals) {
        if (arrival < 0) {
            clock.pause(t0 + std::chrono::milliseconds(at));
            at -= arrival;
            clock.resume(t0 + std::chrono::milliseconds(at));
            continue;
        }
        at = arrival;
        times.push_back(static_cast<int>(clock.frame(t0 + std::chrono::milliseconds(at)).count() / 1000));
    }
    EXPECT_EQ(times, c.times);
    EXPECT_EQ(clock.end(t0 + std::chrono::milliseconds(c.stop)).count() / 1000, c.end);
    EXPECT_EQ(clock.frames(), static_cast<int64_t>(c.times.size()));
    EXPECT_EQ(clock.dropped(), c.dropped);
    EXPECT_EQ(clock.droppedUntil(t0 + std::chrono::milliseconds(c.stop)), c.droppedAtStop);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, RecordingClockCases,
    testing::Values(
        // The first frame stands from the start, however late it came.
        Case{"on time", {20, 53, 87, 120}, 140, {0, 53, 87, 120}, 140, 0, 0},
        Case{"jitter of under half a frame", {0, 45, 60, 110, 133}, 150, {0, 45, 60, 110, 133}, 150, 0, 0},
        // Two frames missing after the second, one after the third.
        Case{"gaps", {0, 33, 133, 200}, 230, {0, 33, 133, 200}, 230, 3, 3},
        // Many gaps of 3.5 frame times: rounding each gap would count 3 per gap, 2.5 is right.
        Case{"gaps of three and a half frames", {0, 117, 233, 350, 467}, 480, {0, 117, 233, 350, 467}, 480, 10, 10},
        // Four frames were due after the last one before the stop.
        Case{"a tail", {0, 33}, 200, {0, 33}, 200, 0, 4},
        // The first frame came five frame times late: four were due before it.
        Case{"a late first frame", {167, 200}, 220, {0, 200}, 220, 4, 4},
        // After a pause, the first frame came three frame times late.
        Case{"late after a pause", {0, 33, -500, 633, 667}, 690, {0, 33, 133, 167}, 190, 2, 2},
        // A second of pause is no gap, and its time is not in the recording.
        Case{"a pause", {0, 33, -1000, 1050, 1083}, 1100, {0, 33, 50, 83}, 100, 0, 0},
        // Stopped before the last frame's time (it came in as the user stopped): it ends there.
        Case{"stop before the last frame", {0, 33, 66}, 60, {0, 33, 66}, 66, 0, 0}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(RecordingClock, ARecordingStartedPausedRunsFromItsResume)
{
    RecordingClock clock(t0, 25.0f, true);
    EXPECT_EQ(clock.end(t0 + 500ms).count(), 0);
    clock.resume(t0 + 500ms);
    EXPECT_EQ(clock.frame(t0 + 520ms).count(), 0);
    EXPECT_EQ(clock.frame(t0 + 560ms).count(), 60000);
    EXPECT_EQ(clock.end(t0 + 600ms).count(), 100000);
    EXPECT_EQ(clock.dropped(), 0);
}

// Frames the file refused (the picture changed size) came in time: no gap, and not in the file.
TEST(RecordingClock, RefusedFramesAreNeitherRecordedNorDropped)
{
    RecordingClock clock(t0, 30.0f, false);
    EXPECT_EQ(clock.frame(t0).count(), 0);
    EXPECT_EQ(clock.frame(t0 + 33ms).count(), 33000);
    for (const auto at : {67ms, 100ms, 133ms})
        clock.refused(t0 + at);
    EXPECT_EQ(clock.frame(t0 + 167ms).count(), 167000);
    EXPECT_EQ(clock.frames(), 3);
    EXPECT_EQ(clock.refusedFrames(), 3);
    EXPECT_EQ(clock.dropped(), 0);
    EXPECT_EQ(clock.droppedUntil(t0 + 190ms), 0);
    // Refused up to the stop: the file lasts to the stop all the same, and nothing was dropped.
    clock.refused(t0 + 200ms);
    clock.refused(t0 + 233ms);
    EXPECT_EQ(clock.end(t0 + 250ms).count(), 250000);
    EXPECT_EQ(clock.droppedUntil(t0 + 250ms), 0);
    EXPECT_EQ(clock.frames(), 3);
}

TEST(RecordingClock, AnUnusableRateCountsAsThirty)
{
    RecordingClock clock(t0, 0.0f, false);
    clock.frame(t0);
    clock.frame(t0 + 100ms); // three frame times at 30
    EXPECT_EQ(clock.dropped(), 2);
}

} // namespace
