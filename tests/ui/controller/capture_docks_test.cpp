// The main controller's capture and settings docks with the fake main window, the real model
// and the simulated cameras: image sequences from the timer dock, the overwrite question, the
// timer's countdown, the filter, histogram and property docks, and the docks closing with the
// last device.
#include "main_controller_support.h"

#include "gx/qt/memory_graphics.h"
#include "helper/clock.h"
#include "helper/utf8.h"
#include "liveview/live_view_controller.h"
#include "model/histogram.h"
#include "model/save_image_thread.h"
#include "model/video_device_controller.h"
#include "ui/controller/controller_support.h"
#include "vcaplib/test_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace {

using namespace uitest;
using model_test::sim_colour;
using model_test::sim_colour_friendly;
using model_test::sim_mono;
namespace fs = std::filesystem;

std::set<std::string> filesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class CaptureDocksTest : public ControllerTest {
protected:
    // The selected device's sequence into the folder, every frame a shot (interval 0) unless
    // an interval is given, ending after `frames` images when that is above 0.
    app::SequenceViewData sequenceSettings(const fs::path& folder, int intervalSeconds, int frames)
    {
        app::SequenceViewData data = model->selected_instance()->sequence.getSettings();
        data.targetDirectory = helper::from_path(folder);
        data.intervallMinutes = 0;
        data.intervallSeconds = intervalSeconds;
        data.endAfterFramesEnabled = frames > 0;
        data.endFrames = frames;
        return data;
    }

    // Opens both docks as the user does and enters the settings through the settings dock.
    void openSequenceDocks(const app::SequenceViewData& data)
    {
        view->sequence_timer_clicked.raise(view.get());
        ASSERT_NE(view->sequenceTimerDock, nullptr);
        view->sequenceTimerDock->open_settings_clicked.raise(view->sequenceTimerDock.get());
        ASSERT_NE(view->sequenceSettingsDock, nullptr);
        view->sequenceSettingsDock->settings_changed.raise(view->sequenceSettingsDock.get(), data);
    }

    // The colour camera streaming at 640 x 480 into a controller built as start-up builds it, and
    // the sequence folder made.
    void startColourCamera()
    {
        build();
        fs::create_directories(folder);
        openThroughDialog(sim_colour);
        model->set_videoformat(cvn_imagesource::RGB32, 640, 480);
        model->start();
    }

    // A new window, model and controller, the earlier ones shut down as the program does.
    void fresh()
    {
        if (controller) {
            controller->on_closing();
            controller.reset();
        }
        model = std::make_shared<app::MainModel>();
        view = std::make_shared<FakeMainView>();
        build();
    }

    // The first exposure row of the property dock; null while there is none.
    FakeExposureRow* exposureRow() const
    {
        if (!view->propertyDock)
            return nullptr;
        for (const auto& row : view->propertyDock->rows)
            if (auto* exposure = dynamic_cast<FakeExposureRow*>(row.get()))
                return exposure;
        return nullptr;
    }

    // How many images the selected device's series has taken: the number of its next file.
    int imagesTaken() const
    {
        const std::string next = helper::path_utf8(helper::to_path(model->selected_instance()->sequence.nextFileName()).stem());
        return std::stoi(next.substr(next.rfind('_') + 1));
    }

    // Holds the image writer before each image until the flag is set (a minute at most, which only
    // ends a hang).
    std::shared_ptr<std::atomic<bool>> holdWriter()
    {
        auto released = std::make_shared<std::atomic<bool>>(false);
        model->image_writer().before_write = [released](const app::save_image_thread::img_item&) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!released->load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        return released;
    }

    // A series of the colour camera takes five images while the writer is held, and their folder
    // goes before the writer is let go.
    void takeFiveImagesWhoseFolderGoesBeforeTheyAreWritten()
    {
        startColourCamera();
        auto released = holdWriter();
        openSequenceDocks(sequenceSettings(folder, 0, 5));
        view->sequenceTimerDock->start_clicked.raise(view->sequenceTimerDock.get());
        ASSERT_TRUE(tickUntil([&] { return !model->selected_instance()->sequence.isRunning(); }));
        ASSERT_EQ(imagesTaken(), 5);
        fs::remove_all(folder);
        released->store(true);
    }

    const fs::path folder = home_.path() / "sequence";
};

