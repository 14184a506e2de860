// A time-stamped sequence in the program, in-process on a virtual X server, started from the
// timer dock as a user starts it: names to the second without a running number, a shot on every
// frame, and halfway the program's wall clock set back to the second of the first image (the
// sequence's clock alone; the monotonic clock runs on). Every image the series took stays on
// disk under a name of its own, and the log says once that names were numbered.
#include "helper/clock.h"
#include "helper/utf8.h"
#include "model/image_sequence.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/panels/docks/qt_sequence_timer_view.h"
#include "ui/panels/widgets/push_parameter.h"

#include "program_context_test.h"
#include "running_program.h"
#include "support/fixtures.h"
#include "ui_test_support.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

class SequenceClockInTheProgram : public uitest::ProgramContextTest {};

TEST_F(SequenceClockInTheProgram, ASeriesKeepsEveryImageWhenTheClockGoesBack)
{
    testsupport::LogCapture log;
    uitest::RunningProgram program(40, 40, 1000, 760);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program.window.get()));
    program.controller->open_device_by_name(L"SimCam C2592 (1a2b3c4d)");
    ASSERT_NE(program.model->selected_device(), nullptr);
    program.model->set_videoformat(cvn_imagesource::RGB32, 640, 480);
    program.model->start();

    // The wall clock the sequence names its images by: the system's, until the test sets it back.
    struct WallClock {
        std::atomic<int64_t> first{0};
        std::atomic<int64_t> offset{0};
    };
    const auto wall = std::make_shared<WallClock>();
    const auto instance = program.model->selected_instance();
    ASSERT_NE(instance, nullptr);
    instance->sequence.wall_clock = [wall] {
        const int64_t now = current_time_ms();
        int64_t expected = 0;
        wall->first.compare_exchange_strong(expected, now);
        return now + wall->offset.load();
    };
    // Halfway, back to the start of the second of the first image.
    constexpr int images = 40;
    const auto saved = std::make_shared<std::atomic<int>>(0);
    program.model->sequence_image_saved += [saved, wall](app::IViewBase*, app::VideoDeviceController&,
                                                         const std::wstring&) {
        if (++*saved == images / 2)
            wall->offset = wall->first.load() / 1000 * 1000 - current_time_ms();
    };

    const fs::path folder = home_.path() / "series";
    fs::create_directories(folder);
    app::SequenceViewData settings = instance->sequence.getSettings();
    settings.targetDirectory = helper::from_path(folder);
    settings.indexEnabled = false;
    settings.timestampEnabled = true;
    settings.intervallMinutes = 0;
    settings.intervallSeconds = 0;
    settings.endAfterFramesEnabled = true;
    settings.endFrames = images;
    instance->sequence.setSettings(settings);

    program.window->sequence_timer_clicked.raise(program.window.get());
    uitest::processEvents();
    app::QtView::QtSequenceTimerView* timer = nullptr;
    for (QDockWidget* dock : program.window->findChildren<QDockWidget*>())
        if (auto* found = dynamic_cast<app::QtView::QtSequenceTimerView*>(dock); found && found->isVisible())
            timer = found;
    ASSERT_NE(timer, nullptr);
    timer->startButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !instance->sequence.isRunning(); }, 30000));
    ASSERT_TRUE(program.model->wait_images_written(std::chrono::seconds(30)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved->load() == images; }, 30000)) << saved->load();

    std::set<std::string> names;
    size_t numbered = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        names.insert(name);
        numbered += name.find(" (") != std::string::npos ? 1 : 0;
        QImage image;
        EXPECT_TRUE(image.load(QString::fromStdString(entry.path().string()))) << name;
        EXPECT_EQ(image.size(), QSize(640, 480)) << name;
    }
    EXPECT_EQ(names.size(), size_t(images)) << "images of the series were written over";
    EXPECT_GT(numbered, 0u);
    size_t told = 0;
    for (const std::string& line : log.texts())
        told += line.find("its images never replace its own files") != std::string::npos ? 1 : 0;
    EXPECT_EQ(told, 1u);
}

} // namespace
