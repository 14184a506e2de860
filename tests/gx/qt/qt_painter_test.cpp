/*
 * Draws through a Graphics backed by QPainter into plain memory blocks and checks the resulting
 * pixels, with further tests for image uploads, painter state and the key and mouse records. The
 * usual path is a Frame32 that owns the pixels, a Graphics made over them, state calls such as
 * setColor or setClip, a draw call, and then a read of the words, because drawing lands directly
 * in the caller's memory. A context can be moved to another block with end and then begin, while a
 * driver works on the painter in its context's session.
 */
#include "gx/gx_test_support.h"

#include "gx/graphics.h"
#include "gx/pixmap.h"
#include "gx/qt/memory_graphics.h"
#include "gx/qt/qt_graphics_context.h"
#include "gx/qt/qt_graphics_driver.h"
#include "gx/qt/qt_image.h"
#include "gx/qt/qt_pixel_format.h"

#include "helper/static_tables.h"
#include "support/test_application_context.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>

#include <gtest/gtest.h>

#include <cstring>

using namespace cvngx;
using app::QtView::createMemoryGraphics;
using app::QtView::PixelFormatToQImageFormat;
using app::QtView::QtGraphicsContext;
using app::QtView::QtGraphicsDriver;
using app::QtView::QtImage;

namespace {

class QtPainter : public gxtest::QtTest {};

// A block of 4-byte pixels read as 32-bit words.
struct Frame32 {
    int32_t width, height;
    std::vector<uint32_t> words;
    // Both factors are widened before the multiplication, so the pixel count is worked out in
    // size_t. The default fill of 0 is transparent black, which lets a test tell untouched pixels
    // from drawn ones.
    Frame32(int32_t w, int32_t h, uint32_t fill = 0) : width(w), height(h), words(size_t(w) * size_t(h), fill) {}
    // Rows are stored one after another without padding and the index is not checked: (1, 1) in a
    // frame 4 wide is word 1 * 4 + 1 = 5.
    uint32_t at(int x, int y) const { return words[size_t(y) * size_t(width) + size_t(x)]; }
    // The Graphics draws into the vector's own storage, so the frame must outlive it and words
    // must not be resized while it is in use.
    std::shared_ptr<Graphics> graphics(bool wordOrder = true)
    {
        return createMemoryGraphics(words.data(), width, height, width * 4, PixelFormat_RGB32, wordOrder);
    }
};

// Being a std::string, this makes EXPECT_EQ against e.what() compare the characters and not two
// pointers.
const std::string kNotSupported = "PixelFormatToQImageFormat: Pixelformat not supported.";

} // namespace

TEST_F(QtPainter, FormatTable)
{
    // The format alone does not settle the result: PixelFormat_RGB32 gives ARGB32 or RGBA8888
    // depending on wordOrder. The BGGR formats map to plain greyscale, so a mosaic is shown as its
    // raw samples.
    struct Row {
        PixelFormat format;
        bool wordOrder;
        QImage::Format qt;
    } rows[] = {
        {PixelFormat_RGB24, false, QImage::Format_BGR888},
        {PixelFormat_RGB32, true, QImage::Format_ARGB32},
        {PixelFormat_RGB32, false, QImage::Format_RGBA8888},
        {PixelFormat_RGB64, true, QImage::Format_RGBA64},
        {PixelFormat_MONO8, false, QImage::Format_Grayscale8},
        {PixelFormat_BGGR8, false, QImage::Format_Grayscale8},
        {PixelFormat_MONO16, false, QImage::Format_Grayscale16},
        {PixelFormat_BGGR16, true, QImage::Format_Grayscale16},
    };
    for (const auto& r : rows)
        EXPECT_EQ(PixelFormatToQImageFormat(r.format, r.wordOrder), r.qt) << r.format;
    // Values without a Qt counterpart must throw with the exact message, and building a QtImage
    // with them must throw as well.
    for (int bad : {0, 14, 15, 17, 25, -1}) {
        try {
            PixelFormatToQImageFormat(PixelFormat(bad), true);
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), kNotSupported) << bad;
        }
        EXPECT_THROW(QtImage(4, 4, PixelFormat(bad)), std::runtime_error) << bad;
    }
}

