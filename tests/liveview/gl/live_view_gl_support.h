#pragma once

// The OpenGL live view's tests: a Qt application on a real X server (xcb, under xvfb-run) with
// shared OpenGL contexts as the program starts it, an application context whose pixel buffers
// are OpenGL buffers, and a view the tests can paint and poke.

#include "../liveview_test_support.h"

#include "gx/opengl/gl_pixel_buffer.h"
#include "liveview/live_view_controller.h"
#include "liveview/qt_live_view.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace liveviewgltest {

inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "test_liveview_gl";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Pixel buffers on the graphics card, as the program's own context makes them.
class GlApplicationContext : public testsupport::TestApplicationContext {
public:
    std::shared_ptr<cvngx::IImageBuffer> create_pixel_buffer(int32_t width, int32_t height, int32_t stride,
                                                             cvngx::PixelFormat format) override
    {
        return std::make_shared<cvngx::OpenGL::Pixelbuffer>(width, height, stride, format, 0);
    }
};

// The widget with its paint reachable before Qt would call it.
class TestLiveView : public app::QtLiveView {
public:
    using app::QtLiveView::QtLiveView;
    void paintNow() { paintGL(); }
};

class LiveViewGl : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    // A shown view of the size (logical pixels) with its controller, the throttle's clock
    // stepped by the tests.
    void showView(int width, int height, QWidget* parent = nullptr)
    {
        view = std::make_shared<TestLiveView>(parent);
        view->resize(width, height);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        controller = std::make_shared<app::LiveViewController>(view, clock.function());
    }

    void handIn(const liveviewtest::TestFrame& frame)
    {
        clock.advanceUs(17000);
        controller->updateBuffer(frame.descriptor,
                                 liveviewtest::formatOf(frame.descriptor.type, frame.descriptor.width,
                                                        frame.descriptor.height),
                                 false);
    }

    // One paint; the framebuffer afterwards.
    QImage paint()
    {
        clock.advanceUs(16000);
        return view->grabFramebuffer();
    }

    liveviewtest::ManualClock clock;
    std::shared_ptr<GlApplicationContext> context = std::make_shared<GlApplicationContext>();
    testsupport::ScopedApplicationContext scope{context};
    std::shared_ptr<TestLiveView> view;
    std::shared_ptr<app::LiveViewController> controller;
};

} // namespace liveviewgltest
