#pragma once

// Fixtures of the main window's tests: the Qt application, an application context whose
// pictures can be told apart, and (modal_boxes.h) the answers to modal boxes and the guard
// against boxes no test asked for.

#include "modal_boxes.h"
#include "support/test_application_context.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace uitest {

// The Qt application of the window tests: made by the first test that needs it (never at
// static initialisation: the build lists the tests by running the program) and kept to the end
// of the process, as a program keeps it. The platform comes from the test's environment
// (offscreen, or xcb for the OpenGL tests).
inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // As the program does at start-up: one OpenGL context shared by all live views.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
}

// Runs what the event loop has queued, deferred deletions included.
inline void processEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Serves every picture as an 8 x 8 square of one colour per name, opaque in its left half and
// half transparent in its right half, and records the names asked for.
class PictureContext : public testsupport::TestApplicationContext {
public:
    static QColor colorOf(const std::wstring& name)
    {
        const size_t hash = std::hash<std::wstring>()(name);
        return QColor(static_cast<int>(hash & 0xff), static_cast<int>((hash >> 8) & 0xff), 200);
    }

    QPixmap load_pixmap(const std::wstring& name) override
    {
        TestApplicationContext::load_pixmap(name);
        QImage image(8, 8, QImage::Format_ARGB32);
        const QColor color = colorOf(name);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                image.setPixelColor(x, y, QColor(color.red(), color.green(), color.blue(), x < 4 ? 255 : 128));
        }
        return QPixmap::fromImage(image);
    }
};

// Installs a picture context for the test's lifetime.
class ScopedPictureContext {
public:
    ScopedPictureContext() : context(std::make_shared<PictureContext>())
    {
        previous_ = application::install_application_context(context);
    }
    ~ScopedPictureContext() { application::install_application_context(previous_); }
    ScopedPictureContext(const ScopedPictureContext&) = delete;
    ScopedPictureContext& operator=(const ScopedPictureContext&) = delete;

    std::shared_ptr<PictureContext> context;

private:
    std::shared_ptr<application::IApplicationContext> previous_;
};

class QtTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }
    void TearDown() override { processEvents(); }
};

} // namespace uitest