TEST_F(CaptureDocksTest, ASequenceFromTheTimerDockWritesItsImagesAndEndsOnce)
{
    startColourCamera();
    const auto stoppedCount = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& stopped = *stoppedCount;
    model->sequence_stopped += [stoppedCount](app::IViewBase*, app::VideoDeviceController&) { ++*stoppedCount; };

    openSequenceDocks(sequenceSettings(folder, 0, 3));
    EXPECT_EQ(view->sequenceSettingsDock->deviceName, sim_colour);
    EXPECT_EQ(model->selected_instance()->sequence.getSettings().endFrames, 3);
    ASSERT_FALSE(view->sequenceTimerDock->shown.empty());
    EXPECT_EQ(view->sequenceTimerDock->shown.back().nextFile, L"Image_0.bmp");

    view->sequenceTimerDock->start_clicked.raise(view->sequenceTimerDock.get());
    ASSERT_TRUE(tickUntil([&] {
        return stopped.load() > 0 && model->wait_images_written(std::chrono::seconds(1))
               && view->sequenceSettingsDock->enabled;
    }));
    tick(10);
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"Image_0.bmp", "Image_1.bmp", "Image_2.bmp"}));
    EXPECT_EQ(stopped.load(), 1);
    EXPECT_FALSE(model->selected_instance()->sequence.isRunning());
    EXPECT_TRUE(view->sequenceTimerDock->startEnabled);
    EXPECT_FALSE(view->sequenceTimerDock->stopEnabled);
    EXPECT_TRUE(view->messageBoxes.empty());
    // Each image was announced on the device's live view.
    const auto live = controller->currentLiveViewController();
    ASSERT_FALSE(live->messages().empty());
    EXPECT_EQ(live->messages().back().text, L"Saved to sequence:\nImage_2.bmp");
}

// The timer dock names the file the next image gets as soon as an image is taken, as the live
// view's "saved" label does, not at its once-a-second refresh.
TEST_F(CaptureDocksTest, TheTimerDockNamesTheNextFileOnceAnImageIsTaken)
{
    startColourCamera();
    // Every frame an image, and one frame at a time.
    openSequenceDocks(sequenceSettings(folder, 0, 0));
    ASSERT_EQ(view->sequenceTimerDock->shown.back().nextFile, L"Image_0.bmp");
    ASSERT_TRUE(VcapLib::TestApi::set_frame_step(sim_colour_friendly));

    view->sequenceTimerDock->start_clicked.raise(view->sequenceTimerDock.get());
    ASSERT_TRUE(VcapLib::TestApi::step_frames(sim_colour_friendly, 1));
    ASSERT_TRUE(model->wait_images_written(std::chrono::seconds(60))); // announced once written
    tick();
    const auto live = controller->currentLiveViewController();
    ASSERT_FALSE(live->messages().empty());
    EXPECT_EQ(live->messages().back().text, L"Saved to sequence:\nImage_0.bmp");
    EXPECT_EQ(view->sequenceTimerDock->shown.back().nextFile, L"Image_1.bmp");
    view->sequenceTimerDock->stop_clicked.raise(view->sequenceTimerDock.get());
}

// The disk is slower than the frames (the writer's first image takes until frames have been
// skipped): the files have no gaps, and the timer dock tells how many frames were skipped.
TEST_F(CaptureDocksTest, ASequenceFasterThanTheDiskWritesGaplessNumbersAndShowsTheFramesItSkipped)
{
    startColourCamera();
    const app::ImageSequence* sequence = &model->selected_instance()->sequence;
    model->image_writer().before_write = [sequence](const app::save_image_thread::img_item&) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sequence->skippedFrames() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    openSequenceDocks(sequenceSettings(folder, 0, 13));

    view->sequenceTimerDock->start_clicked.raise(view->sequenceTimerDock.get());
    ASSERT_TRUE(tickUntil([&] {
        return !model->selected_instance()->sequence.isRunning() &&
               model->wait_images_written(std::chrono::seconds(1)) && view->sequenceTimerDock->startEnabled;
    }));
    std::set<std::string> expected;
    for (int i = 0; i < 13; ++i)
        expected.insert("Image_" + std::to_string(i) + ".bmp");
    EXPECT_EQ(filesIn(folder), expected);
    const uint64_t skipped = model->selected_instance()->sequence.skippedFrames();
    EXPECT_GT(skipped, 0u);
    EXPECT_EQ(view->sequenceTimerDock->shown.back().skippedFrames, skipped);
    EXPECT_TRUE(view->messageBoxes.empty());
}