TEST_F(QtPainter, MemorySurfacesRefuseWhatThePainterCannotDraw)
{
    // 512 bytes hold 8 rows of 8 pixels at 8 bytes each, so the block is large enough and the
    // refusal below is about the format. The format table does accept RGB64 for a QImage; it is
    // only as a surface to draw on that it is turned down here.
    std::vector<uint8_t> block(64 * 8);
    try {
        createMemoryGraphics(block.data(), 8, 8, 64, PixelFormat_RGB64, true);
        ADD_FAILURE() << "64-bit RGB accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), kNotSupported);
    }
    EXPECT_THROW(createMemoryGraphics(block.data(), 8, 8, 32, PixelFormat_YUY2, true), std::runtime_error);

    // A block the painter cannot use: not painting, size 0.
    QtGraphicsContext shortRows(block.data(), 8, 8, 31, PixelFormat_RGB32, true);
    // Eight 4-byte pixels need 32 bytes a row and the stride is 31. The constructor does not throw
    // for this, so callers learn of it through isPainting.
    EXPECT_FALSE(shortRows.isPainting());
    EXPECT_EQ(shortRows.width(), 0);
    // Size and stride are right this time; the null block alone makes begin return false.
    EXPECT_FALSE(shortRows.begin(nullptr, 8, 8, 32, PixelFormat_RGB32, true));

    QtGraphicsContext context(block.data(), 100, 50, 400, PixelFormat_RGB32, true);
    // (The block is too small for 100 × 50, but only the size is asked here.)
    EXPECT_EQ(context.width(), 100);
    EXPECT_EQ(context.height(), 50);
    // After end the context reports the same zero size as one that was given an unusable block.
    context.end();
    EXPECT_EQ(context.width(), 0);
    EXPECT_EQ(context.height(), 0);
}

TEST_F(QtPainter, RedFillUnderAClip)
{
    Frame32 frame(20, 20);
    auto g = frame.graphics();
    // The arguments are a corner and a size, so columns and rows 5 to 14 stay open. Read as two
    // corners, they would leave only 5 to 9.
    g->setClip(5, 5, 10, 10);
    g->setColor(0xFFFF0000u);
    g->fillRect(0, 0, 20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // The upper bounds are exclusive: 5 + 10 = 15 is the first column outside the clip.
            // The fill covers the whole frame, so the clip alone decides which words change.
            const bool inside = x >= 5 && x < 15 && y >= 5 && y < 15;
            ASSERT_EQ(frame.at(x, y), inside ? 0xFFFF0000u : 0u) << x << "," << y;
        }
}

TEST_F(QtPainter, BothWordOrdersOfFourBytePixels)
{
    for (const bool wordOrder : {true, false}) {
        Frame32 frame(4, 4);
        auto g = frame.graphics(wordOrder);
        g->setColor(0xFFFF8000u); // red 255, green 128
        g->fillRect(0, 0, 4, 4);
        uint8_t bytes[4];
        // Word 5 is pixel (1, 1). Copying it out as bytes shows the order in memory, which
        // comparing whole words would hide.
        std::memcpy(bytes, &frame.words[5], 4);
        // In word order a little-endian machine stores 0xFFFF8000 as blue 0, green 128, red 255,
        // alpha 255. Otherwise the bytes run red, green, blue, alpha, so red and blue change
        // places.
        const std::vector<uint8_t> expected =
            wordOrder ? std::vector<uint8_t>{0, 128, 255, 255} : std::vector<uint8_t>{255, 128, 0, 255};
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), expected) << wordOrder;
    }
}

