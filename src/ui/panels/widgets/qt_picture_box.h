#pragma once

#include <QtWidgets/QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace cvngx {
class Graphics;
}

namespace app::QtView {

class QtGraphicsContext;

// A widget painted through the drawing layer: each paint puts a Graphics over a QPainter driver
// on the widget and hands it to the paint handler.
class QtPictureBox : public QWidget {
public:
    using PaintHandler = std::function<void(cvngx::Graphics&)>;

    explicit QtPictureBox(QWidget* parent = nullptr);
    ~QtPictureBox() override;

    // Empty: the box shows only its background.
    void setPaintHandler(PaintHandler handler) { paintHandler_ = std::move(handler); }

    // Repaint requests that any thread may make, also after the box is gone (they then reach
    // nothing). A request touches no Qt object: it wakes the box's thread through an event
    // counter of the kernel, which the box watches; requests that come before the box has
    // answered the last one add nothing.
    class RepaintRequest {
    public:
        RepaintRequest();
        ~RepaintRequest();
        RepaintRequest(const RepaintRequest&) = delete;
        RepaintRequest& operator=(const RepaintRequest&) = delete;

        void request();

    private:
        friend class QtPictureBox;
        // Empties the counter; the box's thread, before it repaints.
        void taken();

        int fd_;
        std::atomic<bool> pending_{false};
    };
    const std::shared_ptr<RepaintRequest>& repaintRequest() const { return repaintRequest_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<QtGraphicsContext> graphicsContext_;
    PaintHandler paintHandler_;
    std::shared_ptr<RepaintRequest> repaintRequest_;
    QSocketNotifier* repaintNotifier_ = nullptr;
};

} // namespace app::QtView
