// The drawing half of LiveViewController, run inside the view's paint: the newest frame uploaded
// into one of two images and drawn, then the plug-ins' overlays, the zoom animation and its
// label, and the messages at the top right. The view is painted only when something changed, so
// a frame is drawn by the paint that uploads it, and animations ask for the paints they need.
//
// Everything here runs on the GUI thread with the view's mutex held, except showMessage and
// messages, which take the message mutex alone.

#include "liveview/live_view_controller.h"

#include "gx/controls/create_label.h"
#include "gx/controls/gui_context.h"
#include "gx/controls/label.h"
#include "gx/controls/style.h"
#include "gx/graphics.h"
#include "gx/image.h"
#include "gx/image_font.h"
#include "gx/pixmap.h"
#include "imageutil/image_util.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace app {

namespace {

constexpr const char* LabelFontFile = "OpenSans-Regular.ttf";
constexpr int32_t ZoomLabelWidth = 128;
constexpr int32_t MessageLabelWidth = 256;
constexpr int32_t LabelHeight = 50;
constexpr float ZoomFontSize = 20.0f;
constexpr float MessageFontSize = 14.0f;
// A paint this long after the previous one ends a zoom animation at once.
constexpr float ZoomAnimationMs = 112.0f;
constexpr float ZoomLabelOpacity = 1.5f;
// What the first paint counts as the time since the one before: long enough for any animation
// to have ended and any label to have faded, whatever the clock reads.
constexpr int64_t FirstPaintPauseMs = 1'000'000;
// The main window's tick: an animation that starts after the view was left unpainted runs as if
// it had been painted a tick before.
constexpr int64_t PaintPeriodMs = 16;
constexpr int64_t MessageSpacingMs = 500;
constexpr float SlideDivisor = 1.5f;

// The Bayer mosaics and packed YUV: their texels must not be blended by the sampler.
bool drawnNearest(cvngx::PixelFormat format)
{
    return (format >= cvngx::PixelFormat_RGGB8 && format <= cvngx::PixelFormat_BGGR8) ||
        (format >= cvngx::PixelFormat_RGGB16 && format <= cvngx::PixelFormat_YUY2);
}

int32_t horizontalExtent(const cvngx::Box& box) { return box.right - box.left; }
int32_t verticalExtent(const cvngx::Box& box) { return box.bottom - box.top; }

// Restores the matrix the drawing started with, also when it throws.
class MatrixScope {
public:
    explicit MatrixScope(cvngx::Graphics& g) : g_(g) { g_.pushMatrix(); }
    ~MatrixScope() { g_.popMatrix(); }
    MatrixScope(const MatrixScope&) = delete;
    MatrixScope& operator=(const MatrixScope&) = delete;

private:
    cvngx::Graphics& g_;
};

// The font and the accent-coloured border of the live-view labels, on the label's own copy of
// its style.
void styleLabel(cvngx::Label& label, cvngx::GuiContext& gui, cvngx::ImageFont* font)
{
    cvngx::Style& style = *label.style();
    style.font = font;
    style.border = cvngx::Box(-2, -2, 2, 2);
    style.borderColor = gui.getColor("selected");
}

} // namespace

// --- Image ---

void LiveViewController::renderImage(cvngx::Graphics& g)
{
    if (!liveView_)
        return;
    followDrawingGeneration();

    // Frames are reduced to what this driver can hold before they reach a display buffer.
    maxImageSize_.store(g.driver()->maxImageSize(), std::memory_order_relaxed);
    // Without a new frame the frame uploaded last is drawn again.
    uploadNewestPicture([this](const std::shared_ptr<cvngx::IImageBuffer>& buffer, int32_t width, int32_t height) {
        uploadBuffer(buffer, width, height);
    });

    const std::shared_ptr<cvngx::Image> image = displayedImage_.lock();
    if (!image) {
        if (pictureNotShown_.x > 0 && pictureNotShown_.y > 0)
            drawNotice(g);
        return;
    }
    g.setFilterMode(drawnNearest(image->format()) || currentZoom_ >= 2.0f ? cvngx::FilterMode_Nearest
                                                                          : cvngx::FilterMode_Linear);
    g.setBlendMode(cvngx::BlendMode_None);
    const cvngx::Vec2f view = viewSize();
    // A reduced frame is drawn at its picture's size.
    const float sx = (horizontalFlip_ ? -currentZoom_ : currentZoom_) * pictureScale_.x;
    const float sy = (verticalFlip_ ? -currentZoom_ : currentZoom_) * pictureScale_.y;
    const MatrixScope scope(g);
    g.matrix.translate(pan_.x, pan_.y);
    // Mirrored and scaled about the image centre, turned clockwise, centred on the view centre
    // plus the pan.
    g.drawImageRotated(image.get(), view.x / 2.0f, view.y / 2.0f, sx, sy, rotation_);
    g.flush();
}

