/*
 * Checks the figures a recording is set up with and the name it gets. One table feeds size, frame
 * rate and quality straight to video_numbers; a second test opens an AviFile and expects the same
 * results through its getters. The last table covers the extension swap on its own, without
 * touching the disk.
 */
#include "plugins/video/avi_file.h"
#include "plugins/video/video_file_name.h"
#include "plugins/video/video_numbers.h"

#include "helper/utf8.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using MedFoundVideo::video_numbers;

TEST(AviFileNumbers, FrameRateDurationAndBitrate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        int width, height;
        float fps;
        int quality;
        // Frame rate times 1000, so 29.97 gives 29970.
        int32_t numerator;
        // Length of one frame in units of 100 ns, rounded down: 10,000,000 / 24 gives 416666.
        uint64_t duration;
        // Grows with the square of the quality: 1920x1080 at 30 runs from 625000 to 13124999, and
        // quality 75 adds 0.75 * 0.75 = 0.5625 of that span, about 7656250.
        int32_t bitrate;
    } cases[] = {
        {1920, 1080, 24.0f, 75, 24000, 416666, 6125000},
        {1920, 1080, 30.0f, 75, 30000, 333333, 7656251},
        {1920, 1080, 30.0f, 100, 30000, 333333, 13124999},
        {1920, 1080, 30.0f, 0, 30000, 333333, 625000},
        {640, 480, 30.0f, 75, 30000, 333333, 1134259},
        // The bit rate counts whole frames: 29 per second.
        {1280, 720, 29.97f, 75, 29970, 333667, 3289352},
        // No usable frame rate: 30.
        {640, 480, 0.0f, 75, 30000, 333333, 1134259},
        {640, 480, -1.0f, 75, 30000, 333333, 1134259},
        {640, 480, nan, 75, 30000, 333333, 1134259},
        {640, 480, inf, 75, 30000, 333333, 1134259},
        {640, 480, 0.0001f, 75, 30000, 333333, 1134259},
        // 3,981,312,000 pixels per second overflow 32 bits.
        {7680, 4320, 120.0f, 75, 120000, 83333, 490000064},
        // Beyond the 32-bit bit rate: the largest there is.
        {30000, 30000, 1000.0f, 100, 1000000, 10000, 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.fps << " q " << c.quality);
        const auto n = video_numbers(c.width, c.height, c.fps, c.quality);
        EXPECT_EQ(n.frameRateNumerator, c.numerator);
        EXPECT_EQ(n.sampleDuration, c.duration);
        EXPECT_EQ(n.bitrate, c.bitrate);
    }
}

TEST(AviFileNumbers, FileTakesTheCodecsQualityWhenOpened)
{
    testsupport::TempDir dir;
    MedFoundVideo::AviCodec codec("H264");
    codec.quality = 100;
    // A named string, because the constructor writes the extension into it.
    std::wstring path = helper::from_path(dir / "clip");
    MedFoundVideo::AviFile file(path, codec, 1920, 1080, 30.0f);
    codec.quality = 0; // reaches the next file, not this one
    EXPECT_EQ(file.bitrate(), 13124999);
    EXPECT_EQ(file.frameRateNumerator(), 30000);
    EXPECT_EQ(file.sampleDuration(), 333333u);
}

// Only a dot in the last component starts an extension, so the one in "/videos.old/clip" stays. A
// leading dot counts as well, but the names "." and ".." are kept whole and extended.
TEST(AviFileName, ExtensionIsReplacedInTheLastComponent)
{
    const struct {
        const wchar_t* path;
        const wchar_t* expected;
    } cases[] = {
        {L"/videos/take1.avi", L"/videos/take1.mp4"},
        {L"/videos/clip", L"/videos/clip.mp4"},
        {L"clip", L"clip.mp4"},
        {L"take.1.avi", L"take.1.mp4"},
        {L"/videos/.hidden", L"/videos/.mp4"},
        {L"/videos.old/clip", L"/videos.old/clip.mp4"},
        {L"/videos/.", L"/videos/..mp4"},
        {L"/videos/..", L"/videos/...mp4"},
        {L"/videos/clip.", L"/videos/clip.mp4"},
        {L"/Aufnahmen/Probe ü 日本.wmv", L"/Aufnahmen/Probe ü 日本.mp4"},
        {L"", L".mp4"},
    };
    for (const auto& c : cases) {
        std::wstring path = c.path;
        MedFoundVideo::replace_extension(path, L".mp4");
        EXPECT_EQ(path, c.expected);
    }
}
