// Live control of the selected device, the per-frame hook, the colour pick and the periodic
// update.

#include "model/main_model.h"

#include "helper/utf8.h"

#include "main_model_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace {

using namespace model_test;
using cvn_imagesource::DeviceID;

// Adds a camera that offers a choice to each setter, and a small frame whose red value differs in
// every pixel, so that a picked colour tells which pixel was read.
class LiveControl : public ModelFixture {
protected:
    // Opens a fake camera with two formats, norms, channels and binning, selected.
    FakeSource::Ptr open_rich(const std::wstring& name)
    {
        auto fake = next_camera();
        // Filled in before open_device() takes the source from the queue, so the model finds the
        // full lists from the start.
        fake->formats = {rgb32(640, 480), rgb32(1920, 1080)};
        fake->norms = {"NTSC", "PAL"};
        fake->channels = {"In 1", "In 2"};
        fake->binning_modes = {{1, 1, 1}, {2, 2, 1}};
        EXPECT_TRUE(model.open_device(name, false));
        return fake;
    }

    // The frame every test delivers: 4 x 4 RGB32, pixel (x, y) has red 10 x + y, green 20, blue 30.
    OwnedFrame frame = [] {
        OwnedFrame f(cvn_imagesource::RGB32, 4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                uint8_t* p = f.at(x, y);
                // The bytes lie in the order blue, green, red, alpha. Pixel (1, 2) gets red 10 * 1
                // + 2 = 12.
                p[0] = 30, p[1] = 20, p[2] = uint8_t(10 * x + y), p[3] = 255;
            }
        return f;
    }();
};

TEST_F(LiveControl, SettersRestartALiveDeviceAndLeaveAStoppedOneStopped)
{
    struct Setter {
        const char* call; // the source's record of the change
        std::function<void(app::MainModel&)> change;
    };
    // The recorded text can differ from the argument: the model is given "Binning 2x", the source
    // notes "2x2b". Both forms of set_videoformat must lead to the same call.
    const Setter setters[] = {
        {"set_videoformat RGB32 (1920x1080)", [](app::MainModel& m) { m.set_videoformat(L"RGB32 (1920x1080)"); }},
        {"set_videoformat RGB32 (1920x1080)", [](app::MainModel& m) { m.set_videoformat(cvn_imagesource::RGB32, 1920, 1080); }},
        {"set_framerate 30", [](app::MainModel& m) { m.set_framerate(30.0); }},
        {"set_videonorm PAL", [](app::MainModel& m) { m.set_videonorm("PAL"); }},
        {"set_inputchannel In 2", [](app::MainModel& m) { m.set_inputchannel("In 2"); }},
        {"set_binning_mode 2x2b", [](app::MainModel& m) { m.set_BinningMode("Binning 2x"); }},
    };
    auto fake = open_rich(L"Fake A");
    for (const auto& s : setters) {
        // Stopped first, then live. The live round sets the value the stopped round has just set,
        // so a setter must pass on an unchanged value and restart for it too.
        for (const bool live : {false, true}) {
            if (live)
                model.start();
            else
                model.stop();
            // Both logs are emptied after the start or stop above, which would otherwise be
            // counted as part of the change.
            events();
            fake->clear_calls();
            s.change(model);
            const auto calls = fake->calls();
            EXPECT_NE(std::find(calls.begin(), calls.end(), s.call), calls.end()) << s.call;
            if (live) {
                // The source must be stopped before the change and started after it, with nothing
                // following the start.
                EXPECT_EQ(calls.front(), "stop") << s.call;
                EXPECT_EQ(calls.back(), "start") << s.call;
                EXPECT_EQ(events(), (Lines{"live_starting Fake A (1)"})) << s.call;
            } else {
                EXPECT_EQ(fake->count_calls("start") + fake->count_calls("stop"), 0u) << s.call;
                EXPECT_TRUE(events().empty()) << s.call;
            }
            EXPECT_EQ(model.selected_device()->is_live(), live) << s.call;
        }
    }
}

