// Overlay scripts on a turned and mirrored view, read from the X server and from the saved image:
// the crosshair example marks the picture's centre, and a script's mark at a point of the picture
// (relative coordinates) lies on the same point of the picture on the screen and in the image
// saved at the same moment, at every angle and with every flip. DODADAR_TURNED_OVERLAY_SHOTS names
// a folder for the screen shots and saved images, for a look at them.

#include "helper/directories.h"
#include "helper/utf8.h"
#include "liveview/live_view_controller.h"
#include "liveview/qt_live_view.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/controller/main_view_controller.h"
#include "ui/window/qt_main_view.h"

#include "liveview/gl/screen_reader.h"
#include "running_program.h"
#include "screen_program_test.h"
#include "support/fixtures.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace turned_overlay {

namespace fs = std::filesystem;

const std::wstring monoCamera = L"SimCam M1280 (0)";
constexpr int Width = 640;
constexpr int Height = 480;

// A green square of 9 picture pixels centred on a quarter of the picture's width and height.
const char* const markScript = R"(
function onRender()
    EnabledRelativeCoordinates()
    local w, h = graphicsWidth(), graphicsHeight()
    setColor(0, 255, 0)
    setAlpha(1)
    drawFilledRect(w / 4 - 4.5, h / 4 - 4.5, 9, 9)
end
)";

bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 60000); }

bool isRed(QRgb c) { return qRed(c) > 190 && qGreen(c) < 70 && qBlue(c) < 70; }
bool isGreen(QRgb c) { return qGreen(c) > 190 && qRed(c) < 70 && qBlue(c) < 70; }
// The mono camera's picture is grey; the border and the drawings are not.
bool isGrey(QRgb c)
{
    return std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)}) < 24;
}

// A region of pixels: of the screen shot, the live view's; of a saved image, all of it.
struct Area {
    const QImage* image = nullptr;
    QRect rect;
};

// The centre of a cross of red lines, as the continuous coordinates of the area (a pixel's
// centre is at +0.5): the mean of the rows and of the columns that hold at least half as many
// red pixels as the fullest one (the arms, as wide as the line).
std::optional<QPointF> crossCentre(const Area& area)
{
    std::vector<int> rows(size_t(area.rect.height()), 0), columns(size_t(area.rect.width()), 0);
    for (int y = 0; y < area.rect.height(); ++y)
        for (int x = 0; x < area.rect.width(); ++x)
            if (isRed(area.image->pixel(area.rect.x() + x, area.rect.y() + y))) {
                ++rows[size_t(y)];
                ++columns[size_t(x)];
            }
    const auto armMean = [](const std::vector<int>& counts) -> std::optional<double> {
        const int most = *std::max_element(counts.begin(), counts.end());
        if (most < 20)
            return std::nullopt;
        double sum = 0;
        int n = 0;
        for (size_t i = 0; i < counts.size(); ++i)
            if (counts[i] * 2 >= most) {
                sum += double(i) + 0.5;
                ++n;
            }
        return sum / n;
    };
    const auto x = armMean(columns);
    const auto y = armMean(rows);
    if (!x || !y)
        return std::nullopt;
    return QPointF(*x, *y);
}

// The centre of the green mark.
std::optional<QPointF> markCentre(const Area& area)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < area.rect.height(); ++y)
        for (int x = 0; x < area.rect.width(); ++x)
            if (isGreen(area.image->pixel(area.rect.x() + x, area.rect.y() + y))) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
    if (n < 4)
        return std::nullopt;
    return QPointF(sx / n, sy / n);
}

struct Program : uitest::RunningProgram {
    Program() : RunningProgram(0, 0, 1240, 980) {}
};

