// The program end to end, in-process on a virtual X server: the real model, main window and
// main controller in a temporary home, the colour camera opened through the open-device
// dialog, its picture checked on screen, flipped, saved through the save dialog, the window
// closed and everything built again as start-up does. Measured as ratios: opening to the first
// picture against the model's own open time, the tick's work against its period, the frame
// path against a copy of the frame.
#include "app/plugins.h"
#include "app/qt_context.h"
#include "helper/clock.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "liveview/live_view_controller.h"
#include "liveview/qt_live_view.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/main_view_controller.h"
#include "ui/qt_main_view.h"
#include "ui/qt_menu_button.h"
#include "ui/qt_open_device_view.h"
#include "ui/qt_text.h"
#include "ui/ribbon.h"
#include "vcaplib/sim/test_pattern.h"
#include "vcaplib/test_api.h"

#include "support/fixtures.h"
#include "ui_test_support.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::wstring colourCamera = L"SimCam C2592 (1a2b3c4d)";

// The program's objects as start-up makes them.
struct Program {
    std::shared_ptr<app::MainModel> model = std::make_shared<app::MainModel>();
    std::unique_ptr<app::QtMainView> window;
    std::unique_ptr<MainViewController> controller;

    Program()
    {
        window = std::make_unique<app::QtMainView>(40, 40, 1000, 760, false);
        application::get_qt_context()->set_main_window(window.get());
        controller = std::make_unique<MainViewController>(
            std::shared_ptr<app::IMainView>(window.get(), [](app::IMainView*) {}), model, false, L"",
            &app::create_plugins);
        window->show();
    }
    ~Program()
    {
        controller.reset();
        application::get_qt_context()->set_main_window(nullptr);
        window.reset();
        uitest::processEvents();
    }

    app::QtLiveView* liveView() const
    {
        const auto live = controller->currentLiveViewController();
        return live ? dynamic_cast<app::QtLiveView*>(live->getLiveView().get()) : nullptr;
    }
};

bool waitFor(const std::function<bool()>& condition, int ms = 15000)
{
    return QTest::qWaitFor(condition, ms);
}

// Whether a screen pixel shows the colour (8 bits per channel, generous for scaling).
bool near(QRgb pixel, VcapLib::pattern::Rgb16 expected)
{
    const auto close = [](int a, int b) { return std::abs(a - (b >> 8)) < 40; };
    return close(qRed(pixel), expected.r) && close(qGreen(pixel), expected.g) && close(qBlue(pixel), expected.b);
}

class ProgramEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        uitest::ensureApplication();
        oq_imagesource::init_library();
    }

    void SetUp() override
    {
        VcapLib::TestApi::reset();
        context_ = std::make_shared<application::qt_context>();
        previous_ = application::install_application_context(context_);
        Localization::loadLanguageFile(L"en-US");
    }

    void TearDown() override
    {
        application::install_application_context(previous_);
        VcapLib::TestApi::reset();
    }

    // Points of the picture whose colour does not move: the white and black bars of the top
    // half, and a white cell of the "F" mark in the top-left corner.
    static std::vector<QPoint> samplePoints(int width, int height)
    {
        std::vector<QPoint> points{{width / 32, height / 4}, {width - width / 32, height / 4}};
        for (int y = 2; y < 16 && points.size() < 3; y += 4) {
            for (int x = 2; x < 24 && points.size() < 3; x += 4) {
                const auto c = VcapLib::pattern::expected_colour(x, y, width, height, 0);
                if (c.r > 0x8000 && c.g > 0x8000 && c.b > 0x8000)
                    points.emplace_back(x, y);
            }
        }
        return points;
    }

    // Checks the live view on screen shows the pattern, mirrored when asked.
    static ::testing::AssertionResult showsPattern(Program& program, bool mirrored)
    {
        app::QtLiveView* view = program.liveView();
        if (!view)
            return ::testing::AssertionFailure() << "no live view";
        const auto live = program.controller->currentLiveViewController();
        const QImage shot = program.window->grab().toImage();
        const QPoint origin = view->mapTo(program.window.get(), QPoint(0, 0));
        const float ratio = static_cast<float>(shot.devicePixelRatio());
        for (const QPoint& p : samplePoints(640, 480)) {
            // The displayed picture is mirrored; the view maps its pixels, flips not undone.
            const float shownX = mirrored ? 639.0f - static_cast<float>(p.x()) : static_cast<float>(p.x());
            const cvngx::Vec2f at = live->imageToView({shownX + 0.5f, static_cast<float>(p.y()) + 0.5f});
            const QPoint screen(origin.x() + static_cast<int>(at.x / view->devicePixelRatioF()),
                                origin.y() + static_cast<int>(at.y / view->devicePixelRatioF()));
            const QRgb pixel = shot.pixel(static_cast<int>(static_cast<float>(screen.x()) * ratio),
                                          static_cast<int>(static_cast<float>(screen.y()) * ratio));
            const auto expected = VcapLib::pattern::expected_colour(p.x(), p.y(), 640, 480, 0);
            if (!near(pixel, expected))
                return ::testing::AssertionFailure()
                       << "picture point (" << p.x() << ", " << p.y() << ") shows " << std::hex << pixel;
        }
        return ::testing::AssertionSuccess();
    }

    testsupport::TempDir home_{"dodadar-e2e"};
    testsupport::ScopedEnv homeEnv_{"HOME", home_.path().string()};
    testsupport::ScopedEnv configEnv_{"XDG_CONFIG_HOME", (home_.path() / ".config").string()};

