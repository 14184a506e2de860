/*
 * Passes Qt's click on as the event of the same name and paints buttons in a given colour.
 */
#include "ui/panels/widgets/push_parameter.h"

#include "ui/panels/widgets/slot_guard.h"

#include <QtGui/QColor>

namespace app::QtView {

PushParameter::PushParameter(QWidget* parent) : QPushButton(QStringLiteral("Push"), parent)
{
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        guardSlot("PushParameter: clicked", [&] { clicked.raise(this); });
    });
}

void setButtonColor(QPushButton* button, uint32_t color)
{
    // This constructor ignores the alpha and name() leaves it out: 0x80FF0000 gives "#ff0000".
    const QString name = QColor(static_cast<QRgb>(color)).name();
    button->setStyleSheet(QStringLiteral("background-color: ") + name);
    button->setText(name);
    button->setAutoFillBackground(true);
}

} // namespace app::QtView