// The folder goes while the sequence runs: the sequence stops at the first image it cannot
// write, and one box says how many of its images were not written, from which one on, the folder
// and the system's reason.
TEST_F(CaptureDocksTest, AFolderRemovedDuringASequenceStopsItWithOneBoxSayingWhy)
{
    startColourCamera();
    const auto savedCount = std::make_shared<std::atomic<int>>(0);
    model->sequence_image_saved += [savedCount](app::IViewBase*, app::VideoDeviceController&, const std::wstring&) {
        ++*savedCount;
    };
    openSequenceDocks(sequenceSettings(folder, 0, 0));
    view->sequenceTimerDock->start_clicked.raise(view->sequenceTimerDock.get());
    ASSERT_TRUE(tickUntil([&] { return filesIn(folder).size() >= 2; }));

    // The writer may put a temporary file into the folder while it goes: removed until gone.
    std::error_code error;
    while (fs::exists(folder))
        fs::remove_all(folder, error);
    ASSERT_TRUE(tickUntil([&] { return !view->messageBoxes.empty(); }));
    tick(30);
    EXPECT_FALSE(model->selected_instance()->sequence.isRunning());
    EXPECT_TRUE(view->sequenceTimerDock->startEnabled);
    EXPECT_FALSE(view->sequenceTimerDock->stopEnabled);
    EXPECT_TRUE(view->sequenceSettingsDock->enabled);
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].title, L"Error");
    // The images the series took (its next number) less those on disk; the writer wrote them in
    // order, so the first not written follows the last written.
    ASSERT_TRUE(model->wait_images_written(std::chrono::seconds(60)));
    const int saved = savedCount->load();
    const int taken = imagesTaken();
    EXPECT_GT(taken, saved);
    EXPECT_EQ(view->messageBoxes[0].text, L"The image sequence has stopped. Images not written: " +
                                              std::to_wstring(taken - saved) + L", from Image_" +
                                              std::to_wstring(saved) + L".bmp on, in the folder " +
                                              helper::from_path(folder) + L": No such file or directory");
    EXPECT_FALSE(fs::exists(folder));
}

// Five images wait for the writer when their folder goes: the series' box counts all five, once
// the writer has come to the last of them (and not the first alone, as it comes to that first).
TEST_F(CaptureDocksTest, TheBoxOfAFailedSeriesCountsEveryImageNotWritten)
{
    ASSERT_NO_FATAL_FAILURE(takeFiveImagesWhoseFolderGoesBeforeTheyAreWritten());

    ASSERT_TRUE(tickUntil([&] { return !view->messageBoxes.empty(); }));
    ASSERT_TRUE(model->wait_images_written(std::chrono::seconds(60)));
    tick(30);
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].text,
              L"The image sequence has stopped. Images not written: 5, from Image_0.bmp on, in the folder " +
                  helper::from_path(folder) + L": No such file or directory");
}

// The program closes while five images of a series wait for the writer, and their folder has
// gone: before the close ends, one box says how many were not written and where, in place of the
// series' own box, which the close's tick would never show.
TEST_F(CaptureDocksTest, AClosingThatCannotWriteTheQueuedImagesSaysHowManyAndWhere)
{
    ASSERT_NO_FATAL_FAILURE(takeFiveImagesWhoseFolderGoesBeforeTheyAreWritten());

    controller->on_closing();
    EXPECT_TRUE(model->wait_images_written(std::chrono::milliseconds(0)));
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].title, L"Error");
    EXPECT_EQ(view->messageBoxes[0].text, L"Not every image could be written before the program ends.\n"
                                          L"Images not written: 5, in the folder " +
                                              helper::from_path(folder) + L": No such file or directory");
    // Nothing is told twice: the ticks after the close show no other box.
    tick(30);
    EXPECT_EQ(view->messageBoxes.size(), 1u);
}

