#pragma once

#include <cstdint>
#include <functional>

// Milliseconds since 1970-01-01 00:00 UTC from the system clock.
int64_t current_time_ms();

namespace helper {

// Frame-rate meter. The owner ticks it once per frame and reads fps when tick() returned true;
// it resets the meter, through the same clock it ticks on, before a stream starts.
struct fps_counter {
    int64_t last_time_ms = 0; // start of the current interval
    int64_t frame_count = 0;  // frames counted in the current interval
    float fps = 0.0f;         // rate of the last completed interval
    // The clock the meter reads; tests inject their own.
    std::function<int64_t()> clock = &current_time_ms;

    // True when this call completed an interval of at least 1000 ms.
    bool tick();
    // Count and rate to zero, interval starting now.
    void reset();
};

} // namespace helper