TEST_F(LiveControl, ASetterThatFailsLeavesALiveDeviceStoppedAndThrows)
{
    auto fake = open_rich(L"Fake A");
    model.start();
    // The failure falls between the stop and the restart. The exception skips the restart, so the
    // refused call, which the source records all the same, is its last.
    fake->fail("set_videonorm", "norm refused");
    EXPECT_THROW(model.set_videonorm("PAL"), std::runtime_error);
    EXPECT_FALSE(model.selected_device()->is_live());
    EXPECT_EQ(fake->calls().back(), "set_videonorm PAL");
}

TEST_F(LiveControl, AStartThatFailsIsReportedNotThrown)
{
    auto fake = open_fake(L"Fake A");
    events();
    fake->fail("start", "no stream");
    EXPECT_NO_THROW(model.start());
    // live_starting is raised before the source is tried, so it appears even for a start that
    // fails.
    EXPECT_EQ(events(), (Lines{"live_starting Fake A (1)", "device_failed_to_start Fake A (1)"}));
    EXPECT_FALSE(model.selected_device()->is_live());

    // Without this the scripted start failure would still hold, and the stop below would not meet
    // a running device.
    fake->clear_failures();
    fake->fail("stop", "stuck");
    model.start();
    EXPECT_NO_THROW(model.stop());
}

TEST_F(LiveControl, LostDevicesAreReportedFirstThenRemovedAndStalledOnesReported)
{
    ManualClock clock;
    std::vector<FakeSource::Ptr> fakes;
    for (const wchar_t* name : {L"A", L"B", L"C"}) {
        fakes.push_back(open_fake(name));
        // Each newly opened camera is the selected one. Its clock is replaced before the start, so
        // that the watchdog runs on the test's time from the beginning.
        model.selected_device()->set_clock(clock.function());
        model.start();
    }
    events();
    fakes[0]->lose();
    fakes[2]->lose();
    clock.advance(5001); // all three delivered nothing for a whole watchdog period

    model.update();
    // Losses and stalls come first, in the order of the devices; only then are A and C closed. C
    // was opened last and so was selected, which is why the selection moves to B, the one left.
    EXPECT_EQ(events(), (Lines{"device_lost A (1)", "stream_stalled B (1)", "device_lost C (1)", "device_closed A (1)",
                               "device_closed C (1)", "device_selected B (1)"}));
    EXPECT_EQ(model.devices().size(), 1u);
    model.update();
    EXPECT_TRUE(events().empty()); // a stall is reported once per watchdog arming
}

TEST_F(LiveControl, APickIsAnsweredByAFrameOfTheDeviceUnderThePointer)
{
    auto a = open_fake(L"A");
    model.start();
    auto b = open_fake(L"B"); // selected
    model.start();
    events();

    // The position is cut to whole pixels: (1.9, 2.2) becomes (1, 2), where red is 12.
    model.pick_color({L"A", L"1"}, {1.9f, 2.2f});
    ASSERT_TRUE(b->deliver(frame.descriptor));
    model.update();
    EXPECT_TRUE(events().empty()); // B's frames do not answer for A

    ASSERT_TRUE(a->deliver(frame.descriptor));
    model.update();
    EXPECT_EQ(events(), (Lines{"color_picked 1,2 12,20,30"}));
    // No frame has come since the last answer, so this update has nothing to report.
    model.update();
    EXPECT_TRUE(events().empty());

    // The request stays: every further frame refreshes the colour.
    ASSERT_TRUE(a->deliver(frame.descriptor));
    model.update();
    EXPECT_EQ(events(), (Lines{"color_picked 1,2 12,20,30"}));
}

TEST_F(LiveControl, APickOnAPausedDeviceIsAnsweredAtOnce)
{
    auto a = open_fake(L"A");
    model.start();
    const auto controller = model.selected_device();
    a->stream(&frame.descriptor);
    controller->pause(); // keeps a frame as the paused picture
    // Ends the frames before the pick, so that the answer can only come from the paused picture.
    a->stream(nullptr);
    events();

    model.pick_color({L"A", L"1"}, {3.0f, 0.5f});
    // Checked before any update(): pick_color() itself raises the event. (3.0, 0.5) is pixel (3,
    // 0), with red 30.
    EXPECT_EQ(events(), (Lines{"color_picked 3,0 30,20,30"}));
    model.update();
    EXPECT_TRUE(events().empty());
}

