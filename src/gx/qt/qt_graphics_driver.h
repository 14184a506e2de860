#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtGui/QTransform>

#include <memory>
#include <vector>

#include "gx/graphics_driver.h"

namespace app::QtView {

class QtImage;
struct PainterSession;

// The drawing back-end on a QPainter: memory surfaces that become saved images and video frames,
// and widgets painted with a painter of their own. It draws at once, so flush does nothing.
// Rectangles and lines take the opacity twice (as the colour's alpha and as the painter's
// opacity), images and glyphs once.
class QtGraphicsDriver : public cvngx::GraphicsDriver {
public:
    // Over a painter that stays active for the driver's life (a widget's paint).
    QtGraphicsDriver(QPainter* painter, const QRect& rect);
    // Over a memory surface's painter, which may be started again on other blocks: the driver
    // then applies its state again before it draws.
    QtGraphicsDriver(std::shared_ptr<PainterSession> session, const QRect& rect);

    std::unique_ptr<cvngx::Image> createImage(int32_t width, int32_t height, cvngx::PixelFormat format,
                                              int32_t flags) override;
    std::shared_ptr<cvngx::Image> createSharedImage(int32_t width, int32_t height, cvngx::PixelFormat format,
                                                    int32_t flags) override;
    bool isValid() const override { return true; }
    void flush() override {}
    void finish() override {}
    void clear(float r, float g, float b) override;
    void setRenderTarget(cvngx::Image*) override {}
    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void setClip(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void setTransform(const cvngx::Matrix& matrix) override;
    void setFilterMode(cvngx::FilterMode mode) override;
    // Values other than 0 to 3 are ignored.
    void setBlendMode(cvngx::BlendMode mode) override;
    void setOpacity(float opacity) override;
    void setColor(float r, float g, float b) override;
    void drawImageRect(cvngx::Image* image, float x, float y, float sourceX, float sourceY, float sourceWidth,
                       float sourceHeight) override;
    void drawImage(cvngx::Image* image, float x, float y) override;
    void drawLine(float x1, float y1, float x2, float y2, float width) override;
    void fillRect(float x, float y, float width, float height) override;
    std::string name() const override { return "QPainter Driver"; }
    bool hasNativeText() const override { return false; }
    void drawNativeText(const std::wstring&, float, float, const std::string&, int32_t) override {}

    // The pixels of images tinted for drawing so far: the work that drawing glyphs took beside
    // the painting itself.
    uint64_t tintedPixels() const { return tintedPixels_; }

private:
    // Applies the whole state when the memory surface's painter started on a new block; false
    // while the painter is not painting (state changes are kept for when it starts).
    bool ready();
    void applyState();
    void setClipRect(const QRect& rect);
    // That part of the image in the current colour, its alpha kept. Text draws the same glyphs
    // over and over, from pages far larger than a glyph and in turns from several pages: each
    // glyph stays tinted while it is among the last used, so drawing one again costs its own
    // pixels on the surface, and a first drawing its part of the page, never the whole page.
    const QImage& tinted(const QtImage& image, const QRect& part);

    std::shared_ptr<PainterSession> session_;
    QPainter* painter_;
    uint64_t seenGeneration_ = 0;
    QRect rect_;
    QPen pen_;
    QColor color_; // the current colour with the current opacity as alpha
    QTransform transform_;
    bool hasClip_ = false;
    QRect clip_;
    QTransform clipTransform_; // the transform the clip rectangle was given under
    QPainter::CompositionMode composition_ = QPainter::CompositionMode_SourceOver;
    qreal opacity_ = 1;
    bool smooth_ = true;

    struct Tint {
        const QtImage* source;
        uint64_t generation;
        QRgb color;
        QRect part;
        QImage image;
        uint64_t lastUse;
    };
    std::vector<Tint> tints_;
    uint64_t tintUses_ = 0;
    uint64_t tintedPixels_ = 0;
};

} // namespace app::QtView
