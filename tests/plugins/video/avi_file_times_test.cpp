// Frames with their capture times: H.264 keeps them, the fixed-rate files put each on its frame
// time of their rate, show the frame before through a gap and leave out a frame that comes too
// early, and every file lasts until the end the recording gave.

#include "plugins/video/avi_file.h"

#include "helper/utf8.h"
#include "support/fixtures.h"
#include "video_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using MedFoundVideo::AviCodec;
using MedFoundVideo::AviFile;
namespace fs = std::filesystem;

constexpr int width = 320, height = 240;

// The index of the test frame a decoded frame shows, read from its grey block.
int shown_index(const std::vector<uint8_t>& frame)
{
    const double level = videotest::mean_channel(frame, width, width - 24, height - 24, 16, 1);
    for (int i = 0; i < 30; ++i) {
        if (std::abs(level - videotest::index_level(i)) < 3.5)
            return i;
    }
    return -1;
}

// Records the test frames 0, 1, ... at those times (µs) and ends the recording at 0.3 s.
fs::path record(const testsupport::TempDir& dir, const char* codec, const std::vector<int>& at)
{
    std::wstring path = helper::from_path(dir / "take");
    AviFile file(path, AviCodec(codec), width, height, 30.0f);
    for (size_t i = 0; i < at.size(); ++i) {
        const auto frame = videotest::make_frame(width, height, static_cast<int>(i));
        file.addFrame(frame.data(), width, height, width * 4, std::chrono::microseconds(at[i]));
    }
    file.close(std::chrono::microseconds(300'000));
    return helper::to_path(path);
}

struct TimesCase {
    const char* codec;
    std::vector<int> at;         // µs
    std::vector<double> seconds; // of the decoded frames
    std::vector<int> shown;      // which frame each shows
};

class AviFileTimes : public testing::TestWithParam<TimesCase> {};

TEST_P(AviFileTimes, FramesStandAtTheirTimesUntilTheEnd)
{
    const TimesCase c = GetParam();
    testsupport::TempDir dir;
    const fs::path written = record(dir, c.codec, c.at);
    EXPECT_NEAR(std::stod(videotest::probe(written).at("duration")), 0.3, 0.002);
    EXPECT_EQ(videotest::decode_errors(written), "");
    const auto decoded = videotest::decode(written);
    ASSERT_EQ(decoded.frames.size(), c.seconds.size());
    std::vector<int> shown;
    for (size_t i = 0; i < decoded.frames.size(); ++i) {
        EXPECT_NEAR(decoded.seconds[i], c.seconds[i], 0.001) << "frame " << i;
        shown.push_back(shown_index(decoded.frames[i]));
    }
    EXPECT_EQ(shown, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, AviFileTimes,
    testing::Values(
        // The times as they came: gaps of two frame times after frame 1 and one after frame 4.
        TimesCase{"H264",
                  {0, 33'333, 133'333, 166'667, 200'000, 266'667},
                  {0, 1 / 30.0, 4 / 30.0, 5 / 30.0, 6 / 30.0, 8 / 30.0},
                  {0, 1, 2, 3, 4, 5}},
        // Frames on the frame times of the fixed rate. Frame 3 comes a millisecond after frame 2
        // and takes the next place; frame 4, another millisecond later, would be more than a
        // frame time early and is left out. Frame 1 is shown through the gap and frame 5 to the
        // end at 0.3 s, in WMV by their times and in AVI by empty chunks.
        TimesCase{"WMV3",
                  {0, 33'333, 133'333, 133'334, 133'335, 166'667},
                  {0, 1 / 30.0, 4 / 30.0, 5 / 30.0, 6 / 30.0},
                  {0, 1, 2, 3, 5}},
        TimesCase{"RGB32",
                  {0, 33'333, 133'333, 133'334, 133'335, 166'667},
                  {0, 1 / 30.0, 4 / 30.0, 5 / 30.0, 6 / 30.0},
                  {0, 1, 2, 3, 5}}),
    [](const auto& info) { return std::string(info.param.codec); });

TEST(AviFileTimes, AnH264FrameTimeThatDoesNotGrowFollowsTheOneBeforeByATick)
{
    testsupport::TempDir dir;
    const auto decoded = videotest::decode(record(dir, "H264", {0, 33'333, 33'333, 66'667}));
    ASSERT_EQ(decoded.seconds.size(), 4u);
    EXPECT_NEAR(decoded.seconds[2] - decoded.seconds[1], 1 / 90000.0, 1e-7);
    EXPECT_NEAR(decoded.seconds[3], 2 / 30.0, 1e-6);
}

} // namespace
