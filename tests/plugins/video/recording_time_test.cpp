// A recording lasts as long as it ran, however many of the camera's frames never reached it: the
// camera delivers in real time through the video plug-in and the overlay pass, and an encoder
// that falls behind keeps the frame thread busy, as on a loaded machine. Killed in the middle,
// a recording keeps every fragment it had written.

#include "plugins/video/plugin_avi.h"

#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagetypes/image_types.h"
#include "plugins/video/avi_file.h"
#include "plugins/video/avi_workspace.h"
#include "ui/controller/controller_support.h"

#include "avi_test_kit.h"
#include "support/fixtures.h"
#include "support/test_application_context.h"
#include "video_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace avitest;
using namespace std::chrono_literals;
using app::PluginAvi;
using steady = std::chrono::steady_clock;

constexpr double rate = 30.0;
constexpr auto encoding = 100ms; // per frame, about a third of the camera's frames get through

// The video file behind an encoder that needs `encoding` for every frame: the real writer,
// reached that much later. Meanwhile the frame thread is busy and the camera goes on without it.
// Each frame the writer has taken is told, with its time in the recording.
class SlowEncoder : public avi_writer::IAviFile {
public:
    using Taken = std::function<void(std::chrono::microseconds time)>;
    SlowEncoder(std::shared_ptr<avi_writer::IAviFile> file, Taken taken)
        : file_(std::move(file)), taken_(std::move(taken))
    {
    }
    void addFrame(const uint8_t* data, int width, int height, int stride, std::chrono::microseconds time) override
    {
        std::this_thread::sleep_for(encoding);
        file_->addFrame(data, width, height, stride, time);
        taken_(time);
    }
    void close(std::chrono::microseconds end) override { file_->close(end); }

private:
    std::shared_ptr<avi_writer::IAviFile> file_;
    Taken taken_;
};

// The program's recording path on a camera that delivers in real time: the video plug-in with a
// stand-in window that keeps real time, the overlay pass, and the slow encoder in front of the
// real writer.
struct SlowRecorder {
    // `hear`, when given, hears of each frame the writer has taken (on the frame thread).
    explicit SlowRecorder(const std::wstring& codec, SlowEncoder::Taken hear = nullptr) : told(std::move(hear))
    {
        plugin->initialize();
        host->addDevice(camera.controller);
        host->select(camera.controller);
        host->setView(camera.id(), {});
        plugin->onDeviceOpened(camera.id());
        plugin->setCodec(codec);
        plugin->selectedWorkspace()->openFile = [this](std::wstring& path, const MedFoundVideo::AviCodec& c, int width,
                                                       int height, float fps) {
            return std::make_shared<SlowEncoder>(std::make_shared<MedFoundVideo::AviFile>(path, c, width, height, fps),
                                                 [this](std::chrono::microseconds time) {
                                                     if (told)
                                                         told(time);
                                                     ++taken;
                                                 });
        };
        camera.startFlowing();
    }
    ~SlowRecorder()
    {
        camera.stopFlowing();
        camera.close();
    }

    fs::path file() { return helper::to_path(plugin->selectedWorkspace()->fileName()); }

