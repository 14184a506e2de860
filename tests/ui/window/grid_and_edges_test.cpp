// The pure rules of the main window: the live-view grid, the frameless edge resizing and the
// status-bar texts.
#include "helper/parameter_container.h"
#include "ui/chrome/edge_resize.h"
#include "ui/window/live_view_grid.h"
#include "ui/window/status_texts.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using app::chooseGrid;
using app::GridShape;
using app::ResizeEdge;

struct GridCase {
    int count;
    int width;
    int height;
    int rows;
    int columns;
};

TEST(LiveViewGrid, ChoosesTheCellsClosestToFourByThree)
{
    const GridCase cases[] = {
        {1, 1200, 800, 1, 1},
        {2, 1200, 800, 1, 2},  // 600 x 800 (0.75) beats 1200 x 400 (3.0)
        {3, 1200, 800, 2, 2},  // last cell empty
        {4, 1600, 900, 2, 2},
        {4, 3000, 500, 1, 4},  // 750 x 500 = 1.5
        {5, 1200, 800, 2, 3},  // (1,5) 0.6, (2,3) 1.0, (3,2) 2.25, (5,1) 7.5
        {5, 4000, 400, 1, 5},  // 800 x 400 = 2.0 beats (2,3) 1333 x 200
        {6, 1200, 800, 2, 3},  // (2,3): 400 x 400 = 1.0; (3,2): 600 x 266 = 2.26
        {0, 1200, 800, 0, 0},  // no views, no shape
        {2, 1200, 0, 0, 0},    // height 0: every cell has height 0
        {3, 1200, 1, 1, 3},    // 1 pixel high: two rows would have cells of height 0
        {2, 800, 1200, 2, 1},  // a tall area stacks them: 800 x 600
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " views in " << c.width << " x " << c.height);
        EXPECT_EQ(chooseGrid(c.count, c.width, c.height), (GridShape{c.columns, c.rows}));
    }
}

struct HitCase {
    int x;
    int y;
    ResizeEdge edge;
};

TEST(EdgeResize, HitTestBoundaries)
{
    // Frame at (100, 50), 400 x 300: right edge at 500, bottom at 350, margin 5.
    const QRect frame(100, 50, 400, 300);
    const HitCase cases[] = {
        {100, 200, ResizeEdge::Left},       {105, 200, ResizeEdge::Left},   {106, 200, ResizeEdge::None},
        {99, 200, ResizeEdge::None},        {495, 200, ResizeEdge::Right},  {500, 200, ResizeEdge::Right},
        {501, 200, ResizeEdge::None},       {300, 50, ResizeEdge::Top},     {300, 55, ResizeEdge::Top},
        {300, 56, ResizeEdge::None},        {300, 345, ResizeEdge::Bottom}, {300, 350, ResizeEdge::Bottom},
        {300, 351, ResizeEdge::None},
        // Where a band meets a corner square the edge wins.
        {100, 55, ResizeEdge::Left},        {105, 345, ResizeEdge::Left},   {105, 50, ResizeEdge::Top},
        {495, 345, ResizeEdge::Right},      {495, 350, ResizeEdge::Bottom},
        // Corners proper.
        {100, 50, ResizeEdge::TopLeft},     {104, 54, ResizeEdge::TopLeft}, {500, 50, ResizeEdge::TopRight},
        {496, 54, ResizeEdge::TopRight},    {100, 350, ResizeEdge::BottomLeft},
        {104, 346, ResizeEdge::BottomLeft}, {500, 350, ResizeEdge::BottomRight},
        {496, 346, ResizeEdge::BottomRight}, {300, 200, ResizeEdge::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(app::hitTestEdge(QPoint(c.x, c.y), frame), c.edge);
    }
}

TEST(EdgeResize, DragMovesTheEdgeOrCornerThatWasPressed)
{
    const QRect band(100, 50, 400, 300); // right 499, bottom 349
    const QSize minimum(200, 150);
    const QPoint frame = band.topLeft();
    struct Case {
        ResizeEdge edge;
        QPoint to;
        QRect expected;
    };
    const Case cases[] = {
        {ResizeEdge::Left, {80, 0}, QRect(QPoint(80, 50), QPoint(499, 349))},
        {ResizeEdge::Right, {600, 0}, QRect(QPoint(100, 50), QPoint(600, 349))},
        {ResizeEdge::Top, {0, 20}, QRect(QPoint(100, 20), QPoint(499, 349))},
        {ResizeEdge::Bottom, {0, 400}, QRect(QPoint(100, 50), QPoint(499, 400))},
        {ResizeEdge::TopLeft, {90, 40}, QRect(QPoint(90, 40), QPoint(499, 349))},
        {ResizeEdge::TopRight, {520, 40}, QRect(QPoint(100, 40), QPoint(520, 349))},
        {ResizeEdge::BottomLeft, {90, 360}, QRect(QPoint(90, 50), QPoint(499, 360))},
        {ResizeEdge::BottomRight, {520, 360}, QRect(QPoint(100, 50), QPoint(520, 360))},
        {ResizeEdge::None, {0, 0}, band},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "edge " << static_cast<int>(c.edge));
        EXPECT_EQ(app::dragResizeRect(c.edge, band, c.to, minimum, frame), c.expected);
    }
}

