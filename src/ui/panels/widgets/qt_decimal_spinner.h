#pragma once

#include "helper/event.h"

#include <QtGui/QValidator>
#include <QtWidgets/QSpinBox>

#include <string>

namespace app::QtView {

// The exposure widget's spin box. Its integer value is the slider position (0 to 100), but it
// shows a text of its owner's choice ("1/250", "0.500000") and lets the user type an exposure
// time, which it hands to the owner as text: the owner decides what the text means.
class QtDecimalSpinner : public QSpinBox {
public:
    // Judges the whole text of the edit line, suffix included, so a number typed in front of
    // " sec" is refused; the result is never Intermediate. The text the spin box shows itself
    // is acceptable too: Qt's line edit refuses a key only when the text before it was
    // acceptable, so otherwise the first key after every shown value would go unchecked.
    class ExpValidator : public QValidator {
    public:
        explicit ExpValidator(const QtDecimalSpinner* spinner = nullptr, QObject* parent = nullptr);
        State validate(QString& input, int& pos) const override;

    private:
        const QtDecimalSpinner* spinner_;
    };

    explicit QtDecimalSpinner(QWidget* parent = nullptr);

    // Shows the text at the position, with the spin box's signals blocked.
    void setDisplay(const std::wstring& text, int position);
    const std::wstring& displayText() const { return displayText_; }
    // The display text as the edit line shows it, with prefix and suffix.
    QString shownText() const;
    int position() const { return position_; }

    // The typed text (without the suffix, "," read as "."), on Return or Enter, or when the
    // focus leaves with a text other than the shown one. Raised without a sender.
    Event<std::wstring> text_entered;

    QLineEdit* edit() const { return lineEdit(); }

protected:
    // Only the shown text is a value to the spin box itself; anything typed is Intermediate,
    // so the spin box never reads a typed text ("1" would be position 1) or rewrites the line
    // while the user types. Typed texts reach the owner through text_entered.
    QValidator::State validate(QString& input, int& pos) const override;
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::wstring typedText() const;

    std::wstring displayText_;
    int position_ = 0;
};

} // namespace app::QtView
