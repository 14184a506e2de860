// The OpenGL live view on a real X server: what it draws, the events it raises, and its OpenGL
// objects when its context ends or the view goes while frames arrive.

#include "live_view_gl_support.h"

#include "gx/controls/label.h"
#include "gx/graphics.h"
#include "gx/graphics_context.h"
#include "gx/opengl/gl_context.h"
#include "support/fixtures.h"

#include <QtCore/QThread>
#include <QtGui/QMouseEvent>
#include <QtGui/QOpenGLContext>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QWidget>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace liveviewgltest;
using liveviewtest::TestFrame;
using cvn_imagesource::image_type;

// These are QRgb values, alpha first, so 0xFF252526 is opaque (37, 37, 38). The border tests
// compare them with EXPECT_EQ, which takes in the alpha byte and allows no rounding.
constexpr QRgb Clear = 0xFF252526;
constexpr QRgb Border = 0xFF3F3F46;
constexpr QRgb SelectedBorder = 0xFF007ACC;

::testing::AssertionResult near(QRgb actual, QRgb expected, int tolerance)
{
    // Each channel is judged by itself and the tolerance is inclusive: with 2, a red of 253 passes
    // for 255 and 252 fails. Alpha is not compared.
    if (std::abs(qRed(actual) - qRed(expected)) > tolerance || std::abs(qGreen(actual) - qGreen(expected)) > tolerance ||
        std::abs(qBlue(actual) - qBlue(expected)) > tolerance)
        return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
    return ::testing::AssertionSuccess();
}

// An RGGB mosaic whose left half is red and right half blue.
TestFrame redBlueMosaic(int32_t width, int32_t height)
{
    TestFrame frame(image_type::RGGB8, width, height);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = frame.storedRow(y);
        for (int32_t x = 0; x < width; ++x) {
            // A 2 x 2 cell has one lit sample at most, and the green sites stay 0. With width 64,
            // (16, 24) is a lit red site. (48, 24) is itself 0, and its blue has to come from the
            // four lit diagonal neighbours, such as (47, 23) and (49, 25), so a pure blue there
            // also shows that the mosaic was interpolated.
            const bool redSite = y % 2 == 0 && x % 2 == 0;
            const bool blueSite = y % 2 == 1 && x % 2 == 1;
            row[x] = (x < width / 2 ? redSite : blueSite) ? 255 : 0;
        }
    }
    return frame;
}

// Qt keeps a widget's context across windows while contexts are shared, as the program has
// them; without sharing it ends the context and makes another. Qt warns that the attribute
// belongs before the application: it is read when the widget changes windows.
class ScopedContextSharing {
public:
    // The initialiser reads the old value before the body overwrites it, so the destructor puts
    // back whatever was set before, not a fixed default.
    explicit ScopedContextSharing(bool on) : old_(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
    {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, on);
    }
    ~ScopedContextSharing() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, old_); }
    // A copy would restore the attribute a second time, at the end of its own life.
    ScopedContextSharing(const ScopedContextSharing&) = delete;
    ScopedContextSharing& operator=(const ScopedContextSharing&) = delete;

private:
    bool old_;
};

