// The live view's drawing without a display: a view over a QPainter Graphics in memory, painted
// the way the OpenGL widget paints, with the frames handed in as the frame thread hands them.

#include "liveview_test_support.h"
#include "memory_live_view.h"

#include "gx/controls/gui_context.h"
#include "gx/controls/label.h"
#include "gx/controls/style.h"
#include "gx/graphics.h"
#include "gx/image_font.h"
#include "helper/directories.h"
#include "helper/utf8.h"
#include "liveview/live_view_controller.h"
#include "support/fixtures.h"

#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using app::LiveViewController;
using cvn_imagesource::image_type;
using namespace liveviewtest;

constexpr uint32_t Background = 0xFF252526; // clear(37, 37, 38)

// Pixel buffers in memory, remembered so a test can see which are still held.
class CountingContext : public testsupport::TestApplicationContext {
public:
    std::shared_ptr<cvngx::IImageBuffer> create_pixel_buffer(int32_t width, int32_t height, int32_t stride,
                                                             cvngx::PixelFormat format) override
    {
        auto buffer = std::make_shared<cvngx::Pixmap>(width, height, stride, format);
        made.push_back(buffer);
        return buffer;
    }
    int alive() const
    {
        int n = 0;
        for (const auto& b : made)
            n += b.expired() ? 0 : 1;
        return n;
    }
    std::vector<std::weak_ptr<cvngx::Pixmap>> made;
};

::testing::AssertionResult colourNear(uint32_t actual, uint32_t expected, int tolerance)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = int((actual >> shift) & 0xFF);
        const int e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}

// The colour of `over` drawn with opacity a over `under`.
uint32_t blend(uint32_t over, uint32_t under, float a)
{
    uint32_t out = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        const float o = float((over >> shift) & 0xFF);
        const float u = float((under >> shift) & 0xFF);
        out |= uint32_t(std::lround(o * a + u * (1.0f - a))) << shift;
    }
    return out;
}

class LiveViewRender : public PaintingTest {
protected:
    void makeView(int32_t width, int32_t height)
    {
        view = std::make_shared<MemoryLiveView>(width, height);
        controller = std::make_unique<LiveViewController>(view, clock.function());
    }

    // A frame handed in as the frame thread does, one throttle interval after the last.
    void handIn(const TestFrame& frame)
    {
        clock.advanceUs(17000);
        controller->updateBuffer(frame.descriptor,
                                 formatOf(frame.descriptor.type, frame.descriptor.width, frame.descriptor.height), false);
    }

    void paintAfter(int64_t ms)
    {
        clock.advanceUs(ms * 1000);
        view->paint();
    }

    int64_t nowMs() const { return clock.now->load() / 1'000'000; }

    // The accent colour of the labels' border as the skin gives it.
    uint32_t selected() const
    {
        const cvngx::Color c = view->guiContext()->getColor("selected");
        return 0xFF000000u | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | uint32_t(c.b);
    }

    ManualClock clock;
    std::shared_ptr<CountingContext> context = std::make_shared<CountingContext>();
    testsupport::ScopedApplicationContext scope{context};
    std::shared_ptr<MemoryLiveView> view;
    std::unique_ptr<LiveViewController> controller;
};

// An RGB32 frame of four coloured quarters: red, green above; blue, white below.
TestFrame quarters(int32_t width, int32_t height)
{
    TestFrame frame(image_type::RGB32, width, height);
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(frame.storedRow(y));
        for (int32_t x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            row[x] = bottom ? (right ? 0xFFFFFFFF : 0xFF0000FF) : (right ? 0xFF00FF00 : 0xFFFF0000);
        }
    }
    return frame;
}

TestFrame solid(int32_t width, int32_t height, uint32_t argb)
{
    TestFrame frame(image_type::RGB32, width, height);
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(frame.storedRow(y));
        for (int32_t x = 0; x < width; ++x)
            row[x] = argb;
    }
    return frame;
}

TEST_F(LiveViewRender, ZoomAnimatesASeventhOfTheWayPerPaintAndTheFirstPaintJumps)
{
    makeView(320, 240);
    controller->setZoomTarget(3.0f);
    paintAfter(16);
    // The first paint counts as a long pause, whatever the clock reads.
    EXPECT_FLOAT_EQ(controller->currentZoom(), 3.0f);

    controller->setZoom(1.0f);
    controller->setZoomTarget(2.0f);
    paintAfter(16);
    EXPECT_NEAR(controller->currentZoom(), 1.1429f, 0.0001f);
    paintAfter(16);
    EXPECT_NEAR(controller->currentZoom(), 1.1429f + (2.0f - 1.1429f) / 7.0f, 0.0002f);
    // A pause of 112 ms or more ends the animation.
    paintAfter(112);
    EXPECT_FLOAT_EQ(controller->currentZoom(), 2.0f);
}

