// A calibration as the user makes it, in-process on a virtual X server: the real main window
// with the program's plug-ins opens a still picture with two marks 250 px apart; at 1:1 zoom
// the Microscope button opens the dock, Start places the calibration line, the mouse drags its
// ends onto the marks, the length is typed and saved. A line measured afterwards, its CSV
// row, the device's configuration file and a program built again all agree.

#include "measure_program.h"

#include "helper/directories.h"
#include "helper/utf8.h"
#include "plugins/measure/core/shape_objects.h"
#include "plugins/measure/measurand_text.h"
#include "ui/panels/widgets/push_parameter.h"
#include "ui/panels/widgets/string_parameter.h"

#include "program_context_test.h"
#include "support/fixtures.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace {

using namespace measure_gl;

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

    // The picture comes back with the devices the first program left open.
    Program again;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again.window.get()));
    app::QtLiveView* view = again.currentPicture();
    ASSERT_NE(view, nullptr);
    const auto measured = again.drawLine(view, {50, 100}, {250, 100});
    ASSERT_NE(measured, nullptr);
    EXPECT_EQ(app::measurandText(*measured, *again.workspace()), L"Length: 80.00 cm\n");
}

} // namespace
