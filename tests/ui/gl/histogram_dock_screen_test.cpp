// The histogram dock of the running program on a virtual X server, read back from the screen: a
// display setting changed while the camera sends no frames (paused or stopped) shows at once,
// drawn from the last curves or from the paused camera's picture.
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/panels/docks/qt_histogram_settings_view.h"
#include "ui/panels/widgets/bool_parameter.h"
#include "ui/panels/widgets/list_parameter.h"
#include "ui/window/qt_main_view.h"

#include "liveview/gl/screen_reader.h"
#include "screen_program_test.h"
#include "running_program.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QDockWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using app::QtView::QtHistogramSettingsView;

const std::wstring colourCamera = L"SimCam C2592 (1a2b3c4d)";

class HistogramDockOnScreen : public uitest::ScreenProgramTest {
protected:
    // The histogram dock the window shows; null while there is none.
    static QtHistogramSettingsView* shownDock(const uitest::RunningProgram& program)
    {
        for (QDockWidget* dock : program.window->findChildren<QDockWidget*>())
            if (auto* found = dynamic_cast<QtHistogramSettingsView*>(dock); found && found->isVisible())
                return found;
        return nullptr;
    }

    // What the X server shows of the picture box now.
    static QImage onScreen(QWidget* box)
    {
        const QPoint at = box->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), box->width(), box->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // What a paint of the box draws now.
    static QImage painted(QWidget* box) { return box->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Pixels of a picture that are not the background.
    static int curvePixels(const QImage& picture)
    {
        const QRgb background = qRgb(QtHistogramSettingsView::BackgroundRed, QtHistogramSettingsView::BackgroundGreen,
                                     QtHistogramSettingsView::BackgroundBlue);
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                n += (picture.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF);
        return n;
    }

    // Pixels that differ by more than rounding between two pictures of one size; all of them
    // when the sizes differ.
    static int differing(const QImage& a, const QImage& b)
    {
        if (a.size() != b.size())
            return a.width() * a.height() + 1;
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                n += std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                     std::abs(qBlue(p) - qBlue(q)) > 2;
            }
        return n;
    }

    // The colour camera of the program, opened and sending 640 x 480 RGB32 frames.
    static std::shared_ptr<app::VideoDeviceController> openLive(uitest::RunningProgram& program)
    {
        program.controller->open_device_by_name(colourCamera);
        const auto device = program.model->selected_device();
        if (!device)
            return nullptr;
        program.model->set_videoformat(cvn_imagesource::RGB32, 640, 480);
        program.model->start();
        return program.model->snap_image().arrived ? device : nullptr;
    }

    // The histogram dock, opened as the user opens it; null when it does not show.
    static QtHistogramSettingsView* openDock(uitest::RunningProgram& program)
    {
        program.window->histogram_clicked.raise(program.window.get());
        QtHistogramSettingsView* dock = nullptr;
        return QTest::qWaitFor([&] { return (dock = shownDock(program)) != nullptr; }, 30000) ? dock : nullptr;
    }

    // Changes each setting through its row and checks that the screen comes to show the picture a
    // paint now draws, and that this picture is not the one shown before the change. No frame
    // comes meanwhile, so only a hang misses the deadlines.
    static void checkEachChange(QtHistogramSettingsView* dock)
    {
        QWidget* box = dock->pictureBox();
        // The other of two choices of a list row, picked as the user picks it.
        const auto pickOther = [](app::QtView::ListParameter* row, const wchar_t* one, const wchar_t* other) {
            row->selectItem(row->selectedText() == one ? other : one);
        };
        struct Change {
            const char* what;
            std::function<void()> act;
        };
        const std::vector<Change> changes{
            {"display mode", [&] { pickOther(dock->displayModeRow(), L"Linear", L"Logarithmic"); }},
            {"channels", [&] { pickOther(dock->channelsRow(), L"R", L"B"); }},
            {"show zeros", [&] { dock->showZerosRow()->click(); }},
        };
        for (const Change& change : changes) {
            SCOPED_TRACE(change.what);
            QTest::qWait(100); // nothing of the change before lingers in the queue
            const QImage before = onScreen(box);
            change.act();
            QImage expected;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    expected = painted(box);
                    return differing(before, expected) > 200;
                },
                30000))
                << "a paint draws what the screen showed before";
            QImage shown;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    shown = onScreen(box);
                    return differing(shown, expected) < 20;
                },
                30000))
                << differing(shown, expected) << " pixels differ";
        }
    }
};

TEST_F(HistogramDockOnScreen, ASettingChangedOnAPausedOrStoppedCameraShowsAtOnce)
{
    uitest::RunningProgram program(40, 40, 1000, 760);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program.window.get()));
    const auto device = openLive(program);
    ASSERT_NE(device, nullptr);
    QtHistogramSettingsView* dock = openDock(program);
    ASSERT_NE(dock, nullptr);
    // The curves of the live frames are on screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return curvePixels(onScreen(dock->pictureBox())) > 1000; }, 30000));

    device->pause();
    ASSERT_TRUE(device->is_paused());
    {
        SCOPED_TRACE("paused");
        checkEachChange(dock);
    }
    program.model->stop();
    ASSERT_FALSE(device->is_live());
    {
        SCOPED_TRACE("stopped");
        checkEachChange(dock);
    }
}

// No histogram of a camera paused before the dock opened was ever computed: a setting changed
// then draws the curves of the paused picture.
TEST_F(HistogramDockOnScreen, ASettingChangedOnACameraPausedBeforeTheDockOpenedDrawsItsPicture)
{
    uitest::RunningProgram program(40, 40, 1000, 760);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program.window.get()));
    const auto device = openLive(program);
    ASSERT_NE(device, nullptr);
    device->pause();
    ASSERT_TRUE(device->is_paused());
    QtHistogramSettingsView* dock = openDock(program);
    ASSERT_NE(dock, nullptr);
    QTest::qWait(200);
    ASSERT_EQ(curvePixels(onScreen(dock->pictureBox())), 0);

    checkEachChange(dock);
    EXPECT_GT(curvePixels(onScreen(dock->pictureBox())), 1000);
}

} // namespace