TEST_F(QtPainter, LineWidthIsRoundedUp)
{
    Frame32 frame(20, 20);
    auto g = frame.graphics();
    g->setColor(0xFF00FF00u);
    g->setLineWidth(1.2f);
    g->drawLine(2, 10, 18, 10);
    int rows = 0;
    // Counting down column 10 keeps clear of the line's ends. Only words of the exact colour
    // count, so a row that was merely blended at the edge would not make up the expected 2.
    for (int y = 0; y < 20; ++y)
        rows += frame.at(10, y) == 0xFF00FF00u;
    EXPECT_EQ(rows, 2);
}

TEST_F(QtPainter, OpacityReachesRectanglesTwice)
{
    Frame32 frame(4, 4, 0xFF000000u);
    auto g = frame.graphics();
    g->setColor(0xFFFFFFFFu);
    // The opacity is applied two times to a rectangle, 0.5 * 0.5 = 0.25, and 255 * 0.25 is about
    // 64. Applied once it would give about 128, which the tolerance of 2 rules out.
    g->setAlpha(0.5f);
    g->fillRect(0, 0, 4, 4);
    // White at a quarter over black.
    EXPECT_NEAR(int(qRed(frame.at(1, 1))), 64, 2);
}

TEST_F(QtPainter, TextTakesTheColourWithCoverageAsAlpha)
{
    // The frame starts transparent, so whatever colour a word holds afterwards comes from the text
    // alone.
    Frame32 frame(80, 40);
    auto g = frame.graphics();
    g->setFont(g->getFont("arial.ttf", 24));
    g->setColor(0xFF00C000u);
    g->drawText(L"HW", 4, 4);
    int solid = 0, partial = 0;
    for (uint32_t word : frame.words) {
        const int a = qAlpha(word);
        if (a == 0)
            continue;
        // The words are not premultiplied: the colour comes back up to the rounding of a
        // premultiplied value at that alpha.
        EXPECT_EQ(qRed(word), 0);
        EXPECT_EQ(qBlue(word), 0);
        // Going through a premultiplied value loses precision as alpha falls: at alpha 10 one step
        // of green is worth 25.5, so the allowed error is 26.5, while at alpha 255 it is 2.
        EXPECT_NEAR(qGreen(word), 0xC0, 255.0 / a + 1) << a;
        (a == 255 ? solid : partial)++;
    }
    EXPECT_GT(solid, 20);
    EXPECT_GT(partial, 0);

    // Half-opaque black text on white: the glyph's core darkens halfway, with no white mixed
    // into the colour.
    Frame32 white(80, 40, 0xFFFFFFFFu);
    auto h = white.graphics();
    h->setFont(h->getFont("arial.ttf", 24));
    h->setColor(0xFF000000u);
    // For text the opacity counts once: half-opaque black over white leaves about 128. Applied
    // twice, as for rectangles, it would leave about 191.
    h->setAlpha(0.5f);
    h->drawText(L"HW", 4, 4);
    // The minimum picks out a fully covered pixel inside a glyph, since the softened edges stay
    // lighter.
    int darkest = 255;
    for (uint32_t word : white.words)
        darkest = std::min(darkest, qRed(word));
    EXPECT_NEAR(darkest, 128, 2);
}

