// The display state of a live view: zoom steps, rotation, pan limits, the view-to-image
// mapping, the pixel under the mouse, the callbacks and the view's events.

#include "liveview/live_view_controller.h"

#include "liveview_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using app::LiveViewController;
using cvngx::Vec2f;
using liveviewtest::FakeLiveView;

// One call of the controller's view-changed callback. The fixture appends one of these per call,
// so the length of the list counts notifications and its last entry is the state reported last.
struct ViewChange {
    float zoom;
    float rotation;
    bool horizontalFlip;
    bool verticalFlip;
};

// The view is 800 x 600, so its centre is (400, 300), and the expected positions in these tests
// are worked out from that point: shown = centre + pan + (image point - image centre) * zoom.
// GoogleTest builds a new fixture for each test, so zoom, pan, rotation and the list of changes
// start afresh.
class LiveViewControllerTest : public ::testing::Test {
protected:
    LiveViewControllerTest()
        : view(std::make_shared<FakeLiveView>(Vec2f{800, 600})), controller(std::make_shared<LiveViewController>(view))
    {
        // Each notification is recorded, not just the last, so a test can also prove that a call
        // was silent or notified exactly once.
        controller->viewChangedCallback = [this](LiveViewController* sender, float zoom, float rotation, bool h,
                                                 bool v) {
            EXPECT_EQ(sender, controller.get());
            changes.push_back({zoom, rotation, h, v});
        };
    }

    // Must stay declared before the controller: members are initialised in declaration order, and
    // the controller is constructed from this pointer.
    std::shared_ptr<FakeLiveView> view;
    std::shared_ptr<LiveViewController> controller;
    // Grows over the whole test. A test that cares only about what follows clears it first, as the
    // resize test does.
    std::vector<ViewChange> changes;
};

// --- Zoom ---

struct ZoomStepCase {
    // The zoom the step starts from, set as the target before the step is asked for.
    float target;
    // Multiplies the start; a value below 1 zooms out.
    float factor;
    float expected;
};

class LiveViewControllerZoomStep : public ::testing::TestWithParam<ZoomStepCase> {};

// The plain result is start times factor. If a fixed step lies strictly between the start and that
// product, the result stops at the step; otherwise the product is used, held between 0.125 and 25.
// Only the target is set here, so the step is counted from the target and not from the drawn zoom.
TEST_P(LiveViewControllerZoomStep, SnapsOnlyToStepsStrictlyBetweenAndClamps)
{
    const auto c = GetParam();
    auto view = std::make_shared<FakeLiveView>();
    LiveViewController controller(view);
    controller.setZoomTarget(c.target);
    EXPECT_FLOAT_EQ(controller.nextZoomStep(c.factor), c.expected) << "from " << c.target << " by " << c.factor;
}

// Two rows show which step wins. 0.3 * 2 = 0.6 passes 0.5 and stops there. 20 * 1.3 = 26 would be
// clamped to 25, but 21 is met first and is the result.
INSTANTIATE_TEST_SUITE_P(
    Table, LiveViewControllerZoomStep,
    ::testing::Values(ZoomStepCase{1.0f, 1.2f, 1.2f},
                      ZoomStepCase{1.728f, 1.2f, 2.0f},             // 2 lies between 1.728 and 2.0736
                      ZoomStepCase{24.0f, 1.2f, 25.0f},             // 28.8, clamped
                      ZoomStepCase{1.0f, 0.8333333f, 0.8333333f},   // 1 itself is not snapped to
                      ZoomStepCase{0.125f, 0.8333333f, 0.125f},     // below the smallest step
                      ZoomStepCase{0.30000001f, 1.2f, 0.36f},       // starts at 0.3
                      ZoomStepCase{0.49999f, 1.2f, 0.6f},           // starts at 0.5: 0.5 is no step between
                      ZoomStepCase{1.1f, 0.8333333f, 1.0f},         // zooming out onto a step
                      ZoomStepCase{0.3f, 2.0f, 0.5f},               // a step below 1
                      ZoomStepCase{20.0f, 1.3f, 21.0f}));

