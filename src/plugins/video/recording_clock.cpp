#include "plugins/video/recording_clock.h"

#include "plugins/video/video_numbers.h"

#include <algorithm>
#include <cmath>

namespace app {

RecordingClock::RecordingClock(time_point now, float fps, bool paused)
    : start_(now), pausedSince_(now), paused_(paused), fps_(MedFoundVideo::usable_frame_rate(fps))
{
}

void RecordingClock::pause(time_point now)
{
    if (paused_)
        return;
    paused_ = true;
    pausedSince_ = now;
}

void RecordingClock::resume(time_point now)
{
    if (!paused_)
        return;
    paused_ = false;
    pausedFor_ += std::max(now - pausedSince_, std::chrono::steady_clock::duration::zero());
    resumedAt_ = elapsed(now);
    gapless_ = true;
}

RecordingClock::duration RecordingClock::elapsed(time_point now) const
{
    const time_point until = paused_ ? pausedSince_ : now;
    return std::max(std::chrono::duration_cast<duration>(until - start_ - pausedFor_), duration::zero());
}

RecordingClock::duration RecordingClock::at(time_point now) const
{
    return frames_ == 0 ? duration::zero() : std::max(elapsed(now), last_);
}

void RecordingClock::arrive(time_point now)
{
    const duration arrived = std::max(elapsed(now), last_);
    // At the camera's rate this frame would be frame number `due`; the frames before it that
    // never came are dropped. Counted over the whole time line rather than gap by gap, so
    // that rounding each gap does not add up.
    const int64_t due = std::llround(std::chrono::duration<double>(arrived).count() * fps_);
    if (gapless_) {
        // The first frame after the start or a resume was due one frame time after it, with
        // the leeway of half a frame time that rounding gives every other frame.
        const double lead = std::chrono::duration<double>(arrived - resumedAt_).count() * fps_;
        dropped_ += std::max<int64_t>(0, std::llround(lead - 1.0));
        skew_ = due - arrived_ - dropped_;
    }
    dropped_ = std::max(dropped_, due - arrived_ - skew_);
    gapless_ = false;
    ++arrived_;
}

RecordingClock::duration RecordingClock::frame(time_point now)
{
    const duration time = at(now);
    arrive(now);
    last_ = time;
    ++frames_;
    return time;
}

void RecordingClock::refused(time_point now) { arrive(now); }

int64_t RecordingClock::droppedUntil(time_point now) const
{
    if (arrived_ == 0)
        return 0;
    // The frame after the last one was due one frame time after it; half a frame time more is
    // the same leeway that rounding gives every other frame.
    const double frameTimes = std::chrono::duration<double>(end(now)).count() * fps_;
    const int64_t due = std::llround(frameTimes - 1.0);
    return std::max(dropped_, due - (arrived_ - 1) - skew_);
}

RecordingClock::duration RecordingClock::end(time_point now) const
{
    return std::max(elapsed(now), last_);
}

} // namespace app
