// The main window on a real X server with OpenGL live views: shown, with views in its grid,
// keys from a focused view, the close sequence, and the heartbeat's paints (its cost is
// measured by bench/tick_work.cpp).
#include "app/qt_context.h"
#include "gx/opengl/gl_pixel_buffer.h"
#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "liveview/live_view_controller.h"
#include "liveview/qt_live_view.h"
#include "ui/chrome/ribbon.h"
#include "ui/dialogs/qt_open_device_view.h"
#include "ui/window/qt_main_view.h"
#include "vcaplib/test_api.h"

#include "liveview/gl/screen_reader.h"
#include "liveview/liveview_test_support.h"
#include "support/fixtures.h"
#include "ui_test_support.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QGridLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Pixel buffers on the graphics card, as the program's own context makes them.
class GlContext : public uitest::PictureContext {
public:
    std::shared_ptr<cvngx::IImageBuffer> create_pixel_buffer(int32_t width, int32_t height, int32_t stride,
                                                             cvngx::PixelFormat format) override
    {
        return std::make_shared<cvngx::OpenGL::Pixelbuffer>(width, height, stride, format, 0);
    }
    QPixmap load_pixmap(const std::wstring& name) override { return real_.load_pixmap(name); }

private:
    application::qt_context real_;
};

// The colour the X server has at a point of the widget: what the user sees, not a new paint.
QColor onScreen(const QWidget& widget, QPoint at)
{
    const QPoint global = widget.mapToGlobal(at);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
    return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
}

class MainWindowGl : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Some tests read the screen: windows of tests beside them must not lie over theirs.
        screentest::ownDisplayBeforeTheApplication();
        uitest::ensureApplication();
        Localization::loadLanguageFile(L"en-US");
    }

    void SetUp() override
    {
        previous_ = application::install_application_context(context_);
        window = std::make_unique<app::QtMainView>(20, 20, 1280, 800, false);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        controllers.clear();
        views.clear();
        window.reset();
        uitest::processEvents();
        application::install_application_context(previous_);
    }

    // A live view for the device in the grid, with its controller.
    std::shared_ptr<app::QtLiveView> addView(const std::wstring& name, const std::wstring& serial)
    {
        auto view = std::dynamic_pointer_cast<app::QtLiveView>(window->createLiveView(name + L" (" + serial + L")"));
        EXPECT_TRUE(view);
        EXPECT_TRUE(view->testAttribute(Qt::WA_OpaquePaintEvent));
        view->device = cvn_imagesource::DeviceID{name, serial};
        controllers.push_back(std::make_shared<app::LiveViewController>(view, clock.function()));
        window->addLiveView(view);
        views.push_back(view);
        return view;
    }

    // A colourful RGB32 frame handed to a view's controller.
    void handFrame(size_t index, int shade)
    {
        liveviewtest::TestFrame frame(cvn_imagesource::RGB32, 640, 480);
        for (int y = 0; y < 480; ++y) {
            uint8_t* row = frame.storedRow(y);
            for (int x = 0; x < 640; ++x) {
                row[x * 4 + 0] = static_cast<uint8_t>(x * 255 / 640);
                row[x * 4 + 1] = static_cast<uint8_t>(y * 255 / 480);
                row[x * 4 + 2] = static_cast<uint8_t>(shade);
                row[x * 4 + 3] = 255;
            }
        }
        clock.advanceUs(17000);
        controllers[index]->updateBuffer(frame.descriptor, liveviewtest::formatOf(cvn_imagesource::RGB32, 640, 480),
                                         false);
    }

    // Lets the heartbeat repaint the views a few times.
    void settle()
    {
        for (int i = 0; i < 6; ++i) {
            window->onTimer();
            QTest::qWait(20);
        }
    }

    liveviewtest::ManualClock clock;
    std::shared_ptr<GlContext> context_ = std::make_shared<GlContext>();
    std::shared_ptr<application::IApplicationContext> previous_;
    std::unique_ptr<app::QtMainView> window;
    std::vector<std::shared_ptr<app::QtLiveView>> views;
    std::vector<std::shared_ptr<app::LiveViewController>> controllers;
};