TEST_F(LiveControl, AFailingFrameListenerNeitherStopsTheFrameNorItsSequence)
{
    model.new_frame += [](app::IViewBase*, app::VideoDeviceController*, cvn_imagesource::image_descriptor) {
        throw std::runtime_error("listener broke");
    };
    auto a = open_fake(L"A");
    model.start();
    auto& sequence = model.selected_instance()->sequence;
    auto settings = sequence.getSettings();
    settings.targetDirectory = helper::from_path(home_.path());
    // With no interval each frame is due, so the single frame delivered below is enough for
    // Image_0.
    settings.intervallSeconds = 0;
    sequence.setSettings(settings);
    sequence.start();

    ASSERT_TRUE(a->deliver(frame.descriptor));
    EXPECT_TRUE(log_.contains("MainModel::frame_handler: a frame listener failed. what(): listener broke"));
    EXPECT_TRUE(wait_for_events("sequence_image_saved A (1) Image_0.bmp", 1));
    // The event wait shows that the image was announced; this one waits for the writer before the
    // file is looked for.
    EXPECT_TRUE(model.wait_images_written(std::chrono::seconds(10)));
    EXPECT_TRUE(std::filesystem::exists(home_ / "Image_0.bmp"));
}

TEST_F(LiveControl, ASequenceFailureIsLoggedAsSuch)
{
    auto a = open_fake(L"A");
    model.start();
    auto& sequence = model.selected_instance()->sequence;
    auto settings = sequence.getSettings();
    settings.targetDirectory = helper::from_path(home_.path());
    settings.intervallSeconds = 0;
    sequence.setSettings(settings);
    // Started with a valid prefix, so that the fault shows only when a frame is handled.
    sequence.start();
    // A prefix that cannot name a file, given while the series runs: the shot cannot be named.
    settings.filenamePrefix = L"a/b";
    sequence.setSettings(settings);
    // A pick waits for the same frame, so the log check below can tell whether the sequence's
    // failure is blamed on it.
    model.pick_color({L"A", L"1"}, {0, 0});

    ASSERT_TRUE(a->deliver(frame.descriptor));
    EXPECT_TRUE(log_.contains("Failed to take a sequence image. what(): The file name prefix must not contain '/'."));
    EXPECT_FALSE(log_.contains("Failed to pick color"));
}

TEST_F(LiveControl, RemovingAStreamingDeviceWhileItsSequenceRuns)
{
    OwnedFrame big(cvn_imagesource::RGB32, 320, 240, true, 0, 90);
    auto a = open_fake(L"A");
    auto& sequence = model.selected_instance()->sequence;
    auto settings = sequence.getSettings();
    settings.targetDirectory = helper::from_path(home_.path());
    settings.intervallSeconds = 0;
    sequence.setSettings(settings);
    sequence.start();
    model.start();
    // With a pick pending as well, both the pick and the sequence have work on the incoming frames
    // when the device is removed.
    model.pick_color({L"A", L"1"}, {5, 5});
    a->stream(&big.descriptor);
    // Five saved images show that frames and writer are well under way before the removal. Waiting
    // does not take the lines out, so events() below still returns them.
    ASSERT_TRUE(wait_for_events("sequence_image_saved", 5));

    model.remove_device(model.selected_device(), true, true);
    // Only now do the frames end, so the removal happens while the source is still delivering.
    a->stream(nullptr);
    EXPECT_TRUE(model.wait_images_written(std::chrono::seconds(30)));
    const Lines all = events();
    const auto closed = std::find(all.begin(), all.end(), "device_closed A (1)");
    ASSERT_NE(closed, all.end());
    // The search begins at the close, so an empty selection reported before it would not count.
    const auto none = std::find(closed, all.end(), "device_selected (none)");
    ASSERT_NE(none, all.end()) << "nothing was selected in its place after the close";
    // The images the series took before the removal are still written, and said, after it.
    for (auto later = std::next(none); later != all.end(); ++later)
        EXPECT_EQ(later->rfind("sequence_image_saved A (1) ", 0), 0u) << *later;
    EXPECT_TRUE(std::filesystem::exists(home_ / "Image_0.bmp"));
    EXPECT_EQ(model.devices().size(), 0u);
}

} // namespace