// Large glyphs lie on pages of their own, far larger than what one drawing covers. Text drawn
// over and over tints each glyph once, its own part of its page: not a page per glyph drawn.
TEST_F(QtPainter, TextDrawnAgainIsNotTintedAgain)
{
    Frame32 frame(4400, 1400);
    auto g = frame.graphics();
    // The tint counter belongs to the Qt driver and not to the general interface, hence the cast.
    // The pointer owns nothing and is used only while g is alive.
    auto* driver = dynamic_cast<QtGraphicsDriver*>(g->driver().get());
    ASSERT_NE(driver, nullptr);
    g->setFont(g->getFont("arial.ttf", 1024));
    g->setColor(0xFFC00000u);
    const double covered = g->textCoverage(L"Overlay", 0, 0);
    ASSERT_GT(covered, 0);
    g->drawText(L"Overlay", 0, 0);
    const uint64_t first = driver->tintedPixels();
    EXPECT_GT(first, 0u);
    // Each glyph's box, with a pixel round it.
    EXPECT_LE(double(first), 2 * covered);
    // The colour and font stay the same, so fifty more drawings must find the tinted glyphs ready
    // and leave the counter where it was.
    for (int i = 0; i < 50; ++i)
        g->drawText(L"Overlay", 0, 0);
    EXPECT_EQ(driver->tintedPixels(), first);

    // Another colour is tinted anew, and the text takes it.
    g->setColor(0xFF00C000u);
    g->drawText(L"Overlay", 0, 0);
    // The counter is a running total that a colour change does not reset: the new colour costs
    // exactly as much as the first one did.
    EXPECT_EQ(driver->tintedPixels(), 2 * first);
    // The green text lies exactly over the red, so each solid red word must have been replaced.
    // One left over would mean that a glyph was still drawn with its old tint.
    int red = 0, green = 0;
    for (uint32_t word : frame.words) {
        red += word == 0xFFC00000u;
        green += word == 0xFF00C000u;
    }
    EXPECT_GT(green, 1000);
    EXPECT_EQ(red, 0);
}

TEST_F(QtPainter, OddWidthThreeBytePixelsUseTheCallersStride)
{
    // 5 pixels of 3 bytes: rows of 15 bytes, which Qt alone would round up to 16.
    const int w = 5, h = 4, stride = 15;
    std::vector<uint8_t> block(size_t(stride) * h, 0);
    auto g = createMemoryGraphics(block.data(), w, h, stride, PixelFormat_RGB24, false);
    g->setColor(0xFFFF0000u);
    // Only row 2 is filled, because a wrong stride shows there: it begins at byte 30 with the
    // caller's 15 bytes a row, but would begin at byte 32 with rows of 16.
    g->fillRect(0, 2, 5, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &block[size_t(y) * stride + size_t(x) * 3];
            const std::vector<uint8_t> expected = y == 2 ? std::vector<uint8_t>{0, 0, 255} : std::vector<uint8_t>{0, 0, 0};
            ASSERT_EQ(std::vector<uint8_t>(p, p + 3), expected) << x << "," << y; // blue, green, red
        }
}

TEST_F(QtPainter, UploadsInTheRightColours)
{
    // Blue, green, red in 3 bytes, odd width, rows padded by the caller to 7 bytes.
    const uint8_t rgb24[] = {255, 0, 0, 0, 0, 255, 9, /* row 2 */ 0, 255, 0, 10, 20, 30, 9};
    QtImage image24(2, 2, PixelFormat_RGB24);
    // The stride of 7 is two pixels of 3 bytes plus one byte of padding. Were the padding 9 read
    // as a pixel byte, the second row would be shifted and pixel (1, 1) would come out wrong.
    image24.upload(rgb24, 2, 2, 7, PixelFormat_RGB24, 0);
    EXPECT_EQ(image24.image().pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image24.image().pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image24.image().pixel(1, 1), qRgb(30, 20, 10));

    // 16-bit blue, green, red and an alpha of 0: opaque, channels not swapped.
    const uint16_t rgb64[] = {0xFFFF, 0x8080, 0x0000, 0, 0x0000, 0x0000, 0xFFFF, 0};
    QtImage image64(2, 1, PixelFormat_RGB64);
    image64.upload(rgb64, 2, 1, 16, PixelFormat_RGB64, 0);
    // 0x8080 comes down to 128 in 8 bits. qRgb carries an alpha of 255, so the comparison also
    // proves that the source alpha of 0 was disregarded.
    EXPECT_EQ(image64.image().pixel(0, 0), qRgb(0, 128, 255));
    EXPECT_EQ(image64.image().pixel(1, 0), qRgb(255, 0, 0));

    // And drawn onto a frame.
    Frame32 frame(3, 1);
    auto g = frame.graphics();
    g->driver()->drawImage(&image64, 0, 0);
    EXPECT_EQ(frame.at(0, 0), 0xFF0080FFu);
    EXPECT_EQ(frame.at(1, 0), 0xFFFF0000u);
    // The image is two pixels wide on a frame of three, so the last pixel must keep its initial 0.
    EXPECT_EQ(frame.at(2, 0), 0u);

    // 4-byte words; the uploaded memory may be reused at once.
    std::vector<uint32_t> argb = {0x80FF0000u};
    QtImage image32(1, 1, PixelFormat_RGB32);
    image32.upload(argb.data(), 1, 1, 4, PixelFormat_RGB32, 0);
    // Clearing the source before reading the image proves that upload does not go on referring to
    // the caller's memory.
    argb[0] = 0;
    // The image holds premultiplied colour: red 255 at alpha 0x80 becomes 0x80, giving 0x80800000.
    // The frames drawn on are not premultiplied.
    EXPECT_EQ(image32.image().pixel(0, 0), qPremultiply(0x80FF0000u));

    // A Pixmap is taken, other buffers are not.
    Pixmap grey(2, 1, 2, PixelFormat_MONO8);
    grey.data()[1] = 200;
    QtImage fromBuffer(2, 1, PixelFormat_MONO8);
    fromBuffer.upload(&grey, 0);
    EXPECT_EQ(fromBuffer.image().pixel(1, 0), qRgb(200, 200, 200));
}