TEST_F(MainWindowGl, ShowsItsTabsAndALiveView)
{
    const QtGui::Ribbon* ribbon = window->ribbon();
    ASSERT_EQ(ribbon->count(), 3);
    EXPECT_EQ(ribbon->tabText(0), QStringLiteral("Device"));
    EXPECT_EQ(ribbon->tabText(1), QStringLiteral("Capture"));
    EXPECT_EQ(ribbon->tabText(2), QStringLiteral("View"));

    std::vector<app::IViewBase*> selected;
    window->live_view_selected += [&](app::IViewBase* sender) { selected.push_back(sender); };
    const auto view = addView(L"SimCam C2592", L"1a2b3c4d");
    EXPECT_EQ(view->objectName(), QStringLiteral("LiveView_SimCam C2592 (1a2b3c4d)"));
    EXPECT_EQ(selected, std::vector<app::IViewBase*>{static_cast<app::ILiveView*>(view.get())});
    EXPECT_EQ(window->currentLiveView(), view.get());
    view->setSelected(true);
    handFrame(0, 200);
    settle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_GT(view->width(), 400);
    const QImage shot = view->grabFramebuffer();
    ASSERT_FALSE(shot.isNull());
    // The selection border, and the frame inside it (stored blue, green, red, alpha; red 200,
    // blue and green rising to the right and downwards).
    EXPECT_EQ(shot.pixelColor(0, shot.height() / 2), QColor(0x00, 0x7A, 0xCC));
    const QColor inside = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    EXPECT_NEAR(inside.red(), 200, 3);
    EXPECT_NEAR(inside.blue(), 127, 30);
    EXPECT_NEAR(inside.green(), 127, 30);
}

TEST_F(MainWindowGl, GridSelectionAndRemoval)
{
    std::vector<app::IViewBase*> selected;
    window->live_view_selected += [&](app::IViewBase* sender) { selected.push_back(sender); };
    const auto a = addView(L"Cam", L"1");
    const auto b = addView(L"Cam", L"2");
    const auto c = addView(L"Cam", L"3");
    uitest::processEvents();
    const auto cellOf = [&](const std::shared_ptr<app::QtLiveView>& view) {
        int row = -1, column = -1, span = 0;
        window->liveViewGrid()->getItemPosition(window->liveViewGrid()->indexOf(view.get()), &row, &column, &span, &span);
        return std::make_pair(row, column);
    };
    // The wide central area puts three views in one row ...
    EXPECT_EQ(window->lastArrangement(), (app::GridShape{3, 1}));
    EXPECT_EQ(cellOf(c), std::make_pair(0, 2));
    // ... a tall one in a square, in list order, the last cell empty.
    window->setGeometry(cvngx::Vec2i{20, 20}, cvngx::Vec2i{900, 1000});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->lastArrangement() == app::GridShape{2, 2}; }, 30000));
    EXPECT_EQ(cellOf(a), std::make_pair(0, 0));
    EXPECT_EQ(cellOf(b), std::make_pair(0, 1));
    EXPECT_EQ(cellOf(c), std::make_pair(1, 0));
    const auto devices = window->liveViewDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[1].serial, L"2");

    // A press in a view that is not current selects it; a second press raises nothing.
    selected.clear();
    QTest::mouseClick(a.get(), Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseClick(a.get(), Qt::LeftButton, {}, QPoint(60, 50));
    EXPECT_EQ(selected, std::vector<app::IViewBase*>{static_cast<app::ILiveView*>(a.get())});

    // Removing another view leaves the current one; removing the current one leaves none current
    // until one is named; a view no longer in the grid cannot be named.
    selected.clear();
    window->removeLiveView(b);
    EXPECT_EQ(window->currentLiveView(), a.get());
    window->removeLiveView(a);
    EXPECT_EQ(window->currentLiveView(), nullptr);
    window->selectLiveView(a.get());
    window->selectLiveView(c.get());
    window->selectLiveView(c.get());
    EXPECT_EQ(window->currentLiveView(), c.get());
    window->removeLiveView(c);
    const auto asView = [](const std::shared_ptr<app::QtLiveView>& view) {
        return static_cast<app::IViewBase*>(static_cast<app::ILiveView*>(view.get()));
    };
    EXPECT_EQ(selected, (std::vector<app::IViewBase*>{asView(a), nullptr, asView(c), nullptr}));
    EXPECT_EQ(window->currentLiveView(), nullptr);
    EXPECT_TRUE(window->liveViewDevices().empty());
}

