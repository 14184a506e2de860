// A quarter-turned live view of the colour camera, read from the X server and from saved
// images: a line drawn on an edge of the simulated pattern stays on that edge through every
// flip, and Start of a calibration lays its line with both handles on the picture.

#include "measure_program.h"

#include "liveview/gl/screen_reader.h"
#include "model/video_device_controller.h"
#include "plugins/measure/core/appearance.h"
#include "plugins/measure/core/shape_objects.h"
#include "ui/panels/widgets/push_parameter.h"

#include "screen_program_test.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace measure_gl;
using cvngx::Vec2f;
using Line = std::array<Vec2f, 2>;

const std::wstring kColourCamera = L"SimCam C2592 (1a2b3c4d)";
constexpr int Width = 640;
constexpr int Height = 480;
// The pattern's cyan and green bars meet at x = 240 of the frame; the line lies on that edge
// in the top half.
const Line onTheEdge = {Vec2f{240, 40}, Vec2f{240, 200}};
constexpr QRgb kCyan = qRgb(0, 240, 240);
constexpr QRgb kGreen = qRgb(0, 240, 0);
// Colours the pattern does not have.
constexpr QRgb kLine = qRgb(255, 128, 0);
constexpr QRgb kHandle = qRgb(128, 64, 255);
// What the view shows around the picture.
constexpr QRgb kViewBackground = qRgb(37, 37, 38);

bool near(QRgb a, QRgb b, int tolerance = 40)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

std::string describe(QRgb c)
{
    std::ostringstream s;
    s << "(" << qRed(c) << ", " << qGreen(c) << ", " << qBlue(c) << ")";
    return s.str();
}

// Where the view, turned by the angle and not mirrored, shows a point of the frame: turned
// clockwise, the frame's left edge becomes the top.
Vec2f shownUnmirrored(Vec2f frame, int angle)
{
    return angle == 90 ? Vec2f{Height - frame.y, frame.x} : Vec2f{frame.y, Width - frame.x};
}

// Empty when the line, at three places along it, is drawn where its points say and has cyan on
// one side and green on the other (`away` image pixels off it); else what was seen. `pixel`
// reads the picture at a point of the picture as shown.
template <typename Pixel>
std::string offTheEdge(const Line& line, Pixel pixel, float away)
{
    const Vec2f d{line[1].x - line[0].x, line[1].y - line[0].y};
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    if (length < 1.f)
        return "no line";
    const Vec2f n{-d.y / length * away, d.x / length * away};
    for (float f : {0.3f, 0.5f, 0.7f}) {
        const Vec2f q{line[0].x + d.x * f, line[0].y + d.y * f};
        const QRgb on = pixel(q);
        const QRgb a = pixel(Vec2f{q.x + n.x, q.y + n.y});
        const QRgb b = pixel(Vec2f{q.x - n.x, q.y - n.y});
        if (!near(on, kLine) || !((near(a, kCyan) && near(b, kGreen)) || (near(a, kGreen) && near(b, kCyan))))
            return "at (" + std::to_string(q.x) + ", " + std::to_string(q.y) + "): on " + describe(on) + ", beside "
                 + describe(a) + " and " + describe(b);
    }
    return {};
}