void LiveViewController::uploadBuffer(const std::shared_ptr<cvngx::IImageBuffer>& buffer)
{
    if (buffer)
        uploadBuffer(buffer, buffer->width(), buffer->height());
}

std::shared_ptr<cvngx::IImageBuffer>
LiveViewController::reducedForDriver(const std::shared_ptr<cvngx::IImageBuffer>& buffer, int32_t limit)
{
    // Only the direct buffer, in process memory, can have been filled before the paint learnt
    // the driver's limit; the pools are built knowing it.
    auto* const pixmap = dynamic_cast<cvngx::Pixmap*>(buffer.get());
    if (!pixmap)
        return nullptr;
    const cvn_imagesource::image_type type = ImageUtil::toImageType(pixmap->format());
    const FrameReduction shown = frameReduction(type, pixmap->width(), pixmap->height(), limit);
    if (shown.step < 2)
        return nullptr;
    if (!paintReduced_ || paintReduced_->width() != shown.width || paintReduced_->height() != shown.height ||
        paintReduced_->format() != pixmap->format())
        paintReduced_ = std::make_shared<cvngx::Pixmap>(
            shown.width, shown.height, shown.width * cvn_imagesource::bytes_per_pixel(type), pixmap->format());
    const cvn_imagesource::image_descriptor frame{type,  pixmap->width(), pixmap->height(), pixmap->stride(),
                                                  false, pixmap->data()};
    reduceFrame(frame, shown.step, paintReduced_->data(), paintReduced_->stride(), shown.width, shown.height);
    return paintReduced_;
}

void LiveViewController::uploadBuffer(const std::shared_ptr<cvngx::IImageBuffer>& given, int32_t pictureWidth,
                                      int32_t pictureHeight)
{
    cvngx::Graphics* const g = liveView_ ? liveView_->graphics() : nullptr;
    if (!given || !g)
        return;
    frameSize_ = {float(pictureWidth), float(pictureHeight)};
    // Whatever this paint cannot show, the picture drawn before must not stand in for it.
    displayedImage_.reset();
    pictureNotShown_ = {pictureWidth, pictureHeight};
    const int32_t limit = g->driver()->maxImageSize();
    std::shared_ptr<cvngx::IImageBuffer> buffer = given;
    if (buffer->width() > limit || buffer->height() > limit)
        buffer = reducedForDriver(buffer, limit);
    if (!buffer)
        return;

    const cvngx::Vec2f size = buffer->size();
    if (size.x != textureSize_.x || size.y != textureSize_.y || buffer->format() != textureFormat_) {
        imageSlots_[0].reset();
        imageSlots_[1].reset();
        slotIndex_ = 0;
    }
    std::shared_ptr<cvngx::Image>& slot = imageSlots_[slotIndex_];
    if (!slot) {
        slot = g->createImage(buffer->width(), buffer->height(), buffer->format(), cvngx::DefaultImageFlags);
        slot->setOrigin(float(buffer->width()) * 0.5f, float(buffer->height()) * 0.5f);
        const cvngx::Vec2<int> made = slot->size();
        textureSize_ = {float(made.x), float(made.y)};
        textureFormat_ = buffer->format();
    }
    slot->upload(buffer.get(), 0);
    slotIndex_ = 1 - slotIndex_;
    if (!slot->hasStorage())
        return;
    // Drawn by this paint: the next paint may be a long while away (a slow camera, or one that
    // stopped), and drawing the frame before would show a stale picture until then.
    displayedImage_ = slot;
    pictureNotShown_ = {};
    pictureScale_ = {textureSize_.x > 0.0f ? float(pictureWidth) / textureSize_.x : 1.0f,
                     textureSize_.y > 0.0f ? float(pictureHeight) / textureSize_.y : 1.0f};
}

