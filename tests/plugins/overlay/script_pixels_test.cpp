// Scripts drawing into a saved image: a QPainter memory surface, in image pixels.

#include "overlay_test_support.h"

#include "gx/graphics_context.h"
#include "gx/qt/memory_graphics.h"

namespace {

// Checks what overlay scripts leave in an image by reading the pixels themselves. A test loads a
// short Lua script, snapshot runs its onRender on a memory surface laid over a pixel buffer, and
// at and count examine the buffer it returns. The shape tests count once around the shape and once
// over the whole image, so a stray pixel elsewhere fails them too. Qt is set up once for the
// suite, before a test draws.
class ScriptPixels : public overlaytest::ScriptHost {
protected:
    static void SetUpTestSuite()
    {
        // A using-declaration in a struct is public, so this local type makes QtTest's set-up
        // callable from here.
        struct Qt : gxtest::QtTest {
            using QtTest::SetUpTestSuite;
        };
        Qt::SetUpTestSuite();
    }

    static constexpr int W = 64, H = 48;
    // Both are fully opaque: pixels are compared on all 32 bits, alpha included.
    static constexpr uint32_t Black = 0xFF000000u, Red = 0xFFFF0000u;

    // Renders the script into a black image and returns its pixels (0xAARRGGBB).
    std::vector<uint32_t> snapshot(app::LuaScript& script)
    {
        std::vector<uint32_t> pixels(size_t(W) * H, Black);
        const auto g = app::QtView::createMemoryGraphics(pixels.data(), W, H, W * 4, cvngx::PixelFormat_RGB32, true);
        script.onRender(state, *g);
        g->context()->end();
        return pixels;
    }
    static uint32_t at(const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * W + size_t(x)]; }
    // x1 and y1 are exclusive, so 10, 10, 30, 22 covers 20 × 12 pixels. Nothing is clipped, so the
    // range must stay inside the image.
    static int count(const std::vector<uint32_t>& p, int x0, int y0, int x1, int y1, uint32_t colour)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += at(p, x, y) == colour;
        return n;
    }
};

// Off the live view, relative coordinates are image pixels already: the zoom of the view does
// not apply.
TEST_F(ScriptPixels, RelativeCoordinatesAreImagePixels)
{
    const auto script = load("function onRender()\n"
                             "  EnabledRelativeCoordinates()\n"
                             "  setColor(255, 0, 0)\n"
                             "  drawFilledRect(0, 0, 10, 10)\n"
                             "end\n");
    const auto p = snapshot(*script);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(count(p, 0, 0, 10, 10, Red), 100);
    EXPECT_EQ(count(p, 0, 0, W, H, Red), 100);
}

TEST_F(ScriptPixels, RectangleOutlinesLieInsideTheRectangle)
{
    const auto script = load("function onRender()\n"
                             "  setColor(255, 0, 0)\n"
                             "  setLineWidth(2)\n"
                             "  drawRect(10, 10, 20, 12)\n"
                             "end\n");
    const auto p = snapshot(*script);
    // A ring two pixels wide: 20 × 12 less the 16 × 8 inside it.
    EXPECT_EQ(count(p, 10, 10, 30, 22, Red), 20 * 12 - 16 * 8);
    EXPECT_EQ(count(p, 0, 0, W, H, Red), 20 * 12 - 16 * 8);
    // The first pixel inside the ring: the corner at 10 plus the line width of 2.
    EXPECT_EQ(at(p, 12, 12), Black);
}

TEST_F(ScriptPixels, AScriptCanKeepItsDrawingOutOfSavedImages)
{
    const auto script = load("function onInitialize() setOverlayEnabled(false) end\n"
                             "function onRender()\n"
                             "  renders = (renders or 0) + 1\n"
                             "  drawFilledRect(0, 0, 10, 10)\n"
                             "end\n");
    // The script turns its overlay off in onInitialize, so this has to run before the snapshot.
    script->onInitialize(state);
    auto p = snapshot(*script);
    EXPECT_EQ(count(p, 0, 0, W, H, Black), W * H);
    // onRender still ran.
    EXPECT_EQ(eval(*script, "renders"), "1");
    // The live view still gets it.
    script->onRender(state, liveView);
    EXPECT_EQ(drawn(*liveDriver), std::vector<std::string>{"fillRect 0 0 10 10"});
}

TEST_F(ScriptPixels, TextLandsAtItsPosition)
{
    const auto script = load("function onRender()\n"
                             "  setFont('OpenSans-Regular.ttf', 20)\n"
                             "  drawString('W', 30, 10)\n"
                             "end\n");
    const auto p = snapshot(*script);
    EXPECT_TRUE(errors().empty());
    // Counts pixels that are not black rather than those of one colour, since smoothed glyph edges
    // may have shades in between.
    EXPECT_GT(22 * 30 - count(p, 30, 10, 52, 40, Black), 20);
    EXPECT_EQ(count(p, 0, 0, 28, H, Black), 28 * H);
}

} // namespace