TEST_F(LiveViewControllerTest, WheelZoomFromOneWalksTheDocumentedLevels)
{
    // Each level starts from the one before: 1.728 * 1.2 = 2.0736 passes 2 and stops there, so the
    // next is 2 * 1.2 = 2.4; later 2.88 * 1.2 = 3.456 stops at 3.
    const std::vector<float> expected = {1.2f, 1.44f, 1.728f, 2.0f, 2.4f, 2.88f, 3.0f};
    for (float level : expected) {
        view->wheel_up.raise(view.get(), Vec2f{100, 100});
        EXPECT_FLOAT_EQ(controller->zoom(), level);
    }
    // One notification per wheel notch, none doubled and none left out.
    ASSERT_EQ(changes.size(), expected.size());
    EXPECT_FLOAT_EQ(changes.back().zoom, 3.0f);
}

// The direct calls hand the new zoom back to their caller, who needs no callback; the wheel has no
// caller to return it to, so it goes through the callback.
TEST_F(LiveViewControllerTest, ZoomInAndOutAreSilentWhileTheWheelNotifies)
{
    EXPECT_FLOAT_EQ(controller->zoomIn(), 1.2f);
    EXPECT_FLOAT_EQ(controller->zoomOut(), 1.0f);
    EXPECT_TRUE(changes.empty());

    view->wheel_down.raise(view.get(), Vec2f{10, 10});
    ASSERT_EQ(changes.size(), 1u);
    // One notch down from 1 divides by 1.2, which gives 0.8333333.
    EXPECT_FLOAT_EQ(changes[0].zoom, 0.8333333f);
    EXPECT_FLOAT_EQ(controller->zoom(), 0.8333333f);
}

// Two zooms are kept apart: the target, which zoom() returns, and the drawn one, which the mapping
// between view and image uses. setZoomTarget moves only the first; setZoom moves both and
// notifies.
TEST_F(LiveViewControllerTest, SetZoomTargetAloneDoesNotMoveTheDrawnZoom)
{
    controller->setImageSize(1000, 500);
    controller->setZoomTarget(4.0f);
    EXPECT_FLOAT_EQ(controller->zoom(), 4.0f);
    EXPECT_TRUE(changes.empty());
    // Still drawn at 1: the image's right edge is 500 pixels right of the view centre.
    EXPECT_FLOAT_EQ(controller->imageToView({1000, 250}).x, 900.0f);

    controller->setZoom(2.0f);
    // 400 + (1000 - 500) * 2 = 1400: the drawn zoom has followed this time.
    EXPECT_FLOAT_EQ(controller->imageToView({1000, 250}).x, 1400.0f);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FLOAT_EQ(changes[0].zoom, 2.0f);
}

TEST_F(LiveViewControllerTest, ZoomAboutAnAnchorKeepsTheImagePointUnderIt)
{
    controller->setImageSize(2000, 1000);
    const Vec2f anchor{200, 150};
    // Has to be read before the zoom changes. At zoom 1 the anchor lies over image point (1000 -
    // 200, 500 - 150) = (800, 350).
    const Vec2f underAnchor = controller->viewToImage(anchor);
    // Keeping (800, 350) under the anchor at zoom 2 takes a pan of (200, 150). The limits there
    // are 1600 and 700, so the image is large enough that no clamping disturbs the result.
    controller->setZoomAnimated(2.0f, anchor);
    const Vec2f back = controller->imageToView(underAnchor);
    EXPECT_FLOAT_EQ(back.x, anchor.x);
    EXPECT_FLOAT_EQ(back.y, anchor.y);
    EXPECT_FLOAT_EQ(controller->zoom(), 1.0f); // the target is not touched
    EXPECT_TRUE(changes.empty());
}