// Delivers the event synchronously: when this returns, the view's listeners have already run and
// the tests can look at the results without an event loop. A move carries no pressed buttons, even
// in the middle of a drag, so the view has to remember the press by itself.
void send(QWidget* widget, QEvent::Type type, QPointF position, Qt::MouseButton button)
{
    QMouseEvent event(type, position, widget->mapToGlobal(position.toPoint()), button,
                      type == QEvent::MouseMove ? Qt::MouseButtons() : Qt::MouseButtons(button), Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

TEST_F(LiveViewGl, QtLiveViewBeforeInitialisationPaintsNothingAndRaisesNoEvent)
{
    // Never shown, so Qt has not set up its OpenGL side. paintNow() reaches paintGL() directly, in
    // the state the test is about.
    TestLiveView hidden;
    int events = 0;
    hidden.draw += [&](app::IViewBase*, cvngx::Graphics&) { ++events; };
    hidden.key_down += [&](app::IViewBase*, cvngx::IKeys*) { ++events; };
    hidden.key_pressed += [&](app::IViewBase*, cvngx::IKeys*) { ++events; };
    // Recorded before the paint, so that a paint which polled the keys would have something to
    // raise. Without it the zero count would say nothing about the key events.
    hidden.graphicsContext()->keyDown(cvngx::KEY_A);
    hidden.paintNow();
    EXPECT_EQ(events, 0);
    EXPECT_FALSE(hidden.isInitialised());
    EXPECT_EQ(hidden.graphics(), nullptr);
    EXPECT_EQ(hidden.guiContext(), nullptr);
    EXPECT_EQ(hidden.physicalSize(), cvngx::Vec2f());
}

TEST_F(LiveViewGl, QtLiveViewShowsABayerFrameInThePaintThatUploadsIt)
{
    showView(64, 48);
    const TestFrame frame = redBlueMosaic(64, 48);
    handIn(frame);
    QImage shot = paint();
    // The points lie in the middle of each half, clear of the colour change at x = 32 and of the
    // view's border.
    EXPECT_TRUE(near(shot.pixel(16, 24), qRgb(255, 0, 0), 2));
    EXPECT_TRUE(near(shot.pixel(48, 24), qRgb(0, 0, 255), 2));
    // Painted again without a new frame: the same picture.
    shot = paint();
    EXPECT_TRUE(near(shot.pixel(16, 24), qRgb(255, 0, 0), 2));
    EXPECT_TRUE(near(shot.pixel(48, 24), qRgb(0, 0, 255), 2));
    EXPECT_EQ(view->physicalSize(), cvngx::Vec2f(64, 48));
    EXPECT_EQ(view->devicePixelRatio(), 1.0f);
}

TEST_F(LiveViewGl, QtLiveViewDrawsTheZoomLabelAndMessagesOverTheFrame)
{
    showView(320, 240);
    const TestFrame frame = redBlueMosaic(320, 240);
    handIn(frame);
    paint();
    paint();
    // A target of 2.0 is what the label must show as "200%" below. The paints that follow matter
    // because labels are drawn only into the framebuffer, and each one steps the manual clock by
    // 16 ms.
    controller->setZoomTarget(2.0f);
    controller->showMessage(L"Image 12 of the sequence saved.");
    paint();
    const QImage shot = paint();
    // DODADAR_SHOT=file.png keeps the picture for a look.
    if (const char* keep = std::getenv("DODADAR_SHOT"))
        shot.save(keep);
    const auto& zoom = *controller->zoomLabel();
    EXPECT_EQ(zoom.text(), L"200%");
    // The label's leftmost column, 10 pixels down from its top, so the sample falls on the left
    // edge and not on a corner.
    EXPECT_TRUE(near(shot.pixel(zoom.position().x, zoom.position().y + 10), SelectedBorder, 2));
    const auto& message = *controller->messageLabel();
    // The message keeps 8 pixels from the right edge: it ends at x = 312, so its last column is
    // 311, the 320 - 9 sampled below at half the label's height.
    EXPECT_EQ(message.position().x + message.size().x, 320 - 8);
    EXPECT_EQ(message.position().y, 8);
    EXPECT_TRUE(near(shot.pixel(320 - 9, 8 + message.size().y / 2), SelectedBorder, 2));
}

TEST_F(LiveViewGl, QtLiveViewBorderIsOnePixelGreyOrTwoPixelsBlueWhenSelected)
{
    showView(64, 48);
    QImage shot = paint();
    // One point in the middle of each side. In a view of 64 x 48 the last column is 63 and the
    // last row 47. No frame was handed in, so the pixel just inside the border is the plain
    // background.
    for (const QPoint p : {QPoint(0, 24), QPoint(63, 24), QPoint(32, 0), QPoint(32, 47)})
        EXPECT_EQ(shot.pixel(p), Border) << p.x() << "," << p.y();
    EXPECT_EQ(shot.pixel(1, 24), Clear);
    EXPECT_EQ(shot.pixel(32, 1), Clear);

    view->setSelected(true);
    shot = paint();
    // Two pixels on each side means columns 0, 1 and 62, 63, and rows down to 1 and from 46.
    // Columns 2 and 61, checked next, must be background again, or the border is too thick.
    for (const QPoint p : {QPoint(0, 24), QPoint(1, 24), QPoint(62, 24), QPoint(63, 24), QPoint(32, 1), QPoint(32, 46)})
        EXPECT_EQ(shot.pixel(p), SelectedBorder) << p.x() << "," << p.y();
    EXPECT_EQ(shot.pixel(2, 24), Clear);
    EXPECT_EQ(shot.pixel(61, 24), Clear);
}

TEST_F(LiveViewGl, QtLiveViewTurnsTheRecordedKeysIntoEventsAtEachPaint)
{
    showView(64, 48);
    int down = 0, up = 0, pressed = 0;
    // Kept from the listener to show that the keys it is given are the view's graphics context
    // itself.
    cvngx::IKeys* keys = nullptr;
    view->key_down += [&](app::IViewBase*, cvngx::IKeys* k) {
        ++down;
        keys = k;
    };
    view->key_up += [&](app::IViewBase*, cvngx::IKeys*) { ++up; };
    view->key_pressed += [&](app::IViewBase*, cvngx::IKeys*) { ++pressed; };
    // Hides the fixture's member of the same name: in this test it is the view's graphics context,
    // not the application context.
    const auto context = view->graphicsContext();

    // Held over three paints: down once; released: up once and one press.
    context->keyDown(cvngx::KEY_A);
    paint();
    paint();
    paint();
    EXPECT_EQ(down, 1);
    EXPECT_EQ(up, 0);
    EXPECT_EQ(keys, context.get());
    context->keyUp(cvngx::KEY_A);
    paint();
    EXPECT_EQ(down, 1);
    EXPECT_EQ(up, 1);
    EXPECT_EQ(pressed, 1);

    // Three presses between two paints: pressed three times, no down or up.
    for (int i = 0; i < 3; ++i) {
        // The key is up again before the next paint, so a poll that compared only the key's state
        // would miss all three presses. They must be counted as they are recorded, which takes the
        // total from 1 to 4.
        context->keyDown(cvngx::KEY_SPACE);
        context->keyUp(cvngx::KEY_SPACE);
    }
    paint();
    EXPECT_EQ(pressed, 4);
    EXPECT_EQ(down, 1);
    EXPECT_EQ(up, 1);
    paint();
    EXPECT_EQ(pressed, 4) << "the counts start again after each poll";
}

// Qt makes the widget's context current for the paint and expects it current afterwards; the
// paint neither makes it current again nor lets it go (letting go makes Mesa flush and wake its
// threads at every paint). Key listeners, raised at the end of the paint, still have it.
TEST_F(LiveViewGl, QtLiveViewKeepsTheContextQtMadeCurrentThroughThePaint)
{
    showView(64, 48);
    // One entry for each key_down raised. Comparing with {true} therefore checks two things: the
    // listener ran exactly once, and the context was current when it did.
    std::vector<bool> current;
    view->key_down += [&](app::IViewBase*, cvngx::IKeys*) {
        current.push_back(QOpenGLContext::currentContext() == view->context());
    };
    view->graphicsContext()->keyDown(cvngx::KEY_A);
    paint();
    EXPECT_EQ(current, std::vector<bool>{true});
}

TEST_F(LiveViewGl, QtLiveViewDragsFromThePressPointWithTheRightButton)
{
    showView(64, 48);
    std::vector<cvngx::Vec2f> steps;
    view->drag += [&](app::IViewBase*, cvngx::Vec2f step) { steps.push_back(step); };
    int selects = 0;
    view->selectCallback = [&](app::QtLiveView* v) {
        ++selects;
        EXPECT_EQ(v, view.get());
    };

    send(view.get(), QEvent::MouseButtonPress, {10, 10}, Qt::RightButton);
    send(view.get(), QEvent::MouseMove, {15, 18}, Qt::NoButton);
    send(view.get(), QEvent::MouseMove, {20, 20}, Qt::NoButton);
    ASSERT_EQ(steps.size(), 2u);
    // Each step is measured from the previous position, not from the press: (15, 18) - (10, 10) =
    // (5, 8), then (20, 20) - (15, 18) = (5, 2). The first step shows that the press set the
    // starting point.
    EXPECT_EQ(steps[0], cvngx::Vec2f(5, 8));
    EXPECT_EQ(steps[1], cvngx::Vec2f(5, 2));
    EXPECT_EQ(selects, 1);

    // Any other button ends the drag.
    send(view.get(), QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
    // The pointer has moved 10 pixels each way since the left press, so a drag still running would
    // add a third step.
    send(view.get(), QEvent::MouseMove, {30, 30}, Qt::NoButton);
    EXPECT_EQ(steps.size(), 2u);
}

TEST_F(LiveViewGl, QtLiveViewWheelAtTheLastMovePositionAndDeltaZeroIsUp)
{
    showView(64, 48);
    std::vector<std::pair<bool, cvngx::Vec2f>> wheels;
    view->wheel_up += [&](app::IViewBase*, cvngx::Vec2f p) { wheels.push_back({true, p}); };
    view->wheel_down += [&](app::IViewBase*, cvngx::Vec2f p) { wheels.push_back({false, p}); };
    // Sets the position the wheel events must report. The wheel events themselves carry (5, 5), so
    // a view that used their own position would fail.
    send(view.get(), QEvent::MouseMove, {20, 30}, Qt::NoButton);

    // These are angle deltas. (30, 0) has a vertical part of 0, which counts as up, and (0, -120)
    // is an ordinary notch down.
    for (const QPoint delta : {QPoint(30, 0), QPoint(0, -120)}) {
        QWheelEvent event(QPointF(5, 5), view->mapToGlobal(QPoint(5, 5)), QPoint(), delta, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_TRUE(wheels[0].first) << "a sideways scroll counts as up";
    EXPECT_EQ(wheels[0].second, cvngx::Vec2f(20, 30));
    EXPECT_FALSE(wheels[1].first);
}

TEST_F(LiveViewGl, QtLiveViewDoubleClickIsAPress)
{
    showView(64, 48);
    std::vector<cvngx::MouseState> presses;
    view->mouse_press += [&](app::IViewBase*, cvngx::MouseState s) { presses.push_back(s); };
    int moves = 0;
    view->mouse_move += [&](app::IViewBase*, cvngx::MouseState s) {
        ++moves;
        EXPECT_EQ(s.left, cvngx::ButtonReleased) << "a move names no button";
    };
    // The press that follows is at the same point, and the count of 1 at the end shows that a
    // double click raises no move of its own.
    send(view.get(), QEvent::MouseMove, {7, 9}, Qt::NoButton);
    // Qt sends a double click in place of the second press, so a view that handled only
    // MouseButtonPress would lose every second click of a quick pair.
    send(view.get(), QEvent::MouseButtonDblClick, {7, 9}, Qt::LeftButton);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].left, cvngx::ButtonPressed);
    EXPECT_EQ(presses[0].x, 7);
    EXPECT_EQ(presses[0].y, 9);
    EXPECT_EQ(view->graphicsContext()->mouseState().left, cvngx::ButtonPressed);
    EXPECT_EQ(moves, 1);
}

TEST_F(LiveViewGl, QtLiveViewLogsAThrowingDrawListenerAndPaintsOnCleanly)
{
    showView(64, 48);
    const TestFrame frame = redBlueMosaic(64, 48);
    handIn(frame);
    bool throwing = true;
    int draws = 0;
    view->draw += [&](app::IViewBase*, cvngx::Graphics& g) {
        ++draws;
        if (throwing) {
            // Leaves the matrix stack one deep and the matrix shifted when it throws, so the paint
            // has to undo both before anything else is drawn.
            g.pushMatrix();
            g.matrix.translate(30, 30);
            throw std::runtime_error("overlay failed");
        }
    };
    testsupport::LogCapture log;
    QImage shot = paint();
    EXPECT_TRUE(log.contains("QtLiveView::paintGL: overlay failed"));
    EXPECT_EQ(shot.pixel(0, 24), Border) << "the border is drawn all the same";

    throwing = false;
    paint();
    shot = paint();
    // One draw for each of the three paints. The listener was added after the view was shown, so
    // earlier paints are not in the count.
    EXPECT_EQ(draws, 3) << "the view mutex was let go";
    EXPECT_EQ(view->graphics()->matrixStackSize(), 0u);
    EXPECT_EQ(view->graphics()->matrix, cvngx::Matrix());
    // With the listener's shift of (30, 30) still in force, (16, 24) would lie left of and above
    // the picture and could not be red.
    EXPECT_TRUE(near(shot.pixel(16, 24), qRgb(255, 0, 0), 2)) << "the frame is drawn where it belongs";
    EXPECT_EQ(shot.pixel(0, 24), Border);
}

TEST_F(LiveViewGl, QtLiveViewMovedToAnotherWindowDrawsOn)
{
    for (const bool sharing : {true, false}) {
        QWidget first;
        QWidget second;
        first.resize(100, 80);
        second.resize(100, 80);
        first.show();
        second.show();
        showView(64, 48, &first);
        const TestFrame frame = redBlueMosaic(64, 48);
        handIn(frame);
        paint();
        handIn(frame);
        handIn(frame);
        QImage shot = paint();
        // Checked before the move, so that a wrong picture afterwards can be put down to the
        // change of windows.
        ASSERT_TRUE(near(shot.pixel(16, 24), qRgb(255, 0, 0), 2));
        const uint64_t generation = view->drawingGeneration();
        const auto label = controller->zoomLabel();

        {
            const ScopedContextSharing scopedSharing(sharing);
            // Changing the parent hides a widget, so it must be shown again before the second
            // window can draw it. The attribute has to hold only during this block, and is
            // restored at its end.
            view->setParent(&second);
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
        }
        handIn(frame);
        handIn(frame);
        paint();
        handIn(frame);
        shot = paint();
        if (sharing) {
            EXPECT_EQ(view->drawingGeneration(), generation) << "the same context";
        } else {
            EXPECT_GT(view->drawingGeneration(), generation) << "a new context";
            EXPECT_NE(controller->zoomLabel(), label) << "made again in the new context";
        }
        EXPECT_TRUE(near(shot.pixel(16, 24), qRgb(255, 0, 0), 2)) << "sharing " << sharing;
        EXPECT_TRUE(near(shot.pixel(48, 24), qRgb(0, 0, 255), 2)) << "sharing " << sharing;
        EXPECT_EQ(cvngx::OpenGL::pendingGlObjectCount(), 0u) << "nothing of an old context left waiting";
        // The window would delete the view it holds.
        controller.reset();
        view.reset();
    }
}

// The frame path as the main controller runs it: each frame borrows the device's controller for
// the call; the GUI thread closes the view meanwhile, and the last reference, wherever it goes,
// hands the controller's destruction to the GUI thread.
TEST_F(LiveViewGl, QtLiveViewGoesWhileAnotherThreadHandsInFrames)
{
    QWidget first;
    QWidget second;
    first.resize(100, 80);
    second.resize(100, 80);
    first.show();
    second.show();
    // A local view instead of showView(), because this test needs a controller with its own clock
    // and deleter, and must decide itself when each reference goes.
    auto shown = std::make_shared<TestLiveView>(&first);
    shown->resize(64, 48);
    shown->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));

    // Every reading steps past the throttle's interval, so every frame is kept.
    auto ticks = std::make_shared<std::atomic<int64_t>>(0);
    // fetch_add returns the value before the addition, so the step is added again: the first
    // reading is 17,000,000 and the second 34,000,000. The counter is atomic because readings may
    // come from the frame thread as well as the GUI thread, and it is shared so that it lives as
    // long as the clock.
    const auto stepping = [ticks] { return ticks->fetch_add(17'000'000) + 17'000'000; };
    std::atomic<bool> destroyed{false};
    std::shared_ptr<app::LiveViewController> slot(
        new app::LiveViewController(shown, stepping), [&destroyed](app::LiveViewController* c) {
            // Takes the pointer by value, since a queued call runs after the deleter has returned.
            // The flag is held by reference and set only after the delete, so the test must not
            // end before it has seen it.
            const auto destroy = [c, &destroyed] {
                delete c;
                destroyed = true;
            };
            if (QThread::currentThread() == qApp->thread())
                destroy();
            else
                QMetaObject::invokeMethod(qApp, destroy, Qt::QueuedConnection);
        });
    std::mutex slotMutex;

    const TestFrame frame = redBlueMosaic(64, 48);
    const auto format = liveviewtest::formatOf(image_type::RGGB8, 64, 48);
    std::atomic<bool> stop{false};
    std::atomic<int> handed{0};
    std::thread frames([&] {
        while (!stop) {
            std::shared_ptr<app::LiveViewController> borrowed;
            {
                // The lock covers only the copying of the pointer, not the call with the frame.
                // Closing the view therefore never waits for a frame, and the borrowed copy may
                // turn out to be the last reference.
                std::lock_guard lock(slotMutex);
                borrowed = slot;
            }
            if (borrowed)
                borrowed->updateBuffer(frame.descriptor, format, false);
            // Counts passes, whether or not there was a controller to hand the frame to, so
            // waitForFrames() still returns after the slot is emptied.
            ++handed;
        }
    });
    // Waits for 20 more passes from the present count: called at 100, it returns at 120 or later.
    const auto waitForFrames = [&] {
        const int start = handed;
        while (handed < start + 20)
            std::this_thread::yield();
    };

    waitForFrames();
    for (int i = 0; i < 5; ++i)
        shown->grabFramebuffer();
    // The context ends and another begins while the pool's buffers are being filled.
    {
        const ScopedContextSharing sharing(false);
        shown->setParent(&second);
        shown->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    }
    waitForFrames();
    QImage shot;
    for (int i = 0; i < 5; ++i)
        shot = shown->grabFramebuffer();
    EXPECT_TRUE(near(shot.pixel(16, 24), qRgb(255, 0, 0), 2));

    // Closed: the controller leaves the frame path, the window lets the view go.
    {
        std::lock_guard lock(slotMutex);
        // If the frame thread holds no copy, the controller is destroyed right here. If it does,
        // its copy is the last, and the deleter queues the destruction to this thread.
        slot.reset();
    }
    shown.reset();
    // A queued destruction runs only when this thread handles events. Waiting without
    // processEvents() would never end in that case.
    while (!destroyed)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The thread goes on with an empty slot, which shows that the frame path outlasts the view.
    // Only then is it stopped and joined, before the locals it uses go.
    waitForFrames();
    stop = true;
    frames.join();
    // The view was a child of this window. Finding none means it was deleted through its shared
    // pointers and not left for the window to delete.
    EXPECT_EQ(second.findChildren<app::QtLiveView*>().size(), 0u) << "the view went with its controller";
}

} // namespace