TEST_F(MainWindowGl, OneKeyPressOnAFocusedViewRaisesKeyPressedOnce)
{
    const auto view = addView(L"Cam", L"1");
    settle();
    std::vector<cvngx::Keys> pressed;
    std::vector<cvngx::Keys> released;
    window->key_pressed += [&](app::IViewBase*, cvngx::Keys key) { pressed.push_back(key); };
    window->key_released += [&](app::IViewBase*, cvngx::Keys key) { released.push_back(key); };
    // Without a window manager the window becomes active only when asked.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 30000));
    // Seen by the view, the central widget and the window in turn; it counts once.
    QTest::keyPress(view.get(), Qt::Key_Space);
    // Held down: the repeats count for nothing.
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QApplication::sendEvent(view.get(), &repeat);
    }
    QTest::keyRelease(view.get(), Qt::Key_Space);
    EXPECT_EQ(pressed, std::vector<cvngx::Keys>{cvngx::KEY_SPACE});
    EXPECT_EQ(released, std::vector<cvngx::Keys>{cvngx::KEY_SPACE});
}

TEST_F(MainWindowGl, ClosingClosesTheDocksBeforeClosing)
{
    addView(L"Cam", L"1");
    std::vector<std::string> order;
    window->showHistogramSettings()->closed += [&](app::IViewBase*) { order.push_back("histogram"); };
    window->showFilterSettings()->closed += [&](app::IViewBase*) { order.push_back("filter"); };
    window->showPropertyView()->closed += [&](app::IViewBase*) { order.push_back("property"); };
    window->createPropertyView(L"Measure")->closed += [&](app::IViewBase*) { order.push_back("plug-in"); };
    window->closing += [&](app::IViewBase*) { order.push_back("closing"); };
    settle();
    window->close();
    EXPECT_EQ(order, (std::vector<std::string>{"histogram", "property", "filter", "plug-in", "closing"}));
}

TEST_F(MainWindowGl, ViewsHeldElsewhereOutliveTheWindow)
{
    const auto view = addView(L"Cam", L"1");
    settle();
    window.reset();
    uitest::processEvents();
    EXPECT_EQ(view->parent(), nullptr);
    EXPECT_FALSE(view->selectCallback);
    QTest::mouseClick(view.get(), Qt::LeftButton); // calls no window
}

// The heartbeat has a view painted only when its picture changed: left alone, views are not
// painted however many ticks pass; each change paints its own view once; a fading label keeps
// its view painting at every tick until it has gone.
TEST_F(MainWindowGl, TheHeartbeatPaintsOnlyTheViewsWhosePictureChanged)
{
    window->heartbeat()->stop();
    const auto a = addView(L"Cam", L"1");
    const auto b = addView(L"Cam", L"2");
    handFrame(0, 100);
    handFrame(1, 200);
    settle();
    int paintsA = 0;
    int paintsB = 0;
    a->draw += [&](app::IViewBase*, cvngx::Graphics&) { ++paintsA; };
    b->draw += [&](app::IViewBase*, cvngx::Graphics&) { ++paintsB; };
    // Each tick as the timer has it: the controllers' clock moves on, the paints asked for
    // happen in the event loop.
    const auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            clock.advanceUs(16000);
            window->onTimer();
            uitest::processEvents();
        }
    };
    ticks(10);
    paintsA = paintsB = 0;
    ticks(60);
    EXPECT_EQ(paintsA, 0);
    EXPECT_EQ(paintsB, 0);

    const auto& live = controllers[0];
    const std::vector<std::pair<const char*, std::function<void()>>> causes = {
        {"new frame", [&] { handFrame(0, 150); }},
        {"zoom", [&] { live->setZoom(0.5f); }},
        {"turn", [&] { live->rotateRight(); }},
        {"mirror", [&] { live->toggleVerticalFlip(); }},
        {"drag", [&] { a->drag.raise(a.get(), cvngx::Vec2f{4, 4}); }},
        {"selection", [&] { a->setSelected(!a->isSelected()); }},
        {"plug-in", [&] { live->requestPaint(); }},
    };
    for (const auto& [name, cause] : causes) {
        paintsA = paintsB = 0;
        cause();
        ticks(10);
        EXPECT_EQ(paintsA, 1) << name;
        EXPECT_EQ(paintsB, 0) << name;
    }

    paintsA = paintsB = 0;
    live->setZoomTarget(1.0f);
    ticks(120);
    // Shown for 1.5 s, one paint per tick, and the paint that finds it faded.
    EXPECT_EQ(paintsA, 94);
    EXPECT_EQ(paintsB, 0);
}