TEST_F(QtPainter, ImageOriginAndEmptySourceRectangles)
{
    QtImage image(4, 4, PixelFormat_RGB32);
    // Both parts are cut towards zero, so 3.9 becomes 3 and -1.5 becomes -1, where rounding down
    // would give -2.
    image.setOrigin(3.9f, -1.5f);
    EXPECT_EQ(image.origin(), (Vec2<float>{3, -1}));
    EXPECT_EQ(image.flags(), 3);
    EXPECT_EQ(image.texture(0), 0u);

    const std::vector<uint32_t> white(16, 0xFFFFFFFFu);
    image.upload(white.data(), 4, 4, 16, PixelFormat_RGB32, 0);
    Frame32 frame(4, 4);
    auto g = frame.graphics();
    // The last two arguments are the width and height of the source rectangle. A width of 0 or a
    // negative height must draw nothing, and must not be taken to mean the whole image.
    g->driver()->drawImageRect(&image, 0, 0, 0, 0, 0, 4);
    g->driver()->drawImageRect(&image, 0, 0, 0, 0, 4, -1);
    EXPECT_EQ(frame.at(0, 0), 0u);
    // A valid 2 × 2 rectangle from the same image does draw, which shows that the two calls before
    // it were skipped for their size.
    g->driver()->drawImageRect(&image, 0, 0, 0, 0, 2, 2);
    EXPECT_EQ(frame.at(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(frame.at(2, 2), 0u);
}

TEST_F(QtPainter, BlendModeOutsideTheTableIsIgnored)
{
    Frame32 frame(4, 4);
    auto context = std::make_shared<QtGraphicsContext>(frame.words.data(), 4, 4, 16, PixelFormat_RGB32, true);
    QtGraphicsDriver driver(context->painterSession(), QRect(0, 0, 4, 4));
    // This is the painter the driver itself works on, so each mode set through the driver can be
    // read back here.
    QPainter& painter = context->painterSession()->painter;
    // The mode is moved to Source first, so that the unknown value 7 has a definite state to leave
    // unchanged.
    driver.setBlendMode(BlendMode_None);
    EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_Source);
    driver.setBlendMode(BlendMode(7));
    EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_Source);
    driver.setBlendMode(BlendMode_Multiply);
    EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_Multiply);
    driver.setFilterMode(FilterMode_Nearest);
    EXPECT_FALSE(painter.testRenderHint(QPainter::SmoothPixmapTransform));
    driver.setFilterMode(FilterMode_Linear);
    EXPECT_TRUE(painter.testRenderHint(QPainter::SmoothPixmapTransform));
    EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
    EXPECT_EQ(driver.name(), "QPainter Driver");
}

