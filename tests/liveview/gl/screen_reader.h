#pragma once

// What the user sees, read back from the X server: the root window's pixels. QWidget::grab and
// QOpenGLWidget::grabFramebuffer paint the widget anew (a live view then takes its paint request
// and uploads the newest frame), so they would hide a picture that is stale on screen.
//
// The OpenGL tests run side by side on one virtual X server, and a window of another test may
// lie over the one a test reads. A test that reads the screen therefore asks for an X server of
// its own (ownDisplayBeforeTheApplication) before its process makes the Qt application.

#include "gx/types/vec2.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>

extern char** environ;

namespace screentest {

// Starts a virtual X server of this process's own on a free display and points DISPLAY at it,
// unless the Qt application already exists (it stays on its display). The server ends by itself
// when the process's connection to it closes (-terminate), so it never outlives the test; one
// that never saw a client is ended here.
//
// The server is waited for as long as it takes to start: on a busy machine that can be many
// seconds. A test that reads the screen cannot do without it: on the display it was given,
// other tests' windows may lie over its own, and what it reads there says nothing of what its
// window shows. So a server that does not start fails the test here, saying why, instead of
// leaving it to read another display.
inline void ownDisplayBeforeTheApplication()
{
    if (QCoreApplication::instance())
        return;
    // Only ends a hang: a server that has not written its number by then never will.
    constexpr int patienceMs = 120000;
    int ready[2];
    if (pipe(ready) != 0) {
        ADD_FAILURE() << "no X server of the test's own: pipe failed (" << std::strerror(errno) << ")";
        return;
    }
    const std::string fd = std::to_string(ready[1]);
    const char* const argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",    "0",
                                "1280x1024x24", "-nolisten",  "tcp",      "-terminate", nullptr};
    pid_t server = 0;
    const int spawned = posix_spawnp(&server, "Xvfb", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    close(ready[1]);
    std::string number;
    if (spawned == 0) {
        // The server writes its display number once it takes connections; it closes the pipe
        // when it ends without one.
        pollfd wait{ready[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos) {
            const int polled = poll(&wait, 1, patienceMs);
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0)
                break;
            char buffer[16];
            const ssize_t n = read(ready[0], buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            number.append(buffer, size_t(n));
        }
    }
    close(ready[0]);
    if (spawned != 0) {
        ADD_FAILURE() << "no X server of the test's own: Xvfb could not be started (" << std::strerror(spawned) << ")";
        return;
    }
    if (number.find('\n') == std::string::npos) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        ADD_FAILURE() << "no X server of the test's own: Xvfb did not take connections";
        return;
    }
    number.erase(number.find('\n'));
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

// The whole screen as the X server holds it now.
inline QImage grabScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixel of the screen shot that shows the widget's device pixel `at` (as a live view counts
// them); black outside the shot.
inline QRgb pixelOf(const QImage& shot, const QWidget& widget, cvngx::Vec2f at)
{
    const double ratio = widget.devicePixelRatioF();
    const QPoint origin = widget.mapToGlobal(QPoint(0, 0));
    const double shotRatio = shot.devicePixelRatio();
    const int x = int(std::floor((origin.x() + double(at.x) / ratio) * shotRatio));
    const int y = int(std::floor((origin.y() + double(at.y) / ratio) * shotRatio));
    if (x < 0 || y < 0 || x >= shot.width() || y >= shot.height())
        return qRgb(0, 0, 0);
    return shot.pixel(x, y);
}

// Whether the screen shows the widget as the window paints it now: a stale picture differs. The
// server's copy of the glyphs' soft edges differs from a paint in memory by a few steps of grey;
// another text or picture differs by far more.
inline bool shownAsPainted(const QImage& shot, QWidget& widget)
{
    QWidget* window = widget.window();
    const QRect area(widget.mapTo(window, QPoint(0, 0)), widget.size());
    const QImage painted = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage screen = shot.copy(QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()));
    if (screen.size() != painted.size())
        return false;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb a = screen.pixel(x, y);
            const QRgb b = painted.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 16 || std::abs(qGreen(a) - qGreen(b)) > 16
                || std::abs(qBlue(a) - qBlue(b)) > 16)
                return false;
        }
    }
    return true;
}

// Lets the event loop run until the paints asked for so far have reached the X server.
inline void settle(int ms = 120) { QTest::qWait(ms); }

// Whether the window (a box) shows on the screen: its place, read from the X server, is no
// longer what the screen showed before it came (`without`). The screen with it is saved to the
// file the environment variable names, when it names one, for a look at it.
inline bool shownOnScreen(QWidget& window, const QImage& without, const char* shotVariable, int hangMs = 60000)
{
    if (!QTest::qWaitForWindowExposed(&window, hangMs))
        return false;
    // The server draws the window some time after it is exposed: the screen is read until the
    // window's place differs from what it showed before.
    QImage with;
    const bool shown = QTest::qWaitFor(
        [&] {
            with = grabScreen();
            const qreal ratio = window.devicePixelRatioF();
            const QRect frame = window.frameGeometry();
            const QRect area = QRect(QPoint(int(frame.x() * ratio), int(frame.y() * ratio)), frame.size() * ratio)
                                   .intersected(QRect(QPoint(0, 0), without.size()));
            return !area.isEmpty() && with.copy(area) != without.copy(area);
        },
        hangMs);
    if (const char* shot = std::getenv(shotVariable))
        with.save(QString::fromLocal8Bit(shot));
    return shown;
}

} // namespace screentest
