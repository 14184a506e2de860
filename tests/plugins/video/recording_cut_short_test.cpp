// An H.264 recording killed in the middle plays up to its last second; one that ends normally is
// an ordinary MP4 that decodes to its last frame.

#include "plugins/video/avi_file.h"

#include "helper/utf8.h"
#include "support/fixtures.h"
#include "video_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using MedFoundVideo::AviCodec;
using MedFoundVideo::AviFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int frameWidth = 320, frameHeight = 240;
constexpr float rate = 30.0f;

// Counts the frames a recording child has handed to its file, where the parent can read them.
class SharedCount {
public:
    SharedCount()
    {
        void* p = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        count_ = new (p) std::atomic<int>(0);
    }
    ~SharedCount() { ::munmap(count_, sizeof(std::atomic<int>)); }
    SharedCount(const SharedCount&) = delete;
    SharedCount& operator=(const SharedCount&) = delete;
    std::atomic<int>& operator*() const { return *count_; }

private:
    std::atomic<int>* count_;
};

// Whether the bytes hold a box of that type (its four letters).
bool has_box(const std::string& bytes, const char* type)
{
    return bytes.find(type) != std::string::npos;
}

TEST(RecordingCutShort, AKilledRecordingPlaysUpToItsLastSecond)
{
    testsupport::TempDir dir;
    std::wstring path = helper::from_path(dir / "take.avi");
    const fs::path written = dir / "take.mp4";
    SharedCount handed;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Records as a camera delivers, frame by frame on time, until it is killed.
        try {
            AviFile file(path, AviCodec("H264"), frameWidth, frameHeight, rate);
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0;; ++i) {
                std::this_thread::sleep_until(start + i * 1s / 30);
                const auto frame = videotest::make_frame(frameWidth, frameHeight, i);
                file.addFrame(frame.data(), frameWidth, frameHeight, frameWidth * 4);
                *handed = i + 1;
            }
        } catch (...) {
        }
        ::_exit(1);
    }
    // About three seconds of recording, however slowly the machine runs.
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (*handed < 90 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(10ms);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recording ended before it was killed";
    const int delivered = *handed;
    ASSERT_GE(delivered, 90);

    const std::string bytes = testsupport::read_file_bytes(written);
    EXPECT_TRUE(has_box(bytes, "moof")) << "not recorded in fragments";
    const auto probe = videotest::probe(written);
    const int frames = std::stoi(probe.at("nb_read_frames"));
    // Lost: the fragment under way (a second at most) and the frames the encoder still held.
    EXPECT_LE(frames, delivered);
    EXPECT_GE(frames, delivered - 2 * 30) << "of " << delivered << " frames";
    EXPECT_EQ(videotest::decode_errors(written), "");
    const auto decoded = videotest::decode(written);
    ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(frames));
    for (int i = 0; i < frames; i += 29)
        EXPECT_NEAR(videotest::mean_channel(decoded.frames[i], frameWidth, frameWidth - 24, frameHeight - 24, 16, 1),
                    videotest::index_level(i), 4)
            << "frame " << i;
}

