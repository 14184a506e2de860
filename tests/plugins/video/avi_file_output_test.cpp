// Files as the user's players see them: each codec's file is probed with ffprobe and decoded
// back with libavcodec.

#include "plugins/video/avi_file.h"

#include "helper/utf8.h"
#include "support/fixtures.h"
#include "video_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using MedFoundVideo::AviCodec;
using MedFoundVideo::AviFile;
namespace fs = std::filesystem;

struct Output {
    const char* codec;
    const char* extension;
    const char* probed; // ffprobe's codec_name
    int tolerance;      // largest difference of a colour channel; 0: exact
};

// Records `count` test frames of the given size and returns the file written.
fs::path record(const fs::path& base, const char* codecName, int width, int height, int count = 30)
{
    std::wstring path = helper::from_path(base);
    {
        AviFile file(path, AviCodec(codecName), width, height, 30.0f);
        for (int i = 0; i < count; ++i) {
            const auto frame = videotest::make_frame(width, height, i);
            file.addFrame(frame.data(), width, height, width * 4);
        }
        file.close();
    }
    return helper::to_path(path);
}

// The white block is in the top-left corner and nowhere else of the frame's corners, the
// colour bars have their colours, and the index block tells the frame.
void expect_frame(const std::vector<uint8_t>& decoded, const std::vector<uint8_t>& source, int width, int height,
                  int index, int tolerance)
{
    using videotest::block;
    using videotest::mean_channel;
    if (tolerance == 0) {
        ASSERT_EQ(decoded, source) << "frame " << index;
        return;
    }
    const int c = block / 2;
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_GT(mean_channel(decoded, width, c, c, 16, ch), 240) << "top left, frame " << index;
        EXPECT_NEAR(mean_channel(decoded, width, width - c - 1, height - c - 1, 16, ch),
                    videotest::index_level(index), 4)
            << "index block, frame " << index;
    }
    // Neither mirror image of the white block.
    for (const auto& [x, y] : {std::pair{width - c - 1, c}, std::pair{c, height - c - 1}}) {
        const double b = mean_channel(decoded, width, x, y, 16, 0), g = mean_channel(decoded, width, x, y, 16, 1),
                     r = mean_channel(decoded, width, x, y, 16, 2);
        EXPECT_FALSE(b > 200 && g > 200 && r > 200) << "white at " << x << "," << y << ", frame " << index;
    }
    // Colour bars, sampled away from their edges: the matrix of the file is the one decoders use.
    const int barWidth = width / 8;
    for (int bar = 0; bar < 8; ++bar) {
        const int x = ((bar * barWidth + barWidth / 2 - 4 * index) % width + width) % width;
        if (x < 8 || x >= width - 8)
            continue;
        const int y = height / 2;
        const uint8_t* expected = videotest::pixel(source, width, x, y);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(mean_channel(decoded, width, x, y, 4, ch), expected[ch], tolerance)
                << "bar " << bar << " channel " << ch << ", frame " << index;
    }
}

class AviFileOutput : public testing::TestWithParam<Output> {};

TEST_P(AviFileOutput, ThirtyFramesPlayUprightWithTheirColours)
{
    const Output& o = GetParam();
    testsupport::TempDir dir;
    const fs::path file = record(dir / "take1.avi", o.codec, 640, 480);
    EXPECT_EQ(file, dir / (std::string("take1") + o.extension));

    const auto probe = videotest::probe(file);
    EXPECT_EQ(probe.at("codec_name"), o.probed);
    EXPECT_EQ(probe.at("width"), "640");
    EXPECT_EQ(probe.at("height"), "480");
    EXPECT_EQ(probe.at("nb_read_frames"), "30");
    EXPECT_NEAR(std::strtod(probe.at("duration").c_str(), nullptr), 1.0, 1.0 / 30);

    const auto decoded = videotest::decode(file);
    ASSERT_EQ(decoded.frames.size(), 30u);
    for (int i = 0; i < 30; ++i) {
        expect_frame(decoded.frames[i], videotest::make_frame(640, 480, i), 640, 480, i, o.tolerance);
        EXPECT_NEAR(decoded.seconds[i] - decoded.seconds[0], i / 30.0, 0.002) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, AviFileOutput,
                         testing::Values(Output{"H264", ".mp4", "h264", 10}, Output{"H265", ".mp4", "h264", 10},
                                         Output{"WMV3", ".wmv", "wmv2", 10}, Output{"RGB32", ".avi", "rawvideo", 0}),
                         [](const testing::TestParamInfo<Output>& info) { return std::string(info.param.codec); });

} // namespace
