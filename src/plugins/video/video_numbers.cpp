/*
 * Derives a recording's timing and bit rate from its size, rate and quality, checking the rate
 * first so that its division and casts stay in range.
 */
#include "plugins/video/video_numbers.h"

#include <limits>

namespace MedFoundVideo {

float usable_frame_rate(float fps)
{
    // Written so that NaN fails the test too.
    if (!(fps >= 0.001f && fps <= 1'000'000.0f))
        return 30.0f;
    return fps;
}

VideoNumbers video_numbers(int width, int height, float fps, int quality)
{
    VideoNumbers n;
    n.fps = usable_frame_rate(fps);
    n.frameRateNumerator = static_cast<int32_t>(n.fps * 1000.0f);
    n.sampleDuration = static_cast<uint64_t>(10'000'000.0f / n.fps);

    // 64 bits: 8K at 65 frames per second already overflows 32.
    const int64_t pixelsPerSecond = static_cast<int64_t>(n.fps) * width * height;
    const float p = static_cast<float>(pixelsPerSecond);
    const float k = 2.0093879e-8f; // 1 / (1920 × 1080 × 24)
    const float qq = static_cast<float>(static_cast<int64_t>(quality) * quality);
    // Quality 70 at 1920 × 1080 and 24 frames per second gives about 4,900,000 here, and b adds
    // about 500,000.
    const float a = (((qq * 0.001f) * 1'000'000.0f) * p) * k;
    const float b = (p * k) * 500'000.0f;
    const float sum = a + b;
    // A rate below 1 truncates to 0 pixels per second and ends here. INT32_MAX has no exact float,
    // hence the limit of 2^31.
    if (!(sum > 0.0f))
        n.bitrate = 0;
    else if (sum >= 2147483648.0f)
        n.bitrate = std::numeric_limits<int32_t>::max();
    else
        n.bitrate = static_cast<int32_t>(sum);
    return n;
}

} // namespace MedFoundVideo
