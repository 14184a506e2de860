// The settings folder belongs to one instance: a second one is told and writes nothing there,
// the new instance of a restart waits for the old one's lock while the old one lives, a lock
// that cannot be made stops nothing; and settings that could not be saved are told once, with
// the folder and the system's reason, in a box the user closes.

#include "app/restart.h"
#include "app/settings_lock.h"
#include "app/settings_notices.h"
#include "helper/files.h"
#include "helper/localization.h"
#include "helper/settings_folder.h"
#include "helper/utf8.h"

#include "support/fixtures.h"
#include "ui_test_support.h"

#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SettingsLock : public ::testing::Test {
protected:
    SettingsLock() { helper::set_settings_folder(folder); }
    ~SettingsLock() override { helper::set_settings_folder({}); }

    testsupport::TempDir tmp{"dodadar-lock"};
    fs::path folder = tmp.path();
    testsupport::ScopedEnv restarted{application::restarted_from_variable, std::nullopt};
    testsupport::LogCapture log;
};

TEST_F(SettingsLock, ASecondInstanceIsToldAndWritesNoSettings)
{
    helper::file_lock first;
    ASSERT_TRUE(application::own_settings_folder(folder, first));
    EXPECT_FALSE(helper::settings_write_refused(folder / "window_settings.json"));

    helper::file_lock second;
    EXPECT_FALSE(application::own_settings_folder(folder, second));
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(helper::settings_write_refused(folder / "window_settings.json"));
    EXPECT_TRUE(log.contains("Another instance of the program is using the settings in '" + folder.string() + "'"));
    helper::write_file(helper::from_path(folder / "window_settings.json"), "second's");
    EXPECT_FALSE(fs::exists(folder / "window_settings.json"));
}

// The new instance of a restart names the old one; while the old one lives, it waits for the
// lock the old one still holds. Here the "old instance" is this process, which lets go of the
// lock a moment later.
TEST_F(SettingsLock, TheNewInstanceOfARestartWaitsWhileTheOldOneLives)
{
    helper::file_lock old;
    ASSERT_TRUE(application::own_settings_folder(folder, old));
    ::setenv(application::restarted_from_variable, std::to_string(::getpid()).c_str(), 1);
    std::atomic<bool> released{false};
    std::thread last_write([&] {
        std::this_thread::sleep_for(400ms);
        released = true;
        old.release();
    });
    helper::file_lock renewed;
    EXPECT_TRUE(application::own_settings_folder(folder, renewed));
    EXPECT_TRUE(released) << "owned the folder while the old instance held it";
    last_write.join();
    EXPECT_TRUE(renewed.held());
    EXPECT_FALSE(helper::settings_write_refused(folder / "window_settings.json"));
    EXPECT_EQ(std::getenv(application::restarted_from_variable), nullptr) << "a program it starts is no restart";
}

// The old instance is gone and yet the lock is held: a third instance owns the folder.
TEST_F(SettingsLock, AfterTheOldInstanceEndedAHeldLockIsAnotherInstances)
{
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(gone, &status, 0), gone);
    EXPECT_FALSE(application::process_lives(gone));
    EXPECT_TRUE(application::process_lives(::getpid()));

    helper::file_lock third;
    ASSERT_TRUE(application::own_settings_folder(folder, third));
    ::setenv(application::restarted_from_variable, std::to_string(gone).c_str(), 1);
    // A wait for the third instance would last as long as it does: here until a hang's deadline,
    // after which the renewed one would own the folder.
    std::mutex m;
    std::condition_variable asked;
    bool answered = false;
    std::thread third_ends([&] {
        std::unique_lock lock(m);
        asked.wait_for(lock, 30s, [&] { return answered; });
        third.release();
    });
    helper::file_lock renewed;
    EXPECT_FALSE(application::own_settings_folder(folder, renewed)) << "waited for the third instance";
    {
        std::lock_guard lock(m);
        answered = true;
    }
    asked.notify_all();
    third_ends.join();
}

TEST_F(SettingsLock, ALockThatCannotBeMadeIsNoSecondInstance)
{
    helper::file_lock lock;
    EXPECT_TRUE(application::own_settings_folder(folder / "missing", lock));
    EXPECT_FALSE(lock.held());
    EXPECT_TRUE(log.contains("cannot be made: No such file or directory"));
    EXPECT_FALSE(helper::settings_write_refused(folder / "window_settings.json"));
}

