// Frames with their capture times: H.264 keeps them, the fixed-rate files put each on its frame
// time of their rate, show the frame before through a gap and leave out a frame that comes too
// early, and every file lasts until the end the recording gave.

#include "plugins/video/avi_file.h"
#include "plugins/video/recording_clock.h"

#include "helper/utf8.h"
#include "support/fixtures.h"
#include "video_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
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
    const char* name;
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

// Frames on the frame times of the fixed rate. Frame 2 comes four frame times in, after a gap of
// two; frame 3 comes a millisecond later, before the next frame time is free: frame 2 came late,
// and moves a frame time back into the gap, so that frame 3 takes its place rather than a frame
// time after it. Frame 4, another millisecond later, takes the next frame time, frame 5 the one
// after. Frame 1 is shown through what is left of the gap and frame 5 to the end at 0.3 s: in WMV
// by their times, in AVI by empty chunks and, in the last frame time, frame 5 once more.
const std::vector<int> late_after_a_gap{0, 33'333, 133'333, 133'334, 133'335, 166'667};
// With no gap before them, the camera runs faster than its rate: frame 2 takes the next frame
// time, a frame time late, and frame 3, which would stand two frame times late, is left out.
const std::vector<int> faster_than_the_rate{0, 33'333, 33'334, 33'335, 66'667};

INSTANTIATE_TEST_SUITE_P(
    Codecs, AviFileTimes,
    testing::Values(
        // The times as they came: gaps of two frame times after frame 1 and one after frame 4.
        TimesCase{"H264",
                  "H264",
                  {0, 33'333, 133'333, 166'667, 200'000, 266'667},
                  {0, 1 / 30.0, 4 / 30.0, 5 / 30.0, 6 / 30.0, 8 / 30.0},
                  {0, 1, 2, 3, 4, 5}},
        TimesCase{"WMV3_LateAfterAGap",
                  "WMV3",
                  late_after_a_gap,
                  {0, 1 / 30.0, 3 / 30.0, 4 / 30.0, 5 / 30.0, 6 / 30.0},
                  {0, 1, 2, 3, 4, 5}},
        TimesCase{"RGB32_LateAfterAGap",
                  "RGB32",
                  late_after_a_gap,
                  {0, 1 / 30.0, 3 / 30.0, 4 / 30.0, 5 / 30.0, 6 / 30.0, 8 / 30.0},
                  {0, 1, 2, 3, 4, 5, 5}},
        TimesCase{"WMV3_FasterThanTheRate",
                  "WMV3",
                  faster_than_the_rate,
                  {0, 1 / 30.0, 2 / 30.0, 3 / 30.0},
                  {0, 1, 2, 4}},
        TimesCase{"RGB32_FasterThanTheRate",
                  "RGB32",
                  faster_than_the_rate,
                  {0, 1 / 30.0, 2 / 30.0, 3 / 30.0, 8 / 30.0},
                  {0, 1, 2, 4, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

// Ten seconds at 30 frames per second, timed by the recording's clock as the video workspace
// times them; the recording started 10 ms before a frame. Twice the frame thread is held up for
// 2.6 frame times after a frame (the disk was slow): the camera hands over the two frames it took
// meanwhile right after each other, then the next one on time. The first of them stands after a
// gap, the second would come more than a frame time early behind it: the first moves back into
// the gap and no frame is left out. The file lasts as long as the recording, give or take a
// frame time.
class AviFileHeldUpFrameThread : public testing::TestWithParam<const char*> {};

TEST_P(AviFileHeldUpFrameThread, LosesNoFrame)
{
    using namespace std::chrono_literals;
    constexpr int side = 96, frames = 300;
    const auto period = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(1.0 / 30));
    const auto start = std::chrono::steady_clock::time_point(1h);
    const auto camera = start + 10ms; // the camera's first frame
    const auto arrival = [&](int n) {
        const int held = n % 150; // held up after frame 70 of every five seconds
        if (held == 71 || held == 72)
            return camera + (n - held + 70) * period + period * 26 / 10 + (held - 71) * 2ms;
        return camera + n * period;
    };
    testsupport::TempDir dir;
    std::wstring path = helper::from_path(dir / "take");
    app::RecordingClock clock(start, 30.0f, false);
    std::chrono::microseconds end{};
    {
        AviFile file(path, AviCodec(GetParam()), side, side, 30.0f);
        for (int n = 0; n < frames; ++n) {
            const auto frame = videotest::make_frame(side, side, n);
            file.addFrame(frame.data(), side, side, side * 4, clock.frame(arrival(n)));
        }
        end = clock.end(arrival(frames - 1) + period);
        file.close(end);
    }
    const fs::path written = helper::to_path(path);
    const auto probe = videotest::probe(written);
    EXPECT_EQ(probe.at("nb_read_frames"), std::to_string(frames));
    EXPECT_NEAR(std::stod(probe.at("duration")), std::chrono::duration<double>(end).count(), 1 / 30.0 + 0.001);
    EXPECT_EQ(videotest::decode_errors(written), "");
}

INSTANTIATE_TEST_SUITE_P(FixedRates, AviFileHeldUpFrameThread, testing::Values("WMV3", "RGB32"),
                         [](const auto& info) { return std::string(info.param); });

// One chunk as an index of an AVI file lists it: its size and whether it is a key frame.
struct IndexEntry {
    uint32_t size;
    bool key;
    bool operator==(const IndexEntry& other) const { return size == other.size && key == other.key; }
};

void PrintTo(const IndexEntry& entry, std::ostream* out)
{
    *out << (entry.key ? "key frame of " : "chunk of ") << entry.size << " bytes";
}

uint32_t le32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value; // the test machine is little-endian, as the file
}

// The entries of the file's old index ("idx1") and of its OpenDML standard indexes ("ix00", one
// per part of the file), as written, read from the RIFF structure.
struct AviIndexes {
    std::vector<IndexEntry> old;
    std::vector<IndexEntry> openDml;
};

void read_chunks(const std::string& bytes, size_t at, size_t end, AviIndexes& found)
{
    while (at + 8 <= end) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = le32(bytes, at + 4);
        if (id == "RIFF" || id == "LIST") {
            read_chunks(bytes, at + 12, std::min<size_t>(at + 8 + size, end), found);
        } else if (id == "idx1") {
            for (size_t entry = at + 8; entry + 16 <= at + 8 + size; entry += 16)
                found.old.push_back({le32(bytes, entry + 12), (le32(bytes, entry + 4) & 0x10) != 0});
        } else if (id == "ix00") {
            const uint32_t entries = le32(bytes, at + 12);
            for (uint32_t i = 0; i < entries; ++i) {
                const uint32_t sized = le32(bytes, at + 8 + 24 + i * 8 + 4);
                found.openDml.push_back({sized & 0x7FFFFFFFu, (sized & 0x80000000u) == 0});
            }
        }
        at += 8 + size + (size & 1);
    }
}

AviIndexes avi_indexes(const fs::path& file)
{
    const std::string bytes = testsupport::read_file_bytes(file);
    AviIndexes found;
    read_chunks(bytes, 0, bytes.size(), found);
    return found;
}

// A gap of a fixed-rate AVI shows the picture before again through empty chunks, which are no
// key frames in either index (as FFmpeg's own gap filling writes them): a player that seeks by
// key frames lands on a picture. The last picture lasts until the end of the recording all the
// same.
TEST(AviFileTimes, TheEmptyChunksOfAGapAreNoKeyFramesInEitherIndex)
{
    testsupport::TempDir dir;
    // Two frame times missing after frame 1, one after frame 3; the recording ends 0.3 s in.
    const fs::path written = record(dir, "RGB32", {0, 33'333, 133'333, 166'667, 233'333});
    const AviIndexes indexes = avi_indexes(written);
    constexpr uint32_t picture = width * height * 4;
    const IndexEntry shown{picture, true}, empty{0, false};
    // Frames 0 to 4 at frame times 0, 1, 4, 5 and 7; the last one stands to the end (frame time
    // 9), written again in the last frame time.
    const std::vector<IndexEntry> expected{shown, shown, empty, empty, shown, shown, empty, shown, shown};
    EXPECT_EQ(indexes.old, expected);
    // A file of one part has only the old index; the OpenDML ones come with the parts of a file
    // beyond a gigabyte, and say the same.
    if (!indexes.openDml.empty()) {
        EXPECT_EQ(indexes.openDml, expected);
    }
    EXPECT_NEAR(std::stod(videotest::probe(written).at("duration")), 0.3, 0.002);
    EXPECT_EQ(videotest::decode_errors(written), "");
}

TEST(AviFileTimes, AnH264FrameTimeThatDoesNotGrowFollowsTheOneBeforeByATick)
{
    testsupport::TempDir dir;
    const auto decoded = videotest::decode(record(dir, "H264", {0, 33'333, 33'333, 66'667}));
    ASSERT_EQ(decoded.seconds.size(), 4u);
    EXPECT_NEAR(decoded.seconds[2] - decoded.seconds[1], 1 / 90000.0, 1e-7);
    EXPECT_NEAR(decoded.seconds[3], 2 / 30.0, 1e-6);
}

} // namespace