class TurnedOverlayOnScreen : public uitest::ScreenProgramTest {
protected:
    // The crosshair example as it comes with the program, and the mark script, switched on for
    // the mono camera as a previous session left them: the cross alone, opaque red.
    void prepareSettings()
    {
        const fs::path settings = helper::to_path(settings_directory());
        const fs::path scripts = settings / "scripts";
        fs::create_directories(scripts);
        fs::copy_file(testsupport::bin_directory() / "data" / "crosshair.lua", scripts / "crosshair.lua");
        testsupport::write_file_bytes(scripts / "mark.lua", markScript);
        testsupport::write_file_bytes(settings / "SimCam M1280 (0)_overlays.json",
                                      R"({"overlays": {"crosshair": {"enabled": true}, "mark": {"enabled": true}}})");
        testsupport::write_file_bytes(settings / "SimCam M1280 (0)_overlay_crosshair.json",
                                      R"({"paramaters": {"Colour": {"value": -65536}, "Opacity": {"value": 100},
                                          "Size": {"value": 200}, "Line width": {"value": 2},
                                          "Style": {"value": "Cross"}, "In saved images": {"value": true}}})");
    }

    // Save Image, answered in its file dialog as the user answers it; the image as written.
    QImage saveImage(Program& program, const fs::path& file)
    {
        const auto filled = uitest::whenModalShown([&](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            if (!files)
                return;
            files->selectNameFilter(QStringLiteral("PNG Files (*.png)"));
            files->selectFile(QString::fromStdString(file.string()));
            static_cast<QDialog*>(files)->accept();
        });
        program.window->save_image_clicked.raise(program.window.get());
        EXPECT_TRUE(*filled);
        EXPECT_TRUE(program.model->wait_images_written(std::chrono::minutes(1)));
        QImage image;
        EXPECT_TRUE(image.load(QString::fromStdString(file.string()))) << file;
        return image.convertToFormat(QImage::Format_RGB32);
    }
};

// Where one case found the drawings, in picture pixels of the picture as shown (turned and
// mirrored as the view is).
struct Found {
    std::optional<QPointF> cross, mark;
};

