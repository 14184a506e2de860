// Two series whose image names would meet, in the program as start-up builds it (in-process on a
// virtual X server), started from the timer dock as a user starts them: the colour camera runs a
// PNG series (index on, one image a second) in Pictures/seq; the grey camera's Start into the
// same folder and prefix is refused in a box that names the colour camera, before any question,
// and the colour camera's images stay its own. A series of another instance of the program (a
// process of its own that runs a series as the program does) is refused the same way.

#include "helper/localization.h"
#include "helper/utf8.h"
#include "liveview/qt_live_view.h"
#include "model/image_sequence.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/controller/controller_support.h"
#include "ui/controller/main_view_controller.h"
#include "ui/panels/docks/qt_sequence_timer_view.h"
#include "ui/panels/widgets/push_parameter.h"
#include "ui/window/qt_main_view.h"

#include "liveview/gl/screen_reader.h"
#include "modal_boxes.h"
#include "screen_program_test.h"
#include "running_program.h"
#include "support/other_instance.h"
#include "ui_test_support.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::wstring seriesColourCamera = L"SimCam C2592 (1a2b3c4d)";
const std::wstring seriesGreyCamera = L"SimCam M1280 (0)";

class SequenceNamesInTheProgram : public uitest::HeldProgramTest {
protected:
    // The camera's series into the folder: PNG, index on, one image a second.
    void setSeries(const std::wstring& device, const fs::path& folder)
    {
        for (const auto& [id, instance] : program->model->devices()) {
            if (instance->display_name() != device)
                continue;
            app::SequenceViewData settings = instance->sequence.getSettings();
            settings.targetDirectory = helper::from_path(folder);
            settings.filenamePrefix = L"Image";
            settings.imageFiletype = L"PNG";
            settings.indexEnabled = true;
            settings.intervallMinutes = 0;
            settings.intervallSeconds = 1;
            instance->sequence.setSettings(settings);
        }
    }

    bool running(const std::wstring& device) const
    {
        for (const auto& [id, instance] : program->model->devices()) {
            if (instance->display_name() == device)
                return instance->sequence.isRunning();
        }
        return false;
    }

    app::QtView::QtSequenceTimerView* timer() const
    {
        for (QDockWidget* dock : program->window->findChildren<QDockWidget*>())
            if (auto* found = dynamic_cast<app::QtView::QtSequenceTimerView*>(dock); found && found->isVisible())
                return found;
        return nullptr;
    }

    // A click on the timer dock's Start; the box that comes of it, whose text holds `expected`,
    // is read (its text, and whether the screen shows it) and answered. The boxes' texts.
    std::vector<std::string> startRefused(const std::string& expected, bool& shown)
    {
        std::vector<std::string> boxes;
        uitest::ExpectedBox declared(expected);
        QTest::qWait(200);
        const QImage without = screentest::grabScreen();
        QTimer look;
        look.setInterval(100);
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (!box || !box->isVisible() || !boxes.empty())
                    continue;
                boxes.push_back(box->text().toStdString());
                shown = screentest::shownOnScreen(*box, without, "DODADAR_SEQUENCE_BOX_SHOT");
                box->accept();
            }
        });
        look.start();
        timer()->startButton()->click();
        return boxes;
    }

};

TEST_F(SequenceNamesInTheProgram, ASeriesIntoTheNamesOfAnotherRunningSeriesIsRefused)
{
    program = std::make_unique<uitest::RunningProgram>(0, 0, 1200, 900);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program->window.get(), 60000));
    program->controller->open_device_by_name(seriesColourCamera);
    program->controller->open_device_by_name(seriesGreyCamera);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view(seriesColourCamera) && view(seriesGreyCamera); }, 60000));
    const fs::path folder = home_.path() / "Pictures" / "seq";
    fs::create_directories(folder);
    setSeries(seriesColourCamera, folder);
    setSeries(seriesGreyCamera, folder);
    // The images each camera's series saved, counted on the saving thread.
    struct SavedCounts {
        std::mutex mutex;
        std::map<std::wstring, int> counts;
    };
    const auto saved = std::make_shared<SavedCounts>();
    program->model->sequence_image_saved += [saved](app::IViewBase*, app::VideoDeviceController& controller,
                                                    const std::wstring&) {
        const std::lock_guard lock(saved->mutex);
        ++saved->counts[controller.device_id().display_name()];
    };
    const auto savedBy = [saved](const std::wstring& camera) {
        const std::lock_guard lock(saved->mutex);
        const auto found = saved->counts.find(camera);
        return found == saved->counts.end() ? 0 : found->second;
    };

    select(seriesColourCamera);
    program->window->sequence_timer_clicked.raise(program->window.get());
    uitest::processEvents();
    ASSERT_NE(timer(), nullptr);
    timer()->startButton()->click();
    ASSERT_TRUE(running(seriesColourCamera));
    ASSERT_TRUE(QTest::qWaitFor([&] { return savedBy(seriesColourCamera) >= 2; }, 60000));

    select(seriesGreyCamera);
    bool shown = false;
    EXPECT_EQ(startRefused("are being taken by", shown),
              std::vector<std::string>{helper::wide_to_utf8(app::controller::formatted(
                  "Messages/SequenceNamesTaken", helper::from_path(folder / "Image"), seriesColourCamera))});
    EXPECT_TRUE(shown) << "the box is not on the screen";
    EXPECT_FALSE(running(seriesGreyCamera));
    EXPECT_TRUE(running(seriesColourCamera));

    // Another instance's series into other names of the folder is no matter; into these names
    // it is refused, and so is this program's into the names of another instance's series.
    {
        testsupport::OtherInstance other({"series", folder.string(), "Image", "PNG"});
        EXPECT_EQ(other.line(), "refused: another instance");
    }
    const fs::path elsewhere = home_.path() / "Pictures" / "other";
    fs::create_directories(elsewhere);
    testsupport::OtherInstance other({"series", elsewhere.string(), "Image", "PNG"});
    ASSERT_EQ(other.line(), "running");
    setSeries(seriesGreyCamera, elsewhere);
    shown = false;
    EXPECT_EQ(startRefused("are being taken by another instance", shown),
              std::vector<std::string>{helper::wide_to_utf8(app::controller::formatted(
                  "Messages/SequenceNamesTakenElsewhere", helper::from_path(elsewhere / "Image")))});
    EXPECT_TRUE(shown) << "the box is not on the screen";
    EXPECT_FALSE(running(seriesGreyCamera));
    EXPECT_EQ(other.end(), "stopped");

    // The colour camera's series ends; every image it saved is there, under a name of its own.
    select(seriesColourCamera);
    timer()->stopButton()->click();
    // A busy machine may take minutes over the images still queued: only a writer that writes
    // none for a minute has hung.
    for (int written = savedBy(seriesColourCamera);
         !program->model->wait_images_written(std::chrono::seconds(60));) {
        const int now = savedBy(seriesColourCamera);
        ASSERT_GT(now, written) << "the series wrote no image for a minute";
        written = now;
    }
    uitest::processEvents();
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, size_t(savedBy(seriesColourCamera)));
    EXPECT_EQ(savedBy(seriesGreyCamera), 0);
}

} // namespace