TEST_F(LiveViewControllerTest, ZoomAboutAnAnchorStillKeepsTheImageCoveringTheView)
{
    controller->setImageSize(1000, 500);
    // Zoom 2 about the top-left corner keeps the image point under it on x; on y it would leave
    // 100 pixels of background above the image, so the image's top edge stops at the view's.
    controller->setZoomAnimated(2.0f, {0, 0});
    // On x the anchor needs a pan of 400, within the limit of (2000 - 800) / 2 = 600, so image
    // column 100 stays at the view's left edge.
    EXPECT_FLOAT_EQ(controller->imageToView({100, 0}).x, 0.0f);
    // On y it would need 300, but the limit is (1000 - 600) / 2 = 200. The clamp wins over the
    // anchor: 300 + 200 - 500 = 0 puts the top edge on the view's.
    EXPECT_FLOAT_EQ(controller->imageToView({0, 0}).y, 0.0f);
}

// --- Rotation and flips ---

TEST_F(LiveViewControllerTest, SetRotationBringsAnglesIntoAFullTurn)
{
    // The result lies from 0 up to but not including 360, so 360 and -360 both become 0.
    const std::vector<std::pair<float, float>> cases = {{-90, 270}, {450, 90}, {0, 0}, {360, 0}, {270, 270}, {-360, 0}};
    for (const auto& [given, expected] : cases) {
        controller->setRotation(given);
        EXPECT_FLOAT_EQ(controller->rotation(), expected) << given;
    }
    // Setting the angle it already has notifies as well: 360 follows 0 in the list, and both are
    // counted.
    EXPECT_EQ(changes.size(), cases.size());
}

TEST_F(LiveViewControllerTest, RotateLeftAndRightWrapAndNotify)
{
    // 0 - 90 = -90 wraps to 270. On the other side 270 + 90 = 360 wraps to 0.
    EXPECT_FLOAT_EQ(controller->rotateLeft(), 270.0f);
    EXPECT_FLOAT_EQ(controller->rotateLeft(), 180.0f);
    controller->setRotation(270);
    EXPECT_FLOAT_EQ(controller->rotateRight(), 0.0f);
    EXPECT_FLOAT_EQ(controller->rotateRight(), 90.0f);
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_FLOAT_EQ(changes.back().rotation, 90.0f);
}

TEST_F(LiveViewControllerTest, FlipsToggleAndReportTheWholeViewState)
{
    controller->setZoom(2.0f);
    controller->setRotation(180);
    EXPECT_TRUE(controller->toggleHorizontalFlip());
    EXPECT_TRUE(controller->isHorizontalFlip());
    EXPECT_TRUE(controller->toggleVerticalFlip());
    EXPECT_FALSE(controller->toggleHorizontalFlip());
    // Two settings and three toggles. The horizontal flip was toggled twice, so it ends off while
    // the vertical one stays on.
    ASSERT_EQ(changes.size(), 5u);
    const ViewChange last = changes.back();
    EXPECT_FLOAT_EQ(last.zoom, 2.0f);
    EXPECT_FLOAT_EQ(last.rotation, 180.0f);
    EXPECT_FALSE(last.horizontalFlip);
    EXPECT_TRUE(last.verticalFlip);
}

// imageSize() gives the size as displayed, not as it was set. Width and height are exchanged by an
// exact comparison of the angle, so 90.5 keeps them in place just as 45 does.
TEST_F(LiveViewControllerTest, DisplayedSizeSwapsOnlyAtExactlyNinetyAndTwoSeventy)
{
    controller->setImageSize(1000, 500);
    const std::vector<std::tuple<float, float, float>> cases = {
        {0, 1000, 500}, {90, 500, 1000}, {180, 1000, 500}, {270, 500, 1000}, {45, 1000, 500}, {90.5f, 1000, 500}};
    for (const auto& [rotation, w, h] : cases) {
        controller->setRotation(rotation);
        EXPECT_EQ(controller->imageSize(), (Vec2f{w, h})) << rotation;
    }
}

// --- Pan and transforms ---

