// The window system's close request (WM_DELETE_WINDOW) to the main window of this process, sent
// through the X server as a window manager sends it: the window closes, also when the request
// reaches it only after the window was given a new X window, while a busy box waits, or while the
// window was hidden.
#include "app/close_request_filter.h"
#include "helper/localization.h"
#include "ui/dialogs/busy_dialog.h"
#include "ui/window/qt_main_view.h"

#include "modal_boxes.h"
#include "x_client.h"

#include "ui_test_support.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Long enough that only a request the window lost misses it.
constexpr int CloseDeadlineMs = 60000;

// The main window, which can be given a new X window as Qt gives one where a window's kind of
// surface changes.
class RecreatableMainView : public app::QtMainView {
public:
    using app::QtMainView::QtMainView;

    void newNativeWindow()
    {
        destroy();
        show();
    }
};

class MainWindowCloseRequests : public uitest::QtTest {
protected:
    static void SetUpTestSuite()
    {
        uitest::QtTest::SetUpTestSuite();
        Localization::loadLanguageFile(L"en-US");
    }

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
        sender_ = std::make_unique<xclient::Session>();
        ASSERT_TRUE(sender_->ok());
        window = std::make_unique<RecreatableMainView>(20, 20, 800, 600, false);
        // Ticks only where a test calls them.
        window->heartbeat()->stop();
        window->closing += [this](app::IViewBase*) { ++closings; };
        filter_ = std::make_unique<application::CloseRequestFilter>(*window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        filter_.reset();
        window.reset();
        sender_.reset();
        uitest::QtTest::TearDown();
    }

    // WM_DELETE_WINDOW to the X window, from a connection of its own as a window manager sends
    // it; back once the server has handed it on to the window's connection.
    void sendCloseRequest(WId to) const { sender_->close(static_cast<xclient::WindowId>(to)); }

    bool closesWithTicks()
    {
        return QTest::qWaitFor(
            [this] {
                window->onTimer();
                return closings > 0;
            },
            CloseDeadlineMs);
    }

    std::unique_ptr<RecreatableMainView> window;
    int closings = 0;

private:
    std::unique_ptr<xclient::Session> sender_;
    std::unique_ptr<application::CloseRequestFilter> filter_;
};

TEST_F(MainWindowCloseRequests, ARequestClosesTheWindow)
{
    sendCloseRequest(window->winId());
    EXPECT_TRUE(closesWithTicks());
    EXPECT_EQ(closings, 1);
    EXPECT_FALSE(window->isVisible());
}

// The window manager sent the request to the X window the window had; Qt reads it from the
// connection only after it has given the window a new one.
TEST_F(MainWindowCloseRequests, ARequestToTheWindowsFormerXWindowClosesIt)
{
    const WId former = window->winId();
    sendCloseRequest(former);
    window->newNativeWindow();
    ASSERT_NE(window->winId(), former);
    // No wait for the new window to be shown: the request may close it before that.
    EXPECT_TRUE(closesWithTicks());
    EXPECT_EQ(closings, 1);
    EXPECT_FALSE(window->isVisible());
}

// A request while a busy box waits, which lets through paints and timers but not the user's input
// (Qt counts this request as input): served once the box has gone.
TEST_F(MainWindowCloseRequests, ARequestWhileABusyBoxWaitsClosesTheWindowOnceTheBoxHasGone)
{
    int waits = 0;
    QElapsedTimer waiting;
    waiting.start();
    app::waitWithBusyDialog(window.get(), L"Busy", [&] {
        if (++waits == 5)
            sendCloseRequest(window->winId());
        return waits > 5 && waiting.elapsed() > 1000;
    });
    EXPECT_EQ(closings, 0) << "closed under the box";
    EXPECT_TRUE(closesWithTicks());
    EXPECT_EQ(closings, 1);
    EXPECT_FALSE(window->isVisible());
}

// A request kept while a box that came outside a tick was open (a camera's error, say) is served
// on the next heartbeat, before the tick's work can open another box and keep it again.
TEST_F(MainWindowCloseRequests, AKeptRequestClosesTheWindowBeforeTheNextTickCanOpenABox)
{
    int tickBoxes = 0;
    window->tick += [&](app::IViewBase*) {
        ++tickBoxes;
        uitest::whenModalShown([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
        window->showMessageBoxYesNo(L"Question", L"Go on?");
    };
    uitest::whenModalShown([&](QWidget* box) {
        window->requestClose();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    window->showMessageBoxYesNo(L"Error", L"The camera stopped.");
    EXPECT_EQ(closings, 0) << "closed under the box";
    EXPECT_TRUE(closesWithTicks());
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(tickBoxes, 0);
}

// A request that comes while the window is hidden, not closed, is kept: the window closes once it
// is shown again.
TEST_F(MainWindowCloseRequests, ARequestWhileTheWindowIsHiddenClosesItOnceItIsShownAgain)
{
    window->hide();
    window->requestClose();
    window->onTimer();
    EXPECT_EQ(closings, 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(closesWithTicks());
    EXPECT_EQ(closings, 1);
    EXPECT_FALSE(window->isVisible());
}

} // namespace

