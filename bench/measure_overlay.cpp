// The measurement overlay of a saved image or recorded frame: the plug-in's off-screen pass (no
// live view) of 24 objects, four of each kind, with labels showing every measurand and the
// scale bar, into a 1920 x 1080 RGB32 picture, against a memcpy of the frame.

#include "memcpy_ratio.h"

#include "gx/graphics.h"
#include "gx/graphics_context.h"
#include "gx/qt/memory_graphics.h"
#include "liveview/live_view.h"
#include "liveview/live_view_controller.h"
#include "plugins/measure/core/circle_object.h"
#include "plugins/measure/core/rectangle_object.h"
#include "plugins/measure/core/shape_objects.h"
#include "plugins/measure/measure_workspace.h"
#include "plugins/measure/plugin_measure.h"

#include <memory>
#include <vector>

namespace {

// A live view that is never shown: the controller needs one.
class StubView : public app::ILiveView {
public:
    cvngx::Vec2f physicalSize() const override { return {1920, 1080}; }
    void setSelected(bool) override {}
    // The view offers no drawing objects of its own; the pass draws into the memory graphics
    // handed to onRender instead.
    cvngx::GuiContext* guiContext() override { return nullptr; }
    cvngx::Graphics* graphics() override { return nullptr; }
    float devicePixelRatio() const override { return 1.f; }
    std::shared_ptr<cvngx::graphics_context> graphicsContext() override { return nullptr; }
};

// Everything up to the timing call is built once per run of this function and stays outside the
// measured time; the lambda at the end is the measured operation.
void offscreenPass(benchmark::State& state)
{
    const bench::FrameSize size{1920, 1080};
    auto controller = std::make_shared<app::LiveViewController>(std::make_shared<StubView>());
    const cvn_imagesource::DeviceID device{L"SimCam C2592", L"1a2b3c4d"};
    // The lookup ignores the device it is asked for and returns the one controller, which the
    // lambda keeps alive by holding a share of it.
    auto plugin = std::make_shared<app::PluginMeasure>(
        nullptr, app::PluginMeasure::Clock{}, [controller](const cvn_imagesource::DeviceID&) { return controller; });
    auto ws = plugin->getWorkspace(device);
    for (int i = 0; i < 4; ++i) {
        // Columns start at x = 100, 550, 1000 and 1450. The points reach at most 300 to the right,
        // so the last column ends at 1750, inside the 1920 pixel width.
        const float x = 100.f + 450.f * static_cast<float>(i);
        auto* c = ws.get();
        ws->addObject(std::make_shared<Dodadar::LineObject>(c, std::vector<cvngx::Vec2f>{{x, 60}, {x + 300, 120}}));
        ws->addObject(std::make_shared<Dodadar::MultilineObject>(
            c, std::vector<cvngx::Vec2f>{{x, 200}, {x + 100, 260}, {x + 250, 220}, {x + 300, 300}}));
        ws->addObject(std::make_shared<Dodadar::PolygonObject>(
            c, std::vector<cvngx::Vec2f>{{x, 360}, {x + 200, 380}, {x + 150, 480}, {x + 20, 460}}));
        ws->addObject(std::make_shared<Dodadar::RectangleObject>(c, std::vector<cvngx::Vec2f>{{x, 540}, {x + 250, 640}}));
        ws->addObject(std::make_shared<Dodadar::CircleObject>(c, std::vector<cvngx::Vec2f>{{x + 150, 800}, {x + 250, 800}}));
        ws->addObject(
            std::make_shared<Dodadar::AngleObject>(c, std::vector<cvngx::Vec2f>{{x + 200, 960}, {x, 1000}, {x + 100, 900}}));
    }
    // One RGB32 frame, 1920 * 1080 * 4 = 8,294,400 bytes. It is declared before the graphics that
    // draw into it, so it is destroyed after them.
    std::vector<uint8_t> pixels(static_cast<size_t>(size.width) * size.height * 4, 90);
    auto graphics = app::QtView::createMemoryGraphics(pixels.data(), size.width, size.height, size.width * 4,
                                                      cvngx::PixelFormat_RGB32, true);
    // The reference copy has the size of this frame but uses buffers of its own. The pixels are
    // not refilled between iterations.
    bench::time_against_memcpy(state, size, pixels.size(), [&] {
        // begin and end run inside the operation, so their cost counts towards the overlay's time.
        graphics->context()->begin(pixels.data(), size.width, size.height, size.width * 4, cvngx::PixelFormat_RGB32,
                                   true);
        plugin->onRender(nullptr, device, *graphics);
        graphics->context()->end();
    });
    // Gives up this function's hold on the workspace before the plug-in shuts down, rather than at
    // the end of the scope.
    ws.reset();
    plugin->shutdown();
}

} // namespace

int main(int argc, char** argv)
{
    // The count and size in the name are plain text: 4 rounds of 6 objects, and the FrameSize set
    // in offscreenPass. Change them together.
    bench::add("measure_overlay/24objects/1920x1080", offscreenPass, benchmark::kMicrosecond);
    return bench::run(argc, argv);
}
