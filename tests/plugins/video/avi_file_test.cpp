// Frames refused and accepted, odd sizes, the hardware fallback, set-up failures and closing.

#include "plugins/video/avi_file.h"
#include "plugins/video/video_encoder.h"

#include "helper/utf8.h"
#include "support/fixtures.h"
#include "video_test_support.h"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include <unistd.h>

namespace {

using MedFoundVideo::AviCodec;
using MedFoundVideo::AviFile;
namespace fs = std::filesystem;

// Runs f and returns the message of the runtime_error it throws, so that a test can compare the
// exact text. If f returns normally the result is "no exception", which then shows up in the
// failed comparison. Exceptions of other types pass through and fail the test.
std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no exception";
}

// Adds test picture number index with tightly packed rows of four bytes a pixel. No time is
// passed, so the file places the frame by its frame rate.
void add(AviFile& file, int width, int height, int index)
{
    const auto frame = videotest::make_frame(width, height, index);
    file.addFrame(frame.data(), width, height, width * 4);
}

// A refused frame must neither be counted nor use up a place in time. Two are refused between
// frames 9 and 10, and frame 10 must still be shown at 10/30 s.
TEST(AviFileFrames, FrameOfAnotherSizeIsRefusedAndLeavesNoGap)
{
    for (const char* codec : {"RGB32", "H264"}) {
        SCOPED_TRACE(codec);
        testsupport::TempDir dir;
        std::wstring path = helper::from_path(dir / "take");
        {
            AviFile file(path, AviCodec(codec), 64, 48, 30.0f);
            for (int i = 0; i < 10; ++i)
                add(file, 64, 48, i);
            // 48x64 has as many bytes as 64x48, 12288, so only a comparison of width and height
            // can tell them apart.
            const auto other = videotest::make_frame(48, 64, 99);
            EXPECT_EQ(error_of([&] { file.addFrame(other.data(), 48, 64, 48 * 4); }),
                      "AviFile::addFrame: Invalid bitmap size.");
            // One row too few. The buffer holds more than the 64 * 47 * 4 = 12032 bytes claimed,
            // so the size alone is the reason for the refusal.
            EXPECT_EQ(error_of([&] { file.addFrame(other.data(), 64, 47, 64 * 4); }),
                      "AviFile::addFrame: Invalid bitmap size.");
            for (int i = 10; i < 20; ++i)
                add(file, 64, 48, i);
            EXPECT_EQ(file.frames(), 20);
            file.close();
        }
        // The constructor has put the container's extension into path, so it now names the file
        // written.
        const fs::path written = helper::to_path(path);
        const auto probe = videotest::probe(written);
        EXPECT_EQ(probe.at("nb_read_frames"), "20");
        // 20 frames last 0.667 s. Had the two refused ones taken up time it would be 22/30 = 0.733
        // s, outside the tolerance of one frame.
        EXPECT_NEAR(std::strtod(probe.at("duration").c_str(), nullptr), 20.0 / 30, 1.0 / 30);
        const auto decoded = videotest::decode(written);
        ASSERT_EQ(decoded.frames.size(), 20u);
        for (int i = 0; i < 20; ++i) {
            EXPECT_NEAR(decoded.seconds[i] - decoded.seconds[0], i / 30.0, 0.002) << "frame " << i;
            // Only the uncompressed pictures come back byte for byte; for H264 the frame count and
            // times have to do.
            if (std::string(codec) == "RGB32") {
                EXPECT_EQ(decoded.frames[i], videotest::make_frame(64, 48, i)) << "frame " << i;
            }
        }
    }
}

