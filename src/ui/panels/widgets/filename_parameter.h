#pragma once

#include "helper/event.h"
#include "helper/view_base.h"

#include <QtWidgets/QWidget>

#include <string>

class QLineEdit;
class QPushButton;

namespace app::QtView {

// A path: a read-only line edit and a browse button. The owner answers browse_clicked with a
// dialog and calls setValue with the chosen path.
class FilenameParameter : public QWidget, public IViewBase {
public:
    explicit FilenameParameter(const std::wstring& path, QWidget* parent = nullptr);

    // Stores and shows the path; raises nothing.
    void setValue(const std::wstring& path);
    const std::wstring& value() const { return path_; }

    // The line edit's text changed other than through setValue.
    Event<std::wstring> value_changed;
    Event<> browse_clicked;

    QLineEdit* lineEdit() const { return lineEdit_; }
    QPushButton* browseButton() const { return button_; }

private:
    std::wstring path_;
    QLineEdit* lineEdit_;
    QPushButton* button_;
};

} // namespace app::QtView
