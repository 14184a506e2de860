// A recording lasts as long as it ran, however many of the camera's frames never reached it: the
// camera delivers in real time through the video plug-in and the overlay pass, and an encoder
// that falls behind keeps the frame thread busy, as on a loaded machine. Killed in the middle,
// a recording keeps all but about its last second.

#include "plugins/video/plugin_avi.h"

#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagetypes/image_types.h"
#include "plugins/video/avi_file.h"
#include "plugins/video/avi_workspace.h"

#include "avi_test_kit.h"
#include "support/test_application_context.h"
#include "video_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <signal.h>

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
class SlowEncoder : public avi_writer::IAviFile {
public:
    explicit SlowEncoder(std::shared_ptr<avi_writer::IAviFile> file) : file_(std::move(file)) {}
    void addFrame(const uint8_t* data, int width, int height, int stride, std::chrono::microseconds time) override
    {
        std::this_thread::sleep_for(encoding);
        file_->addFrame(data, width, height, stride, time);
    }
    void close(std::chrono::microseconds end) override { file_->close(end); }

private:
    std::shared_ptr<avi_writer::IAviFile> file_;
};

// The program's recording path on a camera that delivers in real time: the video plug-in with a
// stand-in window that keeps real time, the overlay pass, and the slow encoder in front of the
// real writer.
struct SlowRecorder {
    explicit SlowRecorder(const std::wstring& codec)
    {
        plugin->initialize();
        host->addDevice(camera.controller);
        host->select(camera.controller);
        host->setView(camera.id(), {});
        plugin->onDeviceOpened(camera.id());
        plugin->setCodec(codec);
        plugin->selectedWorkspace()->openFile = [](std::wstring& path, const MedFoundVideo::AviCodec& c, int width,
                                                   int height, float fps) {
            return std::make_shared<SlowEncoder>(std::make_shared<MedFoundVideo::AviFile>(path, c, width, height, fps));
        };
        camera.startFlowing();
    }
    ~SlowRecorder()
    {
        camera.stopFlowing();
        camera.close();
    }

    fs::path file() { return helper::to_path(plugin->selectedWorkspace()->fileName()); }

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
    std::this_thread::sleep_for(2500ms);
    const auto stopping = steady::now();
    recorder.plugin->stopRecording();
    const auto stopped = steady::now();
    recorder.plugin->waitForFiles();
    const auto seconds = [](steady::duration d) { return std::chrono::duration<double>(d).count(); };
    const double recorded = seconds(stopping - started);

    const auto probe = videotest::probe(recorder.file());
    const double duration = std::stod(probe.at("duration"));
    EXPECT_GE(duration, seconds(stopping - started) - 1 / rate);
    EXPECT_LE(duration, seconds(stopped - starting) + 1 / rate);
    const int frames = std::stoi(probe.at("nb_read_frames"));
    const int delivered = recorder.broadcast->passes(recorder.camera.id());
    // Each frame that reached the recording is in the file once, shown until the next one.
    EXPECT_EQ(frames, delivered);
    if (codec.chunkPerFrameTime) {
        // Every frame time has its chunk, empty where the frame before goes on.
        EXPECT_NEAR(std::stoi(probe.at("nb_frames")), duration * rate, 1.0);
    }
    // The camera's frames mostly never reached the recording, and the user hears how many.
    ASSERT_LT(delivered, recorded * rate / 2);
    ASSERT_EQ(recorder.host->messages().size(), 1u);
    const std::wstring told = recorder.host->messages()[0];
    EXPECT_EQ(told.rfind(Localization::getString("Messages/InfoMessageTitle") + L": ", 0), 0u)
        << helper::wide_to_utf8(told);
    const size_t number = told.find_first_of(L"0123456789");
    ASSERT_NE(number, std::wstring::npos);
    const int dropped = std::stoi(told.substr(number));
    EXPECT_NEAR(dropped, recorded * rate - delivered, recorded * rate * 0.1);
    EXPECT_TRUE(log_.contains("did not reach the recording in time"));
}

INSTANTIATE_TEST_SUITE_P(Codecs, RecordingTime,
                         testing::Values(Codec{L"H264", false}, Codec{L"WMV3", false}, Codec{L"RGB32", true}),
                         [](const auto& info) { return helper::wide_to_utf8(info.param.name); });

// Killed four seconds into a recording whose encoder falls behind, the program leaves a file that
// plays at least two and a half of them: the encoder holds no frames back and every fragment
// reaches the disk about a second after it began. The child process runs this test anew up to
// the statement below (a death test in its own process) and records into the parent's folder.
TEST(RecordingTimeKilled, AKilledRecordingPlaysAllButAboutItsLastSecond)
{
    const ParentsFolder shared("DODADAR_KILLED_RECORDING_FOLDER");
    const fs::path folder = shared.path();

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_up_child(folder);
            SlowRecorder recorder(L"H264");
            recorder.plugin->selectedWorkspace()->setFileName(helper::from_path(folder / "take.mp4"));
            recorder.plugin->startRecording();
            std::this_thread::sleep_for(4s);
            ::kill(::getpid(), SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");

    const fs::path file = folder / "take.mp4";
    ASSERT_TRUE(fs::exists(file));
    const auto probe = videotest::probe(file);
    EXPECT_GE(std::stod(probe.at("duration")), 2.5);
    // It decodes to a frame past two seconds.
    const auto decoded = videotest::decode(file);
    ASSERT_FALSE(decoded.frames.empty());
    EXPECT_GE(decoded.seconds.back(), 2.0);
}

} // namespace
