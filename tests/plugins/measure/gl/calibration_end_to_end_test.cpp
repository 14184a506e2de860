// A calibration as the user makes it, in-process on a virtual X server: the real main window
// with the program's plug-ins opens a still picture with two marks 250 px apart; at 1:1 zoom
// the Microscope button opens the dock, Start places the calibration line, the mouse drags its
// ends onto the marks, the length is typed and saved. A line measured afterwards, its CSV
// row, the device's configuration file and a program built again all agree.

#include "app/plugins.h"
#include "app/qt_context.h"
#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "liveview/live_view_controller.h"
#include "liveview/qt_live_view.h"
#include "model/main_model.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/core/shape_objects.h"
#include "plugins/measure/measurand_text.h"
#include "plugins/measure/measure_workspace.h"
#include "plugins/measure/plugin_measure.h"
#include "ui/main_view_controller.h"
#include "ui/panels/push_parameter.h"
#include "ui/panels/qt_property_view.h"
#include "ui/panels/string_parameter.h"
#include "ui/qt_main_view.h"
#include "ui/qt_menu_button.h"
#include "vcaplib/test_api.h"

#include "support/fixtures.h"
#include "ui_test_support.h"
#include "program_context_test.h"
#include "running_program.h"

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& condition, int ms = 15000)
{
    return QTest::qWaitFor(condition, ms);
}

std::wstring text(const char* key)
{
    return Localization::getString(key);
}

// The program as start-up builds it, keeping a hand on its measurement plug-in.
struct Program : uitest::RunningProgram {
    std::shared_ptr<app::PluginMeasure> measure;

    Program() : Program(std::make_shared<std::shared_ptr<app::PluginMeasure>>()) {}

    // Opens the picture and shows it 1:1; its live view.
    app::QtLiveView* openPicture(const fs::path& file)
    {
        controller->open_device_by_name(file.wstring());
        const auto live = controller->currentLiveViewController();
        if (!live || !waitFor([&] { return live->imageSize().x > 0.f; }))
            return nullptr;
        controller->zoom_to(1.0f);
        QTest::qWait(100);
        return dynamic_cast<app::QtLiveView*>(live->getLiveView().get());
    }
    QAbstractButton* tabButton(const char* key, const wchar_t* group)
    {
        return dynamic_cast<QAbstractButton*>(window->addMenuButton(text("Dodadar/Dodadar"), group, text(key)));
    }
    std::shared_ptr<app::MeasureWorkspace> workspace()
    {
        return measure->currentWorkspace();
    }

