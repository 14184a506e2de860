// The program end to end, in-process on a virtual X server: the real model, main window and
// main controller in a temporary home, the colour camera opened through the open-device
// dialog, its picture checked on screen, flipped, saved through the save dialog, the window
// closed and everything built again as start-up does; then the filter, sequence and histogram
// docks on the streaming camera. Measured as ratios: opening to the first picture against the
// model's own open time, the tick's work against its period, the frame path against a copy of
// the frame, the histogram dock's cost per frame against that copy, and the frames the live
// view gets while a sequence writes against those it gets without: reported, not asserted, as
// the machine's other work moves them.
#include "app/plugins.h"
#include "app/qt_context.h"
#include "helper/clock.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "liveview/live_view_controller.h"
#include "liveview/qt_live_view.h"
#include "model/image_sequence.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/chrome/qt_menu_button.h"
#include "ui/chrome/ribbon.h"
#include "ui/controller/main_view_controller.h"
#include "ui/dialogs/qt_open_device_view.h"
#include "ui/panels/docks/qt_filter_settings_view.h"
#include "ui/panels/docks/qt_histogram_settings_view.h"
#include "ui/panels/docks/qt_sequence_timer_view.h"
#include "ui/panels/widgets/bool_parameter.h"
#include "ui/panels/widgets/push_parameter.h"
#include "ui/window/qt_main_view.h"
#include "ui/window/qt_text.h"
#include "vcaplib/sim/test_pattern.h"
#include "vcaplib/test_api.h"

#include "program_context_test.h"
#include "running_program.h"
#include "support/fixtures.h"
#include "ui_test_support.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::wstring colourCamera = L"SimCam C2592 (1a2b3c4d)";

// The program's objects as start-up makes them.
struct Program : uitest::RunningProgram {
    Program() : RunningProgram(40, 40, 1000, 760) {}

    app::QtLiveView* liveView() const
    {
        const auto live = controller->currentLiveViewController();
        return live ? dynamic_cast<app::QtLiveView*>(live->getLiveView().get()) : nullptr;
    }
};

// The window's open dock of that class (the panel classes carry no meta-object of their own, so
// findChild cannot tell them apart).
template <typename Dock>
Dock* findDock(const Program& program)
{
    for (QDockWidget* dock : program.window->findChildren<QDockWidget*>())
        if (auto* found = dynamic_cast<Dock*>(dock); found && found->isVisible())
            return found;
    return nullptr;
}

// Only a hang misses the deadline.
bool waitFor(const std::function<bool()>& condition, int ms = 30000)
{
    return QTest::qWaitFor(condition, ms);
}

// Whether a screen pixel shows the colour (8 bits per channel, generous for scaling).
bool near(QRgb pixel, VcapLib::pattern::Rgb16 expected, bool inverted = false)
{
    if (inverted)
        expected = {static_cast<uint16_t>(0xFFFF - expected.r), static_cast<uint16_t>(0xFFFF - expected.g),
                     static_cast<uint16_t>(0xFFFF - expected.b)};
    const auto close = [](int a, int b) { return std::abs(a - (b >> 8)) < 40; };
    return close(qRed(pixel), expected.r) && close(qGreen(pixel), expected.g) && close(qBlue(pixel), expected.b);
}

class ProgramEndToEnd : public uitest::ProgramContextTest {
protected:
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
    static ::testing::AssertionResult showsPattern(Program& program, bool mirrored, bool inverted = false)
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
            if (!near(pixel, expected, inverted))
                return ::testing::AssertionFailure()
                       << "picture point (" << p.x() << ", " << p.y() << ") shows " << std::hex << pixel;
        }
        return ::testing::AssertionSuccess();
    }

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
        const uitest::ExpectedBox openDevice(helper::wide_to_utf8(Localization::getString("OpenDeviceView/Title")));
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
        // The time lives as long as the listener: frames still come until the program closes.
        const auto firstFrameNs = std::make_shared<std::atomic<int64_t>>(0);
        program.model->new_frame += [firstFrameNs](app::IViewBase*, app::VideoDeviceController*,
                                                   cvn_imagesource::image_descriptor) {
            int64_t none = 0;
            firstFrameNs->compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        };
        const auto openStart = Clock::now();
        dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();
        const auto openEnd = Clock::now();
        ASSERT_NE(program.liveView(), nullptr);
        const auto device = program.model->selected_device();
        ASSERT_NE(device, nullptr);

        // The first picture handed to the live view, against the open itself (model, start, live
        // view) and the frame interval.
        ASSERT_TRUE(waitFor([&] { return firstFrameNs->load() != 0; }));
        static_cast<void>(openEnd);
        const double firstMs =
            std::chrono::duration<double, std::milli>(Clock::duration(firstFrameNs->load()) - openStart.time_since_epoch())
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
            // Reported, not asserted: bench/tick_work.cpp measures it.
            RecordProperty("tick_work_ratio", std::to_string(perTick / 16.0));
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

