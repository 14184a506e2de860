// The timer dock after a series has ended, read from the X server as a user reads it, in the
// program at the first start's size (960 × 704), in English, German and Japanese, one camera
// frame at a time:
// - Stop overtakes a shot that the writer has taken but the series has not counted yet: once that
//   shot is counted and written, Next file names the first file that is not on the disk;
// - the folder of a series goes while frames wait for a full writer: the Skipped field shows its
//   whole text, with the frames skipped and as many images not written as the box says.

#include "app/qt_context.h"
#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "model/image_sequence.h"
#include "model/main_model.h"
#include "model/save_image_thread.h"
#include "model/video_device_controller.h"
#include "ui/controller/controller_support.h"
#include "ui/controller/main_view_controller.h"
#include "ui/panels/docks/qt_sequence_timer_view.h"
#include "ui/panels/widgets/push_parameter.h"
#include "ui/panels/widgets/string_parameter.h"
#include "ui/window/qt_main_view.h"
#include "vcaplib/test_api.h"

#include "liveview/gl/screen_reader.h"
#include "modal_boxes.h"
#include "running_program.h"
#include "screen_text.h"
#include "styled_program_test.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace sequence_timer_screen {

namespace fs = std::filesystem;

const std::wstring colourCamera = L"SimCam C2592 (1a2b3c4d)";
const std::wstring colourCameraFriendly = L"Dodadar Sim Colour";

// The first start's window: the default rectangle (64, 64) to (1024, 768).
constexpr int firstLeft = 64, firstTop = 64, firstWidth = 960, firstHeight = 704;

// Holds the thread that passes it while it is shut, until it is opened.
class Gate {
public:
    void shut()
    {
        std::lock_guard lock(mutex_);
        shut_ = true;
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        shut_ = false;
        changed_.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex_);
        if (!shut_)
            return;
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !shut_; });
    }
    // Until as many threads have been held; the limit only ends a hang.
    bool waitHeld(int count = 1)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return held_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool shut_ = false;
    int held_ = 0;
};

// Opens the gate when it goes: a test that stops early leaves no thread held.
struct OpenedAtTheEnd {
    Gate& gate;
    ~OpenedAtTheEnd() { gate.open(); }
};

std::set<std::string> filesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The key's text with the count in its placeholder, as the language file has it.
QString counted(const char* key, uint64_t count)
{
    return QString::fromStdWString(fmt::format(fmt::runtime(Localization::getString(key)), count));
}

class TimerDockOnScreen : public uitest::StyledProgramTest {
protected:
    // The program in the language, with the colour camera streaming one frame at a time, the
    // timer dock open and every shot passing through the shot gate once the writer has it.
    void startProgram(const std::wstring& code)
    {
        // As start-up: the language is loaded before the window is made.
        ASSERT_TRUE(Localization::loadLanguageFile(code));
        newSettingsFolder();
        program = std::make_unique<uitest::RunningProgram>(firstLeft, firstTop, firstWidth, firstHeight);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(program->window.get()));
        ticks_ = std::make_shared<int>(0);
        program->window->tick += [ticks = ticks_](app::IViewBase*) { ++*ticks; };
        program->controller->open_device_by_name(colourCamera);
        ASSERT_NE(program->model->selected_device(), nullptr);
        program->model->set_videoformat(cvn_imagesource::RGB32, 640, 480);
        program->model->start();
        ASSERT_TRUE(VcapLib::TestApi::set_frame_step(colourCameraFriendly));
        instance_ = program->model->selected_instance();
        ASSERT_NE(instance_, nullptr);
        // Set while no series runs: the frame thread reads it only once a series has started.
        shotGate_ = std::make_shared<Gate>();
        instance_->sequence.shotCallback = [take = instance_->sequence.shotCallback,
                                            gate = shotGate_](const cvn_imagesource::image_descriptor& frame,
                                                              const std::wstring& path) {
            const bool taken = take(frame, path);
            gate->pass();
            return taken;
        };
        program->window->sequence_timer_clicked.raise(program->window.get());
        uitest::processEvents();
        for (QDockWidget* dock : program->window->findChildren<QDockWidget*>())
            if (auto* found = dynamic_cast<app::QtView::QtSequenceTimerView*>(dock); found && found->isVisible())
                timer_ = found;
        ASSERT_NE(timer_, nullptr);
    }

    // A PNG series into a new folder of that name, every frame a shot.
    fs::path setSeries(const std::string& name)
    {
        const fs::path folder = home_.path() / "Pictures" / name;
        fs::create_directories(folder);
        app::SequenceViewData settings = instance_->sequence.getSettings();
        settings.targetDirectory = helper::from_path(folder);
        settings.filenamePrefix = L"Image";
        settings.imageFiletype = L"PNG";
        settings.indexEnabled = true;
        settings.intervallMinutes = 0;
        settings.intervallSeconds = 0;
        instance_->sequence.setSettings(settings);
        return folder;
    }

    bool step(unsigned frames) { return VcapLib::TestApi::step_frames(colourCameraFriendly, frames); }

    // Lets the program run through a few ticks: deferred work of the model's events is done.
    void letTicksPass(int count = 3)
    {
        const int from = *ticks_;
        ASSERT_TRUE(QTest::qWaitFor([&] { return *ticks_ >= from + count; }, 60000));
    }

    // Whether the screen shows the text whole in the field, read once the program has gone
    // through a few ticks and the screen shows the field as the window paints it. The window is
    // kept as a picture when the environment names a file for it.
    bool readOnScreen(QWidget& field, const QString& text, const std::string& shotName, QString& missing)
    {
        const int from = *ticks_;
        QImage shot;
        const bool shown = QTest::qWaitFor(
            [&] {
                shot = screentest::grabScreen();
                return *ticks_ >= from + 3 && screentest::shownAsPainted(shot, field);
            },
            60000);
        if (const char* keep = std::getenv("DODADAR_TIMER_DOCK_SHOT"))
            shot.copy(program->window->frameGeometry())
                .save(QString::fromUtf8(keep) + "-" + QString::fromStdString(shotName) + ".png");
        return shown && uitest::showsTextWhole(shot, field, text, &missing);
    }

    std::shared_ptr<int> ticks_;
    std::shared_ptr<app::DeviceInstance> instance_;
    std::shared_ptr<Gate> shotGate_;
    app::QtView::QtSequenceTimerView* timer_ = nullptr;
};

