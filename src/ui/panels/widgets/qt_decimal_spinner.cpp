/*
 * Keeps a spin box's integer value and its shown text as two separate things. setDisplay stores a
 * text and a position together, and the conversions between value and text answer from that stored
 * pair instead of parsing. While the user types, ExpValidator judges each key on the edit line,
 * and the box's own validate keeps the value out of it. A finished text leaves through
 * text_entered, and the shown pair changes to a new position when setDisplay is called.
 */
#include "ui/panels/widgets/qt_decimal_spinner.h"

#include "ui/panels/widgets/slot_guard.h"

#include <QtCore/QSignalBlocker>
#include <QtCore/QStringList>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLineEdit>

namespace app::QtView {

namespace {

bool isInteger(const QString& text)
{
    bool ok = false;
    text.toInt(&ok);
    return ok;
}

} // namespace

QtDecimalSpinner::ExpValidator::ExpValidator(const QtDecimalSpinner* spinner, QObject* parent)
    : QValidator(parent), spinner_(spinner)
{
}

QValidator::State QtDecimalSpinner::ExpValidator::validate(QString& input, int&) const
{
    if (input.isEmpty())
        return Acceptable;
    if (spinner_ && input == spinner_->shownText())
        return Acceptable;
    // QString's number parsing reads "." as decimal point whatever the user's locale.
    bool ok = false;
    input.toFloat(&ok);
    if (ok || isInteger(input))
        return Acceptable;
    // A fraction may be typed in any order, so half of one is accepted: "1/", "/250" and "1/250"
    // pass. A lone "/" has no integer on either side and is refused, as is "1/2/3" with its three
    // pieces.
    const QStringList pieces = input.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (pieces.size() == 2) {
        const QString& numerator = pieces[0];
        const QString& denominator = pieces[1];
        if (isInteger(numerator) && (denominator.isEmpty() || isInteger(denominator)))
            return Acceptable;
        if (numerator.isEmpty() && isInteger(denominator))
            return Acceptable;
    }
    return Invalid;
}

QtDecimalSpinner::QtDecimalSpinner(QWidget* parent) : QSpinBox(parent)
{
    // In place of the spin box's own validation, which would strip the suffix and want an
    // integer.
    lineEdit()->setValidator(new ExpValidator(this, this));
}

QString QtDecimalSpinner::shownText() const
{
    return prefix() + QString::fromStdWString(displayText_) + suffix();
}

QValidator::State QtDecimalSpinner::validate(QString& input, int&) const
{
    return input == shownText() ? QValidator::Acceptable : QValidator::Intermediate;
}

void QtDecimalSpinner::setDisplay(const std::wstring& text, int position)
{
    // Both fields are stored before setValue, which fetches the text back through textFromValue;
    // the other order would show the previous text.
    displayText_ = text;
    position_ = position;
    const QSignalBlocker blocker(this);
    // Setting the value rewrites the edit line from textFromValue, also when the value stays.
    setValue(position);
}

QString QtDecimalSpinner::textFromValue(int) const
{
    return QString::fromStdWString(displayText_);
}

int QtDecimalSpinner::valueFromText(const QString&) const
{
    // The text is ignored on purpose of the split: a shown "1/250" stands for whatever position
    // came with it.
    return position_;
}

std::wstring QtDecimalSpinner::typedText() const
{
    QString text = cleanText();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text.toStdWString();
}

void QtDecimalSpinner::keyPressEvent(QKeyEvent* event)
{
    // Taken before the base class applies the key, so that shownText() follows the line as it
    // stands when the validator judges that key.
    displayText_ = typedText();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        guardSlot("QtDecimalSpinner::keyPressEvent", [&] { text_entered.raise(nullptr, displayText_); });
        return;
    }
    QSpinBox::keyPressEvent(event);
}

void QtDecimalSpinner::focusOutEvent(QFocusEvent* event)
{
    // Read before the base class handles the focus loss, since that may rewrite the line.
    const std::wstring typed = typedText();
    if (typed != displayText_)
        guardSlot("QtDecimalSpinner::focusOutEvent", [&] { text_entered.raise(nullptr, typed); });
    QSpinBox::focusOutEvent(event);
}

} // namespace app::QtView
