#pragma once

#include "helper/event.h"
#include "helper/view_base.h"

namespace app::QtView {

// The value, range and slider mapping shared by the float and the exposure widget. It has no
// Qt base: the widgets derive from it first and from QWidget second, and keep their slider and
// spin box in step through the mapping.
//
// The slider has 101 positions. On the linear scale a position is proportional to the value;
// on the logarithmic scale to the value's natural logarithm, which spreads values over several
// decades (exposure times from 1/20000 s to seconds).
class FloatParamBase : public IViewBase {
public:
    static constexpr int SliderMinimum = 0;
    static constexpr int SliderMaximum = 100;
    static constexpr int SliderSteps = 100;

    static constexpr int LinearScale = 0;
    static constexpr int LogarithmicScale = 1;

    // The value is kept inside [minimum, maximum].
    FloatParamBase(float minimum, float maximum, float value);
    ~FloatParamBase() override;

    // The value the slider lands on for x. The widgets snap slider values to values they prefer;
    // the plain float widget snaps nothing.
    virtual float snap(float x) const;
    // Stores x clamped into the range (not snapped), moves slider and spin box to it and raises
    // value_changed; nothing when the stored value would stay as it is.
    virtual void setValue(float x) = 0;
    virtual void setSingleStep(int n) = 0;

    // Slider position of a value, always within the slider: a range whose minimum equals its
    // maximum puts every value at position 0, and a value that is not a number at the maximum.
    int toSliderPosition(float x) const;
    // Value of a slider position, clamped into the range and snapped.
    float fromSliderPosition(int position) const;

    // LinearScale or LogarithmicScale; a change applies to the next mapping, the slider stays
    // where it is. A logarithmic scale needs a positive minimum: with a minimum of 0 or below
    // the mapping stays linear.
    int scale() const { return scale_; }
    void setScale(int scale) { scale_ = scale; }

    float minimum() const { return minimum_; }
    float maximum() const { return maximum_; }
    float value() const { return value_; }

    Event<float> value_changed;

protected:
    // The mapped ends of the range (A and B) on the effective scale.
    struct ScaleTerms {
        float a;
        float b;
        bool logarithmic;
    };
    ScaleTerms scaleTerms() const;
    // A value on the effective scale: itself, or its natural logarithm computed in double
    // precision and rounded to float.
    static float scaled(float x, const ScaleTerms& terms);
    float clampToRange(float x) const;

    float minimum_;
    float maximum_;
    float value_;

private:
    int scale_ = LinearScale;
};

} // namespace app::QtView
