// dodadar-probe draw OUT.png [--size WxH] [--text TEXT] [--wrap PIXELS]: draws a test card into
// memory through the QPainter back-end and prints the wrapped lines of the text with their widths.

#include "probe_command.h"

#include "gx/graphics.h"
#include "gx/graphics_context.h"
#include "gx/graphics_driver.h"
#include "gx/image.h"
#include "gx/image_font.h"
#include "gx/qt/memory_graphics.h"

#include "helper/utf8.h"

#include <QtGui/QImage>

#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// Reads the whole text as a decimal number from 1 to limit. from_chars skips no blanks and takes
// no plus sign, so " 5" and "+5" are refused.
int parse_positive(const std::string& text, const char* what, int limit)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end pointer catches trailing text such as "200px", the error code catches empty or
    // overflowing input, and the last two tests keep out zero, negative numbers and sizes over the
    // limit.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0 || value > limit)
        throw std::invalid_argument(std::string(what) + " must be a whole number from 1 to " + std::to_string(limit) +
                                    ", not \"" + text + "\"");
    return value;
}

// A picture with a clear top and left: a gradient, a bar along the top and a block in the
// top-left corner, so its turn shows on the card.
std::shared_ptr<cvngx::Image> make_picture(cvngx::Graphics& g)
{
    const int w = 96, h = 48;
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red grows with x, green with y and blue stays at 0x60: at x = 48, y = 24 both ramps
            // give 127, so the pixel is 0xFF7F7F60.
            uint32_t c = 0xFF000000u | uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | 0x60u;
            if (y < 6)
                c = 0xFFFFFF00u;
            // Tested after the bar, so that the block also covers the bar's first 16 pixels; the
            // other way round its top six rows would be yellow.
            if (x < 16 && y < 16)
                c = 0xFFFF0000u;
            pixels[size_t(y) * w + x] = c;
        }
    auto image = g.createImage(w, h, cvngx::PixelFormat_RGB32, cvngx::DefaultImageFlags);
    image->upload(pixels.data(), w, h, w * 4, cvngx::PixelFormat_RGB32, 0);
    // The origin moves to the middle, (48, 24), which makes the position and the angle given to
    // drawImageRotated refer to the centre.
    image->setOrigin(w / 2.0f, h / 2.0f);
    return image;
}

int run_draw(const probe::Args& args)
{
    const probe::Args files = probe::positionals(args);
    if (files.size() != 1)
        throw std::invalid_argument("expects one output file (usage: draw OUT.png [--size WxH] [--text TEXT] "
                                    "[--wrap PIXELS])");
    const std::string size = probe::option_value(args, "--size", "640x480");
    // The first lower-case x divides the size. In "640x480x2" the height part is then "480x2",
    // which parse_positive refuses.
    const auto x = size.find('x');
    if (x == std::string::npos)
        throw std::invalid_argument("--size must be WIDTHxHEIGHT, not \"" + size + "\"");
    const int width = parse_positive(size.substr(0, x), "--size width", 8192);
    const int height = parse_positive(size.substr(x + 1), "--size height", 8192);
    const std::wstring text = helper::utf8_to_wide(
        probe::option_value(args, "--text", "The quick brown fox jumps over the lazy dog"));
    const int wrap = parse_positive(probe::option_value(args, "--wrap", "200"), "--wrap", 100000);

    QImage card(width, height, QImage::Format_ARGB32);
    card.fill(0xFF202428u);
    // The graphics object paints straight into the card's own pixels, so the card must outlive it
    // and must not be copied or resized while it draws.
    auto g = app::QtView::createMemoryGraphics(card.bits(), width, height, int32_t(card.bytesPerLine()),
                                               cvngx::PixelFormat_RGB32, true);

    // Rectangles cut by a clip that leaves a 16-pixel frame free.
    g->setClip(16, 16, width - 32, height - 32);
    // Neighbouring rectangles overlap: on a 640x480 card the first spans x 0 to 213 and y 0 to
    // 120, the second starts at (160, 80).
    const uint32_t colours[] = {0xFFE04040u, 0xC040C040u, 0x804060E0u};
    for (int i = 0; i < 3; ++i) {
        g->setColor(colours[i]);
        g->fillRect(float(i * width / 4), float(i * height / 6), float(width / 3), float(height / 4));
    }
    // Without the full clip the diagonal, which starts at (0, 0), would lose both its ends.
    g->setClip(0, 0, width, height);

    // Lines of widths 1 to 4 and a diagonal.
    g->setColor(0xFFF0F0F0u);
    for (int i = 0; i < 4; ++i) {
        g->setLineWidth(float(i + 1));
        const float y = float(height) * 0.55f + float(i * 10);
        g->drawLine(16, y, float(width) * 0.45f, y);
    }
    // The loop leaves the width at 4.
    g->setLineWidth(1);
    g->drawLine(0, 0, float(width - 1), float(height - 1));

    // The picture turned by 30 degrees about its centre.
    const auto picture = make_picture(*g);
    g->setColor(0xFFFFFFFFu);
    g->drawImageRotated(picture.get(), float(width) * 0.75f, float(height) * 0.3f, 1, 1, 30);

    // Text in both fonts, then the wrapped text.
    cvngx::ImageFont* arial = g->getFont("arial.ttf", 18);
    cvngx::ImageFont* openSans = g->getFont("OpenSans-Regular.ttf", 18);
    g->setColor(0xFFFFFF80u);
    g->setFont(arial);
    g->drawText(L"arial.ttf 18: " + text, 16.0f, 16.0f);
    g->setFont(openSans);
    // The second line sits below the first by the height of arial, the font the first was drawn
    // in, plus 4 pixels.
    g->drawText(L"OpenSans-Regular.ttf 18: " + text, 16.0f, 16.0f + float(arial->lineHeight()) + 4);

    // Wrapped and measured with openSans, which is still the font set for drawing, so the printed
    // widths belong to the lines on the card.
    const auto lines = openSans->wrapText(*g->driver(), text, wrap, false);
    // At a height of 480 this is 314, 20 pixels below the last of the four lines at 294.
    float y = float(height) * 0.55f + 50;
    g->setColor(0xFF80FFFFu);
    for (size_t i = 0; i < lines.size(); ++i) {
        const int w = openSans->textWidth(*g->driver(), lines[i]);
        g->drawText(lines[i], 16.0f, y);
        y += float(openSans->lineHeight() + 2);
        std::printf("line %zu, %d px: %s\n", i + 1, w, helper::wide_to_utf8(lines[i]).c_str());
    }
    // Painting is ended and the graphics object released before the card's pixels are read for
    // saving.
    g->context()->end();
    g.reset();

    // The format is named outright, so the file is a PNG whatever its extension.
    if (!card.save(QString::fromStdString(files[0]), "PNG"))
        throw std::runtime_error("could not write " + files[0]);
    return 0;
}

const probe::ProbeCommand draw_command{"draw", "OUT.png [--size WxH] [--text TEXT] [--wrap PIXELS]",
    "Draws a test card through the QPainter back-end into OUT.png (clipped rectangles, lines, a turned picture, "
    "text in both fonts) and prints the text wrapped to PIXELS (default 200), one line with its width each.",
    &run_draw};

} // namespace
