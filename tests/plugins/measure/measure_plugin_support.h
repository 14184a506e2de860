#pragma once

// The measurement plug-in's test bench: the main controller over the fake main window and live
// views and the simulated cameras, with the plug-in registered as the program registers it;
// helpers that raise the live views' events as the user would, and QPainter targets for the
// off-screen passes.

#include "ui/controller/main_controller_support.h"

#include "gx/graphics.h"
#include "gx/graphics_context.h"
#include "gx/qt/memory_graphics.h"
#include "liveview/live_view_controller.h"
#include "plugins/measure/core/appearance.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/core/vertex_object.h"
#include "plugins/measure/measure_workspace.h"
#include "plugins/measure/plugin_measure.h"

#include <QtGui/QImage>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace measuretest {

// Sets appearance values for one test and puts the earlier ones back.
class ScopedAppearance {
public:
    ~ScopedAppearance()
    {
        auto& p = Dodadar::appearanceParameters();
        for (const auto& [name, value] : ints_)
            p.setIntParameter(name, value);
        for (const auto& [name, value] : bools_)
            p.setBoolParameter(name, value);
    }
    void setInt(const std::wstring& name, int32_t value)
    {
        auto& p = Dodadar::appearanceParameters();
        ints_.try_emplace(name, p.getIntParameter(name));
        p.setIntParameter(name, value);
    }
    void setColor(const std::wstring& name, uint32_t argb) { setInt(name, static_cast<int32_t>(argb)); }
    void setBool(const std::wstring& name, bool value)
    {
        auto& p = Dodadar::appearanceParameters();
        bools_.try_emplace(name, p.getBoolParameter(name));
        p.setBoolParameter(name, value);
    }

private:
    std::map<std::wstring, int32_t> ints_;
    std::map<std::wstring, bool> bools_;
};

// An RGB32 picture with graphics drawing into it, as a saved image's overlay pass gets one.
struct Target {
    explicit Target(int w = 640, int h = 480, QRgb fill = qRgb(60, 60, 60)) : image(w, h, QImage::Format_RGB32)
    {
        image.fill(fill);
        graphics = app::QtView::createMemoryGraphics(image.bits(), w, h, static_cast<int32_t>(image.bytesPerLine()),
                                                     cvngx::PixelFormat_RGB32, true);
    }
    void finish() { graphics->context()->end(); }
    QRgb at(int x, int y) const { return image.pixel(x, y); }

    QImage image;
    std::shared_ptr<cvngx::Graphics> graphics;
};

class MeasureTest : public uitest::ControllerTest {
protected:
    void TearDown() override
    {
        measure.reset();
        uitest::ControllerTest::TearDown();
    }

    // The controller with the measurement plug-in, as start-up registers it.
    void buildMeasure(app::PluginMeasure::Clock clock = {})
    {
        controller = std::make_unique<MainViewController>(
            view, model, false, std::wstring{}, [this, clock](app::Plugin::PluginContext* c) {
                measure = std::make_shared<app::PluginMeasure>(c, clock);
                return MainViewController::PluginList{measure};
            });
    }

    // Opens the camera and returns its live view.
    app::ILiveView* open(const std::wstring& name)
    {
        const size_t before = view->liveViews.size();
        openThroughDialog(name);
        EXPECT_EQ(view->liveViews.size(), before + 1);
        return view->liveViews.back().get();
    }

    std::shared_ptr<app::LiveViewController> live(app::ILiveView* v) const
    {
        return controller->find_live_view_controller(v->device);
    }
    // The view point of an image point.
    cvngx::Vec2f toView(app::ILiveView* v, cvngx::Vec2f image) const { return live(v)->imageToView(image); }

    static cvngx::MouseState mouseAt(cvngx::Vec2f p, bool left, bool right = false)
    {
        cvngx::MouseState m;
        m.x = static_cast<int32_t>(std::lround(p.x));
        m.y = static_cast<int32_t>(std::lround(p.y));
        m.left = left ? cvngx::ButtonPressed : cvngx::ButtonReleased;
        m.right = right ? cvngx::ButtonPressed : cvngx::ButtonReleased;
        return m;
    }
    // Press and release at the image point, through the view's events.
    void click(app::ILiveView* v, cvngx::Vec2f image, bool right = false)
    {
        const cvngx::Vec2f p = toView(v, image);
        v->mouse_move.raise(v, mouseAt(p, false));
        v->mouse_press.raise(v, mouseAt(p, !right, right));
        v->mouse_release.raise(v, mouseAt(p, false));
    }
    // A left-button drag between two image points in steps.
    void drag(app::ILiveView* v, cvngx::Vec2f from, cvngx::Vec2f to, int steps = 4)
    {
        const cvngx::Vec2f a = toView(v, from);
        const cvngx::Vec2f b = toView(v, to);
        v->mouse_move.raise(v, mouseAt(a, false));
        v->mouse_press.raise(v, mouseAt(a, true));
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            v->mouse_move.raise(v, mouseAt({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}, true));
        }
        v->mouse_release.raise(v, mouseAt(b, false));
    }
    void keyDown(app::ILiveView* v, cvngx::Keys key)
    {
        auto keys = v->graphicsContext();
        keys->keyDown(key);
        v->key_down.raise(v, keys.get());
        v->key_pressed.raise(v, keys.get());
        keys->resetKeyPresses();
    }
    void keyUp(app::ILiveView* v, cvngx::Keys key)
    {
        auto keys = v->graphicsContext();
        keys->keyUp(key);
        v->key_up.raise(v, keys.get());
        v->key_pressed.raise(v, keys.get());
        keys->resetKeyPresses();
    }

    std::shared_ptr<app::MeasureWorkspace> workspace(app::ILiveView* v) { return measure->getWorkspace(v->device); }

    // The saved-image pass: the registry's render without a live view.
    void renderOffscreen(app::ILiveView* v, Target& target)
    {
        PluginRegistry::instance()->onRender(v->device, *target.graphics);
        target.finish();
    }
    void renderOnScreen(app::ILiveView* v, Target& target)
    {
        PluginRegistry::instance()->onRender(v, v->device, *target.graphics);
        target.finish();
    }

    std::shared_ptr<app::PluginMeasure> measure;
};

} // namespace measuretest
