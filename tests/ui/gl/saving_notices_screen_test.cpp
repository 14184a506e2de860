// What the user sees of saves that cannot go on or are still under way, read from the X server:
// Save Image with a Pictures folder that links to nowhere shows the box that names the folder
// instead of a file dialog somewhere else, and a close with a sequence's images still queued
// shows the finishing progress while they are written. DODADAR_BOX_SHOT and
// DODADAR_FINISHING_IMAGES_SHOT name files for screenshots of the two.

#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "model/image_sequence.h"
#include "model/main_model.h"
#include "model/save_image_thread.h"
#include "model/video_device_controller.h"
#include "ui/controller/controller_support.h"
#include "ui/controller/main_view_controller.h"
#include "ui/window/qt_main_view.h"

#include "liveview/gl/screen_reader.h"
#include "screen_program_test.h"
#include "running_program.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace saving_notices {

namespace fs = std::filesystem;

const std::wstring colourCamera = L"SimCam C2592 (1a2b3c4d)";

// Only a hang misses the deadline.
bool waitFor(const std::function<bool()>& condition, int ms = 30000) { return QTest::qWaitFor(condition, ms); }

// Whether the widget's area on the X server differs from what it showed before: it is on screen.
bool shownOver(const QWidget& widget, const QImage& before)
{
    const QImage now = screentest::grabScreen();
    const QRect area = widget.frameGeometry().intersected(QRect(QPoint(0, 0), before.size()));
    if (const char* shot = std::getenv(qobject_cast<const QProgressDialog*>(&widget) ? "DODADAR_FINISHING_IMAGES_SHOT"
                                                                                     : "DODADAR_BOX_SHOT"))
        now.save(QString::fromLocal8Bit(shot));
    return !area.isEmpty() && now.copy(area) != before.copy(area);
}

class SavingNoticesOnScreen : public uitest::ScreenProgramTest {
protected:
    // The program with the colour camera open and live.
    void start(uitest::RunningProgram& program)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(program.window.get()));
        program.controller->open_device_by_name(colourCamera);
        const auto device = program.model->selected_device();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(waitFor([&] { return device->is_live() && device->current_fps.load() > 0.0f; }));
        device->snap_timeout = std::chrono::seconds(10);
    }
};

TEST_F(SavingNoticesOnScreen, SaveImageIntoAPicturesFolderLinkingNowhereShowsTheBoxThatNamesIt)
{
    const fs::path pictures = helper::to_path(helper::special_folder_path(helper::folder_pictures));
    fs::create_directory_symlink(home_.path() / "Bilder auf dem Stick", pictures);
    uitest::RunningProgram program(40, 40, 1000, 760);
    start(program);
    uitest::processEvents();
    const QImage before = screentest::grabScreen();

    std::string kind;
    QString shown;
    bool onScreen = false;
    const auto answered = uitest::whenModalShown([&](QWidget* modal) {
        kind = modal->metaObject()->className();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            shown = box->text();
            // Once painted and passed to the X server; only a hang misses the deadline.
            onScreen = waitFor([&] { return shownOver(*box, before); });
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    program.window->save_image_clicked.raise(program.window.get());
    ASSERT_TRUE(*answered);
    EXPECT_EQ(kind, "QMessageBox");
    EXPECT_EQ(shown.toStdWString(),
              app::controller::formatted("Messages/ImageFolderUnreadable", helper::from_path(pictures)));
    EXPECT_TRUE(onScreen);
    EXPECT_TRUE(program.model->wait_images_written(std::chrono::seconds(10)));
    EXPECT_FALSE(fs::exists(home_.path() / "Bilder auf dem Stick"));
    program.window->close();
    uitest::processEvents();
}

TEST_F(SavingNoticesOnScreen, ClosingWithASequencesImagesStillQueuedShowsTheFinishingProgress)
{
    const fs::path folder = home_.path() / "Reihe";
    fs::create_directories(folder);
    uitest::RunningProgram program(40, 40, 1000, 760);
    start(program);
    program.model->set_videoformat(cvn_imagesource::RGB32, 640, 480);
    // A disk slower than the frames: the writer's queue fills. Once the close waits for it, the
    // writer holds on until the test has seen the box on the screen (or a hang's deadline passed).
    const auto boxSeen = std::make_shared<std::atomic<bool>>(false);
    const auto holdUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    program.model->image_writer().before_write = [boxSeen, holdUntil](const app::save_image_thread::img_item&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        while (!boxSeen->load() && std::chrono::steady_clock::now() < holdUntil)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    app::ImageSequence& sequence = program.model->selected_instance()->sequence;
    app::SequenceViewData settings = sequence.getSettings();
    settings.targetDirectory = helper::from_path(folder);
    settings.imageFiletype = L"BMP";
    settings.intervallMinutes = 0;
    settings.intervallSeconds = 0;
    sequence.setSettings(settings);
    sequence.start();
    ASSERT_TRUE(waitFor([&] { return !program.model->image_writer().has_room(); }));
    uitest::processEvents();
    const QImage before = screentest::grabScreen();

    // The close waits in the box's own loop, whose timers look at the screen until the box is
    // there.
    const std::wstring finishing = Localization::getString("Messages/FinishingImages");
    uitest::ExpectedBox progress(helper::wide_to_utf8(finishing));
    QString shown;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(top);
            if (dialog && dialog->isVisible() && shownOver(*dialog, before)) {
                shown = dialog->labelText();
                boxSeen->store(true);
                look.stop();
            }
        }
    });
    look.start(20);
    program.window->close();
    uitest::processEvents();
    look.stop();
    boxSeen->store(true);

    EXPECT_EQ(progress.seen(), 1);
    EXPECT_EQ(shown.toStdWString(), finishing) << "the finishing progress never showed on the screen";
    // Written before the close returned: every image taken is there, without a gap.
    EXPECT_TRUE(program.model->wait_images_written(std::chrono::milliseconds(0)));
    std::set<std::string> files, expected;
    for (const auto& entry : fs::directory_iterator(folder))
        files.insert(entry.path().filename().string());
    for (size_t i = 0; i < files.size(); ++i)
        expected.insert("Image_" + std::to_string(i) + ".bmp");
    EXPECT_EQ(files, expected);
    EXPECT_GT(files.size(), app::save_image_thread::queue_limit);
}

} // namespace saving_notices