void saveShot(const QImage& shot, const std::string& name)
{
    if (const char* dir = std::getenv("DODADAR_MEASURE_SHOT_DIR"))
        shot.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

class TurnedViewOnScreen : public uitest::ScreenProgramTest {
protected:
    void SetUp() override
    {
        uitest::ScreenProgramTest::SetUp();
        auto& look = Dodadar::appearanceParameters();
        for (const auto& [name, value] :
             std::map<std::wstring, int32_t>{{L"LineColor", static_cast<int32_t>(kLine)},
                                             {L"EdgeColor", static_cast<int32_t>(kHandle)},
                                             {L"EdgeOverColor", static_cast<int32_t>(kHandle)},
                                             {L"LineWidth", 3},
                                             {L"EdgeSize", 6}}) {
            ints_[name] = look.getIntParameter(name);
            look.setIntParameter(name, value);
        }
        // No label or scale bar over the pattern.
        for (const wchar_t* name : {L"ShowLengthMeasurand", L"ShowScaleBar"}) {
            bools_[name] = look.getBoolParameter(name);
            look.setBoolParameter(name, false);
        }
    }
    void TearDown() override
    {
        auto& look = Dodadar::appearanceParameters();
        for (const auto& [name, value] : ints_)
            look.setIntParameter(name, value);
        for (const auto& [name, value] : bools_)
            look.setBoolParameter(name, value);
        uitest::ScreenProgramTest::TearDown();
    }

    // The colour camera streaming 640 × 480 at half size, turned by the angle; its view.
    app::QtLiveView* showTurned(Program& program, int angle)
    {
        if (!QTest::qWaitForWindowExposed(program.window.get()))
            return nullptr;
        program.controller->open_device_by_name(kColourCamera);
        program.model->set_videoformat(cvn_imagesource::RGB32, Width, Height);
        program.model->start();
        const auto live = program.controller->currentLiveViewController();
        if (!live || !waitFor([&] { return live->imageSize() == Vec2f{float(Width), float(Height)}; }))
            return nullptr;
        program.controller->zoom_to(0.5f);
        for (int i = 0; i < 4 && static_cast<int>(live->rotation()) != angle; ++i)
            program.window->rotate_right_clicked.raise(program.window.get());
        if (static_cast<int>(live->rotation()) != angle)
            return nullptr;
        screentest::settle();
        return dynamic_cast<app::QtLiveView*>(live->getLiveView().get());
    }

    std::map<std::wstring, int32_t> ints_;
    std::map<std::wstring, bool> bools_;
};

// At 90° and 270° a line drawn with the mouse on the edge between two bars of the pattern lies
// on that edge on the screen and in a saved image before the flips, after a horizontal flip,
// after both, after the vertical one alone and after none again.
TEST_F(TurnedViewOnScreen, ALineOnAnEdgeOfThePictureStaysOnItThroughEveryFlip)
{
    for (int angle : {90, 270}) {
        SCOPED_TRACE(angle);
        // The program before closed with the camera open: this one starts without it.
        newSettingsFolder();
        Program program;
        app::QtLiveView* view = showTurned(program, angle);
        ASSERT_NE(view, nullptr);
        const auto live = program.controller->currentLiveViewController();
        const auto device = program.model->selected_device();
        const auto line =
            program.drawLine(view, shownUnmirrored(onTheEdge[0], angle), shownUnmirrored(onTheEdge[1], angle));
        ASSERT_NE(line, nullptr);
        // Drawn in its own colour, not the selection's.
        program.workspace()->select(nullptr, false);
        const auto points = [&] {
            const auto& p = dynamic_cast<Dodadar::VertexObject&>(*line).points();
            return Line{p.at(0), p.at(1)};
        };

        struct Step {
            const char* name;
            bool flipHorizontal; // the flip to click before looking, if any
            bool flipVertical;
        };
        for (const Step& step : {Step{"none", false, false}, Step{"horizontal", true, false}, Step{"both", false, true},
                                 Step{"vertical", true, false}, Step{"none again", false, true}}) {
            SCOPED_TRACE(step.name);
            if (step.flipHorizontal)
                program.window->flip_horizontal_clicked.raise(program.window.get());
            if (step.flipVertical)
                program.window->flip_vertical_clicked.raise(program.window.get());

            // The screen may lag a paint or two behind.
            std::string onScreen;
            QImage shot;
            const bool seen = waitFor(
                [&] {
                    shot = screentest::grabScreen();
                    onScreen = offTheEdge(
                        points(),
                        [&](Vec2f image) { return screentest::pixelOf(shot, *view, live->imageToView(image)); }, 8.f);
                    return onScreen.empty();
                });
            saveShot(shot, "turned-" + std::to_string(angle) + "-" + step.name);
            // A step missed stops the test: the steps after it would each wait out the deadline.
            ASSERT_TRUE(seen) << "on the screen " << onScreen;

            const app::SnapResult snap = program.model->snap_image();
            ASSERT_TRUE(snap.arrived && snap.image);
            const fs::path file = home_.path() / ("saved-" + std::to_string(angle) + "-" + step.name + ".png");
            ASSERT_TRUE(program.model->save_image(snap.image->descriptor, device->view_settings(), device->device_id(),
                                                  file.wstring(), 100));
            ASSERT_TRUE(program.model->wait_images_written(std::chrono::seconds(10)));
            const QImage saved(QString::fromStdString(file.string()));
            ASSERT_EQ(saved.size(), QSize(Height, Width));
            saveShot(saved, "saved-" + std::to_string(angle) + "-" + step.name);
            EXPECT_EQ(offTheEdge(
                          points(),
                          [&](Vec2f image) { return saved.pixel(static_cast<int>(image.x), static_cast<int>(image.y)); },
                          6.f),
                      "")
                << "in the saved image";
        }
    }
}

// Start on a turned view lays the calibration line across the picture as shown: both handles
// show on the screen with the picture around them.
TEST_F(TurnedViewOnScreen, StartLaysTheCalibrationLineWithBothHandlesOnTheTurnedPicture)
{
    for (int angle : {90, 270}) {
        SCOPED_TRACE(angle);
        // The program before closed with the camera open: this one starts without it.
        newSettingsFolder();
        Program program;
        app::QtLiveView* view = showTurned(program, angle);
        ASSERT_NE(view, nullptr);
        const auto live = program.controller->currentLiveViewController();
        program.tabButton("Dodadar/Microscope", L"dialogs")->click();
        app::QtView::QtPropertyView* dock = nullptr;
        ASSERT_TRUE(waitFor([&] { return (dock = microscopeDock()) != nullptr; }));
        app::QtView::PushParameter* start = nullptr;
        for (auto* button : dock->findChildren<app::QtView::PushParameter*>())
            if (button->text() == QStringLiteral("Start"))
                start = button;
        ASSERT_NE(start, nullptr);
        start->click();
        ASSERT_TRUE(program.measure->calibrating());
        std::shared_ptr<Dodadar::CalibrationObject> line;
        for (const auto& object : program.workspace()->objects())
            if (auto found = std::dynamic_pointer_cast<Dodadar::CalibrationObject>(object))
                line = found;
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(line->points().size(), 2u);

        // Four points just beyond each handle lie on the picture, inside its corners on the
        // screen (the dock, once shown, narrows the view).
        const float beyond = 6.f + 4.f;
        std::string problem;
        const bool seen = waitFor(
            [&] {
                const Vec2f topLeft = live->imageToView({0, 0});
                const Vec2f bottomRight = live->imageToView(live->imageSize());
                const QImage shot = screentest::grabScreen();
                saveShot(shot, "calibration-" + std::to_string(angle));
                problem.clear();
                for (const Vec2f p : line->points()) {
                    const Vec2f c = live->imageToView(p);
                    const QRgb handle = screentest::pixelOf(shot, *view, c);
                    if (!near(handle, kHandle, 8))
                        problem += " no handle at the end (" + std::to_string(c.x) + ", " + std::to_string(c.y)
                                 + "): " + describe(handle) + ";";
                    for (const Vec2f around : {Vec2f{c.x - beyond, c.y}, Vec2f{c.x + beyond, c.y},
                                               Vec2f{c.x, c.y - beyond}, Vec2f{c.x, c.y + beyond}}) {
                        const QRgb seenThere = screentest::pixelOf(shot, *view, around);
                        const bool inPicture = around.x >= topLeft.x && around.x < bottomRight.x
                                            && around.y >= topLeft.y && around.y < bottomRight.y;
                        if (!inPicture || near(seenThere, kViewBackground, 4))
                            problem += " beside the end (" + std::to_string(c.x) + ", " + std::to_string(c.y)
                                     + ") no picture: " + describe(seenThere) + ";";
                    }
                }
                return problem.empty();
            });
        EXPECT_TRUE(seen) << problem;
    }
}

} // namespace
