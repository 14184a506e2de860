// The scripts' view of a device, over a real live-view controller and device controllers on
// the simulated cameras and the still-image source.

#include "overlay_test_support.h"

#include "imagesource/oq_imagesource.h"
#include "liveview/live_view.h"
#include "liveview/live_view_controller.h"
#include "model/video_device_controller.h"
#include "plugins/overlay/api/script_app_interface.h"
#include "vcaplib/test_api.h"

#include <QtGui/QImage>

#include <mutex>
#include <thread>

namespace {

// A mouse that the test moves.
class InputContext : public overlaytest::KeyContext {
public:
    InputContext() : KeyContext(800, 600) {}
    // Returned by value from the public field on each call, so a test can change the mouse after
    // binding and the next query sees it.
    cvngx::MouseState mouseState() const override { return mouse; }
    cvngx::MouseState mouse;
};

// Gives the controller a fixed 800 by 600 view at a pixel ratio of 1, so points need no display
// scaling. It has no GUI context or graphics; the only live part is the input context.
class FakeLiveView : public app::ILiveView {
public:
    cvngx::Vec2f physicalSize() const override { return {800, 600}; }
    void setSelected(bool) override {}
    cvngx::GuiContext* guiContext() override { return nullptr; }
    cvngx::Graphics* graphics() override { return nullptr; }
    float devicePixelRatio() const override { return 1.0f; }
    std::shared_ptr<cvngx::graphics_context> graphicsContext() override { return context; }

    // Created with the view and returned by graphicsContext(), so what a test writes through
    // LiveView::input() is the same object that the controller's side reads.
    std::shared_ptr<InputContext> context = std::make_shared<InputContext>();
};

// The order of the members matters: the controller is built from the view, so the view must be
// declared first. Destroying the whole struct drops the test's references to both, which is how
// tests make a live view go away.
struct LiveView {
    std::shared_ptr<FakeLiveView> view = std::make_shared<FakeLiveView>();
    std::shared_ptr<app::LiveViewController> controller = std::make_shared<app::LiveViewController>(view);
    InputContext& input() { return *view->context; }
};

class ScriptAppInterfaceTest : public overlaytest::ScriptHost {
protected:
    static void SetUpTestSuite() { oq_imagesource::init_library(); }
    // The simulated devices are reached through static calls and so are shared by the tests in
    // this process. Resetting before and after keeps a camera lost in one test from affecting the
    // next.
    void SetUp() override { VcapLib::TestApi::reset(); }
    void TearDown() override { VcapLib::TestApi::reset(); }

    // The answers expected with nothing bound: zoom is 1 rather than 0, and points pass through
    // unchanged.
    static void expectNeutral(const ScriptImpl::ScriptAppInterface& app)
    {
        EXPECT_EQ(app.histogram(), nullptr);
        EXPECT_EQ(app.liveViewZoomFactor(), 1.0f);
        EXPECT_EQ(app.liveViewAngle(), 0);
        EXPECT_FALSE(app.liveViewHFlip());
        EXPECT_FALSE(app.liveViewVFlip());
        EXPECT_EQ(app.windowPointFromDataPoint({3, 4}), cvngx::Vec2f(3, 4));
        EXPECT_EQ(app.dataPointFromWindowPoint({3, 4}), cvngx::Vec2f(3, 4));
        EXPECT_EQ(app.mousePosition(), cvngx::Vec2i(0, 0));
        // Runs one past the valid button numbers on both sides: 1 to 3 are buttons, while 0 and 4
        // must give false.
        for (int button = 0; button <= 4; ++button)
            EXPECT_FALSE(app.mouseDown(button));
        EXPECT_FALSE(app.keyDown(cvngx::KEY_A));
        EXPECT_EQ(app.mouseState(), cvngx::MouseState{});
        EXPECT_EQ(app.deviceName(), L"");
        EXPECT_EQ(app.deviceSerial(), L"");
        EXPECT_EQ(app.deviceVideoformat(), L"");
        EXPECT_EQ(app.deviceVideoformatSize(), cvngx::Vec2i(0, 0));
    }

