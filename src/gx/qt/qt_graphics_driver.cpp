/*
 * Carries out drawing calls on a QPainter while keeping its own copy of the whole drawing state.
 * Setters store the new value first and pass it on only if ready() reports an active painter, so
 * state set between two blocks is not lost. Drawing calls also go through ready(), which replays
 * the stored state once the session's generation has moved. Glyphs take a further step:
 * drawImageRect cuts out the needed part of a page and tinted() supplies it in the current colour
 * from a small cache.
 */
#include "gx/qt/qt_graphics_driver.h"

#include "gx/qt/qt_graphics_context.h"
#include "gx/qt/qt_image.h"

#include <algorithm>
#include <cmath>

namespace app::QtView {

namespace {

int channel(float value)
{
    // Written as a negation so that NaN also gives 0; the conversion below would be undefined for
    // it.
    if (!(value > 0))
        return 0;
    return value >= 255 ? 255 : int(value);
}

qreal unitInterval(float value)
{
    if (!(value > 0))
        return 0;
    return value >= 1 ? 1 : qreal(value);
}

QTransform toQt(const cvngx::Matrix& m)
{
    return QTransform(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
}

} // namespace

QtGraphicsDriver::QtGraphicsDriver(QPainter* painter, const QRect& rect)
    : painter_(painter), rect_(rect), color_(Qt::white)
{
    applyState();
}

// painter_ and seenGeneration_ read the member session_, as the parameter has been moved from;
// session_ must therefore stay declared before them.
QtGraphicsDriver::QtGraphicsDriver(std::shared_ptr<PainterSession> session, const QRect& rect)
    : session_(std::move(session)), painter_(&session_->painter), seenGeneration_(session_->generation), rect_(rect),
      color_(Qt::white)
{
    applyState();
}

bool QtGraphicsDriver::ready()
{
    // The generation is compared before the activity check. If the painter has already stopped
    // again, applyState does nothing, and the next begin raises the generation once more.
    if (session_ && session_->generation != seenGeneration_) {
        seenGeneration_ = session_->generation;
        applyState();
    }
    return painter_->isActive();
}

void QtGraphicsDriver::applyState()
{
    if (!painter_->isActive())
        return;
    pen_.setColor(color_);
    painter_->setPen(pen_);
    painter_->setBrush(color_);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
    painter_->setCompositionMode(composition_);
    painter_->setOpacity(opacity_);
    if (hasClip_) {
        // Qt maps a clip rectangle through the transform in force when it is set. The clip's own
        // transform is therefore restored first, and the current one follows below.
        painter_->setTransform(clipTransform_);
        painter_->setClipRect(clip_, Qt::ReplaceClip);
    }
    painter_->setClipping(true);
    painter_->setTransform(transform_);
}

std::unique_ptr<cvngx::Image> QtGraphicsDriver::createImage(int32_t width, int32_t height, cvngx::PixelFormat format,
                                                            int32_t)
{
    return std::make_unique<QtImage>(width, height, format);
}

std::shared_ptr<cvngx::Image> QtGraphicsDriver::createSharedImage(int32_t width, int32_t height,
                                                                  cvngx::PixelFormat format, int32_t)
{
    return std::make_shared<QtImage>(width, height, format);
}

void QtGraphicsDriver::clear(float r, float g, float b)
{
    // The fill goes through the painter, so the current clip, transform, opacity and composition
    // mode apply to it.
    if (ready())
        painter_->fillRect(rect_, QColor(channel(r), channel(g), channel(b)));
}

void QtGraphicsDriver::setClipRect(const QRect& rect)
{
    hasClip_ = true;
    clip_ = rect;
    // Remembered so that applyState can place the clip where it was, even after later setTransform
    // calls.
    clipTransform_ = transform_;
    if (ready())
        painter_->setClipRect(rect, Qt::ReplaceClip);
}

void QtGraphicsDriver::setViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    setClipRect(QRect(x, y, width, height));
}

void QtGraphicsDriver::setClip(int32_t x, int32_t y, int32_t width, int32_t height)
{
    setClipRect(QRect(x, y, width, height));
}

void QtGraphicsDriver::setTransform(const cvngx::Matrix& matrix)
{
    // Called before the comparison: a painter on a new block gets the stored matrix first, so
    // transform_ is what an active painter holds and an equal matrix can be skipped.
    const bool active = ready();
    const QTransform transform = toQt(matrix);
    // Every primitive sends the matrix; most of the time it is the same one.
    if (transform == transform_)
        return;
    transform_ = transform;
    if (active)
        painter_->setTransform(transform);
}

void QtGraphicsDriver::setFilterMode(cvngx::FilterMode mode)
{
    smooth_ = mode != cvngx::FilterMode_Nearest;
    if (ready())
        painter_->setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
}

void QtGraphicsDriver::setBlendMode(cvngx::BlendMode mode)
{
    switch (mode) {
    case cvngx::BlendMode_None:
        composition_ = QPainter::CompositionMode_Source;
        break;
    case cvngx::BlendMode_Alpha:
        composition_ = QPainter::CompositionMode_SourceOver;
        break;
    case cvngx::BlendMode_Additive:
        composition_ = QPainter::CompositionMode_Plus;
        break;
    case cvngx::BlendMode_Multiply:
        composition_ = QPainter::CompositionMode_Multiply;
        break;
    default:
        // Leaves the stored mode and the painter as they were.
        return;
    }
    if (ready())
        painter_->setCompositionMode(composition_);
}

void QtGraphicsDriver::setOpacity(float opacity)
{
    opacity_ = unitInterval(opacity);
    // The colour's alpha and the painter's opacity both take the value, so a rectangle at opacity
    // 0.5 covers with about 0.25.
    color_.setAlphaF(opacity_);
    pen_.setColor(color_);
    if (ready()) {
        painter_->setPen(pen_);
        painter_->setBrush(color_);
        painter_->setOpacity(opacity_);
    }
}

void QtGraphicsDriver::setColor(float r, float g, float b)
{
    // The alpha is carried over because it holds the opacity set by setOpacity.
    color_.setRgb(channel(r), channel(g), channel(b), color_.alpha());
    pen_.setColor(color_);
    if (ready()) {
        painter_->setPen(pen_);
        painter_->setBrush(color_);
    }
}

// Returns a cached tint or makes one, evicting the least recently used. The part must lie inside
// the image, as rows and columns are read unchecked. The reference points into tints_ and holds
// only until the next call, which may erase or move entries.
const QImage& QtGraphicsDriver::tinted(const QtImage& image, const QRect& part)
{
    // Room for the glyphs of a few lines of the largest text.
    constexpr size_t MostTints = 64;
    constexpr int64_t MostTintPixels = int64_t(8) << 20;

    // The key leaves out the opacity, so a fade reuses the same tints.
    const QRgb color = qRgb(color_.red(), color_.green(), color_.blue());
    ++tintUses_;
    int64_t held = 0;
    for (Tint& tint : tints_) {
        // The image's generation is part of the key, so a tint made under an earlier generation no
        // longer matches.
        if (tint.source == &image && tint.generation == image.generation() && tint.color == color &&
            tint.part == part) {
            tint.lastUse = tintUses_;
            return tint.image;
        }
        held += int64_t(tint.image.width()) * tint.image.height();
    }
    const int64_t pixels = int64_t(part.width()) * part.height();
    // Evicts until both limits hold. A part above 8,388,608 pixels, such as 3000 × 3000, empties
    // the cache and is then stored alone.
    while (!tints_.empty() && (tints_.size() >= MostTints || held + pixels > MostTintPixels)) {
        const auto oldest = std::min_element(tints_.begin(), tints_.end(),
                                             [](const Tint& a, const Tint& b) { return a.lastUse < b.lastUse; });
        held -= int64_t(oldest->image.width()) * oldest->image.height();
        tints_.erase(oldest);
    }
    // The colour at full strength times the picture's alpha; the painter's opacity then applies
    // once, as for any picture.
    const QImage& source = image.image();
    QImage tint(part.size(), QImage::Format_ARGB32_Premultiplied);
    const int r = qRed(color), g = qGreen(color), b = qBlue(color);
    for (int y = 0; y < part.height(); ++y) {
        // Rows are read as 32-bit pixels of which only the alpha is used. Red with a source alpha
        // of 128 is stored premultiplied as (128, 0, 0, 128).
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(part.top() + y)) + part.left();
        auto* out = reinterpret_cast<QRgb*>(tint.scanLine(y));
        for (int x = 0; x < part.width(); ++x)
            out[x] = qPremultiply(qRgba(r, g, b, qAlpha(in[x])));
    }
    tintedPixels_ += uint64_t(pixels);
    tints_.push_back({&image, image.generation(), color, part, std::move(tint), tintUses_});
    return tints_.back().image;
}