TEST_F(LiveViewRender, ZoomLabelShowsTheTargetInPercentCentredAndFades)
{
    makeView(320, 240);
    paintAfter(16);
    ASSERT_TRUE(controller->zoomLabel());
    // Not shown by the first paint.
    EXPECT_EQ(controller->zoomLabel()->style()->opacity, 0.0f);

    const struct {
        float target;
        const wchar_t* text;
    } cases[] = {{0.125f, L"12%"}, {1.2f, L"120%"}, {25.0f, L"2500%"}, {1.0f, L"100%"}};
    for (const auto& c : cases) {
        controller->setZoomTarget(c.target);
        paintAfter(16);
        EXPECT_EQ(controller->zoomLabel()->text(), c.text) << c.target;
    }
    const auto& label = *controller->zoomLabel();
    EXPECT_EQ(label.position(), cvngx::Vec2i(160 - label.size().x / 2, 120 - label.size().y / 2));
    EXPECT_TRUE(colourNear(view->pixel(label.position().x, label.position().y + 10), selected(), 2));

    // 1.5 less 16 ms: still fully visible half a second later, gone after 1.5 s.
    paintAfter(484);
    EXPECT_TRUE(colourNear(view->pixel(label.position().x, label.position().y + 10), selected(), 2));
    paintAfter(500);
    EXPECT_FLOAT_EQ(label.style()->opacity, 0.5f);
    // The painter back-end applies a rectangle's opacity twice.
    EXPECT_TRUE(colourNear(view->pixel(label.position().x, label.position().y + 10),
                           blend(selected(), Background, 0.25f), 3));
    paintAfter(500);
    EXPECT_EQ(view->pixel(label.position().x, label.position().y + 10), Background);
}

// Painted only when asked: a zoom shows its label, which asks for a paint at every tick while
// it is shown and fades, and for none once it has gone.
TEST_F(LiveViewRender, TheZoomLabelAsksForPaintsUntilItHasFaded)
{
    makeView(320, 240);
    paintAfter(16);
    paintAfter(16);
    EXPECT_FALSE(view->paintRequested()) << "nothing changed";

    controller->setZoomTarget(2.0f);
    int paints = 0;
    int shown = 0;
    const auto border = [&] {
        const auto& label = *controller->zoomLabel();
        return view->pixel(label.position().x, label.position().y + 10);
    };
    while (view->paintRequested() && paints < 1000) {
        paintAfter(16);
        if (paints++ == 0) {
            EXPECT_TRUE(colourNear(border(), selected(), 2));
        }
        shown += controller->zoomLabel()->style()->opacity > 0.0f ? 1 : 0;
    }
    EXPECT_FLOAT_EQ(controller->currentZoom(), 2.0f);
    // 1.5 s of ticks: shown for all but the paint that finds it faded.
    EXPECT_EQ(paints, 94);
    EXPECT_EQ(shown, 93);
    EXPECT_EQ(border(), Background);
}

// After a while without paints a zoom starts as it would have under continuous painting: the
// first paint counts one tick, so the label is not taken for long faded and the zoom does not
// jump to its target.
TEST_F(LiveViewRender, AZoomAfterAQuietStretchAnimatesAndShowsItsLabel)
{
    makeView(320, 240);
    paintAfter(16);
    clock.advanceUs(10'000'000);
    controller->setZoomTarget(2.0f);
    paintAfter(5);
    EXPECT_FLOAT_EQ(controller->zoomLabel()->style()->opacity, 1.5f - 0.016f);
    EXPECT_NEAR(controller->currentZoom(), 1.1429f, 0.0001f);
    const auto& label = *controller->zoomLabel();
    EXPECT_TRUE(colourNear(view->pixel(label.position().x, label.position().y + 10), selected(), 2));
}

// A message asks for paints while it is shown, fades and is taken away, and then for none.
TEST_F(LiveViewRender, AMessageAsksForPaintsUntilItHasGone)
{
    makeView(320, 240);
    paintAfter(16);
    EXPECT_FALSE(view->paintRequested());
    controller->showMessage(L"Saved");
    int64_t elapsed = 0;
    while (view->paintRequested() && elapsed < 10'000) {
        paintAfter(16);
        elapsed += 16;
    }
    EXPECT_TRUE(controller->messages().empty());
    EXPECT_GE(elapsed, 3000);
    EXPECT_LE(elapsed, 3000 + 16);
    EXPECT_EQ(view->pixel(320 - 20, 8), Background);
}

