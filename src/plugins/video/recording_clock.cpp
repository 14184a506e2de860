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
    gapless_ = true;
}

RecordingClock::duration RecordingClock::elapsed(time_point now) const
{
    const time_point until = paused_ ? pausedSince_ : now;
    return std::max(std::chrono::duration_cast<duration>(until - start_ - pausedFor_), duration::zero());
}

RecordingClock::duration RecordingClock::frame(time_point now)
{
    const duration at = frames_ == 0 ? duration::zero() : std::max(elapsed(now), last_);
    if (frames_ > 0 && !gapless_) {
        // A gap of about n frame times held n - 1 frames that never came.
        const double gap = std::chrono::duration<double>(at - last_).count() * fps_;
        dropped_ += std::max<int64_t>(0, std::llround(gap) - 1);
    }
    gapless_ = false;
    last_ = at;
    ++frames_;
    return at;
}

RecordingClock::duration RecordingClock::end(time_point now) const
{
    return std::max(elapsed(now), last_);
}

} // namespace app
