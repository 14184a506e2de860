/*
 * Converts a packed colour for the modal dialog and back.
 */
#include "ui/panels/widgets/color_chooser.h"

#include <QtGui/QColor>
#include <QtWidgets/QColorDialog>

namespace app::QtView {

std::optional<uint32_t> chooseColorWithDialog(uint32_t initial)
{
    // This QColor constructor ignores alpha, so 0x00FF0000 opens as opaque red.
    const QColor color = QColorDialog::getColor(QColor(static_cast<QRgb>(initial)), nullptr, QStringLiteral("Select Color"));
    if (!color.isValid())
        return std::nullopt;
    return static_cast<uint32_t>(color.rgb()) | 0xFF000000u;
}

} // namespace app::QtView
