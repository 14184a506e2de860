// A frame that must be shown (the one a paused device keeps as its picture, after which no frame
// comes) passes the display throttle, which otherwise keeps one frame per 16.7 ms: a camera at
// 120 frames a second has every other frame dropped.

#include "liveview/live_view_controller.h"

#include "liveview_test_support.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using cvn_imagesource::image_type;
using liveviewtest::formatOf;
using liveviewtest::TestFrame;

class MustShowFrame : public ::testing::Test {
protected:
    MustShowFrame() : installed(context) {}

    // The first byte of the frame the paint uploads, if it uploads one.
    std::optional<uint8_t> paint()
    {
        std::optional<uint8_t> got;
        controller->uploadNewestFrame(
            [&](const std::shared_ptr<cvngx::IImageBuffer>& buffer) { got = liveviewtest::bytesOf(buffer)[0]; });
        return got;
    }

    void frame(uint8_t value, int64_t afterUs, bool mustShow)
    {
        clock.advanceUs(afterUs);
        f.fillWith(value);
        controller->updateBuffer(f.descriptor, format, false, mustShow);
    }

    std::shared_ptr<liveviewtest::PixelBufferContext> context = std::make_shared<liveviewtest::PixelBufferContext>();
    testsupport::ScopedApplicationContext installed;
    liveviewtest::ManualClock clock;
    std::shared_ptr<liveviewtest::FakeLiveView> view = std::make_shared<liveviewtest::FakeLiveView>();
    std::shared_ptr<app::LiveViewController> controller =
        std::make_shared<app::LiveViewController>(view, clock.function());
    const cvn_imagesource::video_format_info format = formatOf(image_type::MONO8, 64, 48);
    TestFrame f{image_type::MONO8, 64, 48};
};

TEST_F(MustShowFrame, PassesTheThrottleThatDropsItsNeighbours)
{
    // The direct buffer, then the pool the paint builds.
    frame(1, 20000, false);
    ASSERT_EQ(paint(), 1);
    frame(2, 20000, false);
    ASSERT_EQ(paint(), 2);
    ASSERT_EQ(context->made(), 3);

    // 8.3 ms apart: the next frame is dropped, as is any other within 16.7 ms of the last shown.
    frame(3, 8333, false);
    EXPECT_EQ(paint(), std::nullopt);
    // The picture a pause keeps comes just as soon after the last shown frame, and is shown.
    frame(4, 8333, true);
    EXPECT_EQ(paint(), 4);
    // It counts as shown: the throttle measures from it.
    frame(5, 8333, false);
    EXPECT_EQ(paint(), std::nullopt);
    frame(6, 8333, false);
    EXPECT_EQ(paint(), 6);
}

TEST_F(MustShowFrame, PassesTheThrottleWhileTheFormatIsNew)
{
    frame(1, 20000, false);
    // No paint yet: the format is still pending, so frames go to the direct buffer.
    frame(2, 1000, true);
    EXPECT_EQ(paint(), 2);
}

} // namespace