TEST_F(LiveViewControllerTest, PanCoversTheViewAndCentresAnAxisThatFits)
{
    // 1000 x 500 in 800 x 600 at zoom 1: x may move by 100 either way, y not at all.
    controller->setImageSize(1000, 500);
    const Vec2f centre{500, 250};
    const std::vector<std::pair<Vec2f, Vec2f>> drags = {
        {{50, 40}, {50, 0}}, {{500, 300}, {100, 0}}, {{-1000, -50}, {-100, 0}}, {{30, 0}, {-70, 0}}};
    // The drags add up, and each starts from the clamped pan, not from the raw sum. On x: 50; 50 +
    // 500 is held at 100; 100 - 1000 is held at -100; -100 + 30 = -70. Were the raw sum kept, the
    // last would be -420 and the image would stay stuck at -100.
    for (const auto& [delta, pan] : drags) {
        view->drag.raise(view.get(), delta);
        const Vec2f shown = controller->imageToView(centre);
        EXPECT_FLOAT_EQ(shown.x, 400 + pan.x);
        EXPECT_FLOAT_EQ(shown.y, 300 + pan.y);
    }
    // A drag notifies even when the limits swallow part of it.
    EXPECT_EQ(changes.size(), drags.size());

    // At zoom 2 the image is 1000 high: y may move by 200.
    controller->setZoom(2.0f);
    view->drag.raise(view.get(), Vec2f{0, -900});
    // The drag of -900 is held at -200, so the image centre is shown at 300 - 200 = 100.
    EXPECT_FLOAT_EQ(controller->imageToView(centre).y, 100.0f);
}

TEST_F(LiveViewControllerTest, ResizeClampsThePanAgain)
{
    controller->setImageSize(1000, 500);
    view->drag.raise(view.get(), Vec2f{100, 0});
    EXPECT_FLOAT_EQ(controller->imageToView({500, 250}).x, 500.0f);
    changes.clear();

    // The new size is set before the event is raised, so the view and the event's arguments agree
    // by the time the handler runs.
    view->setPhysicalSize({1200, 600});
    view->resize.raise(view.get(), 1200, 600);
    EXPECT_FLOAT_EQ(controller->imageToView({500, 250}).x, 600.0f); // centred: it fits now
    EXPECT_TRUE(changes.empty());
}

// Nothing is dragged here, so the pan stays zero and the two centres must coincide whatever the
// zoom. The image's centre is taken from the displayed size, which is 500 x 1000 at 90 and 270
// degrees.
TEST_F(LiveViewControllerTest, ViewCentreMapsToTheImageCentreAtEveryZoomAndRotation)
{
    controller->setImageSize(1000, 500);
    for (float rotation : {0.0f, 90.0f, 180.0f, 270.0f}) {
        controller->setRotation(rotation);
        for (float zoom : {0.125f, 0.5f, 1.0f, 3.0f, 25.0f}) {
            controller->setZoom(zoom);
            const Vec2f shown = controller->imageSize();
            const Vec2f p = controller->viewToImage({400, 300});
            EXPECT_FLOAT_EQ(p.x, shown.x / 2) << rotation << " " << zoom;
            EXPECT_FLOAT_EQ(p.y, shown.y / 2) << rotation << " " << zoom;
            // The round trip must hold outside the image too, so neither mapping may clamp: at
            // zoom 0.125 and no rotation, view x 13 is image x 500 + (13 - 400) / 0.125 = -2596.
            const Vec2f corner = controller->imageToView(controller->viewToImage({13, 577}));
            EXPECT_NEAR(corner.x, 13.0f, 1e-3f);
            EXPECT_NEAR(corner.y, 577.0f, 1e-3f);
        }
    }
}

// --- The pixel under the mouse ---