// The program closes while a sequence's images still wait for a slow disk: they are written
// before it ends, with the finishing progress once the wait has passed half a second, as the
// video files have it. A close that finds nothing to wait for shows none.
TEST_F(CaptureDocksTest, ClosingWithImagesStillQueuedWritesThemUnderTheFinishingProgress)
{
    startColourCamera();
    model->image_writer().before_write = [](const app::save_image_thread::img_item&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    openSequenceDocks(sequenceSettings(folder, 0, 0));
    view->sequenceTimerDock->start_clicked.raise(view->sequenceTimerDock.get());
    ASSERT_TRUE(tickUntil([&] { return !model->image_writer().has_room(); }));

    controller->on_closing();
    EXPECT_EQ(view->progressShown, std::vector<std::wstring>{Localization::getString("Messages/FinishingImages")});
    EXPECT_TRUE(model->wait_images_written(std::chrono::milliseconds(0)));
    // Every image taken is on disk, numbered without a gap, and no temporary file is left.
    const std::set<std::string> files = filesIn(folder);
    std::set<std::string> expected;
    for (size_t i = 0; i < files.size(); ++i)
        expected.insert("Image_" + std::to_string(i) + ".bmp");
    EXPECT_EQ(files, expected);
    EXPECT_GT(files.size(), app::save_image_thread::queue_limit);

    fresh();
    controller->on_closing();
    EXPECT_TRUE(view->progressShown.empty());
}

// A start that cannot go on leaves nothing running, writes nothing and gives the settings back.
TEST_F(CaptureDocksTest, AStartThatDoesNotGoOnReenablesTheSettings)
{
    struct Case {
        const char* name;
        bool folderExists;
        bool question; // a file the sequence could write over: the user answers No
    };
    for (const Case& c : {Case{"overwrite declined", true, true}, Case{"missing folder", false, false}}) {
        SCOPED_TRACE(c.name);
        fresh();
        const fs::path target = home_.path() / (std::string("target ") + c.name);
        if (c.folderExists) {
            fs::create_directories(target);
            std::ofstream(target / "Image_5.bmp") << "kept";
        }
        openThroughDialog(sim_colour);
        model->start();
        openSequenceDocks(sequenceSettings(target, 0, 3));

        view->sequenceTimerDock->start_clicked.raise(view->sequenceTimerDock.get());
        tick(20);
        EXPECT_FALSE(model->selected_instance()->sequence.isRunning());
        EXPECT_TRUE(view->sequenceSettingsDock->enabled);
        EXPECT_TRUE(view->sequenceTimerDock->startEnabled);
        ASSERT_EQ(view->messageBoxes.size(), 1u);
        const auto& box = view->messageBoxes[0];
        EXPECT_EQ(box.question, c.question);
        if (c.question) {
            EXPECT_EQ(box.title, L"Warning");
            EXPECT_EQ(box.text, L"There are files in the directory " + helper::from_path(target)
                                    + L"/, e.g. Image_5.bmp, that may be overwritten while saving the image "
                                      L"sequence. Continue?");
            EXPECT_EQ(filesIn(target), (std::set<std::string>{"Image_5.bmp"}));
        } else {
            EXPECT_EQ(box.title, Localization::getString("Messages/ErrorMessageTitle"));
            EXPECT_NE(box.text.find(helper::from_path(target)), std::wstring::npos) << helper::wide_to_utf8(box.text);
            EXPECT_FALSE(fs::exists(target));
        }
    }
}

TEST_F(CaptureDocksTest, TheTimerRoundsTheSecondsToTheNextShotHalfUpAndNeverWraps)
{
    build();
    fs::create_directories(folder);
    openThroughDialog(sim_colour);
    // No frames: the countdown alone moves, by the test's clock.
    model->stop();
    model_test::ManualClock clock;
    auto instance = model->selected_instance();
    instance->sequence.steady_clock = clock.function();
    openSequenceDocks(sequenceSettings(folder, 10, 0));
    view->sequenceTimerDock->start_clicked.raise(view->sequenceTimerDock.get());
    ASSERT_TRUE(instance->sequence.isRunning());
    EXPECT_FALSE(view->sequenceSettingsDock->enabled);
    EXPECT_FALSE(view->sequenceTimerDock->startEnabled);
    EXPECT_TRUE(view->sequenceTimerDock->stopEnabled);
    const int64_t started = clock.now();

    struct Case {
        int64_t remainingMs;
        unsigned shown;
    };
    for (const Case& c : {Case{10000, 10}, Case{2500, 3}, Case{2499, 2}, Case{500, 1}, Case{499, 0}, Case{0, 0},
                          Case{-1, 0}, Case{-60000, 0}}) {
        SCOPED_TRACE(c.remainingMs);
        clock.set(started + 10000 - c.remainingMs);
        controller->update_sequence_timer();
        const auto& shown = view->sequenceTimerDock->shown.back();
        EXPECT_EQ(shown.secondsToNext, c.shown);
        EXPECT_EQ(shown.intervalSeconds, 10u);
        EXPECT_EQ(shown.nextFile, L"Image_0.bmp");
    }

    view->sequenceTimerDock->stop_clicked.raise(view->sequenceTimerDock.get());
    EXPECT_FALSE(instance->sequence.isRunning());
    EXPECT_TRUE(view->sequenceSettingsDock->enabled);
    EXPECT_TRUE(view->sequenceTimerDock->startEnabled);
}

// The settings dock shows device B; device A's sequence stops: the dock stays as B's sequence
// wants it.
TEST_F(CaptureDocksTest, AStopOnAnotherDeviceLeavesTheSettingsDockAlone)
{
    for (const bool bRunning : {false, true}) {
        SCOPED_TRACE(bRunning ? "B running" : "B idle");
        fresh();
        fs::create_directories(folder);
        openThroughDialog(sim_colour);
        const auto a = model->selected_instance();
        a->sequence.setSettings(sequenceSettings(folder, 50, 0));
        a->sequence.start();
        ASSERT_TRUE(a->sequence.isRunning());

        openThroughDialog(sim_mono);
        const auto b = model->selected_instance();
        ASSERT_NE(a, b);
        openSequenceDocks(sequenceSettings(folder / "b", 50, 0));
        fs::create_directories(folder / "b");
        EXPECT_EQ(view->sequenceSettingsDock->deviceName, sim_mono);
        if (bRunning)
            view->sequenceTimerDock->start_clicked.raise(view->sequenceTimerDock.get());
        tick(3);
        ASSERT_EQ(b->sequence.isRunning(), bRunning);
        ASSERT_EQ(view->sequenceSettingsDock->enabled, !bRunning);

        a->sequence.stop();
        tick(3);
        EXPECT_EQ(view->sequenceSettingsDock->enabled, !bRunning);
        EXPECT_EQ(view->sequenceTimerDock->stopEnabled, bRunning);
        b->sequence.stop();
    }
}

// The blue byte of the white bar at the picture's (20, 120) in 640 x 480 frames: 0xF0 as the
// camera sends it, 0x0F inverted. The listener outlives the test body (the devices close in the
// tear-down), so it holds its value itself.
class FramePixel {
public:
    explicit FramePixel(app::MainModel& model)
    {
        model.new_frame += [value = value_](app::IViewBase*, app::VideoDeviceController*,
                                            cvn_imagesource::image_descriptor f) {
            if (f.type == cvn_imagesource::RGB32 && f.width == 640 && f.height == 480)
                *value = f.row(120)[20 * 4];
        };
    }
    int value() const { return value_->load(); }

private:
    std::shared_ptr<std::atomic<int>> value_ = std::make_shared<std::atomic<int>>(-1);
};

TEST_F(CaptureDocksTest, TheFilterDockSwitchesInvertOnTheFramesOfTheLiveView)
{
    build();
    // Before any frame comes: listeners are never added while a capture thread raises the event.
    FramePixel pixel(*model);
    openThroughDialog(sim_colour);
    model->set_videoformat(cvn_imagesource::RGB32, 640, 480);
    model->start();

    view->filter_clicked.raise(view.get());
    const auto dock = view->filterDock;
    ASSERT_NE(dock, nullptr);
    std::vector<std::wstring> names;
    for (const auto& f : model->selected_device()->filters().getFilters())
        names.push_back(f->name);
    EXPECT_EQ(dock->names, names);
    ASSERT_EQ(dock->current, L"Invert");
    EXPECT_FALSE(dock->containerEnabled);
    EXPECT_TRUE(dock->parameters.empty());
    EXPECT_TRUE(dock->enabled);
    ASSERT_TRUE(tickUntil([&] { return pixel.value() == 0xF0; }));

    dock->enabled_changed.raise(dock.get(), true);
    EXPECT_TRUE(dock->containerEnabled);
    EXPECT_FALSE(dock->parameters.empty());
    ASSERT_TRUE(tickUntil([&] { return pixel.value() == 0x0F; }));

    dock->enabled_changed.raise(dock.get(), false);
    EXPECT_FALSE(dock->containerEnabled);
    EXPECT_TRUE(dock->parameters.empty());
    EXPECT_TRUE(tickUntil([&] { return pixel.value() == 0xF0; }));
}

TEST_F(CaptureDocksTest, TheFilterDockIsGreyedWhileThePixelTypeCannotBeFiltered)
{
    // A scripted camera that offers a colour and a Bayer format.
    model->controller_factory = [](bool fromFile) -> std::shared_ptr<app::VideoDeviceController> {
        if (fromFile)
            return std::make_shared<app::VideoDeviceController>(true);
        auto source = std::make_shared<model_test::FakeSource>();
        source->formats = {model_test::rgb32(320, 240), model_test::format(cvn_imagesource::RGGB8, 320, 240)};
        source->rates = {15};
        return std::make_shared<app::VideoDeviceController>(source, true);
    };
    build();
    ASSERT_TRUE(model->open_device(L"Scripted", true));
    model->set_videoformat(cvn_imagesource::RGB32, 320, 240);
    view->filter_clicked.raise(view.get());
    ASSERT_NE(view->filterDock, nullptr);
    EXPECT_TRUE(view->filterDock->enabled);

    model->set_videoformat(cvn_imagesource::RGGB8, 320, 240);
    EXPECT_FALSE(view->filterDock->enabled);
    model->set_videoformat(cvn_imagesource::RGB32, 320, 240);
    EXPECT_TRUE(view->filterDock->enabled);
}

// The mono camera's Start from the timer dock, while the colour camera's series writes into the
// same folder with the same prefix: a box names the colour camera and the folder and prefix, no
// question is asked, the mono camera's series does not start and its settings can be edited
// again. Once the colour camera's series has stopped, the mono camera's starts.
TEST_F(CaptureDocksTest, ASequenceIntoTheNamesOfAnotherCamerasRunningSequenceIsRefused)
{
    build();
    fs::create_directories(folder);
    openThroughDialog(sim_colour);
    const auto colour = model->selected_instance();
    openSequenceDocks(sequenceSettings(folder, 60, 0));
    view->sequenceTimerDock->start_clicked.raise(view->sequenceTimerDock.get());
    ASSERT_TRUE(colour->sequence.isRunning());

    openThroughDialog(sim_mono);
    const auto mono = model->selected_instance();
    ASSERT_NE(colour, mono);
    openSequenceDocks(sequenceSettings(folder, 60, 0));
    const size_t before = view->messageBoxes.size();
    view->sequenceTimerDock->start_clicked.raise(view->sequenceTimerDock.get());
    EXPECT_FALSE(mono->sequence.isRunning());
    EXPECT_TRUE(colour->sequence.isRunning());
    ASSERT_EQ(view->messageBoxes.size(), before + 1);
    const FakeMainView::MessageBox& box = view->messageBoxes.back();
    EXPECT_FALSE(box.question);
    EXPECT_EQ(box.title, app::controller::text("Messages/ErrorMessageTitle"));
    EXPECT_EQ(box.text, app::controller::formatted("Messages/SequenceNamesTaken",
                                                   helper::from_path(folder / "Image"), colour->display_name()));
    EXPECT_TRUE(view->sequenceSettingsDock->enabled);
    EXPECT_TRUE(view->sequenceTimerDock->startEnabled);

    model->select_device(colour->controller()->device_id());
    view->sequenceTimerDock->stop_clicked.raise(view->sequenceTimerDock.get());
    ASSERT_FALSE(colour->sequence.isRunning());
    model->select_device(mono->controller()->device_id());
    view->sequenceTimerDock->start_clicked.raise(view->sequenceTimerDock.get());
    EXPECT_TRUE(mono->sequence.isRunning());
    EXPECT_EQ(view->messageBoxes.size(), before + 1);
    view->sequenceTimerDock->stop_clicked.raise(view->sequenceTimerDock.get());
}

TEST_F(CaptureDocksTest, TheHistogramIsComputedForTheSelectedDeviceOnlyUnlessAScriptAsks)
{
    build();
    openThroughDialog(sim_colour);
    const auto colour = model->selected_instance();
    openThroughDialog(sim_mono);
    const auto mono = model->selected_instance();
    ASSERT_NE(colour, mono);
    // Both histograms on the test's clock, set while no frame comes. It starts once both devices
    // stopped, 1000 ms past the real clock the last frames read, however long the stops took.
    // Held by the histograms, which read it until the tear-down closes the devices.
    for (const auto& instance : {colour, mono})
        instance->controller()->stop();
    const auto testClock = std::make_shared<model_test::ManualClock>(helper::steady_time_ms() + 1000);
    model_test::ManualClock& clock = *testClock;
    // Frames of each device; held by the listener, which outlives the test body. Added while no
    // frame comes: listeners are never added while a capture thread raises the event.
    const auto frames = std::make_shared<std::array<std::atomic<int>, 2>>();
    std::atomic<int>& colourFrames = (*frames)[0];
    std::atomic<int>& monoFrames = (*frames)[1];
    model->new_frame += [frames, c = colour->controller().get()](app::IViewBase*, app::VideoDeviceController* d,
                                                                  cvn_imagesource::image_descriptor) {
        ++(*frames)[d == c ? 0 : 1];
    };
    for (const auto& instance : {colour, mono}) {
        instance->histogram()->clock = [testClock] { return testClock->now(); };
        instance->controller()->start();
    }
    model->select_device(colour->controller()->device_id());
    view->histogram_clicked.raise(view.get());
    ASSERT_NE(view->histogramDock, nullptr);
    FakeHistogramSettingsView* dock = view->histogramDock.get();
    EXPECT_EQ(dock->displayMode, colour->histogram()->getDisplayMode());
    EXPECT_EQ(dock->channels, colour->histogram()->getChannels());

    // One computation per 100 ms that pass, and only of the selected device's frames.
    const auto passAndWait = [&] {
        clock.advance(150);
        const int c = colourFrames.load();
        const int m = monoFrames.load();
        return tickUntil([&] { return colourFrames.load() > c + 1 && monoFrames.load() > m + 1; });
    };
    // The first frames after the start were due whatever the clock said.
    ASSERT_TRUE(passAndWait());
    const int before = dock->repaints.load();
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(passAndWait());
        EXPECT_EQ(dock->repaints.load(), before + round);
    }
    EXPECT_TRUE(dock->colorImage);
    EXPECT_TRUE(dock->colorFormatsOffered);

    // A script reads the mono camera's grey counts: its next due frame is computed too.
    static_cast<void>(mono->histogram()->channel(app::histogram_grey));
    ASSERT_TRUE(passAndWait());
    EXPECT_EQ(dock->repaints.load(), before + 5);
    const auto grey = mono->histogram()->channel(app::histogram_grey);
    EXPECT_GT(*std::max_element(grey.begin(), grey.end()), 0.0f);

    // The dock's settings reach the selected device's histogram.
    dock->channels_changed.raise(dock, L"R");
    dock->show_zeros_changed.raise(dock, !colour->histogram()->getShowZeros());
    EXPECT_EQ(colour->histogram()->getChannels(), L"R");
    EXPECT_NE(mono->histogram()->getChannels(), L"R");
}

