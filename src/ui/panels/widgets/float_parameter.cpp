/*
 * Keeps value_, a slider and a spin box in step. Whichever control the user moves, its handler
 * updates the other one with signals blocked, stores the value and raises value_changed; setValue
 * does the same for both controls. value_ keeps the float's full precision, while the slider shows
 * the nearest of its positions and the spin box a rounded number.
 */
#include "ui/panels/widgets/float_parameter.h"

#include "ui/panels/widgets/slot_guard.h"

#include <QtCore/QLocale>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QSlider>

namespace app::QtView {

FloatParameter::FloatParameter(float minimum, float maximum, float value, QWidget* parent)
    : FloatParamBase(minimum, maximum, value), QWidget(parent), slider_(new QSlider(Qt::Horizontal, this)),
      spinBox_(new QDoubleSpinBox(this))
{
    // The controls get their first values before the signals are connected, so construction raises
    // nothing.
    slider_->setRange(SliderMinimum, SliderMaximum);
    slider_->setValue(toSliderPosition(value_));

    // Numbers are shown and typed with "." whatever the user's locale, as everywhere else.
    spinBox_->setLocale(QLocale::c());
    spinBox_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spinBox_->setMinimumWidth(80);
    // Set before range and value, which the box rounds to its current decimals: with the default
    // two, a minimum of 0.001 would become 0.
    spinBox_->setDecimals(5);
    spinBox_->setRange(minimum_, maximum_);
    spinBox_->setSingleStep(0.01);
    spinBox_->setValue(value_);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slider_, 1);
    layout->addWidget(spinBox_);

    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        guardSlot("FloatParameter: slider moved", [&] { sliderMoved(position); });
    });
    QObject::connect(spinBox_, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        guardSlot("FloatParameter: spin box changed", [&] { spinBoxChanged(v); });
    });
}

void FloatParameter::sliderMoved(int position)
{
    const float v = clampToRange(fromSliderPosition(position));
    if (v == value_)
        return;
    value_ = v;
    {
        const QSignalBlocker blocker(spinBox_);
        spinBox_->setValue(v);
    }
    value_changed.raise(this, v);
}

void FloatParameter::spinBoxChanged(double value)
{
    float c = static_cast<float>(value);
    if (c == value_)
        return;
    // The box rounds its limits to five decimals, so a maximum of 0.123456 lets 0.12346 through
    // until this clamp.
    c = clampToRange(c);
    {
        // Unblocked, the slider would send its coarser value back: in a range of 0 to 1, a typed
        // 0.123 sits at position 12, which maps to 0.12.
        const QSignalBlocker blocker(slider_);
        slider_->setValue(toSliderPosition(c));
    }
    value_ = c;
    value_changed.raise(this, c);
}

void FloatParameter::setValue(float x)
{
    x = clampToRange(x);
    if (x == value_)
        return;
    {
        const QSignalBlocker blocker(slider_);
        slider_->setValue(toSliderPosition(x));
    }
    {
        const QSignalBlocker blocker(spinBox_);
        spinBox_->setValue(x);
    }
    value_ = x;
    value_changed.raise(this, x);
}

void FloatParameter::setSingleStep(int n)
{
    slider_->setSingleStep(n);
    spinBox_->setSingleStep(n);
}

void FloatParameter::setUnit(const std::wstring& unit)
{
    spinBox_->setSuffix(QStringLiteral(" ") + QString::fromStdWString(unit));
}

} // namespace app::QtView