// The drawing mirrors the frame in its own axes and then turns it clockwise about its centre.
// This model places every frame pixel on the screen that way; the controller must find, for
// every displayed pixel, the frame pixel the model put there.
std::map<std::pair<int, int>, std::pair<int, int>> displayedToFrame(int w, int h, int rotation, bool hflip, bool vflip)
{
    // Keyed by displayed pixel, with the frame pixel as the value. Each frame pixel lands on a
    // place of its own, so there are w * h entries and none is overwritten.
    std::map<std::pair<int, int>, std::pair<int, int>> result;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The flips come before the turn. With the order exchanged, a horizontal flip at 90 or
            // 270 degrees would come out as a vertical one.
            const int u = hflip ? w - 1 - x : x;
            const int v = vflip ? h - 1 - y : y;
            std::pair<int, int> shown;
            // At 90 and 270 degrees the displayed image is h wide and w high. For the 5 x 3 frame
            // without flips, frame pixel (0, 0) goes to (2, 0), the top right, at 90, and to (0,
            // 4), the bottom left, at 270.
            switch (rotation) {
            case 90: shown = {h - 1 - v, u}; break;
            case 180: shown = {w - 1 - u, h - 1 - v}; break;
            case 270: shown = {v, w - 1 - u}; break;
            default: shown = {u, v}; break;
            }
            result[shown] = {x, y};
        }
    return result;
}

TEST_F(LiveViewControllerTest, MouseReportsTheFramePixelForEveryRotationAndFlip)
{
    // Unequal sides, so that a mix-up of width and height gives a wrong pixel instead of passing
    // unseen.
    const int w = 5;
    const int h = 3;
    controller->setImageSize(w, h);
    std::vector<Vec2f> reported;
    controller->pixelPositionCallback = [&](LiveViewController*, Vec2f p) { reported.push_back(p); };

    for (int rotation : {0, 90, 180, 270})
        for (int flips = 0; flips < 4; ++flips) {
            // The two low bits of the counter run through the four combinations of flips.
            const bool hflip = flips & 1;
            const bool vflip = flips & 2;
            controller->setRotation(float(rotation));
            // The flips carry over from the pass before and can only be toggled, so each is
            // toggled just when it differs from what this pass wants.
            if (controller->isHorizontalFlip() != hflip)
                controller->toggleHorizontalFlip();
            if (controller->isVerticalFlip() != vflip)
                controller->toggleVerticalFlip();
            // A view exactly the displayed size at zoom 1: view pixel = displayed pixel.
            const Vec2f shown = controller->imageSize();
            view->setPhysicalSize(shown);
            controller->setZoom(1.0f);

            const auto expected = displayedToFrame(w, h, rotation, hflip, vflip);
            for (const auto& [at, frame] : expected) {
                reported.clear();
                cvngx::MouseState mouse;
                mouse.x = at.first;
                mouse.y = at.second;
                view->mouse_move.raise(view.get(), mouse);
                // Stops the test here if nothing was reported, since the next line reads the first
                // entry.
                ASSERT_EQ(reported.size(), 1u);
                EXPECT_EQ(reported[0], (Vec2f{float(frame.first), float(frame.second)}))
                    << "rotation " << rotation << " hflip " << hflip << " vflip " << vflip << " at " << at.first
                    << "," << at.second;
            }
            // Far outside the image the position is clamped to an edge pixel of the frame.
            for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-50, -50}, {1000, 1000}, {-3, 1000}}) {
                reported.clear();
                cvngx::MouseState mouse;
                mouse.x = x;
                mouse.y = y;
                view->mouse_move.raise(view.get(), mouse);
                ASSERT_EQ(reported.size(), 1u);
                // Only the range is checked, because which edge of the frame a far point falls on
                // depends on the turn and the flips.
                EXPECT_GE(reported[0].x, 0.0f);
                EXPECT_LE(reported[0].x, float(w - 1));
                EXPECT_GE(reported[0].y, 0.0f);
                EXPECT_LE(reported[0].y, float(h - 1));
            }
        }
}

