// Pictures larger than the driver's largest image, drawn without a display: a view over a
// QPainter Graphics in memory whose driver takes only small images, as a graphics card takes
// images only up to its texture limit.

#include "liveview_test_support.h"
#include "memory_live_view.h"

#include "gx/graphics.h"
#include "helper/localization.h"
#include "liveview/live_view_controller.h"
#include "support/fixtures.h"

#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using app::LiveViewController;
using cvn_imagesource::image_type;
using namespace liveviewtest;

constexpr uint32_t ViewClearColour = 0xFF252526; // clear(37, 37, 38)

class OversizedPictureRender : public PaintingTest {
protected:
    void makeView(int32_t width, int32_t height, int32_t limit)
    {
        view = std::make_shared<MemoryLiveView>(width, height, limit);
        controller = std::make_unique<LiveViewController>(view, clock.function());
    }

    // Handed in and painted twice: the first paint learns the driver's limit and builds the pool,
    // the frame after it is reduced to that limit on its way into the pool.
    void show(const TestFrame& frame)
    {
        for (int i = 0; i < 2; ++i) {
            clock.advanceUs(100000);
            controller->updateBuffer(frame.descriptor,
                                     formatOf(frame.descriptor.type, frame.descriptor.width, frame.descriptor.height),
                                     false);
            view->paint();
        }
    }

    ManualClock clock;
    std::shared_ptr<testsupport::TestApplicationContext> context =
        std::make_shared<testsupport::TestApplicationContext>();
    testsupport::ScopedApplicationContext scope{context};
    std::shared_ptr<MemoryLiveView> view;
    std::unique_ptr<LiveViewController> controller;
};

constexpr uint32_t Stripes[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};

// Four vertical stripes of the colours, each a quarter of the width.
TestFrame stripes(int32_t width, int32_t height)
{
    TestFrame frame(image_type::RGB32, width, height);
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(frame.storedRow(y));
        for (int32_t x = 0; x < width; ++x)
            row[x] = Stripes[x * 4 / width];
    }
    return frame;
}

TEST_F(OversizedPictureRender, AReducedFrameIsDrawnAtThePicturesFullSize)
{
    // 200 x 40 under a limit of 64: a copy of 50 x 10, drawn four times as large.
    makeView(320, 100, 64);
    show(stripes(200, 40));
    EXPECT_EQ(controller->imageSize(), (cvngx::Vec2f{200, 40}));
    EXPECT_EQ(controller->pictureNotShown(), (cvngx::Vec2i{0, 0}));
    // The picture covers (60, 30) to (260, 70) of the view, as a 200 x 40 picture would.
    for (int i = 0; i < 4; ++i) {
        for (const int y : {33, 50, 66})
            EXPECT_EQ(view->shown(60 + 25 + 50 * i, y), Stripes[i]) << "stripe " << i << " row " << y;
    }
    EXPECT_EQ(view->shown(56, 50), ViewClearColour);
    EXPECT_EQ(view->shown(264, 50), ViewClearColour);
    EXPECT_EQ(view->shown(160, 26), ViewClearColour);
    EXPECT_EQ(view->shown(160, 74), ViewClearColour);
    // The view's coordinates are the picture's.
    const cvngx::Vec2f corner = controller->viewToImage({260.0f, 70.0f});
    EXPECT_FLOAT_EQ(corner.x, 200.0f);
    EXPECT_FLOAT_EQ(corner.y, 40.0f);
}

TEST_F(OversizedPictureRender, AFrameHandedInBeforeThePaintLearntTheLimitIsReducedByThePaint)
{
    // The first frame goes to the direct buffer at full size: until the first paint the view
    // assumes the limit that graphics cards commonly have.
    makeView(320, 100, 64);
    const TestFrame frame = stripes(200, 40);
    clock.advanceUs(100000);
    controller->updateBuffer(frame.descriptor, formatOf(image_type::RGB32, 200, 40), false);
    view->paint();
    EXPECT_EQ(controller->pictureNotShown(), (cvngx::Vec2i{0, 0}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view->shown(60 + 25 + 50 * i, 50), Stripes[i]) << "stripe " << i;
    EXPECT_EQ(view->shown(56, 50), ViewClearColour);
    EXPECT_EQ(view->shown(264, 50), ViewClearColour);
}

TEST_F(OversizedPictureRender, APictureThatCannotBeMadeToFitIsReplacedByANotice)
{
    Localization::loadLanguageFile(L"en-US");
    // One pixel is all the driver takes: a colour frame still shrinks to it, a Bayer mosaic,
    // which is kept in whole 2 x 2 cells, cannot.
    makeView(480, 160, 1);
    TestFrame red(image_type::RGB32, 40, 20);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x)
            reinterpret_cast<uint32_t*>(red.storedRow(y))[x] = 0xFFFF0000;
    show(red);
    ASSERT_EQ(view->shown(240, 80), 0xFFFF0000u);
    const int brightWithThePicture = view->brightPixels(200);

    TestFrame mosaic(image_type::RGGB8, 40, 20);
    mosaic.fillWith(0xC0);
    show(mosaic);
    EXPECT_EQ(controller->pictureNotShown(), (cvngx::Vec2i{40, 20}));
    EXPECT_EQ(LiveViewController::pictureNotShownText({40, 20}),
              L"The picture (40 × 20 pixels) is too large for the graphics card and cannot be shown.");
    // The red picture before it is not shown in its place; the notice's letters are.
    for (int32_t y = 70; y < 91; y += 5)
        for (int32_t x = 220; x < 261; x += 5)
            EXPECT_NE(view->shown(x, y), 0xFFFF0000u) << x << ", " << y;
    EXPECT_GT(view->brightPixels(200), brightWithThePicture + 50);

    // A frame that can be shown again ends the notice.
    show(red);
    EXPECT_EQ(controller->pictureNotShown(), (cvngx::Vec2i{0, 0}));
    EXPECT_EQ(view->shown(240, 80), 0xFFFF0000u);
    EXPECT_EQ(view->brightPixels(200), brightWithThePicture);
}

} // namespace
