#pragma once

#include "ui/panels/widgets/float_param_base.h"

#include <QtWidgets/QWidget>

#include <string>

class QDoubleSpinBox;
class QSlider;

namespace app::QtView {

// A plain floating-point value: a slider beside a spin box with five decimals.
class FloatParameter : public FloatParamBase, public QWidget {
public:
    FloatParameter(float minimum, float maximum, float value, QWidget* parent = nullptr);

    void setValue(float x) override;
    void setSingleStep(int n) override;
    // Shown after the number, separated by a blank.
    void setUnit(const std::wstring& unit);

    QSlider* slider() const { return slider_; }
    QDoubleSpinBox* spinBox() const { return spinBox_; }

private:
    void sliderMoved(int position);
    void spinBoxChanged(double value);

    QSlider* slider_;
    QDoubleSpinBox* spinBox_;
};

} // namespace app::QtView
