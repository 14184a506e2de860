#include "ui/panels/qt_picture_box.h"

#include "gx/graphics.h"
#include "gx/qt_graphics_context.h"
#include "gx/qt_graphics_driver.h"
#include "ui/panels/slot_guard.h"

#include <QtCore/QMetaObject>
#include <QtGui/QPainter>

namespace app::QtView {

QtPictureBox::QtPictureBox(QWidget* parent)
    : QWidget(parent), graphicsContext_(std::make_shared<QtGraphicsContext>(this)),
      repaintRequest_(std::make_shared<RepaintRequest>())
{
    repaintRequest_->box_ = this;
}

QtPictureBox::~QtPictureBox()
{
    std::lock_guard lock(repaintRequest_->mutex_);
    repaintRequest_->box_ = nullptr;
}

void QtPictureBox::RepaintRequest::request()
{
    if (pending_.exchange(true))
        return;
    std::lock_guard lock(mutex_);
    if (!box_) {
        pending_ = false;
        return;
    }
    // The box is the call's context: Qt drops the call when the box is destroyed before it runs,
    // and the lock keeps the box from being destroyed while the call is posted.
    QtPictureBox* box = box_;
    QMetaObject::invokeMethod(
        box,
        [this, box] {
            pending_ = false;
            box->update();
        },
        Qt::QueuedConnection);
}

void QtPictureBox::paintEvent(QPaintEvent*)
{
    if (!paintHandler_)
        return;
    guardSlot("QtPictureBox::paintEvent", [&] {
        QPainter painter(this);
        auto driver = std::make_shared<QtGraphicsDriver>(&painter, QRect(0, 0, width(), height()));
        cvngx::Graphics graphics(driver, graphicsContext_);
        paintHandler_(graphics);
    });
}

} // namespace app::QtView