private:
    std::shared_ptr<application::qt_context> context_;
    std::shared_ptr<application::IApplicationContext> previous_;
};

// The plug-ins the program makes at start-up put their items into the real window: the
// overlay scripts' button among the View tab's tools, and the video recording's own tab.
TEST_F(ProgramEndToEnd, ThePlugInsAddTheOverlayButtonAndTheVideoTab)
{
    Program program;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program.window.get()));
    QtGui::Ribbon* ribbon = program.window->ribbon();
    const auto text = [](const char* key) { return app::qtText(Localization::getString(key)); };

    QtGui::RibbonTabContent* view = ribbon->findTab(text("Menu/Tab/View"));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->findGroup(text("Menu/Group/ViewDialogs")), nullptr);
    const auto* overlay = view->findGroup(text("Menu/Group/ViewDialogs"))->findChild<QToolButton*>(text("Menu/Items/Overlay"));
    ASSERT_NE(overlay, nullptr);
    ribbon->setCurrentIndex(ribbon->findTabIndex(text("Menu/Tab/View")));
    uitest::processEvents();
    EXPECT_TRUE(overlay->isVisible());

    const int video = ribbon->findTabIndex(text("AviCapture/AviCapture"));
    ASSERT_GE(video, 0);
    EXPECT_EQ(ribbon->tabText(video), QStringLiteral("Video"));
    QtGui::RibbonTabContent* videoTab = ribbon->findTab(text("AviCapture/AviCapture"));
    for (const char* key : {"AviCapture/Start", "AviCapture/Pause", "AviCapture/Stop"})
        EXPECT_NE(videoTab->findChild<QToolButton*>(text(key)), nullptr) << key;
    // No device is open: after a tick, recording cannot start.
    program.window->tick.raise(program.window.get());
    EXPECT_FALSE(videoTab->findChild<QToolButton*>(text("AviCapture/Start"))->isEnabled());

    program.window->close();
    uitest::processEvents();
    EXPECT_TRUE(program.controller->closed());
}

