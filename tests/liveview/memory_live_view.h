#pragma once

// A live view whose surface is an RGB32 block in memory (0xAARRGGBB words), over a QPainter
// Graphics, painted the way the OpenGL widget paints (without the border). Its driver may be
// given a largest image size, as a graphics card takes images only up to its texture limit.

#include "gx/controls/gui_context.h"
#include "gx/graphics.h"
#include "gx/qt/qt_graphics_context.h"
#include "gx/qt/qt_graphics_driver.h"
#include "liveview/live_view.h"

#include "support/gui_application.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace liveviewtest {

// A QPainter driver that takes images up to a size (0: as large as QPainter's own driver).
class LimitedDriver : public app::QtView::QtGraphicsDriver {
public:
    LimitedDriver(std::shared_ptr<app::QtView::PainterSession> session, const QRect& rect, int32_t limit)
        : QtGraphicsDriver(std::move(session), rect), limit_(limit)
    {
    }
    int32_t maxImageSize() const override { return limit_ > 0 ? limit_ : QtGraphicsDriver::maxImageSize(); }

private:
    int32_t limit_;
};

class MemoryLiveView : public app::ILiveView {
public:
    MemoryLiveView(int32_t width, int32_t height, int32_t imageLimit = 0)
        : width_(width), height_(height), pixels_(size_t(width) * size_t(height), 0)
    {
        auto context = std::make_shared<app::QtView::QtGraphicsContext>(pixels_.data(), width, height, width * 4,
                                                                        cvngx::PixelFormat_RGB32, true);
        auto driver =
            std::make_shared<LimitedDriver>(context->painterSession(), QRect(0, 0, width, height), imageLimit);
        graphics_ = std::make_shared<cvngx::Graphics>(std::move(driver), std::move(context));
        gui_ = std::make_unique<cvngx::GuiContext>(*graphics_);
    }

    cvngx::Vec2f physicalSize() const override { return {float(width_), float(height_)}; }
    void setSelected(bool) override {}
    cvngx::GuiContext* guiContext() override { return gui_.get(); }
    cvngx::Graphics* graphics() override { return graphics_.get(); }
    float devicePixelRatio() const override { return 1.0f; }
    std::shared_ptr<cvngx::graphics_context> graphicsContext() override { return graphics_->context(); }
    uint64_t drawingGeneration() const override { return generation; }

    void paint()
    {
        takePaintRequest();
        cvngx::Graphics& g = *graphics_;
        g.setViewport(0, 0, width_, height_);
        g.setClip(0, 0, width_, height_);
        // The painter's clear heeds the opacity the last label left (OpenGL's does not).
        g.setBlendMode(cvngx::BlendMode_None);
        g.setColor(uint32_t(0xFFFFFFFF));
        g.clear(37, 37, 38);
        g.setBlendMode(cvngx::BlendMode_None);
        g.setColor(uint32_t(0xFFFFFFFF));
        g.pushMatrix();
        draw.raise(this, g);
        g.popMatrix();
        g.flush();
    }

    uint32_t pixel(int32_t x, int32_t y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }
    // The colour as shown: a window shows no alpha.
    uint32_t shown(int32_t x, int32_t y) const { return pixel(x, y) | 0xFF000000u; }
    // Pixels at least this bright in every channel (a notice's letters).
    int brightPixels(int threshold) const
    {
        int n = 0;
        for (const uint32_t p : pixels_)
            n += ((p >> 16) & 0xFF) >= uint32_t(threshold) && ((p >> 8) & 0xFF) >= uint32_t(threshold) &&
                 (p & 0xFF) >= uint32_t(threshold);
        return n;
    }
    cvngx::Graphics& g() { return *graphics_; }

    uint64_t generation = 0;

private:
    int32_t width_;
    int32_t height_;
    std::vector<uint32_t> pixels_;
    std::shared_ptr<cvngx::Graphics> graphics_;
    std::unique_ptr<cvngx::GuiContext> gui_;
};

// The tests that paint, with the Qt application object they need.
class PaintingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::ensureGuiApplication(); }
};

} // namespace liveviewtest
