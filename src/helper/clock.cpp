/*
 * Reads the wall clock and the monotonic clock in milliseconds, and measures a frame rate over
 * intervals of at least one second.
 */
#include "helper/clock.h"

#include <chrono>

int64_t current_time_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace helper {

int64_t steady_time_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool fps_counter::tick()
{
    ++frame_count;
    const int64_t elapsed = clock() - last_time_ms;
    if (elapsed < 1000)
        return false;
    // Divides by the real length of the interval, so 125 frames in 1250 ms give 100.
    fps = static_cast<float>(frame_count) / static_cast<float>(elapsed) * 1000.0f;
    frame_count = 0;
    last_time_ms = clock();
    return true;
}

void fps_counter::reset()
{
    frame_count = 0;
    fps = 0.0f;
    last_time_ms = clock();
}

} // namespace helper