TEST_F(LiveViewControllerTest, MouseOutsideTheUnturnedImageReportsItsEdges)
{
    controller->setImageSize(1000, 500);
    std::vector<Vec2f> reported;
    controller->pixelPositionCallback = [&](LiveViewController*, Vec2f p) { reported.push_back(p); };
    // The image spans x -100 .. 900 and y 50 .. 550 of the 800 x 600 view.
    const std::vector<std::pair<cvngx::Vec2i, Vec2f>> cases = {
        {{400, 300}, {500, 250}}, {{0, 0}, {100, 0}}, {{799, 599}, {899, 499}}, {{400, 20}, {500, 0}},
        {{400, 580}, {500, 499}}};
    // At zoom 1 the image point is (x + 100, y - 50), then held to 0 .. 999 and 0 .. 499. (0, 0)
    // gives y -50, reported as 0; (400, 580) gives 530, reported as 499, the last row and not the
    // height.
    for (const auto& [at, pixel] : cases) {
        cvngx::MouseState mouse;
        mouse.x = at.x;
        mouse.y = at.y;
        view->mouse_move.raise(view.get(), mouse);
        EXPECT_EQ(reported.back(), pixel) << at.x << "," << at.y;
    }
}

// No image size has been set, so there is no pixel to name; the view-changed callback is called
// all the same.
TEST_F(LiveViewControllerTest, MouseMoveBeforeAnyFrameNotifiesButReportsNoPixel)
{
    int positions = 0;
    controller->pixelPositionCallback = [&](LiveViewController*, Vec2f) { ++positions; };
    view->mouse_move.raise(view.get(), cvngx::MouseState{});
    EXPECT_EQ(positions, 0);
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(LiveViewControllerTest, MouseMoveWithoutAPixelCallbackStillNotifies)
{
    controller->setImageSize(100, 100);
    view->mouse_move.raise(view.get(), cvngx::MouseState{});
    EXPECT_EQ(changes.size(), 1u);
}

// --- Paint requests ---

// The view is painted only when asked: every change of what it shows asks once, and what
// changes nothing on screen (a mouse move, a frame the throttle drops) does not ask.
TEST(LiveViewControllerPaintRequests, EachChangeOfThePictureAsksForAPaint)
{
    auto context = std::make_shared<liveviewtest::PixelBufferContext>();
    // Locals are destroyed in reverse order, so the context is still installed while the
    // controller is taken down.
    testsupport::ScopedApplicationContext installed(context);
    // Stands still until a test advances it, so whether the throttle lets a frame through does not
    // depend on how fast the machine is.
    liveviewtest::ManualClock clock;
    auto view = std::make_shared<FakeLiveView>(Vec2f{640, 480});
    auto controller = std::make_shared<LiveViewController>(view, clock.function());
    // Also takes the first request away; left pending, it would fail the check before the first
    // cause.
    EXPECT_TRUE(view->takePaintRequest()) << "a new view has never been painted";
    liveviewtest::TestFrame frame(cvn_imagesource::RGB32, 64, 48);
    const auto format = liveviewtest::formatOf(cvn_imagesource::RGB32, 64, 48);
    const auto handIn = [&](bool trigger) {
        // 20 ms on from the last frame is enough for the throttle to let this one through.
        clock.advanceUs(20000);
        controller->updateBuffer(frame.descriptor, format, trigger);
    };

    // The order matters, since all entries act on one controller. The first frame must come before
    // the pool is built, and the angle of 180 is a real change because the turns left and right
    // before it have brought the rotation back to 0.
    const std::vector<std::pair<const char*, std::function<void()>>> causes = {
        {"first frame (direct buffer)", [&] { handIn(false); }},
        {"frame through the pool", [&] {
             controller->uploadNewestFrame([](const auto&) {}); // builds the pool
             // Drops any request still pending, so that the one found afterwards can only come
             // from the frame handed in next.
             view->takePaintRequest();
             handIn(false);
         }},
        {"trigger frame", [&] { handIn(true); }},
        {"zoom", [&] { controller->setZoom(2.0f); }},
        {"zoom target", [&] { controller->setZoomTarget(3.0f); }},
        {"zoom in", [&] { controller->zoomIn(); }},
        {"wheel", [&] { view->wheel_down.raise(view.get(), Vec2f{10, 10}); }},
        {"drag", [&] { view->drag.raise(view.get(), Vec2f{5, 5}); }},
        {"resize", [&] { view->resize.raise(view.get(), 320, 240); }},
        {"rotate left", [&] { controller->rotateLeft(); }},
        {"rotate right", [&] { controller->rotateRight(); }},
        {"rotation", [&] { controller->setRotation(180.0f); }},
        {"horizontal flip", [&] { controller->toggleHorizontalFlip(); }},
        {"vertical flip", [&] { controller->toggleVerticalFlip(); }},
        {"image size", [&] { controller->setImageSize(100, 50); }},
        {"images released", [&] { controller->releaseImages(); }},
        {"message from another thread", [&] { std::thread([&] { controller->showMessage(L"saved"); }).join(); }},
        {"a plug-in's drawing", [&] { controller->requestPaint(); }},
    };
    for (const auto& [name, cause] : causes) {
        // paintRequested() only looks, while takePaintRequest() also clears. The request of one
        // cause is therefore gone before the next, and none can pass on a leftover.
        EXPECT_FALSE(view->paintRequested()) << "before: " << name;
        cause();
        EXPECT_TRUE(view->takePaintRequest()) << name;
    }

    const std::vector<std::pair<const char*, std::function<void()>>> nothing = {
        {"mouse move", [&] { view->mouse_move.raise(view.get(), cvngx::MouseState{}); }},
        {"frame dropped by the throttle", [&] {
             // The accepted frame sets the time the throttle counts from, and its own paint
             // request is taken away. The next frame comes only 1 ms later and is dropped.
             handIn(false);
             ASSERT_TRUE(view->takePaintRequest());
             clock.advanceUs(1000);
             controller->updateBuffer(frame.descriptor, format, false);
         }},
        {"notify", [&] { controller->notifyViewChanged(); }},
    };
    for (const auto& [name, action] : nothing) {
        action();
        EXPECT_FALSE(view->takePaintRequest()) << name;
    }
}

// --- Lifecycle ---

TEST(LiveViewControllerLifecycle, RefusesAMissingView)
{
    // The constructor itself refuses, so no controller without a view can exist to receive an
    // event.
    EXPECT_THROW(LiveViewController(nullptr), std::invalid_argument);
}

TEST(LiveViewControllerLifecycle, HandlersNeedNoCallbacks)
{
    auto view = std::make_shared<FakeLiveView>(Vec2f{640, 480});
    LiveViewController controller(view);
    view->wheel_up.raise(view.get(), Vec2f{1, 1});
    view->drag.raise(view.get(), Vec2f{1, 1});
    view->resize.raise(view.get(), 640, 480);
    // Only the wheel notch has changed the zoom, 1 * 1.2; the drag and the resize leave it alone.
    EXPECT_FLOAT_EQ(controller.zoom(), 1.2f);
    EXPECT_EQ(controller.getLiveView(), view);
}

TEST(LiveViewControllerLifecycle, DestructionReleasesThePoolAndLeavesTheViewSafe)
{
    auto context = std::make_shared<liveviewtest::PixelBufferContext>();
    testsupport::ScopedApplicationContext installed(context);
    auto view = std::make_shared<FakeLiveView>();
    auto controller = std::make_shared<LiveViewController>(view);
    controller->rebuildBuffers(liveviewtest::formatOf(cvn_imagesource::RGB32, 64, 48));
    // Proves that the pool really holds buffers, three of them; otherwise the count of 0 after the
    // destruction would show nothing.
    ASSERT_EQ(context->alive(), 3);
    // The test and the controller hold the view. The handlers registered with its events must not
    // add owners of their own.
    EXPECT_EQ(view.use_count(), 2);

    // This is the only owner, so the controller is destroyed right here, with the context still
    // installed for the release of its buffers.
    controller.reset();
    EXPECT_EQ(context->alive(), 0);
    EXPECT_EQ(view.use_count(), 1);
    // The view outlived its controller: its events find nobody to call.
    view->wheel_up.raise(view.get(), Vec2f{1, 1});
    view->mouse_move.raise(view.get(), cvngx::MouseState{});
    view->resize.raise(view.get(), 10, 10);
}

} // namespace
