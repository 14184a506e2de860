#include "ui/panels/widgets/exposure_parameter.h"

#include "ui/panels/widgets/exposure_text.h"
#include "ui/panels/widgets/qt_decimal_spinner.h"
#include "ui/panels/widgets/slot_guard.h"

#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QSlider>

#include <spdlog/spdlog.h>

#include <cmath>

namespace app::QtView {

namespace {

// How long a typed time waits before it is applied.
constexpr int TypedTextDelayMs = 100;

} // namespace

const std::array<float, 17> ExposureParameter::ExposureTable = {
    0.00005f, 0.0001f, 0.00025f, 0.0005f, 0.001f, 0.002f, 0.004f, 0.008333334f, 0.016666668f,
    0.033333335f, 0.06666667f, 0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f,
};

ExposureParameter::ExposureParameter(float minimum, float maximum, float value, QWidget* parent)
    : FloatParamBase(minimum, maximum, value), QWidget(parent), slider_(new QSlider(Qt::Horizontal, this)),
      spinner_(new QtDecimalSpinner(this))
{
    const int position = toSliderPosition(value_);
    slider_->setRange(SliderMinimum, SliderMaximum);
    slider_->setValue(position);

    spinner_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spinner_->setMinimumWidth(80);
    spinner_->setRange(SliderMinimum, SliderMaximum);
    spinner_->setSuffix(QStringLiteral(" sec"));
    spinner_->setDisplay(formatExposure(value_), position);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slider_, 1);
    layout->addWidget(spinner_);

    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int p) {
        guardSlot("ExposureParameter: slider moved", [&] { sliderMoved(p); });
    });
    QObject::connect(spinner_, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int p) {
        guardSlot("ExposureParameter: spin box stepped", [&] { spinnerStepped(p); });
    });
    // The spin box lives inside this widget and dies with it, so its event may call back.
    spinner_->text_entered += [this](IViewBase*, std::wstring text) { applyText(text); };
}

float ExposureParameter::snap(float x) const
{
    const ScaleTerms terms = scaleTerms();
    const float threshold = (terms.b - terms.a) / static_cast<float>(SliderSteps * 2);
    for (const float entry : ExposureTable) {
        if (threshold > std::fabs(scaled(entry, terms) - scaled(x, terms)))
            x = entry;
    }
    return x;
}

void ExposureParameter::sliderMoved(int position)
{
    const float v = clampToRange(fromSliderPosition(position));
    if (v == value_)
        return;
    spinner_->setDisplay(formatExposure(v), position);
    value_ = v;
    value_changed.raise(this, v);
}

void ExposureParameter::spinnerStepped(int position)
{
    const float v = clampToRange(fromSliderPosition(position));
    // The spin box keeps the new position while its text, the slider and the value stay: the
    // next step goes on from there.
    if (v == value_)
        return;
    spinner_->setDisplay(formatExposure(v), position);
    value_ = v;
    {
        const QSignalBlocker blocker(slider_);
        slider_->setValue(position);
    }
    value_changed.raise(this, v);
}

void ExposureParameter::setValue(float x)
{
    x = clampToRange(x);
    if (x == value_)
        return;
    const int position = toSliderPosition(x);
    {
        const QSignalBlocker blocker(slider_);
        slider_->setValue(position);
    }
    spinner_->setDisplay(formatExposure(x), position);
    value_ = x;
    value_changed.raise(this, x);
}

void ExposureParameter::setSingleStep(int n)
{
    slider_->setSingleStep(n);
    spinner_->setSingleStep(n);
}

void ExposureParameter::repaintAll()
{
    repaint();
    if (QWidget* parent = parentWidget())
        parent->repaint();
}

void ExposureParameter::showValue()
{
    spinner_->setDisplay(formatExposure(value_), slider_->value());
}

void ExposureParameter::applyText(const std::wstring& text)
{
    const ExposureText typed = readExposureText(text);
    if (typed.kind == ExposureText::Unreadable)
        spdlog::warn("Failed to parse string: spinBox_->eventTextChanged.");
    if (typed.kind != ExposureText::Value) {
        // The spin box would otherwise keep showing a time that was never applied.
        showValue();
        return;
    }
    const float seconds = typed.seconds;
    // Bound to this widget: a widget destroyed in the meantime drops the call.
    QTimer::singleShot(TypedTextDelayMs, this, [this, seconds] {
        guardSlot("ExposureParameter::applyText", [&] {
            setValue(seconds);
            // Also when the value stays (typed again, or clamped to where it was).
            showValue();
        });
    });
}

} // namespace app::QtView