TEST_F(QtPainter, RepointedSurfaceKeepsTheDrawingState)
{
    // The video path points one Graphics at every new frame.
    Frame32 first(10, 10), second(10, 10);
    auto g = first.graphics();
    g->setColor(0xFF0000FFu);
    g->setClip(0, 0, 5, 10);
    g->setLineWidth(1);
    // The old surface is ended before begin attaches the next. Colour, clip and line width are not
    // set again, so they have to survive the change.
    g->context()->end();
    ASSERT_TRUE(g->context()->begin(second.words.data(), 10, 10, 40, PixelFormat_RGB32, true));
    g->fillRect(0, 0, 10, 10);
    g->drawLine(0, 8.5f, 10, 8.5f);
    g->context()->end();
    EXPECT_EQ(second.at(2, 2), 0xFF0000FFu);
    // Column 7 lies outside the clip of columns 0 to 4 that was set while the first frame was
    // attached.
    EXPECT_EQ(second.at(7, 2), 0u);
    EXPECT_EQ(first.at(2, 2), 0u);
}

TEST_F(QtPainter, KeyRecords)
{
    QtGraphicsContext context(nullptr);
    context.keyUp(KEY_A);
    context.keyUp(KEY_A);
    // Presses are counted on release: two keyUp calls count 2 without any keyDown.
    EXPECT_EQ(context.keyPressCount(KEY_A), 2);
    EXPECT_FALSE(context.isKeyDown(KEY_A));
    context.keyDown(KEY_A);
    EXPECT_TRUE(context.isKeyDown(KEY_A));
    // The two ends of the table are pressed so that the clamped reads below, -5 and 600, have a
    // pressed key to find.
    context.keyDown(KEY_RESERVED);
    context.keyDown(Keys(511));
    // Reads clamp into the table; writes outside it are ignored.
    EXPECT_TRUE(context.isKeyDown(Keys(-5)));
    EXPECT_TRUE(context.isKeyDown(Keys(600)));
    context.keyUp(Keys(512));
    context.keyDown(Keys(-1));
    // Had the write to 512 been clamped as reads are, key 511 would count one press here.
    EXPECT_EQ(context.keyPressCount(Keys(511)), 0);

    struct Row {
        int qtKey;
        Keys key;
    } rows[] = {{Qt::Key_Return, KEY_ENTER}, {Qt::Key_Enter, KEY_ENTER},        {Qt::Key_Shift, KEY_LEFTSHIFT},
                {Qt::Key_F24, KEY_F24},      {Qt::Key_Menu, NoKey},              {Qt::Key_QuoteLeft, KEY_GRAVE},
                {Qt::Key_Asterisk, KEY_KPASTERISK}};
    // Several Qt keys may share one code, as Return and Enter do, and a key without a counterpart
    // gives NoKey.
    for (const auto& r : rows)
        EXPECT_EQ(QtKeyToKeys(r.qtKey), r.key) << r.qtKey;
}