// The settings docks on the streaming colour camera: Invert from the filter dock, a sequence of
// three images from the timer dock, the histogram dock's curves, and what the histogram and a
// running sequence cost the frame path.
TEST_F(ProgramEndToEnd, TheDocksFilterRecordAndDrawTheLivePicture)
{
    Program program;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program.window.get()));
    // Wide enough for a dock beside the whole picture.
    program.window->resize(1240, 760);
    uitest::processEvents();
    // What the live view is handed: the frames, counted for the rates at the end, and the blue
    // byte of the white bar at (20, 120) of a 640 x 480 frame. Listeners are added before any
    // frame is raised, and what they write lives as long as they do.
    const auto frames = std::make_shared<std::atomic<int>>(0);
    const auto bar = std::make_shared<std::atomic<int>>(-1);
    program.model->new_frame += [frames, bar](app::IViewBase*, app::VideoDeviceController*,
                                              cvn_imagesource::image_descriptor f) {
        ++*frames;
        if (f.type == cvn_imagesource::RGB32 && f.width == 640 && f.height == 480)
            *bar = f.row(120)[20 * 4];
    };
    program.controller->open_device_by_name(colourCamera);
    const auto device = program.model->selected_device();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(program.liveView(), nullptr);
    // A type the filters take (the camera's first format may be a Bayer mosaic).
    program.model->set_videoformat(cvn_imagesource::RGB32, 640, 480);
    program.model->start();
    ASSERT_EQ(device->get_videoformat().width, 640);
    ASSERT_TRUE(waitFor([&] { return showsPattern(program, false); })) << showsPattern(program, false);

    // Invert, switched on and off with the filter dock's "Enabled:" box.
    program.window->filter_clicked.raise(program.window.get());
    uitest::processEvents();
    auto* filters = findDock<app::QtFilterSettingsView>(program);
    ASSERT_NE(filters, nullptr);
    ASSERT_EQ(filters->currentContainerName(), L"Invert");
    ASSERT_TRUE(filters->enabledSwitch()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return showsPattern(program, false); })) << showsPattern(program, false).message();
    ASSERT_TRUE(waitFor([&] { return bar->load() == 0xF0; }));
    filters->enabledSwitch()->click();
    ASSERT_TRUE(device->filters().getFilters()[0]->isEnabled());
    ASSERT_TRUE(waitFor([&] { return bar->load() == 0x0F; }));
    // On screen the pattern gives way to its negative, although the inverted frames come with a
    // fourth byte of 0: the view does not take it for transparency.
    EXPECT_TRUE(waitFor([&] { return showsPattern(program, false, true); })) << showsPattern(program, false, true).message();
    filters->enabledSwitch()->click();
    ASSERT_TRUE(waitFor([&] { return showsPattern(program, false); })) << showsPattern(program, false).message();

    // Three images from the timer dock's Start, every frame one.
    const auto instance = program.model->selected_instance();
    const fs::path three = home_.path() / "three";
    fs::create_directories(three);
    app::SequenceViewData settings = instance->sequence.getSettings();
    settings.targetDirectory = helper::from_path(three);
    settings.intervallMinutes = 0;
    settings.intervallSeconds = 0;
    settings.endAfterFramesEnabled = true;
    settings.endFrames = 3;
    instance->sequence.setSettings(settings);
    program.window->sequence_timer_clicked.raise(program.window.get());
    uitest::processEvents();
    auto* timer = findDock<app::QtView::QtSequenceTimerView>(program);
    ASSERT_NE(timer, nullptr);
    timer->startButton()->click();
    ASSERT_TRUE(waitFor([&] { return !instance->sequence.isRunning(); }));
    ASSERT_TRUE(program.model->wait_images_written(std::chrono::seconds(10)));
    for (const char* name : {"Image_0.bmp", "Image_1.bmp", "Image_2.bmp"}) {
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString((three / name).string()))) << name;
        EXPECT_EQ(image.size(), QSize(640, 480)) << name;
        for (const QPoint& p : samplePoints(640, 480)) {
            const auto expected = VcapLib::pattern::expected_colour(p.x(), p.y(), 640, 480, 0);
            EXPECT_TRUE(near(image.pixel(p), expected)) << name << " " << p.x() << ", " << p.y();
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(three), fs::directory_iterator()), 3);
    EXPECT_TRUE(waitFor([&] { return timer->startButton()->isEnabled() && !timer->stopButton()->isEnabled(); }));

    // The frames handed to the live view per second, without and with an endless sequence that
    // writes every frame.
    {
        const auto rate = [&] {
            QTest::qWait(300);
            const int first = frames->load();
            const auto start = Clock::now();
            QTest::qWait(2000);
            return (frames->load() - first) / std::chrono::duration<double>(Clock::now() - start).count();
        };
        const double without = rate();
        settings.targetDirectory = helper::from_path(home_.path() / "endless");
        fs::create_directories(home_.path() / "endless");
        settings.endAfterFramesEnabled = false;
        instance->sequence.setSettings(settings);
        timer->startButton()->click();
        ASSERT_TRUE(instance->sequence.isRunning());
        const double with = rate();
        const auto count = [&] {
            return static_cast<size_t>(
                std::distance(fs::directory_iterator(home_.path() / "endless"), fs::directory_iterator()));
        };
        // An endless sequence goes on writing until it is stopped, however slowly the machine
        // lets it: it is stopped once it has written more than ten (the wait only ends a hang).
        EXPECT_TRUE(waitFor([&] { return count() > 10; }, 120000)) << count() << " written";
        timer->stopButton()->click();
        ASSERT_FALSE(instance->sequence.isRunning());
        ASSERT_TRUE(program.model->wait_images_written(std::chrono::seconds(30)));
        const size_t written = count();
        std::printf("live view frames per second %.1f without a sequence, %.1f while it writes 640x480 BMPs "
                    "(%zu written; ratio %.2f)\n",
                    without, with, written, with / without);
        RecordProperty("sequence_frame_rate_ratio", std::to_string(with / without));
        EXPECT_GT(written, 10u);
        // Each shot is turned and drawn on the frame thread, which other work on a shared machine
        // slows by several times: the ratio is reported, not asserted.
    }

    // The histogram dock draws the colour camera's curves.
    program.window->histogram_clicked.raise(program.window.get());
    uitest::processEvents();
    auto* histogram = findDock<app::QtView::QtHistogramSettingsView>(program);
    ASSERT_NE(histogram, nullptr);
    ASSERT_TRUE(histogram->isVisible());
    const auto curves = [&] {
        const QImage picture = histogram->pictureBox()->grab().toImage();
        // Pixels of a plot's fill or line colour.
        const auto count = [&](QRgb fill, QRgb line) {
            int n = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) {
                    const QRgb p = picture.pixel(x, y);
                    for (const QRgb c : {fill, line})
                        n += std::abs(qRed(p) - qRed(c)) < 12 && std::abs(qGreen(p) - qGreen(c)) < 12
                             && std::abs(qBlue(p) - qBlue(c)) < 12;
                }
            return n;
        };
        return count(qRgb(160, 0, 0), qRgb(200, 0, 0)) > 20 && count(qRgb(0, 120, 0), qRgb(0, 160, 0)) > 20
               && count(qRgb(8, 32, 196), qRgb(16, 64, 224)) > 20;
    };
    EXPECT_TRUE(waitFor(curves));

    // The frame path's average cost per frame with the histogram dock showing this device,
    // against without it, in blocks taken in turn; frames 20 ms apart, as a camera sends them.
    {
        const auto dock = program.controller->histogramDock();
        ASSERT_NE(dock, nullptr);
        const size_t bytes = 640u * 480u * 4u;
        std::vector<uint8_t> frame(bytes, 0x40);
        std::vector<uint8_t> copy(bytes);
        cvn_imagesource::image_descriptor d{};
        d.type = cvn_imagesource::RGB32;
        d.width = 640;
        d.height = 480;
        d.stride = 640 * 4;
        d.data = frame.data();
        double copyNs = 1e30;
        for (int i = 0; i < 30; ++i) {
            const auto t0 = Clock::now();
            std::memcpy(copy.data(), frame.data(), bytes);
            frame[static_cast<size_t>(i)] = copy[bytes - 1 - static_cast<size_t>(i)];
            copyNs = std::min(copyNs, std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
        }
        device->stop();
        double total[2] = {0, 0};
        int count[2] = {0, 0};
        for (int block = 0; block < 16; ++block) {
            const int open = block % 2;
            program.controller->setHistogramDock(open ? dock : nullptr);
            for (int i = 0; i < 10; ++i) {
                QTest::qWait(20);
                const auto t1 = Clock::now();
                program.controller->on_new_frame(device.get(), d);
                total[open] += std::chrono::duration<double, std::nano>(Clock::now() - t1).count();
                ++count[open];
            }
        }
        program.controller->setHistogramDock(dock);
        const double closedNs = total[0] / count[0];
        const double openNs = total[1] / count[1];
        std::printf("frame path %.0f ns per frame with the histogram dock, %.0f ns without; memcpy %.0f ns "
                    "(growth %.3f of the copy)\n",
                    openNs, closedNs, copyNs, (openNs - closedNs) / copyNs);
        RecordProperty("histogram_dock_growth", std::to_string((openNs - closedNs) / copyNs));
        program.model->start();
    }

    program.window->close();
    uitest::processEvents();
    EXPECT_TRUE(program.controller->closed());
}

} // namespace
