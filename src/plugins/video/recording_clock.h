#pragma once

// The time line of one recording: how long it has run with its pauses left out, where each
// frame falls on it, and how many frames the camera's rate would have brought that never
// arrived (the frame thread was still busy with an earlier one, so the camera went on without
// it). Not thread-safe: the video workspace keeps it under its mutex.

#include <chrono>
#include <cstdint>

namespace app {

class RecordingClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::microseconds;

    // A recording that starts at `now` at the camera's rate (an unusable rate counts as 30),
    // paused from the start when `paused` is set.
    RecordingClock(time_point now, float fps, bool paused);

    void pause(time_point now);
    void resume(time_point now);

    // The time a frame that arrives at `now` takes, never before the frame before it. The first
    // frame stands at zero: there is no earlier picture to show from the start.
    duration at(time_point now) const;
    // Counts a frame that arrived at `now` and was recorded, and gives its time (as at).
    duration frame(time_point now);
    // Counts a frame that arrived at `now` and that the file refused (it was of another size): it
    // came in time, so it is no gap, and it is not in the file either.
    void refused(time_point now);
    // Where the recording ends when it is stopped at `now`; never before its last frame.
    duration end(time_point now) const;

    // Frames recorded.
    int64_t frames() const { return frames_; }
    // Frames refused.
    int64_t refusedFrames() const { return arrived_ - frames_; }
    // Frames that the camera's rate would have put between the arrived ones (recorded or
    // refused) that never came; a pause is no gap.
    int64_t dropped() const { return dropped_; }
    // The same for a recording stopped at `now`: also the frames that would have come between
    // the last one and the stop.
    int64_t droppedUntil(time_point now) const;

private:
    duration elapsed(time_point now) const;
    // Counts a frame that arrived at `now` against the frames due by then.
    void arrive(time_point now);

    time_point start_;
    time_point pausedSince_;
    std::chrono::steady_clock::duration pausedFor_{};
    bool paused_;
    double fps_;
    int64_t frames_ = 0;
    int64_t arrived_ = 0;
    int64_t dropped_ = 0;
    duration last_{};
    // The next frame is the first or follows a pause: the count goes on from it, after the
    // frames that were due since the start or the resume at resumedAt_.
    bool gapless_ = true;
    duration resumedAt_{};
    int64_t skew_ = 0;
};

} // namespace app