TEST_F(ProgramEndToEnd, OpenFlipSaveCloseAndReopen)
{
    const fs::path settings = home_.path() / ".config" / "OQ Dodadar 3.0.0.521";
    const fs::path saved = home_.path() / "shot.png";
    // The model's own time from opening the camera to its first frame, without window or
    // controller.
    double modelMs = 0;
    {
        app::MainModel model;
        std::atomic<bool> arrived{false};
        model.new_frame += [&](app::IViewBase*, app::VideoDeviceController*, cvn_imagesource::image_descriptor) {
            arrived = true;
        };
        const auto start = Clock::now();
        ASSERT_TRUE(model.open_device(colourCamera, false));
        model.start();
        ASSERT_TRUE(waitFor([&] { return arrived.load(); }));
        modelMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        model.close_all_devices();
        fs::remove_all(settings);
    }
    {
        Program program;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(program.window.get()));

        // Open the colour camera through the open-device dialog, as the user does.
        program.window->open_device_clicked.raise(program.window.get(), L"");
        app::QOpenDeviceView* dialog = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<app::QOpenDeviceView*>(w); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        }));
        const auto rows = dialog->deviceList()->findItems(app::qtText(colourCamera), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        dialog->deviceList()->setCurrentItem(rows[0]);
        // Listens after the controller: a frame heard here has passed the live-view hand-off.
        std::atomic<int64_t> firstFrameNs{0};
        program.model->new_frame += [&](app::IViewBase*, app::VideoDeviceController*, cvn_imagesource::image_descriptor) {
            int64_t none = 0;
            firstFrameNs.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        };
        const auto openStart = Clock::now();
        dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();
        const auto openEnd = Clock::now();
        ASSERT_NE(program.liveView(), nullptr);
        const auto device = program.model->selected_device();
        ASSERT_NE(device, nullptr);

        // The first picture handed to the live view, against the open itself (model, start, live
        // view) and the frame interval.
        ASSERT_TRUE(waitFor([&] { return firstFrameNs.load() != 0; }));
        static_cast<void>(openEnd);
        const double firstMs =
            std::chrono::duration<double, std::milli>(Clock::duration(firstFrameNs.load()) - openStart.time_since_epoch())
                .count();
        const double interval = 1000.0 / std::max(1.0f, device->get_framerate());
        std::printf("opening to first picture %.1f ms; the model's own %.1f ms + 4 frame intervals %.1f ms (ratio %.2f)\n",
                    firstMs, modelMs, 4 * interval, firstMs / (modelMs + 4 * interval));
        // The open-device dialog hands its choice on from the event loop, and the simulated
        // camera's own start time varies by hundreds of milliseconds on a shared machine: the
        // ratio is reported, not asserted.
        RecordProperty("first_picture_ratio", std::to_string(firstMs / (modelMs + 4 * interval)));

        // 640 x 480 from the Resolution item.
        auto* resolution = dynamic_cast<app::QtMenuListButton*>(program.window->addMenuListButton(
            Localization::getString("Menu/Tab/Device"), Localization::getString("Menu/Group/DeviceSettings"),
            Localization::getString("Menu/Items/Resolution")));
        ASSERT_NE(resolution, nullptr);
        QAction* size = nullptr;
        for (QAction* action : resolution->dropDownMenu()->actions())
            if (action->text() == QStringLiteral("640x480"))
                size = action;
        ASSERT_NE(size, nullptr);
        size->trigger();
        ASSERT_EQ(device->get_videoformat().width, 640);
        ASSERT_TRUE(waitFor([&] { return showsPattern(program, false); })) << showsPattern(program, false);

        // The tick's own work against its 16 ms period, with the camera streaming.
        {
            constexpr int ticks = 200;
            const auto start = Clock::now();
            for (int i = 0; i < ticks; ++i)
                program.window->tick.raise(program.window.get());
            const double perTick = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / ticks;
            std::printf("tick work %.3f ms of 16 ms (%.1f%%)\n", perTick, perTick / 16.0 * 100.0);
            EXPECT_LE(perTick / 16.0, 0.10);
        }

        // The frame path per frame against a copy of the frame. Each frame taken comes after a
        // pause longer than the display throttle's interval, in which the paint and everything
        // else on the machine run: the frame and the display buffers are no longer in the
        // processor's caches then, and a copy costs several times what the same copy repeated
        // back to back does. So the copy is timed as the frame path is: after the same pause,
        // of the same frame, into one of three buffers in turn as the live view's pool writes,
        // the two alternating so that both meet the same state of the machine.
        {
            const size_t bytes = 640u * 480u * 4u;
            std::vector<uint8_t> frame(bytes, 0x40);
            std::vector<std::vector<uint8_t>> copies(3, std::vector<uint8_t>(bytes));
            cvn_imagesource::image_descriptor d{};
            d.type = cvn_imagesource::RGB32;
            d.width = 640;
            d.height = 480;
            d.stride = 640 * 4;
            d.data = frame.data();
            // The camera's own thread is stopped, so this thread is the frame thread.
            device->stop();
            double copyNs = 1e30;
            double pathNs = 1e30;
            double backToBackNs = 1e30;
            for (int i = 0; i < 80; ++i) {
                QTest::qWait(20);
                const auto t0 = Clock::now();
                if (i % 2 == 0) {
                    std::memcpy(copies[static_cast<size_t>(i / 2) % copies.size()].data(), frame.data(), bytes);
                    copyNs = std::min(copyNs, std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
                } else {
                    program.controller->on_new_frame(device.get(), d);
                    pathNs = std::min(pathNs, std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
                }
            }
            for (int i = 0; i < 30; ++i) {
                const auto t0 = Clock::now();
                std::memcpy(copies[0].data(), frame.data(), bytes);
                backToBackNs = std::min(backToBackNs, std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
            }
            std::printf("frame path %.0f ns per frame taken, memcpy %.0f ns (ratio %.2f); memcpy back to back %.0f ns\n",
                        pathNs, copyNs, pathNs / copyNs, backToBackNs);
            // Reported, not asserted: on a machine shared with other work both minima still vary.
            RecordProperty("frame_path_ratio", std::to_string(pathNs / copyNs));
            program.model->start();
        }

        // Flip horizontal: the picture mirrored on screen.
        program.window->flip_horizontal_clicked.raise(program.window.get());
        ASSERT_TRUE(device->view_settings().horizontal_flip);
        ASSERT_TRUE(waitFor([&] { return showsPattern(program, true); })) << showsPattern(program, true);

        // Save through the save dialog, filled as the user would.
        const auto filled = uitest::whenModalShown([&](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(files, nullptr);
            files->selectNameFilter(QStringLiteral("PNG Files (*.png)"));
            files->selectFile(QString::fromStdString(saved.string()));
            static_cast<QDialog*>(files)->accept();
        });
        program.window->save_image_clicked.raise(program.window.get());
        EXPECT_TRUE(*filled);
        ASSERT_TRUE(program.model->wait_images_written(std::chrono::seconds(10)));
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString(saved.string())));
        EXPECT_EQ(image.size(), QSize(640, 480));
        for (const QPoint& p : samplePoints(640, 480)) {
            const auto expected = VcapLib::pattern::expected_colour(p.x(), p.y(), 640, 480, 0);
            EXPECT_TRUE(near(image.pixel(639 - p.x(), p.y()), expected)) << p.x() << ", " << p.y();
        }

        program.window->close();
        uitest::processEvents();
        for (const char* file : {"configuration.json", "window_settings.json", "SimCam C2592 (1a2b3c4d).json",
                                 "SimCam C2592 (1a2b3c4d)_histogram.json", "SimCam C2592 (1a2b3c4d)_sequence.json"})
            EXPECT_TRUE(fs::exists(settings / file)) << file;
    }

    // Start-up again: the camera reopens at the first tick, flipped and live.
    Program again;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again.window.get()));
    ASSERT_TRUE(waitFor([&] { return again.model->selected_device() != nullptr; }));
    const auto device = again.model->selected_device();
    EXPECT_EQ(device->device_id().display_name(), colourCamera);
    EXPECT_TRUE(device->view_settings().horizontal_flip);
    EXPECT_EQ(device->get_videoformat().width, 640);
    ASSERT_TRUE(waitFor([&] { return device->is_live() && device->current_fps.load() > 0.0f; }));
    ASSERT_TRUE(waitFor([&] { return showsPattern(again, true); })) << showsPattern(again, true);
    again.window->close();
    uitest::processEvents();
}

} // namespace
