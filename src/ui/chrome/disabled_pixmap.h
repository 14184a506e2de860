#pragma once

#include <QtGui/QIcon>
#include <QtGui/QPixmap>

#include <string>

namespace app {

// The look of a disabled button's picture: a flat grey (128, 128, 128) silhouette with the
// picture's own alpha, of the same size.
QPixmap makeDisabledPixmap(const QPixmap& pixmap);

// The icon of a menu or title-bar button: the picture of the data directory (through the
// application context's picture cache) for the normal mode, its silhouette for the disabled
// mode. Without an application context, or for a picture that does not load, an empty icon.
QIcon menuIcon(const std::wstring& file);

} // namespace app
