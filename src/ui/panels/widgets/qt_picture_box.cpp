/*
 * Paints a widget through a handler and lets other threads ask for a repaint. A request sets
 * pending_ and writes to an eventfd; the socket notifier then fires on the widget's thread, which
 * empties the counter, clears the flag and calls update(). The paint event that follows builds a
 * painter, a driver and a Graphics for that one call of the handler.
 */
#include "ui/panels/widgets/qt_picture_box.h"

#include "gx/graphics.h"
#include "gx/qt/qt_graphics_context.h"
#include "gx/qt/qt_graphics_driver.h"
#include "ui/panels/widgets/slot_guard.h"

#include <QtCore/QSocketNotifier>
#include <QtGui/QPainter>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace app::QtView {

QtPictureBox::RepaintRequest::RepaintRequest() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    // Without a descriptor the box still paints: request() returns early and the constructor makes
    // no notifier.
    if (fd_ < 0)
        spdlog::error("QtPictureBox: no repaint requests from other threads: eventfd: {}", std::strerror(errno));
}

QtPictureBox::RepaintRequest::~RepaintRequest()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void QtPictureBox::RepaintRequest::request()
{
    // The exchange lets one of several simultaneous callers through to the write; the others find
    // true and leave.
    if (fd_ < 0 || pending_.exchange(true))
        return;
    const uint64_t one = 1;
    // A full counter (never reached in practice) still wakes the reader.
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

void QtPictureBox::RepaintRequest::taken()
{
    uint64_t count = 0;
    // Reading resets the counter to 0. Left unread, the descriptor would stay readable and the
    // notifier would fire again and again.
    [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
    // Cleared before the repaint: a request from now on is answered by another one.
    pending_ = false;
}

QtPictureBox::QtPictureBox(QWidget* parent)
    : QWidget(parent), graphicsContext_(std::make_shared<QtGraphicsContext>(this)),
      repaintRequest_(std::make_shared<RepaintRequest>())
{
    if (repaintRequest_->fd_ >= 0) {
        repaintNotifier_ = new QSocketNotifier(repaintRequest_->fd_, QSocketNotifier::Read, this);
        QObject::connect(repaintNotifier_, &QSocketNotifier::activated, this, [this] {
            guardSlot("QtPictureBox: repaint requested", [&] {
                repaintRequest_->taken();
                update();
            });
        });
    }
}

QtPictureBox::~QtPictureBox() = default;

void QtPictureBox::paintEvent(QPaintEvent*)
{
    if (!paintHandler_)
        return;
    guardSlot("QtPictureBox::paintEvent", [&] {
        // Declared first and so destroyed last: the driver holds a plain pointer to the painter.
        QPainter painter(this);
        auto driver = std::make_shared<QtGraphicsDriver>(&painter, QRect(0, 0, width(), height()));
        cvngx::Graphics graphics(driver, graphicsContext_);
        paintHandler_(graphics);
    });
}

} // namespace app::QtView
