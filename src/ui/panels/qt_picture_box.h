#pragma once

#include <QtWidgets/QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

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

    // A repaint request that any thread may make while the box lives: it posts one queued update
    // to the box (requests that come before it has run add nothing) and touches nothing else of
    // the box. The box withdraws it when it is destroyed.
    class RepaintRequest {
    public:
        void request();

    private:
        friend class QtPictureBox;
        std::mutex mutex_;
        QtPictureBox* box_ = nullptr; // cleared by the box's destructor
        std::atomic<bool> pending_{false};
    };
    const std::shared_ptr<RepaintRequest>& repaintRequest() const { return repaintRequest_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<QtGraphicsContext> graphicsContext_;
    PaintHandler paintHandler_;
    std::shared_ptr<RepaintRequest> repaintRequest_;
};

} // namespace app::QtView
