/*
 * Keeps the stored bool and the check mark in step and raises value_changed for a click as well as
 * for setValue.
 */
#include "ui/panels/widgets/bool_parameter.h"

#include "ui/panels/widgets/slot_guard.h"

#include <QtCore/QSignalBlocker>

namespace app::QtView {

BoolParamater::BoolParamater(bool value, QWidget* parent) : QCheckBox(parent), value_(value)
{
    {
        const QSignalBlocker blocker(this);
        setChecked(value_);
    }
    QObject::connect(this, &QCheckBox::stateChanged, this, [this](int state) {
        guardSlot("BoolParamater: state changed", [&] {
            value_ = state != Qt::Unchecked;
            value_changed.raise(this, value_);
        });
    });
}

void BoolParamater::setValue(bool b)
{
    if (b == value_)
        return;
    value_ = b;
    {
        // Unblocked, setChecked would run the stateChanged handler and value_changed would be
        // raised twice for one change.
        const QSignalBlocker blocker(this);
        setChecked(b);
    }
    value_changed.raise(this, b);
}

} // namespace app::QtView
