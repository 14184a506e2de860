#include "ui/chrome/qt_menu_button.h"

#include "ui/chrome/disabled_pixmap.h"
#include "ui/panels/widgets/slot_guard.h"
#include "ui/window/qt_text.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QFontMetrics>
#include <QtGui/QHoverEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

#include <algorithm>

namespace app {

namespace {

// Qt widens a label under an icon by a blank on either side. On a ribbon those blanks make every
// labelled button a letter wider, and a row of them too wide for the first start's window;
// a pixel on either side stays, so that the label is never cut short to an ellipsis.
QSize withLabelKeptTight(const QToolButton& button, QSize hint)
{
    if (button.toolButtonStyle() != Qt::ToolButtonTextUnderIcon || button.text().isEmpty())
        return hint;
    const QFontMetrics metrics = button.fontMetrics();
    const int label = metrics.size(Qt::TextShowMnemonic, button.text()).width();
    const int icon = button.iconSize().width();
    const int padded = std::max(icon, label + 2 * metrics.horizontalAdvance(QLatin1Char(' ')));
    const int tight = std::max(icon, label + 2);
    hint.setWidth(hint.width() - std::max(0, padded - tight));
    return hint;
}

} // namespace

QtMenuButton::QtMenuButton(const std::wstring& item)
{
    setObjectName(qtText(item));
    QToolButton::setText(qtText(item));
    setAutoFillBackground(true);
    QToolButton::setEnabled(true);
    QObject::connect(this, &QToolButton::clicked, this,
                     [this] { QtView::guardSlot("QtMenuButton::clicked", [this] { clicked.raise(this); }); });
}

QSize QtMenuButton::sizeHint() const
{
    return withLabelKeptTight(*this, QToolButton::sizeHint());
}

void QtMenuButton::setText(const std::wstring& text)
{
    QToolButton::setText(qtText(text));
}

void QtMenuButton::setToolTip(const std::wstring& text)
{
    QToolButton::setToolTip(qtText(text));
}

void QtMenuButton::setIcon(const std::wstring& file)
{
    QToolButton::setIcon(menuIcon(file));
}

void QtMenuButton::setEnabled(bool enabled)
{
    QToolButton::setEnabled(enabled);
}

void QtMenuButton::setCheckable(bool checkable)
{
    QToolButton::setCheckable(checkable);
}

void QtMenuButton::setChecked(bool checked)
{
    QToolButton::setChecked(checked);
}

QtMenuListButton::QtMenuListButton(const std::wstring& item) : menu_(new QMenu(QStringLiteral("Title"), this))
{
    setObjectName(qtText(item));
    QToolButton::setText(qtText(item));
    QToolButton::setEnabled(true);
    setMinimumSize(96, 64);
    setPopupMode(QToolButton::InstantPopup);
    setMenu(menu_);
    QObject::connect(menu_, &QMenu::aboutToShow, this, [this] {
        QtView::guardSlot("QtMenuListButton::about_to_show", [this] { about_to_show.raise(this); });
    });
    // The open list holds the pointer: the button hears nothing of it leaving, and would keep
    // its hover shade after the list closes until the pointer came back and left again.
    QObject::connect(menu_, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] { QtView::guardSlot("QtMenuListButton: list closed", [this] { forgetHover(); }); });
    });
    QObject::connect(this, &QToolButton::clicked, this,
                     [this] { QtView::guardSlot("QtMenuListButton::clicked", [this] { clicked.raise(this); }); });
    QObject::connect(menu_, &QMenu::triggered, this, [this](QAction* action) {
        QtView::guardSlot("QtMenuListButton::selected_index_changed", [this, action] { itemChosen(action); });
    });
}

QSize QtMenuListButton::sizeHint() const
{
    return withLabelKeptTight(*this, QToolButton::sizeHint());
}

void QtMenuListButton::forgetHover()
{
    // Still over the button (a click on it closed the list): the shade stays, rightly. A list
    // that opened again meanwhile holds the pointer once more.
    if (!underMouse() || menu_->isVisible() || rect().contains(mapFromGlobal(QCursor::pos())))
        return;
    // What the leave the button missed would have done: the shade of the whole button goes
    // (its hover flag), and so does that of its face or arrow in the split mode (its hover
    // part, which only a hover event reaches).
    setAttribute(Qt::WA_UnderMouse, false);
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), mapFromGlobal(QCursor::pos()));
    QCoreApplication::sendEvent(this, &leave);
    update();
}

void QtMenuListButton::clear()
{
    menu_->clear();
}

void QtMenuListButton::addItem(const std::wstring& text)
{
    QAction* action = menu_->addAction(qtText(text));
    action->setCheckable(true);
    action->setChecked(false);
}

std::vector<std::wstring> QtMenuListButton::items()
{
    std::vector<std::wstring> texts;
    for (const QAction* action : menu_->actions())
        texts.push_back(wideText(action->text()));
    return texts;
}

void QtMenuListButton::setText(const std::wstring& text)
{
    QToolButton::setText(qtText(text));
}

void QtMenuListButton::setIcon(const std::wstring& file)
{
    QToolButton::setIcon(menuIcon(file));
}

void QtMenuListButton::setEnabled(bool enabled)
{
    setAutoFillBackground(true);
    QToolButton::setEnabled(enabled);
}

void QtMenuListButton::setSelectedItem(const std::wstring& text)
{
    const QString wanted = qtText(text);
    for (QAction* action : menu_->actions())
        action->setChecked(action->text() == wanted);
}

void QtMenuListButton::setListMode(int mode)
{
    if (mode == ChooseItem)
        setPopupMode(QToolButton::InstantPopup);
    else if (mode == MenuButton)
        setPopupMode(QToolButton::MenuButtonPopup);
    else
        return;
    listMode_ = mode;
}

void QtMenuListButton::itemChosen(QAction* action)
{
    const QList<QAction*> actions = menu_->actions();
    for (QAction* each : actions)
        each->setChecked(false);
    const int index = std::max(0, static_cast<int>(actions.indexOf(action)));
    if (listMode_ == ChooseItem)
        action->setChecked(true);
    // The event may rebuild this very list (the device list does), so the text is taken first.
    selected_index_changed.raise(this, wideText(action->text()), index);
}

} // namespace app