void LiveViewController::releaseImages()
{
    imageSlots_[0].reset();
    imageSlots_[1].reset();
    displayedImage_.reset();
    slotIndex_ = 0;
    pictureNotShown_ = {};
    noticeImage_.reset();
    paintReduced_.reset();
    {
        // A frame still in the direct buffer (a trigger camera's last one) goes into the new
        // images.
        std::lock_guard lock(formatMutex_);
        if (directBuffer_)
            directBufferFresh_ = true;
    }
    requestPaint();
}

// --- Drawing objects ---

void LiveViewController::releaseDrawingObjects()
{
    // The pool's pixel buffers are memory of the ending OpenGL context: no frame thread may
    // still be writing into one when it goes. The frames that arrive meanwhile go into the
    // direct buffer, and the next paint builds a pool in the context it then has.
    std::shared_ptr<BufferCollection> pool;
    {
        std::lock_guard lock(formatMutex_);
        pool = std::move(bufferPool_);
        const bool hadFormat = currentFormat_.width != 0 || currentFormat_.height != 0 || currentFormat_.type != 0;
        if (hadFormat && !pendingFormatFlag_.load(std::memory_order_relaxed)) {
            pendingFormat_ = currentFormat_;
            pendingFormatFlag_.store(true, std::memory_order_release);
        }
        currentFormat_ = {};
        poolReduction_ = {};
    }
    if (pool)
        pool->releaseAndWaitForFills();
    releaseImages();
    // The labels live in the view's GUI context, the fonts in its Graphics.
    zoomLabel_.reset();
    zoomFont_ = nullptr;
    messageLabel_.reset();
    messageFont_ = nullptr;
}

void LiveViewController::followDrawingGeneration()
{
    const uint64_t generation = liveView_->drawingGeneration();
    if (generation == drawingGeneration_)
        return;
    releaseDrawingObjects();
    drawingGeneration_ = generation;
}

// --- Overlay ---

void LiveViewController::renderOverlay(cvngx::Graphics& g)
{
    if (!liveView_)
        return;
    followDrawingGeneration();

    const int64_t now = nowMs();
    int64_t dt = painted_ ? std::max<int64_t>(0, now - lastPaintTime_) : FirstPaintPauseMs;
    if (painted_ && !animating_)
        dt = std::min(dt, PaintPeriodMs);
    lastPaintTime_ = now;
    painted_ = true;

    if (drawCallback) {
        const MatrixScope scope(g);
        drawCallback(this, g);
    }

    if (currentZoom_ != targetZoom_) {
        const float q = ZoomAnimationMs / float(dt);
        const float divisor = q > 1.0f ? q : 1.0f;
        setZoomAnimated(currentZoom_ + (targetZoom_ - currentZoom_) / divisor, zoomAnchor_);
        if (std::fabs(targetZoom_ - currentZoom_) < 0.0001f)
            setZoomAnimated(targetZoom_, zoomAnchor_);
    }

    // Labels need the view's GUI context; a view without one shows the image alone.
    if (liveView_->guiContext()) {
        createLabels(g);
        drawZoomLabel(g, dt);
        drawMessages(g);
    }

    const bool labelShown = zoomLabel_ && zoomLabel_->style()->opacity > 0.0f;
    bool messagesShown = false;
    {
        std::lock_guard lock(messageMutex_);
        messagesShown = !messages_.empty();
    }
    animating_ = currentZoom_ != targetZoom_ || labelShown || messagesShown;
    if (animating_)
        requestPaint();
}

void LiveViewController::createLabels(cvngx::Graphics& g)
{
    cvngx::GuiContext& gui = *liveView_->guiContext();
    const float ratio = liveView_->devicePixelRatio();
    if (!zoomLabel_) {
        zoomLabel_ = cvngx::createLabel(&gui, 0, 0, ZoomLabelWidth, LabelHeight, L"100%");
        // Drawn here, not by the GUI tree.
        zoomLabel_->setVisible(false);
        zoomLabel_->setStyle(zoomLabel_->style()->clone());
        // Shown only by a zoom change from now on (a label made again for a new OpenGL context
        // must not reappear).
        zoomLabel_->style()->opacity = 0.0f;
        // Once per label: a font that cannot be loaded is not asked for at every paint.
        zoomFont_ = g.findFont(LabelFontFile, uint32_t(int(ratio * ZoomFontSize)));
        styleLabel(*zoomLabel_, gui, zoomFont_);
    }
    if (!messageLabel_) {
        messageLabel_ = cvngx::createLabel(&gui, 0, 0, MessageLabelWidth, LabelHeight, L"100%");
        messageLabel_->setVisible(false);
        messageLabel_->multiLine = true;
        auto style = messageLabel_->style()->clone();
        style->padding = cvngx::Box(-5, -5, 5, 5);
        messageLabel_->setStyle(std::move(style));
        messageLabel_->setAlignment(8);
        messageFont_ = g.findFont(LabelFontFile, uint32_t(int(ratio * MessageFontSize)));
        styleLabel(*messageLabel_, gui, messageFont_);
    }
}

