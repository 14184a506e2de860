#pragma once

// The numbers a video file is opened with. Single-precision arithmetic in a fixed order, so
// that every build writes the same frame rate, frame duration and bit rate as the files users
// already have.

#include <cstdint>

namespace MedFoundVideo {

struct VideoNumbers {
    float fps = 0;                  // the frame rate actually used
    int32_t frameRateNumerator = 0; // frames per 1000 seconds
    uint64_t sampleDuration = 0;    // one frame in units of 100 ns
    int32_t bitrate = 0;            // bits per second for the lossy encoders
};

// A frame rate that is not finite or outside 0.001 to 1,000,000 frames per second (the
// numerator would be 0 or overflow) records at 30.
float usable_frame_rate(float fps);

// About (q² × 1000 + 500,000) bits per second for 1920 × 1080 pixels at 24 frames per second,
// scaled by pixels per second; the frame rate counts in whole frames. Clamped into 0 to
// INT32_MAX.
VideoNumbers video_numbers(int width, int height, float fps, int quality);

} // namespace MedFoundVideo
