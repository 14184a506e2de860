// The file of an ended recording is finished (an H.264 recording copied into an ordinary MP4)
// on a thread of its own: Stop returns at once and a new recording can start meanwhile, while
// closing the device or the program waits for it, with a progress dialog when that takes long.
// A kill during the copy loses nothing of the recording.

#include "plugins/video/plugin_avi.h"

#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagetypes/image_types.h"
#include "plugins/video/avi_file.h"
#include "plugins/video/avi_workspace.h"
#include "plugins/video/plain_mp4.h"

#include "avi_test_kit.h"
#include "video_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace avitest;
using namespace std::chrono_literals;
using app::PluginAvi;

class FinishingInBackground : public AviTest, protected ProgramStandIns {
protected:
    void SetUp() override
    {
        AviTest::SetUp();
        plugin = std::make_shared<PluginAvi>(nullptr, host);
        plugin->initialize();
        openDevice();
    }

    // The colour camera opened, selected and shown upright; the plug-in told.
    void openDevice()
    {
        camera = std::make_unique<SimDevice>(colour_camera, colour_friendly, cvn_imagesource::RGB32, 640, 480, 30.0f,
                                             [this](const auto& id, const auto& frame) {
                                                 if (const auto p = plugin)
                                                     p->onImage(id, frame);
                                             });
        host->setClock(camera->clock);
        host->addDevice(camera->controller);
        host->select(camera->controller);
        host->setView(camera->id(), {});
        plugin->onDeviceOpened(camera->id());
    }

    void TearDown() override
    {
        camera.reset();
        plugin.reset();
        AviTest::TearDown();
    }

    // The next file the selected device records is finished only once the gate opens.
    std::shared_ptr<FinishingGate> gateNextFile()
    {
        auto gate = std::make_shared<FinishingGate>();
        plugin->selectedWorkspace()->openFile = [gate](std::wstring& path, const MedFoundVideo::AviCodec& codec,
                                                       int width, int height, float fps) {
            return std::make_shared<GatedFile>(
                std::make_shared<MedFoundVideo::AviFile>(path, codec, width, height, fps), gate);
        };
        return gate;
    }

    // Records `frames` frames into the file and stops.
    void record(const fs::path& file, unsigned frames)
    {
        plugin->selectedWorkspace()->setFileName(helper::from_path(file));
        plugin->startRecording();
        camera->step(frames);
        plugin->stopRecording();
    }

    // The device closes as the model closes it, then the plug-in hears of it.
    void closeDevice()
    {
        camera->close();
        host->removeDevice(camera->controller);
        plugin->onDeviceClosed(camera->id());
    }

    // The recording is finished (an ordinary file, not fragmented) with that many frames.
    void expectFinished(const fs::path& file, int frames)
    {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(testsupport::read_file_bytes(file).find("moof"), std::string::npos) << "still fragmented";
        EXPECT_EQ(videotest::probe(file).at("nb_read_frames"), std::to_string(frames));
        EXPECT_EQ(videotest::decode_errors(file), "");
    }

    std::shared_ptr<PluginAvi> plugin;
    std::unique_ptr<SimDevice> camera;
};

TEST_F(FinishingInBackground, StopReturnsAtOnceAndTheNextRecordingRunsWhileTheFileIsFinished)
{
    // A Stop that waited for the file would wait until the gate lapsed, and find the file
    // finished when it returned.
    const auto gate = gateNextFile();
    record(documents() / "first.mp4", 3);
    EXPECT_FALSE(gate->finished()) << "Stop waited for the file to be finished";
    EXPECT_FALSE(plugin->selectedWorkspace()->isRecording());

    // The user records again at once, into another file.
    record(documents() / "second.mp4", 2);
    EXPECT_FALSE(gate->finished());

    // Closing the device waits for both, showing that it does, and ends when the copy is done
    // (which the gate holds until the waiting shows).
    std::thread opener([this, gate] { open_once_progress_shows(*host, *gate); });
    closeDevice();
    opener.join();
    EXPECT_FALSE(gate->lapsed()) << "the file was held until the gate lapsed";
    EXPECT_TRUE(gate->finished());
    EXPECT_EQ(host->progress(), std::vector<std::wstring>{Localization::getString("AviCapture/Finishing")});
    EXPECT_NE(gate->finishedOn(), std::this_thread::get_id());
    expectFinished(documents() / "first.mp4", 3);
    expectFinished(documents() / "second.mp4", 2);
    EXPECT_EQ(files_in(documents()), (std::vector<std::string>{"first.mp4", "second.mp4"}));
    EXPECT_EQ(error_lines(""), 0u);
}

TEST_F(FinishingInBackground, ANewRecordingIntoTheFileStillBeingFinishedWaitsForIt)
{
    const auto gate = gateNextFile();
    record(documents() / "take.mp4", 3);
    std::thread opener([this, gate] { open_once_progress_shows(*host, *gate); });
    // Same file: the copy would otherwise replace the new recording when it ends.
    record(documents() / "take.mp4", 2);
    opener.join();
    EXPECT_FALSE(gate->lapsed()) << "the file was held until the gate lapsed";
    EXPECT_EQ(host->progress().size(), 1u);
    // The finished file was there to be asked about, and the new recording replaced it.
    EXPECT_EQ(host->questions().size(), 1u);
    plugin->waitForFiles();
    expectFinished(documents() / "take.mp4", 2);
}

