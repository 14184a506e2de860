#pragma once

#include "helper/utf8.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <string>
#include <string_view>

namespace app {

// Texts cross between the program's wide strings and Qt's strings through UTF-8 on the way
// in, so what comes back from a widget is exactly what the widget shows.
inline QString qtText(std::wstring_view text)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(text.data()), static_cast<int>(text.size()));
}

inline std::wstring wideText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return helper::utf8_to_wide(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

} // namespace app
