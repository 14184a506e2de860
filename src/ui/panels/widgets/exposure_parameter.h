#pragma once

#include "ui/panels/widgets/float_param_base.h"

#include <QtWidgets/QWidget>

#include <array>
#include <string>

class QSlider;

namespace app::QtView {

class QtDecimalSpinner;

// An exposure time in seconds: a slider that snaps to the usual exposure times beside a spin
// box that shows short times as fractions and accepts typed fractions and decimals.
class ExposureParameter : public FloatParamBase, public QWidget {
public:
    // The usual exposure times in seconds, ascending: 1/20000 s to 4 s.
    static const std::array<float, 17> ExposureTable;

    ExposureParameter(float minimum, float maximum, float value, QWidget* parent = nullptr);

    // Walks the table in order and moves x to every entry closer than half a slider step (on
    // the current scale) to where x is by then, so a value can travel along several entries.
    float snap(float x) const override;
    void setValue(float x) override;
    void setSingleStep(int n) override;
    void repaintAll();
    // A typed text ("1/500", "0.002", "2e-3") becomes the value 100 ms later; an unreadable
    // one is logged and ignored. Either way the spin box then shows the value the widget holds.
    void applyText(const std::wstring& text);

    QSlider* slider() const { return slider_; }
    QtDecimalSpinner* spinner() const { return spinner_; }

private:
    void sliderMoved(int position);
    void spinnerStepped(int position);
    // Shows the stored value in the spin box at the slider's position.
    void showValue();

    QSlider* slider_;
    QtDecimalSpinner* spinner_;
};

} // namespace app::QtView
