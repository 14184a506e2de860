// Scripts on the live view's OpenGL driver: it is told from off-screen drivers by its type, so
// the drawing always reaches it and relative coordinates go through the view.

#include "gx/gl/gl_test_support.h"
#include "liveview/gl/live_view_gl_support.h"
#include "plugins/overlay/overlay_test_support.h"

#include "gx/qt/memory_graphics.h"

#include <memory>

namespace {

class ScriptOnOpenGl : public overlaytest::ScriptHost {
protected:
    static constexpr int32_t Size = 64;

    // The widgets' application, as the live view's test in this program needs it.
    static void SetUpTestSuite() { liveviewgltest::ensureApplication(); }

    // The drivers' own types decide here, not the tests' stand-in.
    ScriptOnOpenGl() { app::test_seams::set_live_view_driver_check(nullptr); }

    void SetUp() override
    {
        target = std::make_unique<cvngx::OpenGL::OffscreenContext>(Size, Size);
        driver = std::make_shared<cvngx::OpenGL::glGraphics>();
        driver->beginPaint(target->framebuffer());
        surface = std::make_unique<cvngx::Graphics>(driver, std::make_shared<gxtest::FakeContext>(Size, Size));
        surface->clear(0, 0, 0);
        // The view shows the image at twice its size, moved by (10, 5).
        app.zoom = 2;
        app.offset = {10, 5};
    }
    void TearDown() override
    {
        surface.reset();
        driver.reset();
        target.reset();
    }

    gltest::Rgba pixel(int32_t x, int32_t y)
    {
        driver->finish();
        return target->pixel(x, y);
    }

    std::unique_ptr<cvngx::OpenGL::OffscreenContext> target;
    std::shared_ptr<cvngx::OpenGL::glGraphics> driver;
    std::unique_ptr<cvngx::Graphics> surface;
};

TEST_F(ScriptOnOpenGl, OnlyTheOpenGlDriverIsALiveView)
{
    EXPECT_TRUE(app::isLiveViewDriver(*driver));
    std::vector<uint32_t> memory(16);
    const auto offScreen = app::QtView::createMemoryGraphics(memory.data(), 4, 4, 16, cvngx::PixelFormat_RGB32, true);
    EXPECT_FALSE(app::isLiveViewDriver(*offScreen->driver()));
    EXPECT_FALSE(app::isLiveViewDriver(*liveDriver));
}

TEST_F(ScriptOnOpenGl, TheLiveViewShowsTheDrawingInViewPixels)
{
    const auto script = load("function onRender()\n"
                             "  setOverlayEnabled(false)\n"
                             "  EnabledRelativeCoordinates()\n"
                             "  setColor(255, 0, 0)\n"
                             "  drawFilledRect(0, 0, 10, 10)\n"
                             "  r = table.pack(windowPointFromDataPoint(1, 1))\n"
                             "end\n");
    script->onRender(state, *surface);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(eval(*script, "table.unpack(r, 1, r.n)"), "12.0 7.0");
    // Image pixels (0, 0) to (10, 10) are view pixels (10, 5) to (30, 25).
    EXPECT_TRUE(gltest::near(pixel(11, 6), {255, 0, 0, 255}, 2));
    EXPECT_TRUE(gltest::near(pixel(29, 24), {255, 0, 0, 255}, 2));
    EXPECT_TRUE(gltest::near(pixel(9, 6), {0, 0, 0, 255}, 2));
    EXPECT_TRUE(gltest::near(pixel(31, 24), {0, 0, 0, 255}, 2));
    EXPECT_TRUE(gltest::near(pixel(20, 26), {0, 0, 0, 255}, 2));
}

// The live view's OpenGL driver as it is, counting the fills it was given and those given since
// the card last caught up (finish).
class CountingGlGraphics : public cvngx::OpenGL::glGraphics {
public:
    void fillRect(float x, float y, float width, float height) override
    {
        ++fills;
        ++waiting;
        glGraphics::fillRect(x, y, width, height);
    }
    void finish() override
    {
        waiting = 0;
        glGraphics::finish();
    }
    int fills = 0;
    int waiting = 0;
};

// The graphics card draws what a script drew after the script has returned: a loop of fills
// that cover the view must not leave the paint seconds of work for the card (on a software
// renderer above all). The script waits for the card once its fills have covered the view four
// times over, so less than that is left when the time limit stops it.
TEST_F(ScriptOnOpenGl, ALoopOfLargeFillsLeavesThePaintLittleWork)
{
    constexpr int32_t W = 640, H = 480;
    target = std::make_unique<cvngx::OpenGL::OffscreenContext>(W, H);
    const auto counting = std::make_shared<CountingGlGraphics>();
    driver = counting;
    driver->beginPaint(target->framebuffer());
    surface = std::make_unique<cvngx::Graphics>(driver, std::make_shared<gxtest::FakeContext>(W, H));
    const auto looping = load("function onRender()\n"
                              "  setAlpha(0.01)\n"
                              "  while true do drawFilledRect(0, 0, 640, 480) end\n"
                              "end\n");
    // The loop meets the limit after a few dozen looks at the clock.
    {
        overlaytest::TickingScriptClock ticking;
        looping->onRender(state, *surface);
    }
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("[string \"test.lua\"]:3: lua script timeout."), std::string::npos) << errors()[0];
    EXPECT_GE(counting->fills, 4) << "the loop did not cover the view four times";
    EXPECT_LT(counting->waiting, 4) << "of " << counting->fills << " fills";
    driver->finish();
}

} // namespace
