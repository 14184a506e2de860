// The selected device after a close, read from the X server: three devices open (the colour
// camera, the grey camera, then a third, selected), Close Device. The screen marks the view of
// the device the model selects (the first left by name, the colour camera), the status bar
// names that device, and the Device tab keeps Pause right after the device list.
#include "helper/utf8.h"
#include "liveview/live_view_controller.h"
#include "liveview/qt_live_view.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/chrome/ribbon.h"
#include "ui/controller/main_view_controller.h"
#include "ui/window/qt_main_view.h"

#include "liveview/gl/screen_reader.h"
#include "screen_program_test.h"
#include "running_program.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::wstring colourCameraName = L"SimCam C2592 (1a2b3c4d)";
const std::wstring greyCameraName = L"SimCam M1280 (0)";
const std::wstring grabberName = L"SimGrabber A2 (2f00)";
constexpr QRgb markColour = 0x007ACC;

class SelectionOnScreen : public uitest::ScreenProgramTest {};

app::QtLiveView* viewOnScreen(const uitest::RunningProgram& program, const std::wstring& device)
{
    for (auto* view : program.window->findChildren<app::QtLiveView*>()) {
        if (view->isVisible() && view->device.display_name() == device)
            return view;
    }
    return nullptr;
}

// Whether the screen shows the view's border in the colour of the mark (left edge, half-way).
bool markedOnScreen(const QImage& shot, const app::QtLiveView& view)
{
    const QRgb border = screentest::pixelOf(shot, view, {0.0f, float(view.height()) * 0.5f});
    return (border & 0xFFFFFF) == markColour;
}

// Whether the screen shows the label as the window paints it with its present text: a stale
// text differs.
bool labelOnScreen(const QImage& shot, QLabel& label)
{
    return screentest::shownAsPainted(shot, label);
}

// The Device tab's buttons from the left.
QStringList deviceTabButtons(const app::QtMainView& window)
{
    QStringList names;
    for (auto* widget : window.findChildren<QWidget*>()) {
        const auto* group = dynamic_cast<const QtGui::RibbonButtonGroup*>(widget);
        if (!group || group->title() != QStringLiteral("Device Settings"))
            continue;
        QList<QToolButton*> buttons = group->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
        std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        for (auto* button : buttons)
            names << button->objectName();
    }
    return names;
}

TEST_F(SelectionOnScreen, AfterClosingTheSelectedDeviceTheScreenMarksAndNamesTheSelectedOne)
{
    const std::filesystem::path still = home_.path() / "still.png";
    QImage picture(96, 72, QImage::Format_RGB32);
    picture.fill(QColor(200, 120, 40));
    ASSERT_TRUE(picture.save(QString::fromStdString(still.string())));
    for (const std::wstring& third : {grabberName, helper::from_path(still)}) {
        SCOPED_TRACE(helper::wide_to_utf8(third));
        // The program before closed with two cameras open: this one starts without them.
        newSettingsFolder();
        uitest::RunningProgram program(0, 0, 1200, 900);
        for (const std::wstring& name : {colourCameraName, greyCameraName, third})
            program.controller->open_device_by_name(name);
        ASSERT_EQ(program.model->selected_device()->device_id().display_name(), third);
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewOnScreen(program, third) != nullptr; }, 30000));
        QLabel* device = program.window->statusLabels()[0];

        program.window->close_device_clicked.raise(program.window.get());
        ASSERT_EQ(program.model->selected_device()->device_id().display_name(), colourCameraName);
        app::QtLiveView* colour = viewOnScreen(program, colourCameraName);
        app::QtLiveView* grey = viewOnScreen(program, greyCameraName);
        ASSERT_NE(colour, nullptr);
        ASSERT_NE(grey, nullptr);
        // The status bar refreshes at once; the views show their mark at their next paint.
        EXPECT_EQ(device->text(), QString::fromStdWString(colourCameraName));
        QImage shot;
        const bool shown = QTest::qWaitFor(
            [&] {
                shot = screentest::grabScreen();
                return markedOnScreen(shot, *colour) && !markedOnScreen(shot, *grey) && labelOnScreen(shot, *device);
            },
            30000);
        if (const char* keep = std::getenv("DODADAR_SHOT"))
            shot.save(QString::fromUtf8(keep) + (third == grabberName ? "-cameras.png" : "-still.png"));
        EXPECT_TRUE(shown);
        EXPECT_TRUE(markedOnScreen(shot, *colour)) << "the colour camera's view is not marked";
        EXPECT_FALSE(markedOnScreen(shot, *grey)) << "the grey camera's view is marked";
        EXPECT_TRUE(labelOnScreen(shot, *device)) << "the status bar shows another text";
        const QStringList buttons = deviceTabButtons(*program.window);
        ASSERT_GE(buttons.size(), 2);
        EXPECT_EQ(buttons[0], QStringLiteral("Device"));
        EXPECT_EQ(buttons[1], QStringLiteral("Pause"));

        // A press on the marked view leaves everything with the colour camera.
        QTest::mouseClick(colour, Qt::LeftButton, {}, QPoint(40, 40));
        EXPECT_EQ(program.model->selected_device()->device_id().display_name(), colourCameraName);
        EXPECT_EQ(program.window->currentLiveView(), static_cast<app::ILiveView*>(colour));
    }
}

} // namespace