    // The widget point of an image point.
    QPoint at(app::QtLiveView* view, cvngx::Vec2f image) const
    {
        const cvngx::Vec2f v = controller->currentLiveViewController()->imageToView(image);
        const double ratio = view->devicePixelRatioF();
        return QPoint(static_cast<int>(std::lround(v.x / ratio)), static_cast<int>(std::lround(v.y / ratio)));
    }
    // Mouse events straight to the view, in order (moves through the X server may arrive late).
    static void send(app::QtLiveView* view, QEvent::Type type, QPoint point, Qt::MouseButton button,
                     Qt::MouseButtons held)
    {
        QMouseEvent event(type, QPointF(point), QPointF(view->mapToGlobal(point)), button, held, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    void drag(app::QtLiveView* view, cvngx::Vec2f from, cvngx::Vec2f to)
    {
        const QPoint a = at(view, from);
        const QPoint b = at(view, to);
        send(view, QEvent::MouseMove, a, Qt::NoButton, Qt::NoButton);
        send(view, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 5; ++i)
            send(view, QEvent::MouseMove, a + (b - a) * i / 5, Qt::NoButton, Qt::LeftButton);
        send(view, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    }
    void click(app::QtLiveView* view, cvngx::Vec2f point)
    {
        const QPoint p = at(view, point);
        send(view, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
        send(view, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        send(view, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
    // Draws a line with the Line button; the one object drawn.
    std::shared_ptr<Dodadar::IMeasureObject> drawLine(app::QtLiveView* view, cvngx::Vec2f a, cvngx::Vec2f b)
    {
        tabButton("Dodadar/Line", L"Tools")->click();
        const size_t before = workspace()->objects().size();
        click(view, a);
        click(view, b);
        const auto objects = workspace()->objects();
        return objects.size() == before + 1 ? objects.back() : nullptr;
    }

private:
    // The plug-in factory runs while the base builds the controller, before this object's own
    // members are there: it leaves the measurement plug-in in the slot.
    explicit Program(std::shared_ptr<std::shared_ptr<app::PluginMeasure>> found)
        : RunningProgram(40, 40, 1100, 800,
                         [found](app::Plugin::PluginContext* c) {
                             auto plugins = app::create_plugins(c);
                             for (const auto& plugin : plugins)
                                 if (auto measure = std::dynamic_pointer_cast<app::PluginMeasure>(plugin))
                                     *found = measure;
                             return plugins;
                         }),
          measure(*found)
    {
    }
};

app::QtView::QtPropertyView* microscopeDock()
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* dock = dynamic_cast<app::QtView::QtPropertyView*>(w);
            dock && dock->isVisible() && dock->windowTitle() == QString::fromStdWString(text("Dodadar/Microscope")))
            return dock;
    return nullptr;
}

class CalibrationEndToEnd : public uitest::ProgramContextTest {
protected:
    void SetUp() override
    {
        uitest::ProgramContextTest::SetUp();
        // Grey with two black columns 250 px apart.
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(qRgb(170, 170, 170));
        for (int y = 0; y < 300; ++y) {
            image.setPixel(75, y, qRgb(0, 0, 0));
            image.setPixel(325, y, qRgb(0, 0, 0));
        }
        picture_ = home_.path() / "marks.png";
        ASSERT_TRUE(image.save(QString::fromStdString(picture_.string())));
    }
    fs::path picture_;
};

TEST_F(CalibrationEndToEnd, MarksDraggedOnTheLiveViewCalibrateEveryLaterMeasurement)
{
    fs::path config;
    {
        Program program;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(program.window.get()));
        ASSERT_NE(program.measure, nullptr);
        app::QtLiveView* view = program.openPicture(picture_);
        ASSERT_NE(view, nullptr);
        ASSERT_FLOAT_EQ(program.controller->currentLiveViewController()->zoom(), 1.0f);

        program.tabButton("Dodadar/Microscope", L"dialogs")->click();
        app::QtView::QtPropertyView* dock = nullptr;
        ASSERT_TRUE(waitFor([&] { return (dock = microscopeDock()) != nullptr; }));
        app::QtView::PushParameter* calibrate = nullptr;
        for (auto* button : dock->findChildren<app::QtView::PushParameter*>())
            if (button->text() == QStringLiteral("Start"))
                calibrate = button;
        ASSERT_NE(calibrate, nullptr);
        calibrate->click();
        ASSERT_TRUE(program.measure->calibrating());
        EXPECT_EQ(calibrate->text(), QStringLiteral("Save"));

        // Start placed the line from (40, 150) to (360, 150): its ends go onto the marks.
        program.drag(view, {40, 150}, {75, 150});
        program.drag(view, {360, 150}, {325, 150});
        std::shared_ptr<Dodadar::CalibrationObject> line;
        for (const auto& object : program.workspace()->objects())
            if (auto found = std::dynamic_pointer_cast<Dodadar::CalibrationObject>(object))
                line = found;
        ASSERT_NE(line, nullptr);
        EXPECT_FLOAT_EQ(line->length(), 250.f);

        app::QtView::StringParameter* length = nullptr;
        for (auto* field : dock->findChildren<app::QtView::StringParameter*>())
            if (field->isEnabled() && !field->isReadOnly())
                length = field;
        ASSERT_NE(length, nullptr);
        QTest::keyClicks(length, QStringLiteral("100"));
        ASSERT_TRUE(calibrate->isEnabled());
        calibrate->click();
        EXPECT_FALSE(program.measure->calibrating());
        EXPECT_FLOAT_EQ(program.workspace()->selectedConfiguration()->dotsPerUnit(), 2.5f);
        bool shown = false;
        for (auto* field : dock->findChildren<app::QtView::StringParameter*>())
            shown = shown || field->text() == QStringLiteral("2.500000");
        EXPECT_TRUE(shown);

        const auto measured = program.drawLine(view, {100, 200}, {300, 200});
        ASSERT_NE(measured, nullptr);
        EXPECT_EQ(app::measurandText(*measured, *program.workspace()), L"Length: 80.00 cm\n");
        const fs::path csv = home_.path() / "lines.csv";
        ASSERT_TRUE(program.workspace()->exportCSV(csv.wstring()));
        std::ifstream in(csv);
        const std::string rows((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(rows.find("80.000000"), std::string::npos) << rows;

        // Closing writes the device's configuration.
        program.controller->on_closing();
        for (const auto& entry : fs::directory_iterator(helper::to_path(settings_directory())))
            if (entry.path().filename().string().starts_with("measure-config-"))
                config = entry.path();
    }
    ASSERT_FALSE(config.empty());
    std::ifstream in(config);
    const auto root = nlohmann::json::parse(in);
    const auto& magnification = root.at("microscopes").at(0).at("magnifications").at(0);
    EXPECT_DOUBLE_EQ(magnification.at("dots-per-unit").get<double>(), 2.5);

    Program again;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again.window.get()));
    app::QtLiveView* view = again.openPicture(picture_);
    ASSERT_NE(view, nullptr);
    const auto measured = again.drawLine(view, {50, 100}, {250, 100});
    ASSERT_NE(measured, nullptr);
    EXPECT_EQ(app::measurandText(*measured, *again.workspace()), L"Length: 80.00 cm\n");
}

} // namespace
