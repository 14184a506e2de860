// A recording onto a disk slower than the camera (a USB stick): the frame thread writes the frame
// it took, and the frames the camera delivers meanwhile are lost. What the file gets must be
// the frames the disk can take, all through the recording, and it must last as long as the
// recording ran. The disk is simulated: each write moves the frame thread's clock on by the
// time the disk takes for its bytes, so the test runs as fast as the machine can write.

#include "plugins/video/avi_file.h"
#include "plugins/video/file_output.h"

#include "helper/utf8.h"
#include "support/fixtures.h"
#include "video_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace slow_disk_test {

using MedFoundVideo::AviCodec;
using MedFoundVideo::AviFile;
namespace fs = std::filesystem;
using std::chrono::microseconds;

constexpr int width = 1280, height = 720;
constexpr float rate = 30.0f;
constexpr int seconds = 4;
constexpr int64_t disk_bytes_per_second = 60'000'000;

// When the camera delivers frame k.
microseconds camera_frame(int64_t k) { return microseconds(std::llround(static_cast<double>(k) * 1e6 / rate)); }

// The presentation time of every frame that ffprobe finds in the file, in seconds.
std::vector<double> frame_times(const fs::path& file)
{
    int exit = 0;
    const std::string out = videotest::run_program({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                    "frame=pts_time", "-of", "csv=p=0", file.string()},
                                                   exit);
    std::vector<double> times;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty())
            times.push_back(std::strtod(line.c_str(), nullptr));
    }
    return times;
}

struct SlowDiskCase {
    const char* codec;
    int framesPerSecond; // real frames the disk lets through in every second, at least
};

class AviFileOnASlowDisk : public testing::TestWithParam<SlowDiskCase> {
protected:
    void TearDown() override { MedFoundVideo::test_seams::set_slow_disk({}); }
};

TEST_P(AviFileOnASlowDisk, RealFramesComeAtTheRateTheDiskTakesAndTheFileLastsTheRecording)
{
    const SlowDiskCase c = GetParam();
    testsupport::TempDir dir;
    std::wstring path = helper::from_path(dir / "take");
    // The frame thread's clock, which the disk moves on by its time for each write.
    microseconds now{0};
    MedFoundVideo::test_seams::set_slow_disk(
        [&now](int64_t bytes) { now += microseconds(bytes * 1'000'000 / disk_bytes_per_second); });

    // A few distinct pictures, so that the compressed files have something to encode.
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < 4; ++i)
        pictures.push_back(videotest::make_frame(width, height, i));
    // One frame of AVI's uncompressed pictures, as the disk takes it.
    const microseconds frame_on_disk(int64_t{width} * height * 4 * 1'000'000 / disk_bytes_per_second);

    std::vector<int> taken(seconds, 0);
    std::vector<double> given;
    microseconds longest{0};
    {
        AviFile file(path, AviCodec(c.codec), width, height, rate);
        // The camera's first frame comes once the file is open.
        now = microseconds::zero();
        for (int64_t k = 0;; ++k) {
            // The camera's next frame once the frame thread is free again; those before it came
            // while it was writing, and are lost.
            while (camera_frame(k) < now)
                ++k;
            if (camera_frame(k) >= std::chrono::seconds(seconds))
                break;
            const microseconds at = camera_frame(k);
            now = at;
            const auto& picture = pictures[static_cast<size_t>(k) % pictures.size()];
            file.addFrame(picture.data(), width, height, width * 4, at);
            longest = std::max(longest, now - at);
            ++taken[static_cast<size_t>(at.count() / 1'000'000)];
            given.push_back(std::chrono::duration<double>(at).count());
        }
        file.close(std::chrono::seconds(seconds));
    }
    MedFoundVideo::test_seams::set_slow_disk({});
    const fs::path written = helper::to_path(path);

    // A frame never costs the frame thread more than the frame itself: a gap before it is no
    // work of its own.
    EXPECT_LE(longest.count(), frame_on_disk.count() * 11 / 10);
    for (int s = 0; s < seconds; ++s)
        EXPECT_GE(taken[s], c.framesPerSecond) << "second " << s;

    const auto probe = videotest::probe(written);
    EXPECT_NEAR(std::stod(probe.at("duration")), seconds, 1.0 / rate);
    EXPECT_EQ(probe.at("nb_read_frames"), std::to_string(given.size()));
    if (std::string(c.codec) == "RGB32") {
        // A chunk for every frame time: the frames and the empty ones between them.
        EXPECT_EQ(probe.at("nb_frames"), std::to_string(static_cast<int>(seconds * rate)));
    }
    EXPECT_EQ(videotest::decode_errors(written), "");
    // Each frame is shown from the time it was taken, however long the gap before it.
    const std::vector<double> shown = frame_times(written);
    ASSERT_EQ(shown.size(), given.size());
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_NEAR(shown[i] - shown[0], given[i], 0.5 / rate) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Containers, AviFileOnASlowDisk,
                         // The uncompressed pictures need 61 ms of the disk each, so every second
                         // frame of the camera's gets through; the compressed ones take little.
                         testing::Values(SlowDiskCase{"RGB32", 15}, SlowDiskCase{"WMV3", 30}, SlowDiskCase{"H264", 30}),
                         [](const auto& info) { return std::string(info.param.codec); });

} // namespace slow_disk_test