void LiveViewController::drawZoomLabel(cvngx::Graphics& g, int64_t dt)
{
    cvngx::Style& style = *zoomLabel_->style();
    style.opacity = std::max(0.0f, style.opacity - float(dt) / 1000.0f);
    if (style.opacity <= 0.0f)
        return;
    const int percent = int((double(targetZoom_) + 0.0005) * 100.0);
    zoomLabel_->setText(std::to_wstring(percent) + L"%");
    const cvngx::Vec2f view = viewSize();
    const cvngx::Vec2i size = zoomLabel_->size();
    zoomLabel_->setPosition(int(view.x) / 2 - size.x / 2, int(view.y) / 2 - size.y / 2);
    zoomLabel_->draw(g);
}

void LiveViewController::drawMessages(cvngx::Graphics& g)
{
    std::vector<Message> shown;
    {
        std::lock_guard lock(messageMutex_);
        shown = messages_;
    }
    // Without the labels' font the label draws in the skin's default font; without either there
    // is nothing to write the messages with.
    cvngx::ImageFont* const font = messageFont_ ? messageFont_ : liveView_->guiContext()->defaultFont();
    if (shown.empty() || !font)
        return;

    const cvngx::Vec2f view = viewSize();
    const cvngx::Style& style = *messageLabel_->style();
    const int32_t horizontal =
        horizontalExtent(style.padding) + horizontalExtent(style.margin) + horizontalExtent(style.border);
    const int32_t vertical = verticalExtent(style.padding) + verticalExtent(style.margin) + verticalExtent(style.border);
    const int32_t wrapWidth = MessageLabelWidth - horizontal;
    const int64_t now = nowMs();

    std::vector<Message> expired;
    std::vector<std::wstring> lines;
    int row = 0;
    for (const Message& message : shown) {
        lines.clear();
        const cvngx::Vec2f text = font->measureText(*g.driver(), message.text, wrapWidth, 0, lines);
        const int32_t w = int32_t(text.x) + horizontal;
        const int32_t h = int32_t(text.y) + vertical;
        const int64_t age = now - message.time;
        if (age > messageFade_) {
            // The rows below start one row lower and glide up.
            slideOffset_ = float(messageMargin_ + h);
            expired.push_back(message);
            continue;
        }
        const float alpha = std::clamp(1.0f - float(age) / float(messageFade_), 0.0f, 1.0f);
        if (alpha != 0.0f) {
            messageLabel_->setText(message.text);
            messageLabel_->style()->opacity = alpha;
            messageLabel_->setSize(cvngx::Vec2i{w, h});
            const int32_t height = messageLabel_->size().y;
            messageLabel_->setPosition(int(view.x - float(w + messageMargin_)),
                                       int(float(messageMargin_) + slideOffset_ + float((height + messageMargin_) * row)));
            messageLabel_->draw(g);
        }
        ++row;
    }
    if (slideOffset_ > 0.0f)
        slideOffset_ /= SlideDivisor;

    if (expired.empty())
        return;
    // Messages queued meanwhile by other threads stay.
    std::lock_guard lock(messageMutex_);
    for (const Message& gone : expired) {
        const auto it = std::find(messages_.begin(), messages_.end(), gone);
        if (it != messages_.end())
            messages_.erase(it);
    }
}

// --- Messages ---

void LiveViewController::showMessage(const std::wstring& text)
{
    const int64_t now = nowMs();
    std::lock_guard lock(messageMutex_);
    const size_t n = messages_.size();
    const int64_t time = n == 0 ? now + MessageSpacingMs : now + MessageSpacingMs * int64_t(n);
    if (n >= MaxMessages)
        messages_.erase(messages_.begin());
    messages_.push_back({text, time});
    requestPaint();
}

std::vector<LiveViewController::Message> LiveViewController::messages() const
{
    std::lock_guard lock(messageMutex_);
    return messages_;
}

} // namespace app