TEST_F(TimerDockOnScreen, AfterStopAndAfterAFailedSeriesTheDockTellsWhatTheSeriesLeft)
{
    for (const wchar_t* code : {L"en-US", L"de-DE", L"ja-JP"}) {
        const std::string language = helper::wide_to_utf8(code);
        SCOPED_TRACE(language);
        startProgram(code);
        if (HasFatalFailure())
            return;

        // Two images written; the third is with the writer when Stop comes, and the dock has
        // refreshed for the stop before the series counts that image.
        const fs::path stopped = setSeries(language + "-stop");
        timer_->startButton()->click();
        ASSERT_TRUE(instance_->sequence.isRunning());
        ASSERT_TRUE(step(2));
        shotGate_->shut();
        {
            std::jthread third([this] { EXPECT_TRUE(step(1)); });
            const OpenedAtTheEnd opened{*shotGate_};
            ASSERT_TRUE(shotGate_->waitHeld());
            timer_->stopButton()->click();
            letTicksPass();
        }
        ASSERT_TRUE(program->model->wait_images_written(std::chrono::minutes(1)));
        EXPECT_EQ(filesIn(stopped), (std::set<std::string>{"Image_0.png", "Image_1.png", "Image_2.png"}));
        QString missing;
        EXPECT_TRUE(readOnScreen(*timer_->nextFileRow(), QStringLiteral("Image_3.png"), language + "-stop", missing))
            << "the screen does not show " << missing.toStdString() << "; the field holds "
            << timer_->nextFileRow()->text().toStdString();

        // The writer holds the first image of the next series while eleven more fill its queue
        // and 130 frames find no room; then the folder goes, and the writer comes to the first.
        const fs::path failed = setSeries(language + "-failed");
        const auto writerGate = std::make_shared<Gate>();
        const OpenedAtTheEnd writerOpened{*writerGate};
        writerGate->shut();
        program->model->image_writer().before_write = [writerGate](const app::save_image_thread::img_item&) {
            writerGate->pass();
        };
        timer_->startButton()->click();
        ASSERT_TRUE(instance_->sequence.isRunning());
        ASSERT_TRUE(step(1));
        ASSERT_TRUE(writerGate->waitHeld());
        ASSERT_TRUE(step(unsigned(app::save_image_thread::queue_limit) + 130));
        ASSERT_EQ(instance_->sequence.skippedFrames(), 130u);
        fs::remove_all(failed);
        const uint64_t notWritten = 1 + app::save_image_thread::queue_limit;
        std::wstring box;
        const auto answered = uitest::whenModalShown(
            [&](QWidget* modal) {
                if (auto* shown = qobject_cast<QMessageBox*>(modal)) {
                    box = shown->text().toStdWString();
                    shown->accept();
                }
            },
            std::chrono::minutes(1));
        writerGate->open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return *answered; }, 60000));
        ASSERT_TRUE(program->model->wait_images_written(std::chrono::minutes(1)));
        EXPECT_EQ(box,
                  app::controller::formatted("Messages/SequenceWriteFailed", std::to_wstring(notWritten),
                                             L"Image_0.png", helper::from_path(failed), L"No such file or directory"));
        const QString skipped = counted("SequenceTimer/FramesSkipped", 130) + QStringLiteral(", ") +
                                counted("SequenceTimer/ImagesNotWritten", notWritten);
        EXPECT_TRUE(readOnScreen(*timer_->skippedRow(), skipped, language + "-failed", missing))
            << "the screen does not show \"" << missing.toStdString() << "\" of \"" << skipped.toStdString() << "\"";
        program->model->image_writer().before_write = nullptr;
        program.reset();
    }
}

} // namespace sequence_timer_screen
