/*
 * Resizes the frame by dragging its edges, fed by the mouse and hover events that eventFilter
 * passes to filterMouse. While no button is held, moves only pick the cursor for the edge under
 * the pointer. A left press fixes the edge, and later moves resize the frame from it until the
 * release. All positions are compared in global coordinates.
 */
#include "ui/window/qt_main_view.h"

#include <QtGui/QCursor>
#include <QtGui/QHoverEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QRubberBand>
#include <QtWidgets/QWidget>

namespace app {

void QtMainView::updateHoverCursor(QPoint globalPosition)
{
    if (isFullScreen() || isMaximized()) {
        if (cursorChanged_)
            unsetCursor();
        return;
    }
    // Hover moves come here without the pressed_ test that filterMouse makes for mouse moves, so
    // this keeps the cursor unchanged during a drag.
    if (pressed_)
        return;
    hoverEdge_ = hitTestEdge(globalPosition, frame_->frameGeometry(), margin_);
    cursorChanged_ = true;
    switch (hoverEdge_) {
    case ResizeEdge::Top:
    case ResizeEdge::Bottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case ResizeEdge::Left:
    case ResizeEdge::Right:
        setCursor(Qt::SizeHorCursor);
        break;
    case ResizeEdge::TopLeft:
    case ResizeEdge::BottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case ResizeEdge::TopRight:
    case ResizeEdge::BottomLeft:
        setCursor(Qt::SizeBDiagCursor);
        break;
    case ResizeEdge::None:
        unsetCursor();
        cursorChanged_ = false;
        break;
    }
}

void QtMainView::dragResize(QPoint globalPosition)
{
    // The rubber band carries the rectangle from one move to the next: the press sets it to the
    // frame's geometry, and each step stores its result there.
    const QRect rect = dragResizeRect(pressEdge_, rubberBand_->frameGeometry(), globalPosition, frame_->minimumSize(),
                                      frame_->frameGeometry().topLeft());
    frame_->setGeometry(rect);
    rubberBand_->setGeometry(rect);
}

void QtMainView::filterMouse(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        pressed_ = true;
        // The edge is tested once, at the press, so a drag keeps its edge when the pointer leaves
        // the margin.
        pressEdge_ = hitTestEdge(mouse->globalPos(), frame_->frameGeometry(), margin_);
        if (pressEdge_ != ResizeEdge::None)
            rubberBand_->setGeometry(frame_->frameGeometry());
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton)
            pressed_ = false;
        break;
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (!pressed_)
            updateHoverCursor(mouse->globalPos());
        else if (pressEdge_ != ResizeEdge::None)
            dragResize(mouse->globalPos());
        break;
    }
    case QEvent::Leave:
        if (!pressed_)
            unsetCursor();
        break;
    case QEvent::HoverMove: {
        // Hover positions are the watched widget's own.
        const auto* hover = static_cast<const QHoverEvent*>(event);
        // A watched object that is not a widget has no coordinates to map from, so the window's
        // are used.
        const QWidget* widget = watched->isWidgetType() ? static_cast<QWidget*>(watched) : this;
        updateHoverCursor(widget->mapToGlobal(hover->pos()));
        break;
    }
    default:
        break;
    }
}

} // namespace app