TEST(EdgeResize, DragsBelowTheMinimumKeepTheEdgeWhereItIs)
{
    const QRect band(100, 50, 400, 300);
    const QSize minimum(200, 150);
    const QPoint frame = band.topLeft();
    // The left edge dragged right until the width (499 - 350 + 1 = 150) is below 200: it stays.
    EXPECT_EQ(app::dragResizeRect(ResizeEdge::Left, band, QPoint(350, 0), minimum, frame), band);
    // Exactly the minimum is allowed: 499 - 300 + 1 = 200.
    EXPECT_EQ(app::dragResizeRect(ResizeEdge::Left, band, QPoint(300, 0), minimum, frame),
              QRect(QPoint(300, 50), QPoint(499, 349)));
    // The top edge dragged down beyond the minimum height stays.
    EXPECT_EQ(app::dragResizeRect(ResizeEdge::Top, band, QPoint(0, 250), minimum, frame), band);
    // A corner dragged beyond both minimums keeps both of its edges.
    EXPECT_EQ(app::dragResizeRect(ResizeEdge::TopLeft, band, QPoint(450, 300), minimum, frame), band);
}

TEST(StatusTexts, SelectedDeviceTexts)
{
    app::StatusBarInfo info;
    info.deviceName = L"SimCam C2592 (1a2b3c4d)";
    info.videoFormat = L"RGB32 (640x480)";
    info.frameRate = 7.5f;
    info.measuredFrameRate = 29.97f;
    info.pixelRead = true;
    info.pixelX = -3;
    info.pixelY = 12;
    info.red = 255;
    info.green = 0;
    info.blue = 7;
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        testsupport::ScopedLocale scoped(locale);
        ASSERT_TRUE(scoped.ok());
        const app::StatusTexts texts = app::statusTexts(info);
        EXPECT_EQ(texts.device, L"SimCam C2592 (1a2b3c4d)");
        EXPECT_EQ(texts.format, L"RGB32 (640x480)");
        EXPECT_EQ(texts.frameRate, L"29.97/7.50 FPS");
        EXPECT_EQ(texts.position, L" X,Y = (-3,12)");
        EXPECT_EQ(texts.color, L" RGB = (255,0,7)");
    }
}

// No pixel of the selected device read yet (it was just selected): no position and no colour,
// not those of the device before it.
TEST(StatusTexts, NoPixelReadLeavesPositionAndColourEmpty)
{
    app::StatusBarInfo info;
    info.deviceName = L"SimCam M1280 (0)";
    info.videoFormat = L"Y800 (1280x960)";
    info.frameRate = 30.0f;
    info.measuredFrameRate = 30.0f;
    info.pixelX = 5;
    info.red = 9;
    const app::StatusTexts texts = app::statusTexts(info);
    EXPECT_EQ(texts.device, L"SimCam M1280 (0)");
    EXPECT_EQ(texts.frameRate, L"30.00/30.00 FPS");
    EXPECT_EQ(texts.position, L"");
    EXPECT_EQ(texts.color, L"");
}

TEST(StatusTexts, NoDeviceClearsEveryText)
{
    app::StatusBarInfo info;
    info.videoFormat = L"RGB32 (640x480)";
    info.frameRate = 30.0f;
    info.pixelX = 5;
    EXPECT_EQ(app::statusTexts(info), app::StatusTexts{});
}

TEST(StatusTexts, ViewStateSkipsListsAndColours)
{
    helper::ParameterContainer state;
    state.addFloatParameter(L"Zoom", 0.0f, 100.0f, 1.5f);
    state.addListParameter(L"Mode", {L"a", L"b"}, L"a");
    state.addFloatParameter(L"Angle", 0.0f, 360.0f, 90.0f);
    state.addColorParameter(L"Tint", 0xff00ff00u);
    state.addIntParameter(L"Count", -10, 10, -3);
    state.addBoolParameter(L"Live", true);
    state.addStringParameter(L"Name", L"cam");
    testsupport::ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.ok());
    EXPECT_EQ(app::viewStateTexts(state), (std::vector<std::wstring>{L"Zoom: 1.500000", L"Angle: 90.000000",
                                                                      L"Count: -3", L"Live: 1", L"Name: cam"}));
}

} // namespace
