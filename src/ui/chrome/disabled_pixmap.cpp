/*
 * Builds icons from a picture file, pairing the loaded picture with a grey silhouette for the
 * disabled state.
 */
#include "ui/chrome/disabled_pixmap.h"

#include "helper/application_context.h"

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>

namespace app {

QPixmap makeDisabledPixmap(const QPixmap& pixmap)
{
    QImage image(pixmap.size(), QImage::Format_ARGB32);
    // Opaque grey cancels the picture's own colours in the blend: a red pixel of alpha 64 ends as
    // grey 128, alpha 64.
    image.fill(QColor(128, 128, 128, 255));
    {
        QPainter painter(&image);
        // The grey stays only where the picture has alpha, weighted by it.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationAtop);
        painter.drawPixmap(0, 0, pixmap);
    }
    return QPixmap::fromImage(image);
}

// Without an application context or a loadable picture, the result is a null icon.
QIcon menuIcon(const std::wstring& file)
{
    const auto context = application::get_application_context();
    if (!context)
        return QIcon();
    const QPixmap pixmap = context->load_pixmap(file);
    if (pixmap.isNull())
        return QIcon();
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(makeDisabledPixmap(pixmap), QIcon::Disabled);
    return icon;
}

} // namespace app
