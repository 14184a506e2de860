#pragma once

#include "helper/event.h"
#include "helper/view_base.h"

#include <QtWidgets/QCheckBox>

namespace app::QtView {

// A switch: a check box without text.
class BoolParamater : public QCheckBox, public IViewBase {
public:
    explicit BoolParamater(bool value, QWidget* parent = nullptr);

    // Raises value_changed when b differs from the value.
    void setValue(bool b);
    bool value() const { return value_; }

    Event<bool> value_changed;

private:
    bool value_;
};

} // namespace app::QtView
