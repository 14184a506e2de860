/*
 * Shows a line of text and keeps the owner's value_ apart from what is typed, reporting every
 * change of the shown text.
 */
#include "ui/panels/widgets/string_parameter.h"

#include "ui/panels/widgets/slot_guard.h"
#include "ui/panels/widgets/widget_styles.h"

namespace app::QtView {

StringParameter::StringParameter(const std::wstring& text, QWidget* parent)
    : QLineEdit(QString::fromStdWString(text), parent), value_(text)
{
    setReadOnly(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMaximumWidth(1000);
    // Connected after the base class received the initial text, so construction raises nothing.
    QObject::connect(this, &QLineEdit::textChanged, this, [this](const QString& shown) {
        guardSlot("StringParameter: text changed", [&] { value_changed.raise(this, shown.toStdWString()); });
    });
}

void StringParameter::setValue(const std::wstring& text)
{
    // Stored first, because setText emits textChanged at once and a listener may read value().
    value_ = text;
    setText(QString::fromStdWString(text));
}

void StringParameter::setValid(bool valid)
{
    setStyleSheet(QString::fromLatin1(valid ? ValidLineEditStyle : InvalidLineEditStyle));
}

} // namespace app::QtView
