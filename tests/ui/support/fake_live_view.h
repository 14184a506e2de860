#pragma once

#include "gx/qt/qt_graphics_context.h"
#include "liveview/live_view.h"

#include <QtGui/QImage>

#include <memory>

namespace uitest {

// A live view without a screen: a physical size the test sets, a selection mark, and a real
// graphics context (over an image) on which keys can be recorded and read.
class FakeLiveView : public app::ILiveView {
public:
    explicit FakeLiveView(cvngx::Vec2f size = {640.0f, 480.0f});

    cvngx::Vec2f physicalSize() const override { return size; }
    void setSelected(bool value) override { selected = value; }
    cvngx::GuiContext* guiContext() override { return nullptr; }
    cvngx::Graphics* graphics() override { return nullptr; }
    float devicePixelRatio() const override { return 1.0f; }
    std::shared_ptr<cvngx::graphics_context> graphicsContext() override { return context_; }
    uint64_t drawingGeneration() const override { return 0; }

    cvngx::Vec2f size;
    bool selected = false;

private:
    QImage surface_;
    std::shared_ptr<app::QtView::QtGraphicsContext> context_;
};

} // namespace uitest