TEST_F(QtPainter, MouseRecords)
{
    QtGraphicsContext context(nullptr);
    EXPECT_EQ(context.mouseState(), MouseState{});
    const auto press = [&](Qt::MouseButton button, QEvent::Type type) {
        QMouseEvent event(type, QPointF(1, 1), button, button, Qt::NoModifier);
        if (type == QEvent::MouseButtonPress)
            context.recordMousePress(event);
        else
            context.recordMouseRelease(event);
    };
    press(Qt::LeftButton, QEvent::MouseButtonPress);
    // A pressed button is 0 and a released one 1, so the first 0 after the wheel is the left
    // button. The event happened at (1, 1) but the position stays 0, since recording a press does
    // not move the mouse.
    EXPECT_EQ(context.mouseState(), (MouseState{0, 0, 0, 0, 1, 1}));
    press(Qt::BackButton, QEvent::MouseButtonPress);
    press(Qt::MiddleButton, QEvent::MouseButtonPress);
    // Both remaining buttons now read as pressed, although the right button was not used.
    EXPECT_EQ(context.mouseState(), (MouseState{0, 0, 0, 0, 0, 0}));
    press(Qt::LeftButton, QEvent::MouseButtonRelease);
    context.setMousePosition(12, -3);
    EXPECT_EQ(context.mouseState(), (MouseState{12, -3, 0, 1, 0, 0}));

    QWheelEvent wheel(QPointF(0, 0), QPointF(0, 0), QPoint(0, 0), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // The angle is kept as Qt delivers it: -240 stays -240 and is not divided into two notches of
    // 120.
    context.recordWheel(wheel);
    EXPECT_EQ(context.mouseState().wheel, -240.0f);
    context.keyUp(KEY_B);
    // One call clears the key counts and the wheel value together.
    context.resetKeyPresses();
    EXPECT_EQ(context.mouseState().wheel, 0.0f);
    EXPECT_EQ(context.keyPressCount(KEY_B), 0);
}

TEST_F(QtPainter, DeviceSurfaceCountsDevicePixelsWhenHighDpiIsOn)
{
    QImage device(200, 100, QImage::Format_RGB32);
    device.setDevicePixelRatio(1.5);
    QtGraphicsContext context(&device);
    // No application context: high-DPI counts as on.
    EXPECT_EQ(context.width(), 300);
    EXPECT_EQ(context.height(), 150);
    auto test = std::make_shared<testsupport::TestApplicationContext>();
    test->setHighDpiScaling(false);
    testsupport::ScopedApplicationContext installed(test);
    // The same context now gives the plain size, so the setting is looked up on each call and not
    // stored at construction.
    EXPECT_EQ(context.width(), 200);
    // A context made for a device does not accept a memory block, even one whose size and stride
    // fit.
    EXPECT_FALSE(context.begin(device.bits(), 10, 10, 40, PixelFormat_RGB32, true));

    int calls = 0;
    context.setResizeHandler([&](int32_t w, int32_t h) {
        ++calls;
        EXPECT_EQ(w, 30);
        EXPECT_EQ(h, 20);
    });
    context.resize(30, 20);
    EXPECT_EQ(calls, 1);
}

TEST_F(QtPainter, TwoThreadsDrawTextIntoTheirOwnSurfaces)
{
    // Saving draws on the user-interface thread while recording draws on a frame thread: each
    // surface has its own painter, each Graphics its own fonts over the one FreeType handle.
    const auto draw = [](Frame32& frame, int rounds) {
        auto g = frame.graphics();
        for (int i = 0; i < rounds; ++i) {
            // Fonts alternate and sizes run through 14, 15 and 16, so the threads keep asking for
            // different fonts while the other is drawing.
            g->setFont(g->getFont(i % 2 ? "arial.ttf" : "OpenSans-Regular.ttf", 14 + i % 3));
            g->setColor(0xFFFFFFFFu);
            // The blank after \x0416 ends the escape; a hex digit directly behind it would be read
            // as part of the character.
            g->drawText(L"Frame \x0416 12:34:56.789", 2.0f, float(i % 4) * 12.0f);
            g->setColor(0x80FF0000u);
            g->fillRect(0, 0, 10, 10);
        }
    };
    // The reference is drawn on one thread before the others start. Both results must equal it
    // word for word, so even one disturbed glyph pixel fails.
    Frame32 reference(200, 60);
    draw(reference, 30);
    Frame32 a(200, 60), b(200, 60);
    std::thread first([&] { draw(a, 30); });
    std::thread second([&] { draw(b, 30); });
    // The threads hold references to a and b, so both must be joined before the words are read or
    // the frames go out of scope.
    first.join();
    second.join();
    EXPECT_EQ(a.words, reference.words);
    EXPECT_EQ(b.words, reference.words);
}