// A data folder without the labels' font: the view keeps drawing the picture and its labels
// (in the skin's default font), and the font is reported once, not at every paint.
TEST_F(LiveViewRender, AMissingLabelFontIsReportedOnceAndThePictureIsStillDrawn)
{
    testsupport::TempDir data;
    fs::copy(testsupport::bin_directory() / "data", data.path(), fs::copy_options::recursive);
    fs::remove(data / "OpenSans-Regular.ttf");
    set_resource_directory(helper::from_path(data.path()));
    struct Restore {
        ~Restore() { set_resource_directory(L""); }
    } restore;

    makeView(320, 240);
    testsupport::LogCapture log;
    handIn(solid(320, 240, 0xFF00FF00));
    controller->showMessage(L"a message");
    for (int paint = 0; paint < 10; ++paint) {
        controller->setZoomTarget(paint % 2 ? 1.0f : 2.0f);
        EXPECT_NO_THROW(paintAfter(16));
    }
    EXPECT_TRUE(colourNear(view->pixel(10, 200), 0xFF00FF00, 2));
    // The message's box, in its place at the top right.
    EXPECT_TRUE(colourNear(view->pixel(320 - 20, 8), selected(), 2));
    size_t reports = 0;
    for (const auto& text : log.texts())
        reports += text.find("OpenSans-Regular.ttf") != std::string::npos;
    EXPECT_EQ(reports, 1u);
    ASSERT_TRUE(controller->zoomLabel());
    EXPECT_EQ(controller->zoomLabel()->text(), L"100%");
}

// A skin whose values are of the wrong type keeps its defaults for them: the live view draws its
// picture and its labels, and the log names the skin file and the entry.
TEST_F(LiveViewRender, ASkinWithValuesOfTheWrongTypeStillShowsThePicture)
{
    testsupport::TempDir data;
    fs::copy(testsupport::bin_directory() / "data", data.path(), fs::copy_options::recursive);
    const fs::path skin = data / "windows10.json";
    testsupport::write_file_bytes(skin, R"({"colors": {"selected": 7},
        "styles": {"label": {"padding": "4", "skinColor": [1], "textcolor": "f1f1f1"}}})");
    set_resource_directory(helper::from_path(data.path()));
    struct Restore {
        ~Restore() { set_resource_directory(L""); }
    } restore;

    testsupport::LogCapture log;
    ASSERT_NO_THROW(makeView(320, 240));
    handIn(solid(320, 240, 0xFF00FF00));
    controller->showMessage(L"a message");
    EXPECT_NO_THROW(paintAfter(16));
    EXPECT_TRUE(colourNear(view->pixel(10, 200), 0xFF00FF00, 2));
    for (const char* entry : {"the colour 'selected'", "\"padding\" of the style 'label'", "\"skinColor\" of the style 'label'"})
        EXPECT_TRUE(log.contains("The skin file '" + skin.string() + "': " + entry)) << entry;
}

TEST_F(LiveViewRender, FilterModeByFormatAndZoom)
{
    const struct {
        image_type type;
        float zoom;
        cvngx::FilterMode filter;
    } cases[] = {
        {image_type::RGGB8, 0.5f, cvngx::FilterMode_Nearest},  {image_type::RGGB8, 1.5f, cvngx::FilterMode_Nearest},
        {image_type::RGGB8, 2.0f, cvngx::FilterMode_Nearest},  {image_type::BGGR16, 1.0f, cvngx::FilterMode_Nearest},
        {image_type::GBRG8, 1.0f, cvngx::FilterMode_Nearest},  {image_type::RGB32, 1.5f, cvngx::FilterMode_Linear},
        {image_type::RGB32, 2.0f, cvngx::FilterMode_Nearest},  {image_type::RGB32, 0.5f, cvngx::FilterMode_Linear},
        {image_type::MONO16, 1.9f, cvngx::FilterMode_Linear},  {image_type::MONO8, 3.0f, cvngx::FilterMode_Nearest},
    };
    for (const auto& c : cases) {
        makeView(64, 48);
        const TestFrame frame(c.type, 32, 24);
        controller->setZoom(c.zoom);
        handIn(frame);
        // The first upload is drawn by the second paint.
        controller->renderImage(view->g());
        view->g().setFilterMode(cvngx::FilterMode(0));
        controller->renderImage(view->g());
        EXPECT_EQ(view->g().filterMode(), c.filter) << "type " << c.type << " zoom " << c.zoom;
    }
}