// The dock's area holds three strips of height / 3 - 13 pixels: an area too low for one
// (under 42 pixels) is left as it is.
TEST_F(CaptureDocksTest, TheHistogramIsDrawnOnlyWhereAStripFits)
{
    build();
    openThroughDialog(sim_colour);
    view->histogram_clicked.raise(view.get());
    ASSERT_NE(view->histogramDock, nullptr);
    FakeHistogramSettingsView* dock = view->histogramDock.get();
    ASSERT_TRUE(tickUntil([&] { return dock->repaints.load() > 0; }));
    struct Case {
        int height;
        bool drawn;
    };
    for (const Case& c : {Case{300, true}, Case{41, false}, Case{12, false}, Case{0, false}}) {
        SCOPED_TRACE(c.height);
        std::vector<uint32_t> pixels(size_t(200) * 300, 0xFF123456u);
        {
            const auto graphics =
                app::QtView::createMemoryGraphics(pixels.data(), 200, 300, 200 * 4, cvngx::PixelFormat_RGB32, true);
            dock->draw.raise(dock, *graphics, 200, c.height);
        }
        const bool changed = std::any_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0xFF123456u; });
        EXPECT_EQ(changed, c.drawn);
    }
}

TEST_F(CaptureDocksTest, ThePropertyDockSetsTheExposureAndANewDockGetsANewController)
{
    build();
    openThroughDialog(sim_colour);
    view->settings_clicked.raise(view.get(), L"");
    ASSERT_NE(view->propertyDock, nullptr);
    const auto first = controller->propertyController();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(tickUntil([&] { return exposureRow() != nullptr; }));
    FakeExposureRow* exposure = exposureRow();
    const auto device = model->selected_device();
    ASSERT_GT(exposure->maximum, exposure->minimum);
    const float wanted = exposure->minimum + (exposure->maximum - exposure->minimum) / 4.0f;
    ASSERT_GT(std::abs(device->get_exposure() - wanted), wanted * 0.05f);
    exposure->value_changed.raise(exposure, wanted);
    EXPECT_NEAR(device->get_exposure(), wanted, wanted * 0.01f);

    // Pressing Settings again while the dock shows keeps its controller.
    view->settings_clicked.raise(view.get(), L"");
    EXPECT_EQ(controller->propertyController(), first);
    // Held here while it closes: the controller's listener may let the view drop its copy.
    const auto dock = view->propertyDock;
    dock->close();
    EXPECT_EQ(controller->propertyController(), nullptr);
    view->settings_clicked.raise(view.get(), L"");
    ASSERT_NE(controller->propertyController(), nullptr);
    EXPECT_NE(controller->propertyController(), first);
    EXPECT_TRUE(tickUntil([&] { return exposureRow() != nullptr; }));
}

