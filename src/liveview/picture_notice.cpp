// The notice a live view shows in place of a picture it cannot draw (the graphics card refused
// its texture even after the frame was reduced): the user would otherwise measure and save a
// picture that the view leaves empty without a word.

#include "liveview/live_view_controller.h"

#include "gx/graphics.h"
#include "gx/image.h"
#include "helper/localization.h"
#include "helper/utf8.h"

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <fmt/format.h>

#include <algorithm>
#include <exception>

namespace app {

namespace {

constexpr int32_t NoticeMargin = 16;
constexpr int32_t NoticePadding = 10;
constexpr float NoticeFontSize = 15.0f;

// The notice as a picture. Qt lays the text out with the system's fonts, which also hold the
// glyphs of the languages that the live view's own fonts lack.
QImage renderNotice(const std::wstring& text, int32_t maxWidth, float ratio)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(std::max(1, int(NoticeFontSize * ratio)));
    const QString shown = QString::fromStdWString(text);
    const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
    const int textWidth = std::max(1, maxWidth - 2 * NoticePadding);
    const QRect bounds = QFontMetrics(font).boundingRect(QRect(0, 0, textWidth, 1 << 20), flags, shown);
    QImage image(std::max(1, bounds.width()) + 2 * NoticePadding, std::max(1, bounds.height()) + 2 * NoticePadding,
                 QImage::Format_ARGB32);
    image.fill(QColor(30, 30, 30, 230));
    QPainter painter(&image);
    painter.setPen(QColor(0x3f, 0x3f, 0x46));
    painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    painter.setFont(font);
    painter.setPen(QColor(240, 240, 240));
    painter.drawText(QRect(NoticePadding, NoticePadding, bounds.width(), bounds.height()), flags, shown);
    painter.end();
    return image;
}

} // namespace

std::wstring LiveViewController::pictureNotShownText(cvngx::Vec2i picture)
{
    const std::wstring pattern = Localization::getString("Messages/PictureTooLarge");
    try {
        return helper::utf8_to_wide(fmt::format(fmt::runtime(helper::wide_to_utf8(pattern)), picture.x, picture.y));
    } catch (const std::exception&) {
        // A translation whose placeholders do not fit still says what happened.
        return pattern;
    }
}

void LiveViewController::drawNotice(cvngx::Graphics& g)
{
    const std::wstring text = pictureNotShownText(pictureNotShown_);
    const cvngx::Vec2f view = viewSize();
    const int32_t width = std::max(1, int32_t(view.x) - 2 * NoticeMargin);
    if (!noticeImage_ || text != noticeText_ || width != noticeWidth_) {
        // Its memory is ARGB words, blue first: the drawing layer's RGB32 with alpha.
        const QImage picture = renderNotice(text, width, liveView_->devicePixelRatio());
        noticeImage_ =
            g.createImage(picture.width(), picture.height(), cvngx::PixelFormat_RGB32, cvngx::DefaultImageFlags);
        noticeImage_->upload(picture.constBits(), picture.width(), picture.height(), int32_t(picture.bytesPerLine()),
                             cvngx::PixelFormat_RGB32, 0);
        noticeText_ = text;
        noticeWidth_ = width;
    }
    const cvngx::Vec2i size = noticeImage_->size();
    g.setFilterMode(cvngx::FilterMode_Nearest);
    g.setBlendMode(cvngx::BlendMode_Alpha);
    g.setColor(uint32_t(0xFFFFFFFF));
    g.drawImageRotated(noticeImage_.get(), float((int32_t(view.x) - size.x) / 2), float((int32_t(view.y) - size.y) / 2),
                       1.0f, 1.0f, 0.0f);
    g.flush();
}

} // namespace app