TEST_F(LiveViewRender, RotatedFlippedAndZoomedFrameCoversItsTurnedSize)
{
    // 1000 × 500 turned by 90 and zoomed 2: 1000 × 2000 view pixels about the centre (600, 1100).
    makeView(1200, 2200);
    controller->setRotation(90.0f);
    controller->toggleHorizontalFlip();
    controller->setZoom(2.0f);
    const TestFrame frame = quarters(1000, 500);
    handIn(frame);
    paintAfter(16);

    for (const auto& inside : {cvngx::Vec2i{100, 1100}, cvngx::Vec2i{1099, 1100}, cvngx::Vec2i{600, 100},
                               cvngx::Vec2i{600, 2099}})
        EXPECT_NE(view->pixel(inside.x, inside.y), Background) << inside.x << "," << inside.y;
    for (const auto& outside : {cvngx::Vec2i{99, 1100}, cvngx::Vec2i{1100, 1100}, cvngx::Vec2i{600, 99},
                                cvngx::Vec2i{600, 2100}})
        EXPECT_EQ(view->pixel(outside.x, outside.y), Background) << outside.x << "," << outside.y;
    // Mirrored first (green left of red at the top), then turned clockwise.
    EXPECT_EQ(view->pixel(350, 600), 0xFFFFFFFFu);  // top left: white
    EXPECT_EQ(view->pixel(850, 600), 0xFF00FF00u);  // top right: green
    EXPECT_EQ(view->pixel(850, 1600), 0xFFFF0000u); // bottom right: red
    EXPECT_EQ(view->pixel(350, 1600), 0xFF0000FFu); // bottom left: blue
}

// The view is painted only when something changed: a frame is drawn by the paint that uploads
// it (a stopped camera's last frame must not wait for a next one), and later paints draw it again.
TEST_F(LiveViewRender, AFrameIsDrawnByThePaintOfItsUploadAndAfterReleaseImagesByTheNext)
{
    makeView(64, 48);
    const TestFrame first = quarters(64, 48);
    handIn(first); // a new format: the direct buffer
    paintAfter(16);
    EXPECT_EQ(view->pixel(16, 12), 0xFFFF0000u);
    paintAfter(16);
    EXPECT_EQ(view->pixel(16, 12), 0xFFFF0000u);

    // Through the pool: a frame is ready as soon as it is written.
    const TestFrame second = solid(64, 48, 0xFF404040);
    handIn(second);
    paintAfter(16);
    EXPECT_EQ(view->pixel(16, 12), 0xFF404040u);
    // No new frame: the one uploaded last is drawn.
    paintAfter(16);
    EXPECT_EQ(view->pixel(16, 12), 0xFF404040u);

    controller->releaseImages();
    paintAfter(16);
    EXPECT_EQ(view->pixel(16, 12), Background) << "no image after releaseImages";
    const TestFrame third = solid(64, 48, 0xFF808080);
    handIn(third);
    paintAfter(16);
    EXPECT_EQ(view->pixel(16, 12), 0xFF808080u);
}

TEST_F(LiveViewRender, SevenMessagesInOneMillisecondKeepTheNewestSix)
{
    makeView(320, 240);
    const int64_t now = nowMs();
    for (int i = 1; i <= 7; ++i)
        controller->showMessage(L"message " + std::to_wstring(i));
    const auto messages = controller->messages();
    ASSERT_EQ(messages.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(messages[i].text, L"message " + std::to_wstring(i + 2));
        EXPECT_EQ(messages[i].time, now + 500 * int64_t(i + 1));
    }
}

