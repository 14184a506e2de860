// A frame thread drawing saved-image overlays (under a device lock, as recording does) and
// searching for edges, while the GUI thread renders the live view and works the objects.

#include "measure_plugin_support.h"

#include "plugins/measure/core/shape_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace measuretest;

// Runs two threads against one plug-in and one workspace: the frame thread repeats an overlay pass
// and an image pass until told to stop, while the test's own thread draws, drags, deletes, renders
// and calibrates for 15 rounds. The checks at the end are coarse; the point is that both threads
// get through the overlapping work.
class MeasurePluginConcurrency : public MeasureTest {};

TEST_F(MeasurePluginConcurrency, FrameThreadPassesRunBesideTheGuiThreadsWork)
{
    buildMeasure();
    app::ILiveView* v = open(model_test::sim_colour);
    ASSERT_NE(v, nullptr);
    auto ws = workspace(v);

    std::vector<uint8_t> pixels(640 * 480 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i / 4) % 640 < 300 ? 30 : 200;
    cvn_imagesource::image_descriptor frame;
    frame.type = cvn_imagesource::RGB32;
    frame.width = 640;
    frame.height = 480;
    frame.stride = 640 * 4;
    frame.data = pixels.data();

    // Taken by the frame thread alone, so it does not keep the two threads apart; the plug-in is
    // called with a foreign lock held.
    std::mutex deviceLock;
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread frames([&] {
        Target target;
        while (!stop) {
            {
                std::lock_guard lock(deviceLock);
                PluginRegistry::instance()->onRender(v->device, *target.graphics);
                // Ends the pass and begins another over the same pixels, so one target serves the
                // whole thread.
                target.graphics->context()->end();
                target.graphics->context()->begin(target.image.bits(), 640, 480,
                                                  static_cast<int32_t>(target.image.bytesPerLine()),
                                                  cvngx::PixelFormat_RGB32, true);
            }
            measure->onImage(v->device, frame);
            ++passes;
        }
    });

    for (int round = 0; round < 15; ++round) {
        measure->selectTool(Dodadar::TypeLine);
        click(v, {100, 100.f + static_cast<float>(round)});
        click(v, {300, 120.f + static_cast<float>(round)});
        measure->selectTool(Dodadar::TypeCircle);
        click(v, {320, 240});
        click(v, {360, 240});
        keyDown(v, cvngx::KEY_LEFTSHIFT);
        measure->selectTool(Dodadar::TypePolygon);
        click(v, {50, 50});
        click(v, {90, 60});
        click(v, {70, 90}, true);
        keyUp(v, cvngx::KEY_LEFTSHIFT);
        Target screen;
        renderOnScreen(v, screen);
        // Starts at the midpoint of this round's line: in round 0 that is (200, 110), between
        // (100, 100) and (300, 120).
        drag(v, {200, 110.f + static_cast<float>(round)}, {220, 130});
        v->mouse_press.raise(v, mouseAt({5, 5}, true));
        v->mouse_move.raise(v, mouseAt({600, 400}, true));
        Target band;
        // Rendered between move and release, while the drag is still in progress.
        renderOnScreen(v, band);
        v->mouse_release.raise(v, mouseAt({600, 400}, false));
        keyDown(v, cvngx::KEY_DELETE_);
        keyUp(v, cvngx::KEY_DELETE_);
        keyDown(v, cvngx::KEY_LEFTCTRL);
        keyUp(v, cvngx::KEY_Z);
        keyDown(v, cvngx::KEY_Z);
        keyUp(v, cvngx::KEY_Z);
        keyUp(v, cvngx::KEY_LEFTCTRL);
        measure->startCalibration(ws, 640, 480);
        drag(v, {64, 240}, {80, 250});
        measure->cancelCalibration();
    }
    stop = true;
    // The thread uses locals by reference and must be joined before they go; leaving earlier would
    // destroy a joinable std::thread, which ends the program.
    frames.join();
    EXPECT_GT(passes.load(), 0);
    EXPECT_FALSE(measure->calibrating());
    EXPECT_FALSE(ws->objects().empty());
}
