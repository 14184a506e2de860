/*
 * Holds a clamped value and converts between it and the slider positions. Both directions take the
 * ends of the range from scaleTerms, so they agree on the scale in force. The way back from a
 * position also clamps and snaps.
 */
#include "ui/panels/widgets/float_param_base.h"

#include "helper/parameter.h"

#include <cmath>

namespace app::QtView {

FloatParamBase::FloatParamBase(float minimum, float maximum, float value)
    : minimum_(minimum), maximum_(maximum), value_(helper::floatParameter::clamp(value, minimum, maximum))
{
}

FloatParamBase::~FloatParamBase() = default;

float FloatParamBase::snap(float x) const
{
    return x;
}

FloatParamBase::ScaleTerms FloatParamBase::scaleTerms() const
{
    // The logarithm of 0 or of a negative minimum is no number to map with.
    if (scale_ == LogarithmicScale && minimum_ > 0.0f) {
        return {static_cast<float>(std::log(static_cast<double>(minimum_))),
                static_cast<float>(std::log(static_cast<double>(maximum_))), true};
    }
    return {minimum_, maximum_, false};
}

float FloatParamBase::scaled(float x, const ScaleTerms& terms)
{
    return terms.logarithmic ? static_cast<float>(std::log(static_cast<double>(x))) : x;
}

float FloatParamBase::clampToRange(float x) const
{
    return helper::floatParameter::clamp(x, minimum_, maximum_);
}

int FloatParamBase::toSliderPosition(float x) const
{
    const ScaleTerms terms = scaleTerms();
    if (terms.b == terms.a)
        return SliderMinimum;
    // Adding 0.5 turns the truncation at the end into rounding: in a range of 0 to 2, the value
    // 0.516 gives 26.3 and so position 26.
    float t = static_cast<float>(SliderSteps) / (terms.b - terms.a) * (scaled(x, terms) - terms.a) + 0.5f;
    // A NaN would slip through both comparisons below, and converting it to int is undefined; the
    // logarithm of a negative x ends here too.
    if (std::isnan(t))
        return SliderMaximum;
    // Clamped before the conversion: a value far outside the range must not overflow the
    // integer (and then land at the wrong end).
    if (t < static_cast<float>(SliderMinimum))
        t = static_cast<float>(SliderMinimum);
    if (t > static_cast<float>(SliderMaximum))
        t = static_cast<float>(SliderMaximum);
    return static_cast<int>(t);
}

float FloatParamBase::fromSliderPosition(int position) const
{
    const ScaleTerms terms = scaleTerms();
    const float p = static_cast<float>(position);
    float x;
    if (terms.logarithmic) {
        // From 0.01 to 100 the logarithms run from about -4.6 to 4.6, so position 50 gives the
        // exponent 0 and the value 1.
        const float exponent = (terms.b - terms.a) / static_cast<float>(SliderSteps) * p + terms.a;
        x = static_cast<float>(std::exp(static_cast<double>(exponent)));
    } else {
        x = (maximum_ - minimum_) / static_cast<float>(SliderSteps) * p + minimum_;
    }
    // snap comes last, so what an override returns is not clamped again here.
    return snap(clampToRange(x));
}

} // namespace app::QtView
