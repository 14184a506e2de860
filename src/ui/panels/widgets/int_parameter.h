#pragma once

#include "helper/event.h"
#include "helper/view_base.h"

#include <QtWidgets/QWidget>

#include <cstdint>

class QSlider;
class QSpinBox;

namespace app::QtView {

// A whole number in a range: a slider beside a spin box.
class IntParameter : public QWidget, public IViewBase {
public:
    // The value is kept inside [minimum, maximum].
    IntParameter(int32_t minimum, int32_t maximum, int32_t value, QWidget* parent = nullptr);

    // Stores v clamped into the range and raises value_changed; nothing when the stored value
    // would stay as it is.
    void setValue(int32_t v);
    int32_t value() const { return value_; }
    int32_t minimum() const { return minimum_; }
    int32_t maximum() const { return maximum_; }

    Event<int> value_changed;

    QSlider* slider() const { return slider_; }
    QSpinBox* spinBox() const { return spinBox_; }

private:
    void sliderMoved(int v);
    void spinBoxChanged(int v);
    int32_t clamped(int32_t v) const;

    int32_t minimum_;
    int32_t maximum_;
    int32_t value_;
    QSlider* slider_;
    QSpinBox* spinBox_;
};

} // namespace app::QtView