TEST_F(TurnedOverlayOnScreen, TheCrossMarksThePicturesCentreAndAScriptsMarkLiesOnOnePicturePointAtEveryTurnAndFlip)
{
    prepareSettings();
    const char* shots = std::getenv("DODADAR_TURNED_OVERLAY_SHOTS");
    Program program;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program.window.get()));
    program.controller->open_device_by_name(monoCamera);
    const auto device = program.model->selected_device();
    ASSERT_NE(device, nullptr);
    program.model->set_videoformat(cvn_imagesource::MONO8, Width, Height);
    program.model->start();
    const auto live = program.controller->currentLiveViewController();
    ASSERT_NE(live, nullptr);
    auto* view = dynamic_cast<app::QtLiveView*>(live->getLiveView().get());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return live->imageSize() == cvngx::Vec2f{float(Width), float(Height)}; }));
    // The whole picture in view at every angle.
    const cvngx::Vec2f viewSize = view->physicalSize();
    const float zoom = std::min({1.0f, viewSize.x / float(Width), viewSize.y / float(Width)});
    live->setZoom(zoom);

    std::string figures;
    std::string failures;
    for (int turn = 0; turn < 4; ++turn) {
        // None, horizontal, both, vertical: each step toggles one flip.
        for (int flips = 0; flips < 4; ++flips) {
            if (flips == 1 || flips == 3)
                program.window->flip_horizontal_clicked.raise(program.window.get());
            if (flips == 2)
                program.window->flip_vertical_clicked.raise(program.window.get());
            const app::ViewSettings settings = device->view_settings();
            const int angle = int(settings.rotation);
            ASSERT_EQ(angle, turn * 90);
            ASSERT_EQ(live->rotation(), float(angle));
            const std::string name = std::to_string(angle) + (settings.horizontal_flip ? "h" : "") +
                (settings.vertical_flip ? "v" : "");
            SCOPED_TRACE(name);

            const QImage saved = saveImage(program, home_.path() / (name + ".png"));
            ASSERT_FALSE(saved.isNull());
            const bool turned = angle == 90 || angle == 270;
            const double pw = turned ? Height : Width;
            const double ph = turned ? Width : Height;
            ASSERT_EQ(saved.size(), QSize(int(pw), int(ph)));

            // The screen shows this view once its picture is the saved one: grey samples of the
            // picture agree (but a few, where the frame's moving line or counter differ).
            QImage shot;
            const QPoint origin = view->mapToGlobal(QPoint(0, 0));
            const auto samePicture = [&] {
                shot = screentest::grabScreen();
                int compared = 0, differing = 0;
                for (int j = 0; j < 12; ++j)
                    for (int i = 0; i < 16; ++i) {
                        const cvngx::Vec2f p{float((i + 0.5) * pw / 16), float((j + 0.5) * ph / 12)};
                        const QRgb fromFile = saved.pixel(int(p.x), int(p.y));
                        const QRgb onScreen = screentest::pixelOf(shot, *view, live->imageToView(p));
                        if (!isGrey(fromFile) || !isGrey(onScreen))
                            continue;
                        ++compared;
                        differing += std::abs(qGreen(fromFile) - qGreen(onScreen)) > 24;
                    }
                return compared > 150 && differing * 20 <= compared;
            };
            ASSERT_TRUE(waitFor(samePicture)) << "the screen never showed the saved picture";
            if (shots) {
                shot.save(QString::fromStdString((fs::path(shots) / (name + "-screen.png")).string()));
                saved.save(QString::fromStdString((fs::path(shots) / (name + "-saved.png")).string()));
            }

            // On the screen, view pixels taken back to the picture as shown.
            const Area screenArea{&shot, QRect(origin, QSize(view->width(), view->height()))};
            const auto toPicture = [&](std::optional<QPointF> at) -> std::optional<QPointF> {
                if (!at)
                    return std::nullopt;
                const cvngx::Vec2f p = live->viewToImage({float(at->x()), float(at->y())});
                return QPointF(p.x, p.y);
            };
            const Found onScreen{toPicture(crossCentre(screenArea)), toPicture(markCentre(screenArea))};
            const Area fileArea{&saved, saved.rect()};
            const Found inFile{crossCentre(fileArea), markCentre(fileArea)};

            // A line is 2 view pixels wide; a view pixel is 1 / zoom picture pixels.
            const double near = 1.0 + 1.5 / zoom;
            const QPointF centre(pw / 2, ph / 2);
            const QPointF quarter(pw / 4, ph / 4);
            const auto off = [](std::optional<QPointF> at, QPointF expected) {
                return at ? std::max(std::abs(at->x() - expected.x()), std::abs(at->y() - expected.y())) : 1e9;
            };
            const auto shown = [](std::optional<QPointF> at) {
                char text[48];
                if (at)
                    std::snprintf(text, sizeof(text), "(%.1f, %.1f)", at->x(), at->y());
                return at ? std::string(text) : std::string("none");
            };
            const auto check = [&](const char* what, std::optional<QPointF> at, QPointF expected) {
                if (off(at, expected) > near)
                    failures += "\n" + name + ": " + what + " at " + shown(at) + ", expected " + shown(expected);
            };
            check("the cross on the screen", onScreen.cross, centre);
            check("the cross in the saved image", inFile.cross, centre);
            check("the mark on the screen", onScreen.mark, quarter);
            check("the mark in the saved image", inFile.mark, quarter);
            figures += "\n" + name + ": picture " + std::to_string(int(pw)) + "x" + std::to_string(int(ph)) +
                ", cross on screen " + shown(onScreen.cross) + " saved " + shown(inFile.cross) + ", mark on screen " +
                shown(onScreen.mark) + " saved " + shown(inFile.mark);
        }
        // Back to no flip, then a quarter turn to the right.
        program.window->flip_vertical_clicked.raise(program.window.get());
        program.window->rotate_right_clicked.raise(program.window.get());
    }
    std::printf("zoom %.3f%s\n", double(zoom), figures.c_str());
    EXPECT_TRUE(failures.empty()) << failures;

    program.window->close();
    uitest::processEvents();
}

} // namespace turned_overlay