void QtGraphicsDriver::drawImageRect(cvngx::Image* image, float x, float y, float sourceX, float sourceY,
                                     float sourceWidth, float sourceHeight)
{
    if (!(sourceWidth > 0 && sourceHeight > 0))
        return;
    const auto* qtImage = dynamic_cast<const QtImage*>(image);
    // A null image or one of another back-end fails the cast and is skipped. ready() comes last,
    // so the state is replayed only when something will be drawn.
    if (!qtImage || qtImage->image().isNull() || !ready())
        return;
    // A pixel more on each side: a magnified glyph's edge blends with its page's neighbours as
    // it would from the whole page.
    const QRectF wanted(sourceX, sourceY, sourceWidth, sourceHeight);
    // A source x of 10.5 and width 8 align to 10..19 and widen to 9..20. The intersection then
    // keeps the part within the page, as tinted() requires.
    const QRect part = wanted.toAlignedRect().adjusted(-1, -1, 1, 1) & qtImage->image().rect();
    if (part.isEmpty())
        return;
    // The source rectangle is moved into the tint's coordinates: with the part starting at 9, x
    // 10.5 becomes 1.5, so the fraction survives.
    painter_->drawImage(QPointF(x, y), tinted(*qtImage, part), wanted.translated(-part.topLeft()));
}

void QtGraphicsDriver::drawImage(cvngx::Image* image, float x, float y)
{
    const auto* qtImage = dynamic_cast<const QtImage*>(image);
    if (!qtImage || qtImage->image().isNull() || !ready())
        return;
    // Drawn in its own colours; the current colour plays no role here.
    painter_->drawImage(QPointF(x, y), qtImage->image());
}

void QtGraphicsDriver::drawLine(float x1, float y1, float x2, float y2, float width)
{
    if (!ready())
        return;
    // Widths round up, 1.2 to 2. Zero or less gives width 0, which Qt draws as a one-pixel line
    // under any transform.
    pen_.setWidth(width > 0 ? int(std::ceil(width)) : 0);
    painter_->setPen(pen_);
    painter_->drawLine(QLineF(x1, y1, x2, y2));
}

void QtGraphicsDriver::fillRect(float x, float y, float width, float height)
{
    if (ready())
        painter_->fillRect(QRectF(x, y, width, height), color_);
}

} // namespace app::QtView
