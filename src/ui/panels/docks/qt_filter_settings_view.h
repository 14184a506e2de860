#pragma once

#include "ui/panels/docks/qt_parameter_view_base.h"

namespace app {

// The filter dock: the parameter dock whose sets are the filters of the selected device.
class QtFilterSettingsView : public QtView::QtParameterViewBase {
public:
    explicit QtFilterSettingsView(QWidget* parent = nullptr);
    QtFilterSettingsView(const std::wstring& title, QWidget* parent);
};

} // namespace app