class SettingsNotSaved : public uitest::QtTest {
protected:
    SettingsNotSaved() { helper::set_settings_folder(folder); }
    ~SettingsNotSaved() override
    {
        helper::test_seams::set_write_fault(nullptr);
        helper::set_settings_folder({});
    }

    // The notice, which must show no box here: one shown by mistake fails the test with its text
    // and is closed, so that the test ends.
    static void tellWithoutABox(bool attended = true)
    {
        const uitest::UnexpectedBoxGuard noBox;
        application::tell_settings_not_saved(attended);
    }

    testsupport::TempDir tmp{"dodadar-unsaved"};
    fs::path folder = tmp.path();
    testsupport::LogCapture log;
};

TEST_F(SettingsNotSaved, TheUserIsToldOnceWithTheFolderAndTheReason)
{
    testsupport::write_file_bytes(folder / "window_settings.json", "old");
    helper::test_seams::set_write_fault([](const fs::path&) { return true; });
    for (const char* name : {"window_settings.json", "configuration.json", "Cam (1)_histogram.json"}) {
        try {
            helper::write_file(helper::from_path(folder / name), "new");
            ADD_FAILURE() << name << " was written";
        } catch (const std::runtime_error& e) {
            // What the writers log: the file and the reason.
            EXPECT_EQ(std::string(e.what()),
                      "Failed to write to : " + (folder / name).string() + ": No space left on device");
        }
    }
    EXPECT_EQ(testsupport::read_file_bytes(folder / "window_settings.json"), "old");

    int boxes = 0;
    QString title;
    QString text;
    const auto answered = uitest::whenModalShown([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(box, nullptr);
        ++boxes;
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    application::tell_settings_not_saved(true);
    EXPECT_TRUE(*answered);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(title.toStdString(), helper::wide_to_utf8(Localization::getString("Messages/ErrorMessageTitle")));
    EXPECT_NE(text.toStdString().find(folder.string()), std::string::npos) << text.toStdString();
    EXPECT_NE(text.toStdString().find("No space left on device"), std::string::npos) << text.toStdString();
    EXPECT_TRUE(log.contains("3 settings file(s) not saved"));
}

// The folder was a file or could not be written at start, and a start-up notice said that
// settings are not kept: the log counts the lost files, and no box says it again.
TEST_F(SettingsNotSaved, AFolderReportedUnusableAtStartIsNotToldAgain)
{
    helper::settings_folder_unusable_told();
    helper::test_seams::set_write_fault([](const fs::path&) { return true; });
    EXPECT_THROW(helper::write_file(helper::from_path(folder / "window_settings.json"), "new"), std::runtime_error);
    tellWithoutABox();
    EXPECT_TRUE(log.contains("1 settings file(s) not saved"));
}

TEST_F(SettingsNotSaved, NothingIsToldWhenEveryFileWasWritten)
{
    helper::test_seams::set_write_fault([](const fs::path&) { return true; });
    EXPECT_THROW(helper::write_file(helper::from_path(folder / "window_settings.json"), "new"), std::runtime_error);
    helper::test_seams::set_write_fault(nullptr);
    helper::write_file(helper::from_path(folder / "window_settings.json"), "newer");
    tellWithoutABox();
    EXPECT_EQ(log.count(spdlog::level::err), 0u);
}

// The program ends at a signal's request, perhaps with nobody at the screen: the box's words go to
// the log and to standard error, and nothing waits for an answer.
TEST_F(SettingsNotSaved, AtASignalsEndTheWordsAreToldWithoutABox)
{
    helper::test_seams::set_write_fault([](const fs::path&) { return true; });
    EXPECT_THROW(helper::write_file(helper::from_path(folder / "window_settings.json"), "new"), std::runtime_error);
    ::testing::internal::CaptureStderr();
    tellWithoutABox(false);
    const std::string told = ::testing::internal::GetCapturedStderr();
    const std::string words =
        "The settings could not be saved in the folder " + folder.string() + ": No space left on device.";
    EXPECT_NE(told.find(words), std::string::npos) << told;
    EXPECT_TRUE(log.contains("Not shown, the program ends at a signal's request"));
    EXPECT_TRUE(log.contains(words));
}

} // namespace