    // Waits, a minute at most (only a hang takes that long), until the writer has taken `frames`.
    bool writerHasTaken(int frames) const
    {
        const auto deadline = steady::now() + std::chrono::minutes(1);
        while (taken < frames && steady::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return taken >= frames;
    }

    const SlowEncoder::Taken told;
    std::atomic<int> taken{0};
    std::shared_ptr<MarkingBroadcast> broadcast = std::make_shared<MarkingBroadcast>();
    ScopedBroadcast broadcastInstalled{broadcast};
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<PluginAvi> plugin = std::make_shared<PluginAvi>(nullptr, host);
    SimDevice camera{colour_camera, colour_friendly, cvn_imagesource::RGB32, 640, 480, static_cast<float>(rate),
                     [this](const auto& id, const auto& frame) { plugin->onImage(id, frame); }};
};

struct Codec {
    const wchar_t* name;
    bool chunkPerFrameTime; // AVI: counts frame times, not frames
};

class RecordingTime : public AviTest, public testing::WithParamInterface<Codec> {};

TEST_P(RecordingTime, ARecordingLastsAsLongAsItRanWhenTheEncoderFallsBehind)
{
    const Codec codec = GetParam();
    SlowRecorder recorder(codec.name);
    // The start and the stop each lie between two readings of the clock: on a busy machine the
    // thread may wait for a core between a reading and the call.
    const auto starting = steady::now();
    recorder.plugin->startRecording();
    const auto started = steady::now();
    // Long enough for most of the camera's frames to miss the encoder, and on until frames have
    // reached the file (a recording without one leaves no file).
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(recorder.writerHasTaken(3)) << "no frame reached the writer";
    const auto stopping = steady::now();
    recorder.plugin->stopRecording();
    const auto stopped = steady::now();
    recorder.plugin->waitForFiles();
    const auto seconds = [](steady::duration d) { return std::chrono::duration<double>(d).count(); };
    // How long it recorded lies between these two.
    const double recorded = seconds(stopping - started);
    const double recordedAtMost = seconds(stopped - starting);

    const auto probe = videotest::probe(recorder.file());
    const double duration = std::stod(probe.at("duration"));
    EXPECT_GE(duration, recorded - 1 / rate);
    EXPECT_LE(duration, recordedAtMost + 1 / rate);
    const int frames = std::stoi(probe.at("nb_read_frames"));
    const int delivered = recorder.broadcast->passes(recorder.camera.id());
    // Each frame that reached the recording is in the file once, shown until the next one.
    if (codec.chunkPerFrameTime) {
        // Every frame time has its chunk, empty where the frame before goes on; the last frame,
        // which no frame follows, is written again in the last frame time when it stands longer.
        EXPECT_NEAR(std::stoi(probe.at("nb_frames")), duration * rate, 1.0);
        const auto decoded = videotest::decode(recorder.file());
        const size_t n = decoded.frames.size();
        ASSERT_GE(n, 2u);
        const bool again = decoded.frames[n - 1] == decoded.frames[n - 2];
        EXPECT_EQ(frames, delivered + (again ? 1 : 0));
        if (again) {
            EXPECT_NEAR(decoded.seconds.back(), duration - 1 / rate, 1e-3);
        }
    } else {
        EXPECT_EQ(frames, delivered);
    }
    // The camera's frames mostly never reached the recording, and the user hears how many.
    ASSERT_LT(delivered, recorded * rate / 2);
    ASSERT_EQ(recorder.host->messages().size(), 1u);
    const std::wstring told = recorder.host->messages()[0];
    EXPECT_EQ(told.rfind(Localization::getString("Messages/InfoMessageTitle") + L": ", 0), 0u)
        << helper::wide_to_utf8(told);
    // What the file holds first, then how many did not come in time.
    const size_t gap = told.rfind(L"\n\n");
    ASSERT_NE(gap, std::wstring::npos) << helper::wide_to_utf8(told);
    EXPECT_NE(told.find(app::controller::formatted("AviCapture/FramesRecorded", std::to_wstring(delivered))),
              std::wstring::npos)
        << helper::wide_to_utf8(told);
    const size_t number = told.find_first_of(L"0123456789", gap);
    ASSERT_NE(number, std::wstring::npos);
    const int dropped = std::stoi(told.substr(number));
    EXPECT_GE(dropped, recorded * rate * 0.9 - delivered);
    EXPECT_LE(dropped, recordedAtMost * rate * 1.1 - delivered);
    EXPECT_TRUE(log_.contains("did not reach the recording in time"));
}

INSTANTIATE_TEST_SUITE_P(Codecs, RecordingTime,
                         testing::Values(Codec{L"H264", false}, Codec{L"WMV3", false}, Codec{L"RGB32", true}),
                         [](const auto& info) { return helper::wide_to_utf8(info.param.name); });

// Killed while it records, behind an encoder that falls behind, the program leaves a file that
// plays every fragment it had written: the encoder holds no frame back and a fragment is cut
// once it spans a second of the recording, and goes to the disk at once. So every frame the
// writer had taken more than a second (of the recording's time) before the last frames it took
// plays. The child process runs this test anew up to the statement below (a death test in its
// own process), records into the parent's folder and tells there each frame the writer took.
TEST(RecordingTimeKilled, AKilledRecordingPlaysEveryFragmentItHadWritten)
{
    const ParentsFolder shared("DODADAR_KILLED_RECORDING_FOLDER");
    const fs::path folder = shared.path();
    const fs::path file = folder / "take.mp4";
    const fs::path account = folder / "taken.txt";
    // Fragments of a second lie behind the last frames taken once the writer has gone this far.
    constexpr std::chrono::microseconds far{3'000'000};

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_up_child(folder);
            const int told = ::open(account.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
            std::atomic<int64_t> latest{0};
            SlowRecorder recorder(L"H264", [&](std::chrono::microseconds time) {
                const std::string line = std::to_string(time.count()) + "\n";
                [[maybe_unused]] const auto written = ::write(told, line.data(), line.size());
                latest = time.count();
            });
            recorder.plugin->selectedWorkspace()->setFileName(helper::from_path(file));
            recorder.plugin->startRecording();
            // Killed at any moment after that, while the writer may be in the middle of a frame
            // (a minute at most: only a hang takes that long).
            const auto deadline = steady::now() + std::chrono::minutes(1);
            while (latest < far.count() && steady::now() < deadline)
                std::this_thread::sleep_for(10ms);
            ::kill(::getpid(), SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");

    // The times of the frames the writer took, in the recording, in order (whole lines only).
    std::vector<double> taken;
    std::istringstream lines(testsupport::read_file_bytes(account));
    for (std::string line; std::getline(lines, line) && !lines.eof();)
        taken.push_back(std::stod(line) / 1e6);
    ASSERT_GE(taken.size(), 3u);
    ASSERT_GE(taken.back(), std::chrono::duration<double>(far).count()) << "the writer did not get that far";

    // The frames of the fragments written before the kill: those taken a second and a frame time
    // before the last but one (the encoder hands a frame on once the next one has come).
    const double written = taken[taken.size() - 2] - 1.0 - 1 / rate;
    const size_t mustPlay = size_t(std::upper_bound(taken.begin(), taken.end(), written) - taken.begin());
    ASSERT_GT(mustPlay, 0u);

    ASSERT_TRUE(fs::exists(file));
    const auto probe = videotest::probe(file);
    // (A file that plays nothing says "N/A", read as 0.)
    EXPECT_GE(std::atoi(probe.at("nb_read_frames").c_str()), int(mustPlay));
    EXPECT_GE(std::atof(probe.at("duration").c_str()), taken[mustPlay - 1]);
    const auto decoded = videotest::decode(file);
    ASSERT_GE(decoded.frames.size(), mustPlay)
        << "the writer took " << taken.size() << " frames, the last at " << taken.back() << " s";
    EXPECT_NEAR(decoded.seconds[mustPlay - 1], taken[mustPlay - 1], 1e-3);
}

} // namespace
