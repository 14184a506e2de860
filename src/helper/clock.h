#pragma once

#include <cstdint>
#include <functional>

// Milliseconds since 1970-01-01 00:00 UTC from the system clock: for time stamps that end up in
// files, names or logs. Intervals, timeouts and watchdogs use helper::steady_time_ms.
int64_t current_time_ms();

namespace helper {

// Milliseconds of the monotonic clock (std::chrono::steady_clock), which no clock adjustment
// moves; only differences of its readings mean something.
int64_t steady_time_ms();

// Frame-rate meter. The owner ticks it once per frame and reads fps when tick() returned true;
// it resets the meter with reset(), so the interval start comes from the same clock tick()
// reads.
struct fps_counter {
    int64_t last_time_ms = 0; // start of the current interval, in milliseconds of clock
    int64_t frame_count = 0;  // frames counted in the current interval
    float fps = 0.0f;         // rate of the last completed interval, frames per second
    // The clock the meter reads: an interval, so the monotonic one. Tests inject their own.
    std::function<int64_t()> clock = &steady_time_ms;

    // Counts a frame; true when this call completed an interval of at least 1000 ms.
    bool tick();
    // Count and rate to zero, interval starting now.
    void reset();
};

} // namespace helper