// A notice that the tick's work opens (a device lost, no images, a failed save or recording)
// holds the heartbeat in its own event loop. Meanwhile the other camera's view goes on showing
// the frames it gets, on the screen as the X server has it; only the tick waits for the box.
TEST_F(MainWindowGl, AViewGoesOnShowingNewFramesWhileATickHoldsANotice)
{
    addView(L"Cam", L"1");
    const auto other = addView(L"Cam", L"2");
    handFrame(0, 40);
    handFrame(1, 40);
    settle();
    // The red of the frame is the shade all over; the middle of the view shows it.
    const QPoint middle = other->rect().center();
    const auto shows = [&](int shade) { return std::abs(onScreen(*other, middle).red() - shade) <= 3; };
    // Only a hang misses the deadlines of this test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(40); }, 30000)) << onScreen(*other, middle).red();

    int ticks = 0;
    int ticksWhileOpen = -1;
    bool boxOverTheView = true;
    std::vector<int> redsWhileOpen;
    window->tick += [&](app::IViewBase*) {
        if (++ticks != 1)
            return;
        uitest::whenModalShown([&](QWidget* box) {
            boxOverTheView = box->frameGeometry().contains(other->mapToGlobal(middle));
            for (const int shade : {120, 200}) {
                handFrame(1, shade);
                static_cast<void>(QTest::qWaitFor([&] { return shows(shade); }, 30000));
                redsWhileOpen.push_back(onScreen(*other, middle).red());
            }
            ticksWhileOpen = ticks - 1;
            static_cast<QDialog*>(box)->done(0);
        });
        window->showMessageBox(L"Error", L"The device Cam (1) was lost.", nullptr, nullptr);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticksWhileOpen >= 0; }, 70000));
    ASSERT_FALSE(boxOverTheView);
    ASSERT_EQ(redsWhileOpen.size(), 2u);
    EXPECT_NEAR(redsWhileOpen[0], 120, 3);
    EXPECT_NEAR(redsWhileOpen[1], 200, 3);
    // The box's own heartbeats raised no tick; they come again once it is closed.
    EXPECT_EQ(ticksWhileOpen, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 30000));
}

