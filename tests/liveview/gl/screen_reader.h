#pragma once

// What the user sees, read back from the X server: the root window's pixels. QWidget::grab and
// QOpenGLWidget::grabFramebuffer paint the widget anew (a live view then takes its paint request
// and uploads the newest frame), so they would hide a picture that is stale on screen.

#include "gx/types/vec2.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <cmath>

namespace screentest {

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

// Lets the event loop run until the paints asked for so far have reached the X server.
inline void settle(int ms = 120)
{
    QTest::qWait(ms);
}

} // namespace screentest
