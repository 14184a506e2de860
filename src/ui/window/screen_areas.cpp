/*
 * Builds the list afresh on each call from the screens Qt reports then, keeping their order,
 * origins and sizes.
 */
#include "ui/window/screen_areas.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

namespace app {

std::vector<cvngx::Rect> available_screen_areas()
{
    std::vector<cvngx::Rect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect r = screen->availableGeometry();
        areas.push_back(cvngx::Rect::fromSize(r.x(), r.y(), r.width(), r.height()));
    }
    return areas;
}

} // namespace app
