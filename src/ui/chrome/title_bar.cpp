/*
 * Stands in for the system title bar of a window: it shows icon and title, offers minimize,
 * maximize and close, and moves the window by dragging. Extra buttons are slotted into a single
 * row layout whose first item and last three items are fixed. A drag is prepared by the press and
 * carried out by the moves, which share the offset and the permission stored there; a double click
 * toggles the maximized state and holds back the next move.
 */
#include "ui/chrome/title_bar.h"

#include "helper/application_context.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <stdexcept>

namespace app::QtView {

namespace {

// The same as hitTestEdge's default margin; a smaller value here would let a press in the resize
// band also start a move.
constexpr int edge_band = 5;

const QString window_button_style =
    QStringLiteral("QToolButton { padding: 1px;margin: 0px;min-width: 24px;min-height: 30px;}");
const QString list_button_style =
    QStringLiteral("QToolButton { padding: 1px;margin: 0px;padding-right: 8px;min-width: 32px;min-height: 30px;}");

QToolButton* windowButton(const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setStyleSheet(window_button_style);
    return button;
}

} // namespace

QTitleBar::QTitleBar(QWidget* window)
    : QWidget(window), window_(window), icon_(new QLabel(this)), title_(new QLabel(QStringLiteral("QCustomWindow"), this)),
      minimize_(windowButton(QStringLiteral("-"), this)), maximize_(windowButton(QStringLiteral("+"), this)),
      close_(windowButton(QStringLiteral("X"), this)), layout_(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("QTitleBar"));
    setMinimumHeight(35);
    setMaximumHeight(35);

    // Without a context the label stays empty, but its style sheet still reserves the width.
    if (const auto context = application::get_application_context())
        icon_->setPixmap(context->load_pixmap(L"favicon_16x16.png"));
    icon_->setStyleSheet(QStringLiteral("QLabel { padding-left: 0px; min-width: 32px; }"));
    title_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    layout_->setContentsMargins(1, 1, 7, 4);
    layout_->setSpacing(2);
    layout_->addWidget(icon_);
    layout_->addWidget(title_, 1);
    layout_->addWidget(minimize_);
    layout_->addWidget(maximize_);
    layout_->addWidget(close_);

    if (!window)
        throw std::invalid_argument("Parent must be a QCustomWindow object (cannot be null).");

    // Null has been rejected by now, so the handlers can use window_ unchecked.
    QObject::connect(close_, &QToolButton::clicked, this, [this] { window_->close(); });
    QObject::connect(minimize_, &QToolButton::clicked, this, [this] { window_->showMinimized(); });
    QObject::connect(maximize_, &QToolButton::clicked, this, [this] { toggleMaximized(); });
    QObject::connect(window_, &QWidget::windowTitleChanged, this, [this](const QString& title) { title_->setText(title); });
}

int QTitleBar::insertionIndex(const std::vector<int32_t>& sides, int itemCount, int32_t side)
{
    // The last three items are minimize, maximize and close. The bare bar has five items, so the
    // first right button gets index 2, just after the title, and the next gets 3.
    if (side == Right)
        return itemCount - 3;
    // The sides are in order of the calls, and those before the first Right are counted. Left,
    // Left gives index 3, after the icon and both buttons; Left, Right gives 2.
    const auto leadingLeft = std::find(sides.begin(), sides.end(), Right) - sides.begin();
    return 1 + static_cast<int>(leadingLeft);
}

void QTitleBar::addButton(QToolButton* button, int32_t side)
{
    // The popup mode is read once, so it has to be set before the button is added.
    button->setStyleSheet(button->popupMode() == QToolButton::InstantPopup ? list_button_style : window_button_style);
    layout_->insertWidget(insertionIndex(sides_, layout_->count(), side), button, 0);
    sides_.push_back(side);
}

void QTitleBar::toggleMaximized()
{
    if (window_->isMaximized())
        window_->showNormal();
    else
        window_->showMaximized();
}

void QTitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The point is relative to the bar but is compared with the window's width, so the bar
        // must start at the window's left edge. In a window 1000 wide, x from 6 to 994 allows a
        // drag.
        const QPoint at = event->pos();
        // Near the window's edges a press belongs to the window's edge resizing.
        dragAllowed_ = at.x() > edge_band && at.y() > edge_band && at.x() < window_->width() - edge_band;
        // Measured from the position move() takes (the frame's; the same as the geometry's for
        // the frameless main window).
        dragOffset_ = event->globalPos() - window_->pos();
    }
    QWidget::mousePressEvent(event);
}

// Global coordinates do not shift as the window moves. Pressed at (500, 210) with the window at
// (400, 200), the offset is (100, 10), so a move to (520, 230) puts the window at (420, 220).
void QTitleBar::mouseMoveEvent(QMouseEvent* event)
{
    // The move that follows a double click must not drag the window it just restored.
    if (!skipNextMove_ && dragAllowed_ && (event->buttons() & Qt::LeftButton) && !window_->isMaximized())
        window_->move(event->globalPos() - dragOffset_);
    // Cleared on every move, so a double click suppresses just one.
    skipNextMove_ = false;
    QWidget::mouseMoveEvent(event);
}

void QTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        skipNextMove_ = true;
        toggleMaximized();
    }
    // The base handler calls mousePressEvent, so the drag offset is measured again after the
    // toggle.
    QWidget::mouseDoubleClickEvent(event);
}

void QTitleBar::paintEvent(QPaintEvent*)
{
    // A plain QWidget subclass draws no style-sheet background of its own.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

} // namespace app::QtView