TEST_F(FinishingInBackground, ClosingTheProgramWaitsForTheFileAndAQuickFinishShowsNoDialog)
{
    // Quick (an AVI is not copied): no dialog.
    plugin->setCodec(L"RGB32");
    record(documents() / "quick.avi", 2);
    closeDevice();
    EXPECT_TRUE(host->progress().empty());
    expectFinished(documents() / "quick.avi", 2);

    // A device opened again records until the program closes.
    camera.reset();
    openDevice();
    const auto gate = gateNextFile();
    plugin->setCodec(L"H264");
    plugin->selectedWorkspace()->setFileName(helper::from_path(documents() / "long.mp4"));
    plugin->startRecording();
    camera->step(4);
    std::thread opener([this, gate] { open_once_progress_shows(*host, *gate); });
    plugin->shutdown();
    opener.join();
    EXPECT_FALSE(gate->lapsed()) << "the file was held until the gate lapsed";
    EXPECT_TRUE(gate->finished());
    EXPECT_EQ(host->progress().size(), 1u);
    expectFinished(documents() / "long.mp4", 4);
}

TEST_F(FinishingInBackground, ClosingADeviceWaitsOnlyForTheFilesItRecorded)
{
    // The first camera's file is handed over first, and is finished only once the gate opens.
    const auto gate = gateNextFile();
    record(documents() / "long.mp4", 4);
    // A second camera records a file of its own and is closed while the first one's is still
    // being finished.
    SimDevice other(mono_camera, mono_friendly, cvn_imagesource::RGB32, 640, 480, 30.0f,
                    [this](const auto& id, const auto& frame) { plugin->onImage(id, frame); });
    host->addDevice(other.controller);
    host->select(other.controller);
    host->setView(other.id(), {});
    plugin->onDeviceOpened(other.id());
    plugin->selectedWorkspace()->setFileName(helper::from_path(documents() / "short.mp4"));
    plugin->startRecording();
    other.step(2);
    plugin->stopRecording();
    other.close();
    host->removeDevice(other.controller);
    plugin->onDeviceClosed(other.id());
    // The close waited for its own file, not for the first camera's: the gate is still shut (a
    // close that waited for it would have found it finished, once the gate lapsed).
    EXPECT_FALSE(gate->finished()) << "the close waited for another device's file";
    expectFinished(documents() / "short.mp4", 2);

    // The program's end still waits for every file, and says so.
    std::thread opener([this, gate] { open_once_progress_shows(*host, *gate); });
    plugin->shutdown();
    opener.join();
    EXPECT_FALSE(gate->lapsed()) << "the file was held until the gate lapsed";
    EXPECT_TRUE(gate->finished());
    ASSERT_FALSE(host->progress().empty());
    EXPECT_EQ(host->progress().back(), Localization::getString("AviCapture/Finishing"));
    expectFinished(documents() / "long.mp4", 4);
}

// The copy into an ordinary MP4 goes to a temporary file that replaces the recording only once
// it is complete. Killed while it runs, the program leaves the recording as it was written:
// every frame there, and it plays. The child process runs this test anew up to the statement
// below (a death test in its own process) and records into the parent's folder.
TEST(FinishingKilled, AKillDuringTheCopyLosesNothing)
{
    const ParentsFolder shared("DODADAR_FINISHING_KILLED_FOLDER");
    const fs::path folder = shared.path();
    constexpr unsigned frames = 90;

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_up_child(folder);
            const auto host = std::make_shared<FakeHost>();
            std::shared_ptr<PluginAvi> plugin = std::make_shared<PluginAvi>(nullptr, host);
            SimDevice camera(colour_camera, colour_friendly, cvn_imagesource::RGB32, 1280, 960, 30.0f,
                             [&plugin](const auto& id, const auto& frame) { plugin->onImage(id, frame); });
            host->setClock(camera.clock);
            host->addDevice(camera.controller);
            host->select(camera.controller);
            host->setView(camera.id(), {});
            plugin->onDeviceOpened(camera.id());
            plugin->setQuality(100);
            plugin->selectedWorkspace()->setFileName(helper::from_path(folder / "take.mp4"));
            // Killed in the middle of the copy: once it has begun writing its temporary file
            // beside the recording, however fast or slow the machine.
            MedFoundVideo::test_seams::set_copy_begun([](const fs::path&) { ::kill(::getpid(), SIGKILL); });
            plugin->startRecording();
            camera.step(frames);
            plugin->stopRecording();
            plugin->waitForFiles();
            // The copy never began: nothing was tested.
            std::_Exit(3);
        },
        testing::KilledBySignal(SIGKILL), "");

    const fs::path file = folder / "take.mp4";
    // The copy's temporary file is left (the next recording into the folder removes it), the
    // recording is untouched.
    bool temporary = false;
    for (const auto& entry : fs::directory_iterator(folder))
        temporary = temporary || entry.path().filename().string().rfind("take.mp4.tmp-", 0) == 0;
    EXPECT_TRUE(temporary);
    EXPECT_EQ(videotest::probe(file).at("nb_read_frames"), std::to_string(frames));
    EXPECT_EQ(videotest::decode_errors(file), "");
}

} // namespace
