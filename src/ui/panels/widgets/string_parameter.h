#pragma once

#include "helper/event.h"
#include "helper/view_base.h"

#include <QtWidgets/QLineEdit>

#include <string>

namespace app::QtView {

// A one-line text, read-only until its owner clears the flag.
class StringParameter : public QLineEdit, public IViewBase {
public:
    explicit StringParameter(const std::wstring& text, QWidget* parent = nullptr);

    // Stores the text and shows it; value_changed follows when the shown text changes.
    void setValue(const std::wstring& text);
    // The text given at construction or to setValue (typing does not change it).
    const std::wstring& value() const { return value_; }
    // A red border for an invalid text.
    void setValid(bool valid);

    // The shown text changed, by typing or by setValue.
    Event<std::wstring> value_changed;

private:
    std::wstring value_;
};

} // namespace app::QtView