// Each row is 33 * 4 = 132 bytes of picture followed by 12 bytes of 0xEE. Code that took the rows
// as packed would begin the second row with the filler, and the exact comparison at the end would
// fail.
TEST(AviFileFrames, PaddedRowsAreReadByTheirStride)
{
    testsupport::TempDir dir;
    std::wstring path = helper::from_path(dir / "padded");
    const int width = 33, height = 7, stride = 33 * 4 + 12;
    {
        AviFile file(path, AviCodec("RGB32"), width, height, 25.0f);
        for (int i = 0; i < 3; ++i) {
            const auto tight = videotest::make_frame(width, height, i);
            std::vector<uint8_t> padded(static_cast<size_t>(stride) * height, 0xEE);
            for (int y = 0; y < height; ++y)
                std::copy_n(tight.data() + y * width * 4, width * 4, padded.data() + y * stride);
            file.addFrame(padded.data(), width, height, stride);
        }
        // Rows shorter than the frame would be read past their end.
        const auto tight = videotest::make_frame(width, height, 0);
        // The stride here is 128 bytes where a row needs 132.
        EXPECT_EQ(error_of([&] { file.addFrame(tight.data(), width, height, width * 4 - 4); }),
                  "AviFile::addFrame: Invalid bitmap data.");
        EXPECT_EQ(error_of([&] { file.addFrame(nullptr, width, height, width * 4); }),
                  "AviFile::addFrame: Invalid bitmap data.");
    }
    const auto decoded = videotest::decode(helper::to_path(path));
    // Still three: neither of the two refused calls added a frame.
    ASSERT_EQ(decoded.frames.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(decoded.frames[i], videotest::make_frame(width, height, i));
}

// The lossy encoders drop the last column and row of 641x481 and log it, while RGB32 keeps the
// full size and must log nothing about cropping.
TEST(AviFileFrames, OddSizesAreCroppedForTheLossyEncodersOnly)
{
    const struct {
        const char* codec;
        int width, height;
        bool logged;
    } cases[] = {{"H264", 640, 480, true}, {"WMV3", 640, 480, true}, {"RGB32", 641, 481, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        testsupport::TempDir dir;
        testsupport::LogCapture log;
        std::wstring path = helper::from_path(dir / "odd");
        {
            AviFile file(path, AviCodec(c.codec), 641, 481, 30.0f);
            for (int i = 0; i < 5; ++i)
                add(file, 641, 481, i);
            // The size given at construction still decides which frames are taken.
            const auto even = videotest::make_frame(640, 480, 0);
            // The cropped size is refused too, although it is what the H264 and WMV3 files hold.
            EXPECT_EQ(error_of([&] { file.addFrame(even.data(), 640, 480, 640 * 4); }),
                      "AviFile::addFrame: Invalid bitmap size.");
        }
        EXPECT_EQ(log.contains("cropped to 640x480"), c.logged);
        const fs::path written = helper::to_path(path);
        const auto probe = videotest::probe(written);
        EXPECT_EQ(probe.at("width"), std::to_string(c.width));
        EXPECT_EQ(probe.at("height"), std::to_string(c.height));
        EXPECT_EQ(probe.at("nb_read_frames"), "5");
        const auto decoded = videotest::decode(written);
        ASSERT_EQ(decoded.frames.size(), 5u);
        // Cropping keeps the top-left corner where it was.
        EXPECT_GT(videotest::mean_channel(decoded.frames[0], c.width, 24, 24, 16, 1), 240);
    }
}

// Makes the hardware encoder unavailable for one scope. The switch is global, so the destructor
// has to reset it: a failed ASSERT leaves the test early, and later tests would otherwise run with
// the switch still on.
struct HardwareUnavailable {
    HardwareUnavailable() { MedFoundVideo::test_seams::set_hardware_encoder_unavailable(true); }
    ~HardwareUnavailable() { MedFoundVideo::test_seams::set_hardware_encoder_unavailable(false); }
};

// Asking for hardware matters to H264 and H265 only. Both try the hardware encoder, log that it is
// unavailable and still deliver all 30 frames as h264. WMV3 and RGB32 must neither log that nor
// change their container.
TEST(AviFileHardware, FallsBackToSoftwareInAFragmentedMp4)
{
    HardwareUnavailable unavailable;
    const struct {
        const char* codec;
        const char* probed;
        bool fragmented;
    } cases[] = {{"H264", "h264", true}, {"H265", "h264", true}, {"WMV3", "wmv2", false}, {"RGB32", "rawvideo", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        testsupport::TempDir dir;
        testsupport::LogCapture log;
        AviCodec codec(c.codec);
        codec.hardware = true;
        std::wstring path = helper::from_path(dir / "hw");
        {
            AviFile file(path, codec, 320, 240, 30.0f);
            for (int i = 0; i < 30; ++i)
                add(file, 320, 240, i);
        }
        EXPECT_EQ(log.contains("hardware encoder h264_vaapi is unavailable"), c.fragmented);
        const fs::path written = helper::to_path(path);
        const std::string bytes = testsupport::read_file_bytes(written);
        // "moof" is the type of the box that starts each fragment of a fragmented MP4; an ordinary
        // MP4 has none.
        EXPECT_EQ(bytes.find("moof") != std::string::npos, c.fragmented);
        const auto probe = videotest::probe(written);
        EXPECT_EQ(probe.at("codec_name"), c.probed);
        EXPECT_EQ(probe.at("nb_read_frames"), "30");
        const auto decoded = videotest::decode(written);
        ASSERT_EQ(decoded.frames.size(), 30u);
        EXPECT_GT(videotest::mean_channel(decoded.frames[29], 320, 24, 24, 16, 1), 240);
    }
}

// A bad path or size has to show when the file is opened, before a frame is recorded. The expected
// messages name the file with the container's extension, so take.avi given for H264 is reported as
// take.mp4.
TEST(AviFileSetUp, FailuresThrowAtConstruction)
{
    testsupport::TempDir dir;
    const struct {
        const char* codec;
        fs::path path;
        int width, height;
        const char* begins;
        const char* contains;
    } cases[] = {
        {"H264", dir / "missing" / "take.avi", 64, 48, "AviFile::AviFile: Failed to create the file '",
         "missing/take.mp4': No such file or directory"},
        {"RGB32", dir / "missing" / "take", 64, 48, "AviFile::AviFile: Failed to create the file '", "missing/take.avi'"},
        {"WMV3", dir / "missing" / "take", 64, 48, "AviFile::AviFile: Failed to create the file '", "missing/take.wmv'"},
        // 4:2:0 needs two pixels each way.
        {"H264", dir / "tiny", 1, 1, "AviFile::AviFile: Invalid video size 1x1", ""},
        {"RGB32", dir / "empty", 0, 48, "AviFile::AviFile: Invalid video size 0x48", ""},
        {"WMV3", dir / "negative", 64, -2, "AviFile::AviFile: Invalid video size 64x-2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::wstring path = helper::from_path(c.path);
        // The constructor alone must throw; no frame is added and close is not called.
        const std::string error = error_of([&] { AviFile file(path, AviCodec(c.codec), c.width, c.height, 30.0f); });
        // A match at position 0 means that the message begins with the text.
        EXPECT_EQ(error.rfind(c.begins, 0), 0u) << error;
        EXPECT_NE(error.find(c.contains), std::string::npos) << error;
    }
    // Nothing was left behind.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Opening a recording removes a stale temporary copy from its folder but spares one that is still
// being written. The two copies are told apart by when they were last written, and neither shares
// its name or extension with the new recording.
TEST(AviFileSetUp, TheFirstRecordingIntoAFolderClearsTheCopyThatAKillCutShort)
{
    testsupport::TempDir dir;
    const fs::path killed = dir / "take.mp4.tmp-0123456789ab";
    const fs::path underWay = dir / "other.mp4.tmp-ba9876543210"; // another run's copy, now
    testsupport::write_file_bytes(killed, "half a copy");
    testsupport::write_file_bytes(underWay, "half a copy");
    // An hour without a write marks this copy as abandoned.
    fs::last_write_time(killed, fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Set: the file system's clock is coarser than the program's.
    fs::last_write_time(underWay, fs::file_time_type::clock::now() + std::chrono::seconds(1));
    std::wstring path = helper::from_path(dir / "next");
    {
        AviFile file(path, AviCodec("RGB32"), 16, 16, 30.0f);
        add(file, 16, 16, 0);
    }
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(underWay));
    EXPECT_TRUE(fs::exists(dir / "next.avi"));
}

// FFmpeg reads a prefix such as "pipe:" as a protocol, and pipe:1 as standard output. The name has
// to be relative to show this, since an absolute path starts with a slash, so the test works from
// inside the folder.
TEST(AviFileSetUp, NameThatLooksLikeAProtocolIsAFile)
{
    testsupport::TempDir dir;
    struct InFolder {
        // Initialised before the constructor's body runs, so it holds the folder to go back to.
        fs::path old = fs::current_path();
        explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
        ~InFolder() { fs::current_path(old); }
    };
    std::wstring path = L"pipe:1";
    {
        // Declared before file and so destroyed after it: the recording is finished while its
        // relative name still leads to this folder.
        const InFolder inDir(dir.path());
        AviFile file(path, AviCodec("RGB32"), 16, 16, 30.0f);
        add(file, 16, 16, 0);
    }
    EXPECT_EQ(path, L"pipe:1.avi");
    // The folder has been left by now, hence the full path.
    EXPECT_EQ(videotest::probe(dir / "pipe:1.avi").at("nb_read_frames"), "1");
}

// A file closed explicitly and one merely destroyed must both be complete, with 12 frames lasting
// 12/30 = 0.4 s.
TEST(AviFileClose, EveryWayOfEndingLeavesAFinishedFile)
{
    for (const char* codec : {"H264", "WMV3", "RGB32"}) {
        SCOPED_TRACE(codec);
        testsupport::TempDir dir;
        std::wstring closedTwice = helper::from_path(dir / "twice");
        std::wstring dropped = helper::from_path(dir / "dropped");
        {
            AviFile file(closedTwice, AviCodec(codec), 160, 120, 30.0f);
            for (int i = 0; i < 12; ++i)
                add(file, 160, 120, i);
            file.close();
            // A second close must do nothing, and the destructor then follows as a third ending.
            file.close();
            const auto frame = videotest::make_frame(160, 120, 12);
            // This thirteenth frame is refused, so the count read back stays at 12.
            EXPECT_EQ(error_of([&] { file.addFrame(frame.data(), 160, 120, 160 * 4); }),
                      "AviFile::addFrame: The file is closed.");
        }
        {
            AviFile file(dropped, AviCodec(codec), 160, 120, 30.0f);
            for (int i = 0; i < 12; ++i)
                add(file, 160, 120, i);
        }
        for (const auto& path : {closedTwice, dropped}) {
            const auto probe = videotest::probe(helper::to_path(path));
            EXPECT_EQ(probe.at("nb_read_frames"), "12");
            EXPECT_NEAR(std::strtod(probe.at("duration").c_str(), nullptr), 12.0 / 30, 1.0 / 30);
        }
    }
}

// A container without a picture would pass for a recording: a file that got no frame leaves
// nothing under its name, in every container.
TEST(AviFileClose, FileWithoutFramesLeavesNothing)
{
    for (const char* codec : {"RGB32", "WMV3", "H264"}) {
        SCOPED_TRACE(codec);
        testsupport::TempDir dir;
        std::wstring path = helper::from_path(dir / "empty");
        {
            AviFile file(path, AviCodec(codec), 64, 48, 30.0f);
            // The file is there under its final name as soon as it is opened, so the empty folder
            // below means that it was removed again.
            EXPECT_TRUE(fs::exists(helper::to_path(path)));
        }
        // Looks at the whole folder, so a temporary copy left behind would fail the test as well.
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

} // namespace