// The window with four live views in the dark theme, its tabs and its two dialogs, as pictures:
// each shows what it is of. With DODADAR_WINDOW_SHOT set, they are saved there to look at
// (<file>, <file>.view.png, .capture.png, .open.png, .format.png).
TEST_F(MainWindowGl, PicturesOfTheWindowToLookAt)
{
    const char* shot = std::getenv("DODADAR_WINDOW_SHOT");
    // The mean brightness (0 to 255) of a picture, and whether it shows more than one colour.
    const auto brightness = [](const QImage& picture) {
        double sum = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                sum += qGray(picture.pixel(x, y));
        return picture.isNull() ? 0.0 : sum / (double(picture.width()) * picture.height());
    };
    const auto showsSomething = [](const QImage& picture) {
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixel(x, y) != picture.pixel(0, 0))
                    return true;
        return false;
    };
    const auto keep = [&](const QImage& picture, const char* suffix) {
        if (shot) {
            EXPECT_TRUE(picture.save(QString::fromUtf8(shot) + suffix)) << shot << suffix;
        }
    };
    const auto ribbonPicture = [&] { return window->grab(QRect(0, 0, window->width(), 200)).toImage(); };
    for (int i = 0; i < 4; ++i)
        addView(L"Cam", std::to_wstring(i + 1));
    settle();
    const double plain = brightness(ribbonPicture());
    qApp->setStyleSheet(
        application::load_style_sheet(helper::wide_to_utf8(get_resource_directory() + L"/dark-theme.txt")));
    window->setTitle(L"OQ Dodadar 3.0.0.521");
    window->showHistogramSettings();
    window->showPropertyView();
    app::StatusBarInfo info;
    info.deviceName = L"Cam (4)";
    info.videoFormat = L"RGB32 (640x480)";
    info.frameRate = 30.0f;
    info.measuredFrameRate = 29.97f;
    info.pixelX = 320;
    info.pixelY = 240;
    info.red = 128;
    window->updateStatusBar(info);
    for (size_t i = 0; i < 4; ++i)
        handFrame(i, static_cast<int>(60 * i));
    settle();
    const QImage whole = window->grab().toImage();
    keep(whole, "");
    // The dark theme darkens the window's chrome; each view shows its own frame (red as handed,
    // blue and green halfway up their ramps at the centre).
    EXPECT_LT(brightness(ribbonPicture()), plain);
    const qreal ratio = whole.devicePixelRatioF();
    for (size_t i = 0; i < views.size(); ++i) {
        const QPoint centre = views[i]->mapTo(window.get(), views[i]->rect().center()) * ratio;
        const QColor shown = whole.pixelColor(centre);
        EXPECT_NEAR(shown.red(), 60 * int(i), 3) << "view " << i;
        EXPECT_NEAR(shown.green(), 127, 30) << "view " << i;
        EXPECT_NEAR(shown.blue(), 127, 30) << "view " << i;
    }

    // The View tab, and the disabled look of its view controls; the Capture tab.
    window->ribbon()->setCurrentIndex(2);
    settle();
    const QImage viewTab = ribbonPicture();
    window->setViewEnabled(false);
    settle();
    const QImage viewTabDisabled = ribbonPicture();
    keep(viewTabDisabled, ".view.png");
    EXPECT_NE(viewTabDisabled, viewTab) << "the view controls look the same disabled";
    window->ribbon()->setCurrentIndex(1);
    settle();
    const QImage captureTab = ribbonPicture();
    keep(captureTab, ".capture.png");
    EXPECT_NE(captureTab, viewTabDisabled);

    // The two dialogs, as they look over the window.
    window->showOpenDeviceDialog({L"Import image", L"SimCam C2592 (1a2b3c4d)", L"SimCam M1280 (5e6f7a8b)"}, {});
    auto* openDialog = window->findChild<app::QOpenDeviceView*>();
    ASSERT_NE(openDialog, nullptr);
    settle();
    const QImage open = openDialog->grab().toImage();
    keep(open, ".open.png");
    EXPECT_TRUE(showsSomething(open));
    openDialog->reject();
    oq_imagesource::init_library();
    VcapLib::TestApi::reset();
    auto source = oq_imagesource::create();
    source->open(L"SimCam C2592 (1a2b3c4d)");
    ASSERT_TRUE(source->is_valid());
    {
        const auto format = window->showVideoformatFramerateDialog();
        format->fill({L"RGB24", L"RGB32", L"RGB64"}, source);
        settle();
        auto* formatDialog = dynamic_cast<QWidget*>(format.get());
        ASSERT_NE(formatDialog, nullptr);
        const QImage formats = formatDialog->grab().toImage();
        keep(formats, ".format.png");
        EXPECT_TRUE(showsSomething(formats));
        formatDialog->close();
    }
    source->close();
    VcapLib::TestApi::reset();
    qApp->setStyleSheet(QString());
}

} // namespace