TEST(RecordingCutShort, AFinishedRecordingIsAnOrdinaryMp4ThatDecodesFully)
{
    for (const char* codec : {"H264", "H265"}) {
        SCOPED_TRACE(codec);
        testsupport::TempDir dir;
        std::wstring path = helper::from_path(dir / "take");
        constexpr int count = 75; // three fragments and a half
        {
            AviFile file(path, AviCodec(codec), frameWidth, frameHeight, rate);
            for (int i = 0; i < count; ++i) {
                const auto frame = videotest::make_frame(frameWidth, frameHeight, i);
                file.addFrame(frame.data(), frameWidth, frameHeight, frameWidth * 4);
            }
            file.close();
        }
        const fs::path written = helper::to_path(path);
        EXPECT_EQ(written.filename(), "take.mp4");
        const std::string bytes = testsupport::read_file_bytes(written);
        EXPECT_FALSE(has_box(bytes, "moof"));
        EXPECT_FALSE(has_box(bytes, "mvex"));
        // The index after the pictures, as an ordinary MP4 has it.
        EXPECT_LT(bytes.find("mdat"), bytes.rfind("moov"));
        const auto probe = videotest::probe(written);
        EXPECT_EQ(probe.at("nb_read_frames"), std::to_string(count));
        EXPECT_NEAR(std::stod(probe.at("duration")), count / 30.0, 1 / 30.0);
        EXPECT_EQ(videotest::decode_errors(written), "");
        const auto decoded = videotest::decode(written);
        ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            EXPECT_NEAR(decoded.seconds[i], i / 30.0, 0.002) << "frame " << i;
            EXPECT_NEAR(
                videotest::mean_channel(decoded.frames[i], frameWidth, frameWidth - 24, frameHeight - 24, 16, 1),
                videotest::index_level(i), 4)
                << "frame " << i;
        }
        // The copy that became the file left nothing beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

// The copy into an ordinary MP4 takes the recording's name while it is still open, and so still
// locked: a sweep of temporary files (another instance's, at its start) removes what no writer
// locks, and must never find the finished copy unlocked under its temporary name. The copy and
// the recording swap names, so the recording's own descriptor (its claim) ends under the
// temporary name: by then that name is gone.
TEST(RecordingCutShort, TheCopyHasTheRecordingsNameBeforeItIsClosed)
{
    testsupport::TempDir dir;
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{watch};
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE),
              0);
    std::wstring path = helper::from_path(dir / "take");
    {
        AviFile file(path, AviCodec("H264"), frameWidth, frameHeight, rate);
        for (int i = 0; i < 10; ++i) {
            const auto frame = videotest::make_frame(frameWidth, frameHeight, i);
            file.addFrame(frame.data(), frameWidth, frameHeight, frameWidth * 4);
        }
        file.close();
    }

    // What happened in the folder, in order: "closed", "from", "to" or "deleted", and the name.
    std::vector<std::pair<std::string, std::string>> events;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string kind = event->mask & IN_CLOSE_WRITE  ? "closed"
                                     : event->mask & IN_MOVED_FROM ? "from"
                                     : event->mask & IN_MOVED_TO   ? "to"
                                                                   : "deleted";
            events.emplace_back(kind, event->len > 0 ? std::string(event->name) : std::string());
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    std::string seen;
    for (const auto& [kind, name] : events)
        seen += kind + " " + name + "\n";
    const auto temporary = [](const std::string& name) { return name.rfind("take.mp4.tmp-", 0) == 0; };
    // The copy was made and renamed over the recording...
    const auto renamed = std::find_if(events.begin(), events.end(),
                                      [&](const auto& e) { return e.first == "from" && temporary(e.second); });
    ASSERT_NE(renamed, events.end()) << seen;
    // ...and closed only after that, under the recording's name; nothing was closed under a
    // temporary name that was still there.
    EXPECT_NE(std::find(renamed, events.end(), std::make_pair(std::string("closed"), std::string("take.mp4"))),
              events.end())
        << seen;
    for (auto e = events.begin(); e != events.end(); ++e) {
        if (e->first == "closed" && temporary(e->second)) {
            EXPECT_NE(std::find(events.begin(), e, std::make_pair(std::string("deleted"), e->second)), e) << seen;
        }
    }
    EXPECT_EQ(videotest::probe(dir / "take.mp4").at("nb_read_frames"), "10");
}

// With no room left for the copy into an ordinary MP4, the finished recording stays as it was
// written, complete, and nothing of the copy is left beside it. The disk is a tmpfs of its own,
// where this process may mount one.
TEST(RecordingCutShort, WithoutRoomForTheCopyAFinishedRecordingStaysFragmentedAndComplete)
{
    testsupport::TempDir dir;
    const fs::path folder = dir / "small";
    fs::create_directories(folder);
    if (::geteuid() != 0 || ::mount("dodadar-small", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    struct Unmount {
        fs::path folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount{folder};
    testsupport::LogCapture log;
    std::wstring path = helper::from_path(folder / "take.mp4");
    // Noise, so that the recording is larger than the room it set aside for finishing, which it
    // gives back before the copy.
    constexpr int count = 75, side = 480;
    AviCodec codec("H264");
    codec.quality = 100;
    std::mt19937 noise(48);
    std::vector<uint8_t> frame(side * side * 4);
    {
        AviFile file(path, codec, side, side, rate);
        for (int i = 0; i < count; ++i) {
            for (auto& byte : frame)
                byte = static_cast<uint8_t>(noise());
            file.addFrame(frame.data(), side, side, side * 4);
        }
        // Another program fills the disk before the recording ends.
        std::FILE* filler = std::fopen((folder / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        std::setvbuf(filler, nullptr, _IONBF, 0);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        std::fclose(filler);
        file.close();
    }
    const fs::path written = folder / "take.mp4";
    EXPECT_TRUE(log.contains("stays a fragmented MP4"));
    EXPECT_TRUE(has_box(testsupport::read_file_bytes(written), "moof"));
    EXPECT_EQ(videotest::probe(written).at("nb_read_frames"), std::to_string(count));
    EXPECT_EQ(videotest::decode_errors(written), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2); // and the filler
}

} // namespace