namespace {

// Run by the test "QtLiveView.ScaledScreen" with QT_SCALE_FACTOR=1.5; skipped on a screen
// without scaling.
TEST_F(LiveViewGl, QtLiveViewOnAScaledScreenCountsDevicePixels)
{
    // An exact comparison is fine, as 1.5 has an exact binary form.
    if (qApp->devicePixelRatio() != 1.5)
        GTEST_SKIP() << "needs a screen of ratio 1.5 (QT_SCALE_FACTOR=1.5)";
    showView(200, 100);
    EXPECT_EQ(view->devicePixelRatio(), 1.5f);
    EXPECT_EQ(view->physicalSize(), cvngx::Vec2f(300, 150));
    EXPECT_EQ(view->graphicsContext()->width(), 300);
    EXPECT_EQ(view->graphicsContext()->height(), 150);
    QImage shot = paint();
    // The grabbed image is in device pixels, 200 x 1.5 = 300 wide, and the columns sampled below
    // count in them.
    ASSERT_EQ(shot.width(), 300);
    // ceil(1.5) = 2 pixels, 3 when selected.
    EXPECT_EQ(shot.pixel(1, 75), Border);
    // Columns 0 and 1 are border, so 2 is the first of the background. When selected, 2 x 1.5 = 3
    // columns are blue and 3 is the first clear one.
    EXPECT_EQ(shot.pixel(2, 75), Clear);
    view->setSelected(true);
    shot = paint();
    EXPECT_EQ(shot.pixel(2, 75), SelectedBorder);
    EXPECT_EQ(shot.pixel(3, 75), Clear);

    // Without high-DPI scaling the view counts logical pixels.
    context->setHighDpiScaling(false);
    // A new width, so the result cannot be left over from before: at ratio 1.5 it would be 315,
    // and without scaling it stays 210.
    view->resize(210, 100);
    paint();
    EXPECT_EQ(view->devicePixelRatio(), 1.0f);
    EXPECT_EQ(view->physicalSize(), cvngx::Vec2f(210, 100));
}

} // namespace