TEST_F(CaptureDocksTest, ClosingTheLastDeviceClosesTheDocks)
{
    build();
    openThroughDialog(sim_colour);
    view->histogram_clicked.raise(view.get());
    view->filter_clicked.raise(view.get());
    view->settings_clicked.raise(view.get(), L"");
    view->sequence_timer_clicked.raise(view.get());
    view->sequence_settings_clicked.raise(view.get());
    ASSERT_TRUE(view->histogramDock && view->filterDock && view->propertyDock && view->sequenceTimerDock
                && view->sequenceSettingsDock);
    const std::weak_ptr<FakeHistogramSettingsView> histogram = view->histogramDock;

    view->close_device_clicked.raise(view.get());
    ASSERT_EQ(model->selected_device(), nullptr);
    EXPECT_EQ(view->histogramDock, nullptr);
    EXPECT_EQ(view->filterDock, nullptr);
    EXPECT_EQ(view->propertyDock, nullptr);
    EXPECT_EQ(view->sequenceTimerDock, nullptr);
    EXPECT_EQ(view->sequenceSettingsDock, nullptr);
    EXPECT_EQ(controller->propertyController(), nullptr);
    // The frame path lets go of the histogram dock as well.
    EXPECT_TRUE(histogram.expired());

    // Without a device the property and timer commands show nothing; the filter dock comes empty.
    view->settings_clicked.raise(view.get(), L"");
    view->sequence_timer_clicked.raise(view.get());
    view->filter_clicked.raise(view.get());
    EXPECT_EQ(view->propertyDock, nullptr);
    EXPECT_EQ(view->sequenceTimerDock, nullptr);
    ASSERT_NE(view->filterDock, nullptr);
    EXPECT_TRUE(view->filterDock->names.empty());
}

} // namespace