TEST_F(LiveViewRender, AMessageIsOpaqueThenFadesLinearlyThenGoes)
{
    makeView(320, 240);
    paintAfter(16);
    controller->showMessage(L"Saved");
    // The top edge of its border, right of the corner.
    const auto border = [&] { return view->pixel(320 - 20, 8); };

    const struct {
        int64_t at; // milliseconds after the message was queued
        float opacity;
    } steps[] = {{1, 1.0f}, {500, 1.0f}, {1125, 0.75f}, {1750, 0.5f}, {2375, 0.25f}};
    int64_t elapsed = 0;
    for (const auto& step : steps) {
        paintAfter(step.at - elapsed);
        elapsed = step.at;
        EXPECT_FLOAT_EQ(controller->messageLabel()->style()->opacity, step.opacity) << step.at << " ms";
        // The painter back-end applies a rectangle's opacity twice.
        EXPECT_TRUE(colourNear(border(), blend(selected(), Background, step.opacity * step.opacity), 3))
            << step.at << " ms";
        EXPECT_EQ(controller->messages().size(), 1u);
    }
    paintAfter(3000 - elapsed);
    EXPECT_EQ(border(), Background);
    EXPECT_EQ(controller->messages().size(), 1u) << "faded out, removed by the next paint";
    paintAfter(1);
    EXPECT_TRUE(controller->messages().empty());
}

TEST_F(LiveViewRender, MessagesStackFromTheTopRightAndGlideUpWhenTheOldestGoes)
{
    makeView(400, 300);
    paintAfter(16);
    controller->showMessage(L"one"); // fades from +500 ms
    clock.advanceUs(400'000);
    controller->showMessage(L"two");   // from +900 ms
    controller->showMessage(L"three"); // from +1400 ms
    paintAfter(1);

    const int32_t h = view->g().getFont("OpenSans-Regular.ttf", 14)->lineHeight() + 14;
    for (int row = 0; row < 3; ++row) {
        const int32_t top = 8 + (h + 8) * row;
        EXPECT_TRUE(colourNear(view->pixel(400 - 20, top), selected(), 2)) << "row " << row;
        // Its right border ends 8 pixels from the edge.
        EXPECT_TRUE(colourNear(view->pixel(400 - 9, top + h / 2), selected(), 2)) << "row " << row;
        EXPECT_EQ(view->pixel(400 - 8, top + h / 2), Background) << "row " << row;
    }
    EXPECT_EQ(view->pixel(400 - 20, 8 + (h + 8) * 3), Background);

    // Once "one" has gone (after 3000 ms) the others start a row lower and move up by a third
    // of the rest on every paint.
    paintAfter(3000 - 401);
    EXPECT_EQ(controller->messages().size(), 3u);
    paintAfter(1);
    ASSERT_EQ(controller->messages().size(), 2u);
    // The last row drawn is "three", the second row, a row lower.
    const float slide = float(8 + h);
    EXPECT_EQ(controller->messageLabel()->position().y, int(8.0f + slide + float(h + 8)));
    paintAfter(1);
    EXPECT_EQ(controller->messageLabel()->position().y, int(8.0f + slide / 1.5f + float(h + 8)));
}

TEST_F(LiveViewRender, ANewDrawingGenerationMakesLabelsImagesAndPoolAgain)
{
    makeView(64, 48);
    const TestFrame frame = quarters(64, 48);
    handIn(frame);
    paintAfter(16);
    paintAfter(16);
    handIn(frame);
    handIn(frame);
    ASSERT_EQ(view->pixel(16, 12), 0xFFFF0000u);
    ASSERT_EQ(context->alive(), 3);
    const auto oldLabel = controller->zoomLabel();

    // What the widget does when its OpenGL context ends, and afterwards with new objects.
    view->drawing_released.raise(view.get());
    EXPECT_EQ(context->alive(), 0) << "the pool's pixel buffers go with the context";
    EXPECT_FALSE(controller->zoomLabel());
    ++view->generation;

    handIn(frame);
    paintAfter(16);
    EXPECT_EQ(context->alive(), 3);
    EXPECT_TRUE(controller->zoomLabel());
    EXPECT_NE(controller->zoomLabel(), oldLabel);
    paintAfter(16);
    EXPECT_EQ(view->pixel(16, 12), 0xFFFF0000u);

    // A generation that changed without the event is noticed by the paint all the same.
    ++view->generation;
    const auto label = controller->zoomLabel();
    paintAfter(16);
    EXPECT_NE(controller->zoomLabel(), label);
}

TEST_F(LiveViewRender, MessagesFromAnotherThreadWhilePainting)
{
    makeView(320, 240);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i)
            controller->showMessage(L"sequence image " + std::to_wstring(i) + L" saved");
    });
    for (int i = 0; i < 50; ++i) {
        paintAfter(100);
        EXPECT_LE(controller->messages().size(), LiveViewController::MaxMessages);
    }
    stop = true;
    writer.join();
    // A message queued behind six starts to fade 3000 ms later and is gone 2500 ms after that.
    paintAfter(5501);
    EXPECT_TRUE(controller->messages().empty());
}

} // namespace
