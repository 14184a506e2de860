/*
 * Keeps a whole number, a slider and a spin box in step. A change in one control goes through its
 * handler, which copies the value to the other control, stores it and raises value_changed;
 * setValue drives both controls. Copies are made with the receiving control's signals blocked, so
 * one change is not reported twice.
 */
#include "ui/panels/widgets/int_parameter.h"

#include "helper/parameter.h"
#include "ui/panels/widgets/slot_guard.h"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

namespace app::QtView {

IntParameter::IntParameter(int32_t minimum, int32_t maximum, int32_t value, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), value_(helper::IntParameter::clamp(value, minimum, maximum)),
      slider_(new QSlider(Qt::Horizontal, this)), spinBox_(new QSpinBox(this))
{
    slider_->setRange(minimum_, maximum_);
    slider_->setValue(value_);
    spinBox_->setRange(minimum_, maximum_);
    spinBox_->setValue(value_);
    spinBox_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spinBox_->setMinimumWidth(80);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slider_, 1);
    layout->addWidget(spinBox_);

    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        guardSlot("IntParameter: slider moved", [&] { sliderMoved(v); });
    });
    QObject::connect(spinBox_, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int v) {
        guardSlot("IntParameter: spin box changed", [&] { spinBoxChanged(v); });
    });
}

int32_t IntParameter::clamped(int32_t v) const
{
    return helper::IntParameter::clamp(v, minimum_, maximum_);
}

void IntParameter::sliderMoved(int v)
{
    if (v == value_)
        return;
    value_ = clamped(v);
    {
        const QSignalBlocker blocker(spinBox_);
        spinBox_->setValue(value_);
    }
    value_changed.raise(this, value_);
}

void IntParameter::spinBoxChanged(int v)
{
    if (v == value_)
        return;
    {
        // value_ still holds the old number here, so an unblocked slider would run sliderMoved and
        // raise value_changed before this method raises it again.
        const QSignalBlocker blocker(slider_);
        slider_->setValue(v);
    }
    value_ = clamped(v);
    value_changed.raise(this, value_);
}

void IntParameter::setValue(int32_t v)
{
    const int32_t c = clamped(v);
    // Compared after clamping: in a range of 0 to 10 with 10 stored, setValue(15) returns here
    // without an event.
    if (c == value_)
        return;
    value_ = c;
    {
        const QSignalBlocker blocker(slider_);
        // The slider bounds v to its own range, so it ends up at the same place as c.
        slider_->setValue(v);
    }
    {
        const QSignalBlocker blocker(spinBox_);
        spinBox_->setValue(c);
    }
    value_changed.raise(this, c);
}

} // namespace app::QtView
