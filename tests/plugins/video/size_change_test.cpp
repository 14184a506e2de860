// The picture changes size while a recording runs (the view is turned, the camera's format
// changes): the file keeps the size it was started with and refuses the frames of the new size.
// What the stop says, in the log and in the box, is what the file holds, and which frames were
// refused and why; the next recording takes the new size.

#include "plugins/video/plugin_avi.h"

#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagetypes/image_types.h"
#include "plugins/video/avi_workspace.h"
#include "ui/controller/controller_support.h"

#include "avi_test_kit.h"
#include "video_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace size_change_test {

namespace fs = std::filesystem;
using namespace avitest;
using app::PluginAvi;

struct SizeChange {
    const char* name;
    float rotation;        // of the view after the change
    int width, height;     // of the camera's frames after the change
    const char* causeKey;  // the box's words for the change
    const char* causeLog;  // the log's
    const char* to;        // the refused frames' size
};

class RecordingSizeChange : public AviTest, protected ProgramStandIns, public testing::WithParamInterface<SizeChange> {
protected:
    void TearDown() override
    {
        camera.reset();
        plugin.reset();
        AviTest::TearDown();
    }

    std::shared_ptr<PluginAvi> plugin = std::make_shared<PluginAvi>(nullptr, host);
    std::unique_ptr<SimDevice> camera;
};

TEST_P(RecordingSizeChange, TheStopCountsWhatTheFileHoldsAndNamesTheRefusedFramesAndWhy)
{
    const SizeChange c = GetParam();
    plugin->initialize();
    camera = open_colour_camera(*this, *plugin);
    const fs::path file = documents() / "take.mp4";
    plugin->selectedWorkspace()->setFileName(helper::from_path(file));

    plugin->startRecording();
    camera->step(6);
    host->setView(camera->id(), {1.0f, c.rotation, false, false});
    if (c.width != 640 || c.height != 480) {
        // As the program changes it: the camera stops, takes the format and starts again.
        camera->controller->stop();
        camera->controller->set_videoformat(cvn_imagesource::RGB32, c.width, c.height);
        ASSERT_EQ(int(camera->controller->get_videoformat().width), c.width);
        camera->controller->start();
    }
    camera->step(4);
    plugin->stopRecording();
    plugin->waitForFiles();

    const auto probe = videotest::probe(file);
    EXPECT_EQ(probe.at("nb_read_frames"), "6");
    EXPECT_EQ(probe.at("width"), "640");
    EXPECT_EQ(probe.at("height"), "480");
    // Every frame came in time: only the refused ones are missing, and the box says so.
    const std::wstring expected =
        Localization::getString("Messages/InfoMessageTitle") + L": " +
        app::controller::formatted("AviCapture/FramesRecorded", L"6") + L"\n\n" +
        app::controller::formatted("AviCapture/FramesRefused", L"4",
                                   app::controller::formatted(c.causeKey, L"640x480", helper::utf8_to_wide(c.to)));
    EXPECT_EQ(host->messages(), std::vector<std::wstring>{expected});
    EXPECT_TRUE(log_.contains("'" + file.string() + "': 6 frames in 0.33 s, none dropped; 4 frames were not recorded "
                              "because the picture size changed from 640x480 to " +
                              std::string(c.to) + " (" + c.causeLog + ")"));
    EXPECT_FALSE(log_.contains("did not reach the recording in time"));
    // Each refused frame is logged as the writer refused it; why, once.
    EXPECT_EQ(error_lines("AviWorkspace::addFrame: AviFile::addFrame: Invalid bitmap size."), 4u);
    size_t told = 0;
    for (const std::string& line : log_.texts())
        told += line.find("the picture size changed from 640x480 to " + std::string(c.to) + " (") != std::string::npos;
    EXPECT_EQ(told, 2u);

    // The next recording takes the new size, and has nothing to tell.
    plugin->startRecording();
    camera->step(3);
    plugin->stopRecording();
    plugin->waitForFiles();
    const auto next = videotest::probe(file);
    EXPECT_EQ(next.at("nb_read_frames"), "3");
    EXPECT_EQ(next.at("width") + "x" + next.at("height"), c.to);
    EXPECT_EQ(host->messages().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RecordingSizeChange,
    testing::Values(SizeChange{"ViewTurned", 90.0f, 640, 480, "AviCapture/SizeChangedViewTurned",
                               "the view was turned", "480x640"},
                    SizeChange{"FormatChanged", 0.0f, 1024, 768, "AviCapture/SizeChangedFormat",
                               "the camera's video format changed", "1024x768"},
                    SizeChange{"Both", 270.0f, 1024, 768, "AviCapture/SizeChangedBoth",
                               "the view was turned and the camera's video format changed", "768x1024"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace size_change_test
