// The measurement plug-in on a real live-view widget under a virtual X server: the colour
// camera streams, a line is drawn with two clicks of the mouse, and the OpenGL frame shows it
// where it lies.

#include "app/qt_context.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "liveview/live_view_controller.h"
#include "liveview/qt_live_view.h"
#include "model/main_model.h"
#include "plugins/measure/core/appearance.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/measure_workspace.h"
#include "plugins/measure/plugin_measure.h"
#include "ui/controller/main_view_controller.h"
#include "ui/dialogs/qt_open_device_view.h"
#include "ui/window/qt_main_view.h"
#include "ui/window/qt_text.h"
#include "vcaplib/test_api.h"

#include "device_timers.h"
#include "program_context_test.h"
#include "support/fixtures.h"
#include "ui_test_support.h"

#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Drives a simulated camera from the open-device dialog to pixels read back out of the view.
// Points start in image coordinates, become view pixels through the live view controller, and are
// divided by the device pixel ratio only for mouse input, since the grabbed frame is in view
// pixels. The line's look comes from process-wide appearance parameters, so the test saves them
// first and puts them back last. Window, controller and plug-in are built by hand here and must be
// taken down in a fixed order.
const std::wstring colourCamera = L"SimCam C2592 (1a2b3c4d)";

// Only a hang misses the deadline.
bool waitFor(const std::function<bool()>& condition, int ms = 30000)
{
    // Runs the event loop between checks, so dialogs, frames and paints can progress; returns true
    // as soon as the condition holds and false once the time is up.
    return QTest::qWaitFor(condition, ms);
}

class MeasurePluginGl : public uitest::ProgramContextTest {};

TEST_F(MeasurePluginGl, ALineDrawnWithTheMouseShowsInTheFrame)
{
    auto& look = Dodadar::appearanceParameters();
    const int32_t lineColor = look.getIntParameter(L"LineColor");
    const int32_t lineWidth = look.getIntParameter(L"LineWidth");
    // Opaque magenta: full alpha, red and blue, no green. The cast is needed because the value
    // exceeds the largest int32_t.
    look.setIntParameter(L"LineColor", static_cast<int32_t>(0xFFFF00FFu));
    look.setIntParameter(L"LineWidth", 3);

    auto model = std::make_shared<app::MainModel>();
    // No watchdog or snap box: frames that come slowly here are the machine's.
    uitest::keepDeviceTimersAway(*model);
    auto window = std::make_unique<app::QtMainView>(40, 40, 1000, 760, false);
    application::get_qt_context()->set_main_window(window.get());
    std::shared_ptr<app::PluginMeasure> measure;
    // The controller gets the window through a shared pointer with an empty deleter; the
    // unique_ptr above stays the owner, so the controller must be gone before the window is.
    auto controller = std::make_unique<MainViewController>(
        std::shared_ptr<app::IMainView>(window.get(), [](app::IMainView*) {}), model, false, L"",
        [&](app::Plugin::PluginContext* c) {
            measure = std::make_shared<app::PluginMeasure>(c);
            return MainViewController::PluginList{measure};
        });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    const uitest::ExpectedBox openDevice(helper::wide_to_utf8(Localization::getString("OpenDeviceView/Title")));
    window->open_device_clicked.raise(window.get(), L"");
    app::QOpenDeviceView* dialog = nullptr;
    // Raising the event hands back no dialog, so it is looked up among the visible top-level
    // windows.
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<app::QOpenDeviceView*>(w); d && d->isVisible())
                dialog = d;
        return dialog != nullptr;
    }));
    const auto rows = dialog->deviceList()->findItems(app::qtText(colourCamera), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    dialog->deviceList()->setCurrentItem(rows[0]);
    dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();

    const auto live = controller->currentLiveViewController();
    ASSERT_NE(live, nullptr);
    auto* view = dynamic_cast<app::QtLiveView*>(live->getLiveView().get());
    ASSERT_NE(view, nullptr);
    // The image size is zero at first, and the points below are computed from it.
    ASSERT_TRUE(waitFor([&] { return live->imageSize().x > 0.f; }));
    QTest::qWait(300);

    // Two clicks of the line tool, in widget (logical) pixels.
    const float ratio = static_cast<float>(view->devicePixelRatioF());
    // At a ratio of 2, view point (500, 300) becomes widget point (250, 150); fractions are cut
    // off.
    auto widgetPoint = [&](cvngx::Vec2f image) {
        const cvngx::Vec2f v = live->imageToView(image);
        return QPoint(static_cast<int>(v.x / ratio), static_cast<int>(v.y / ratio));
    };
    // Across the middle of the view, over the pattern's grey half.
    const cvngx::Vec2f c{live->imageSize().x / 2.f, live->imageSize().y / 2.f + 100.f};
    measure->selectTool(Dodadar::TypeLine);
    // For a 640 × 480 image c is (320, 340), so the clicks fall at x = 170 and x = 470. Both share
    // one y, which keeps the line level for the column of pixels sampled below.
    for (cvngx::Vec2f p : {cvngx::Vec2f{c.x - 150.f, c.y}, cvngx::Vec2f{c.x + 150.f, c.y}}) {
        QTest::mouseMove(view, widgetPoint(p));
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, widgetPoint(p));
    }
    auto ws = measure->getWorkspace(view->device);
    ASSERT_EQ(ws->objects().size(), 1u);
    // Clears the selection so that the line is drawn in LineColor.
    ws->select(nullptr, false);

    view->update();
    QTest::qWait(200);
    const QImage shot = view->grabFramebuffer();
    if (const char* path = std::getenv("DODADAR_MEASURE_SHOT"))
        shot.save(QString::fromUtf8(path));
    const cvngx::Vec2f middle = live->imageToView(c);
    int magenta = 0;
    // Reads seven pixels down one column across the 3-wide line; asking for two magenta ones
    // leaves room for rounding and blended edges.
    for (int dy = -3; dy <= 3; ++dy) {
        const QRgb pixel = shot.pixel(static_cast<int>(middle.x), static_cast<int>(middle.y) + dy);
        magenta += qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) > 200;
    }
    EXPECT_GE(magenta, 2);
    // Away from the line the pattern shows.
    const QRgb away = shot.pixel(static_cast<int>(middle.x), static_cast<int>(middle.y) + 40);
    // Rules out a frame that is magenta all over, which would pass the count above.
    EXPECT_FALSE(qRed(away) > 200 && qGreen(away) < 60 && qBlue(away) > 200);

    // glGetError reads the current context, so the view's own has to be made current first.
    view->makeCurrent();
    EXPECT_EQ(QOpenGLContext::currentContext()->functions()->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    view->doneCurrent();

    ws.reset();
    // As the window's closing does: devices closed, plug-ins shut down.
    controller->on_closing();
    // The controller goes while the window it points to still exists; the context's raw window
    // pointer is cleared before the window is deleted.
    controller.reset();
    measure.reset();
    application::get_qt_context()->set_main_window(nullptr);
    window.reset();
    uitest::processEvents();
    look.setIntParameter(L"LineColor", lineColor);
    look.setIntParameter(L"LineWidth", lineWidth);
}

} // namespace