    // Uses EXPECT because the ASSERT macros return without a value and so can't be used in a
    // function that returns the device. The text passed to open() holds both the name and, in
    // parentheses, the serial that later tests expect separately.
    std::shared_ptr<app::VideoDeviceController> openCamera()
    {
        auto device = std::make_shared<app::VideoDeviceController>(false);
        EXPECT_TRUE(device->open(L"SimCam C2592 (1a2b3c4d)"));
        return device;
    }
};

TEST_F(ScriptAppInterfaceTest, UnboundItGivesTheNeutralAnswers)
{
    ScriptImpl::ScriptAppInterface app;
    expectNeutral(app);
}

TEST_F(ScriptAppInterfaceTest, ATurnedViewMapsBothWays)
{
    LiveView live;
    // A non-square image, a quarter turn and a flip on one axis only, so that swapped axes or a
    // transform applied in the wrong order would change the mapped points.
    live.controller->setImageSize(640, 480);
    live.controller->setZoom(1.5f);
    live.controller->setRotation(90);
    live.controller->toggleHorizontalFlip();
    ScriptImpl::ScriptAppInterface app;
    app.bind(live.controller, nullptr, nullptr);

    EXPECT_EQ(app.liveViewAngle(), 90);
    EXPECT_EQ(app.liveViewZoomFactor(), 1.5f);
    EXPECT_TRUE(app.liveViewHFlip());
    EXPECT_FALSE(app.liveViewVFlip());
    for (const cvngx::Vec2f image : {cvngx::Vec2f(0, 0), cvngx::Vec2f(100, 50), cvngx::Vec2f(639, 479)}) {
        const cvngx::Vec2f view = app.windowPointFromDataPoint(image);
        EXPECT_EQ(view, live.controller->imageToView(image));
        // The way out is compared exactly with the controller's own mapping, but the way back goes
        // through a second float calculation, hence the tolerance.
        const cvngx::Vec2f back = app.dataPointFromWindowPoint(view);
        EXPECT_NEAR(back.x, image.x, 1e-3);
        EXPECT_NEAR(back.y, image.y, 1e-3);
    }
}

TEST_F(ScriptAppInterfaceTest, MouseAndKeysOfTheLiveView)
{
    LiveView live;
    ScriptImpl::ScriptAppInterface app;
    app.bind(live.controller, nullptr, nullptr);
    live.input().mouse = {120, 80, 0, cvngx::ButtonPressed, cvngx::ButtonReleased, cvngx::ButtonReleased};
    live.input().held = {cvngx::KEY_LEFTSHIFT};

    EXPECT_EQ(app.mousePosition(), cvngx::Vec2i(120, 80));
    const cvngx::MouseState mouse = app.mouseState();
    // A pressed button reads as 0 and a released one as 1, the reverse of what mouseDown()
    // returns: left is 0 here, and mouseDown(1) is true.
    EXPECT_EQ(mouse.left, 0);
    EXPECT_EQ(mouse.right, 1);
    EXPECT_EQ(mouse.middle, 1);
    const bool expected[] = {false, true, false, false, false};
    for (int button = 0; button <= 4; ++button)
        EXPECT_EQ(app.mouseDown(button), expected[button]) << button;
    EXPECT_TRUE(app.keyDown(cvngx::KEY_LEFTSHIFT));
    EXPECT_FALSE(app.keyDown(cvngx::KEY_A));

    // No new binding is made: the interface must read the input at each call. With all three
    // buttons pressed, 0 and 4 still have to be false.
    live.input().mouse.left = live.input().mouse.middle = live.input().mouse.right = cvngx::ButtonPressed;
    EXPECT_TRUE(app.mouseDown(2));
    EXPECT_TRUE(app.mouseDown(3));
    EXPECT_FALSE(app.mouseDown(0));
    EXPECT_FALSE(app.mouseDown(4));
}

TEST_F(ScriptAppInterfaceTest, NeutralOnceTheLiveViewAndTheDeviceAreGone)
{
    auto live = std::make_unique<LiveView>();
    auto device = openCamera();
    const auto histogram = std::make_shared<overlaytest::FakeHistogram>();
    ScriptImpl::ScriptAppInterface app;
    app.bind(live->controller, device, histogram);
    // Values that differ from the neutral ones, so that the neutral answers at the end can't come
    // from input that was never set.
    live->input().mouse = {5, 6, 0, 0, 0, 0};
    live->input().held = {cvngx::KEY_A};
    live->controller->setZoom(3);
    ASSERT_EQ(app.liveViewZoomFactor(), 3.0f);
    ASSERT_EQ(app.deviceName(), L"SimCam C2592");

    live.reset();
    device->close();
    device.reset();
    EXPECT_EQ(app.histogram(), histogram);
    // Needed before expectNeutral(), which wants a null histogram: until this binding the old one
    // is still returned, even with the live view and device gone.
    app.bind(nullptr, nullptr, nullptr);
    expectNeutral(app);
}

TEST_F(ScriptAppInterfaceTest, TheDevicesNameSerialAndFormat)
{
    const auto camera = openCamera();
    ScriptImpl::ScriptAppInterface app;
    app.bind(nullptr, camera, nullptr);
    const auto format = camera->get_videoformat();
    EXPECT_EQ(app.deviceName(), L"SimCam C2592");
    EXPECT_EQ(app.deviceSerial(), L"1a2b3c4d");
    EXPECT_EQ(app.deviceVideoformat(), helper::utf8_to_wide(format.name));
    EXPECT_EQ(app.deviceVideoformatSize(), cvngx::Vec2i(format.width, format.height));
    // Without a format the interface gives a size of 0 by 0, so this keeps the size comparison
    // above from passing on two empty sizes.
    EXPECT_GT(format.width, 0);

    // Closed, or lost while open: no current format.
    VcapLib::TestApi::lose(L"Dodadar Sim Colour");
    EXPECT_EQ(app.deviceVideoformatSize(), cvngx::Vec2i(0, 0));
    camera->close();
    EXPECT_EQ(app.deviceVideoformat(), L"");
    EXPECT_EQ(app.deviceVideoformatSize(), cvngx::Vec2i(0, 0));

    // A device without a serial number.
    const auto picture = home.path() / "picture.png";
    // The pixels are left unset because only the 32 by 24 size is checked.
    QImage(32, 24, QImage::Format_RGB32).save(QString::fromStdString(picture.string()));
    const auto still = std::make_shared<app::VideoDeviceController>(true);
    ASSERT_TRUE(still->open(helper::from_path(picture)));
    app.bind(nullptr, still, nullptr);
    // A bound device without a serial gives "0", unlike the empty text given when no device is
    // bound.
    EXPECT_EQ(app.deviceSerial(), L"0");
    EXPECT_EQ(app.deviceVideoformatSize(), cvngx::Vec2i(32, 24));
}

// A script on the live view's driver, through the bound interface: image points land where the
// view shows them.
TEST_F(ScriptAppInterfaceTest, ScriptsSeeTheBoundLiveView)
{
    LiveView live;
    live.controller->setImageSize(640, 480);
    live.controller->setZoom(2);
    const auto device = openCamera();
    ScriptImpl::ScriptAppInterface app;
    app.bind(live.controller, device, nullptr);
    state.appInterface = &app;
    // The results go into the global r so that eval() can read them after the callback has
    // returned.
    const auto script = load("function onRender()\n"
                             "  EnabledRelativeCoordinates()\n"
                             "  drawFilledRect(0, 0, 10, 10)\n"
                             "  r = table.pack(liveViewZoomFactor(), deviceName(), graphicsWidth())\n"
                             "end\n");
    script->onRender(state, liveView);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(eval(*script, "table.unpack(r, 1, r.n)"), "2.0 'SimCam C2592' " + std::to_string(app.deviceVideoformatSize().x));
    const cvngx::Vec2f origin = live.controller->imageToView({0, 0});
    const auto fills = liveDriver->named("fillRect");
    ASSERT_EQ(fills.size(), 1u);
    // The corner is wherever the controller puts image point (0, 0), and the side of 10 image
    // pixels becomes 20 at zoom 2.
    EXPECT_EQ(fills[0].args, (std::vector<float>{origin.x, origin.y, 20, 20}));
}

// The manager binds under the mutex that every callback holds; a render on a frame thread and
// bindings on the GUI thread, with live views coming and going, never overlap.
TEST_F(ScriptAppInterfaceTest, BindingWhileAnotherThreadRenders)
{
    std::mutex managerMutex;
    ScriptImpl::ScriptAppInterface app;
    state.appInterface = &app;
    const auto script = load("function onRender()\n"
                             "  EnabledRelativeCoordinates()\n"
                             "  local x, y = mousePosition()\n"
                             "  drawLine(x, y, liveViewZoomFactor(), liveViewAngle())\n"
                             "  seen = deviceName() .. deviceSerial() .. tostring(mouseDown(0)) .. tostring(KeyDown(KEY_A))\n"
                             "end\n");
    const auto device = openCamera();
    // Atomic because the frame thread counts it up while the binding loop reads it without the
    // mutex.
    std::atomic<int> renders{0};
    std::thread frames([&] {
        auto driver = std::make_shared<overlaytest::LiveViewDriver>();
        cvngx::Graphics surface(driver, std::make_shared<gxtest::FakeContext>(320, 240));
        for (; renders < 300; ++renders) {
            std::lock_guard lock(managerMutex);
            // Drops the previous render's calls, so the record doesn't grow over the 300 renders.
            driver->calls.clear();
            script->onRender(state, surface);
        }
    });
    // Goes on until there have been at least 300 bindings and 300 renders, so the bindings don't
    // stop while the frame thread is still rendering.
    for (int i = 0; i < 300 || renders < 300; ++i) {
        auto live = std::make_unique<LiveView>();
        live->controller->setZoom(float(1 + i % 3));
        {
            // Held for the binding only. The live view is released after the lock ends, so it can
            // go while a render is running.
            std::lock_guard lock(managerMutex);
            // Odd rounds bind the camera and even ones bind none, so renders meet both cases.
            app.bind(live->controller, i % 2 ? device : nullptr, nullptr);
        }
        // Gone before the next binding: the renders in between get the neutral answers.
        live.reset();
    }
    // Joined before the errors are read, and before the script's interface and the mutex used by
    // the thread go out of scope.
    frames.join();
    EXPECT_TRUE(errors().empty());
}

} // namespace
