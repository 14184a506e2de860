#pragma once

#include <QtWidgets/QLabel>

#include <string>

namespace app::QtView {

// A line or paragraph of information, word-wrapped.
class InfoParameter : public QLabel {
public:
    explicit InfoParameter(const std::wstring& text, QWidget* parent = nullptr);

    // The text given at construction (hides QLabel::text, which answers what is shown).
    const std::wstring& text() const { return text_; }

private:
    std::wstring text_;
};

} // namespace app::QtView
