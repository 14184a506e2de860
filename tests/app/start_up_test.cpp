// Start-up when the log or the settings folder cannot be written: the program logs to the
// console and goes on, and what could not be written reaches the user in message boxes that do
// not hold the program up.
#include "app/logging.h"
#include "app/start_up_notices.h"
#include "helper/product.h"

#include "support/fixtures.h"
#include "ui_test_support.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Puts the process's logger back after the test.
class StartUpLogging : public ::testing::Test {
protected:
    ~StartUpLogging() override { spdlog::set_default_logger(saved); }

    std::shared_ptr<spdlog::logger> saved = spdlog::default_logger();
    testsupport::TempDir home{"dodadar-logging"};
    testsupport::ScopedEnv homeEnv{"HOME", home.path().string()};
    fs::path config = home / "config";
    testsupport::ScopedEnv configEnv{"XDG_CONFIG_HOME", config.string()};
    fs::path settings = config / helper::product_version_string();
};

TEST_F(StartUpLogging, WhatCannotBeWrittenIsNamedAndTheConsoleStays)
{
    struct Case {
        const char* what;
        void (*spoil)(const fs::path& config, const fs::path& settings);
        std::string expected; // the answer's start; the path is appended to the settings folder
    } cases[] = {
        {"log file a folder", [](auto&, const fs::path& s) { fs::create_directories(s / "log.txt"); },
         "The log file '{settings}/log.txt' cannot be written: it is a folder, not a file."},
        // Opened as the log library opens it, a pipe would wait for a reader for ever.
        {"log file a named pipe",
         [](auto&, const fs::path& s) {
             fs::create_directories(s);
             ASSERT_EQ(::mkfifo((s / "log.txt").c_str(), 0600), 0);
         },
         "The log file '{settings}/log.txt' cannot be written: it is not a regular file."},
        {"a file in the settings folder's place",
         [](const fs::path& c, const fs::path& s) {
             fs::create_directories(c);
             testsupport::write_file_bytes(s, "mine");
         },
         "The settings folder '{settings}' cannot be written: it is a file, not a folder."},
        {"a file in the configuration folder's place",
         [](const fs::path& c, auto&) { testsupport::write_file_bytes(c, "mine"); },
         "The settings folder '{settings}' cannot be written: Not a directory."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove_all(config);
        k.spoil(config, settings);
        std::string expected = k.expected;
        expected.replace(expected.find("{settings}"), 10, settings.string());

        testsupport::CaptureFd out(1);
        const std::optional<std::string> answer = application::set_up_logging();
        spdlog::info("after the banner");
        const std::string console = out.finish();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->rfind(expected, 0), 0u) << *answer;
        EXPECT_EQ(spdlog::default_logger()->sinks().size(), 1u) << "only the console";
        EXPECT_NE(console.find(*answer), std::string::npos) << console;
        EXPECT_NE(console.find("after the banner"), std::string::npos);
    }

    // And with nothing in the way: the console and the log file, nothing to tell.
    fs::remove_all(config);
    const std::optional<std::string> answer = application::set_up_logging();
    EXPECT_FALSE(answer) << *answer;
    EXPECT_EQ(spdlog::default_logger()->sinks().size(), 2u);
    EXPECT_TRUE(fs::is_regular_file(settings / "log.txt"));
}

// The log file while the program runs: a warning or an error is in it as soon as it is logged
// (a box may send the user there next), an info line within two seconds.
TEST_F(StartUpLogging, WarningsAreInTheFileAtOnceAndInfoLinesWithinTwoSeconds)
{
    ASSERT_FALSE(application::set_up_logging());
    const fs::path file = settings / "log.txt";
    const auto logged = [&](const std::string& text) {
        return testsupport::read_file_bytes(file).find(text) != std::string::npos;
    };
    spdlog::warn("a warning that sends the user to the log");
    EXPECT_TRUE(logged("[warning] a warning that sends the user to the log"));
    spdlog::error("an error");
    EXPECT_TRUE(logged("[error] an error"));

    // The flusher runs on a clock of the logging library's own: a bounded wait, well within the
    // promise (the flusher's period is half of it).
    ASSERT_LE(application::log_flush_interval * 2, std::chrono::seconds(2));
    spdlog::info("an info line");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!logged("[info] an info line") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(logged("[info] an info line"));
    EXPECT_TRUE(logged("################## new session ####################"));
}

// A program that the program starts (a script's command, a file's viewer, a restarted instance)
// does not get the log file, neither as first opened nor as opened anew when it rotates.
TEST_F(StartUpLogging, AStartedProgramDoesNotHoldTheLogFile)
{
    ASSERT_FALSE(application::set_up_logging());
    const fs::path file = settings / "log.txt";
    // What a started shell holds open, one target a line.
    const auto heldByAStartedProgram = [] {
        std::string held;
        if (FILE* listing = ::popen("for fd in /proc/$$/fd/*; do readlink \"$fd\"; done", "r")) {
            char line[4096];
            while (std::fgets(line, sizeof line, listing))
                held += line;
            ::pclose(listing);
        }
        return held;
    };
    std::string held = heldByAStartedProgram();
    EXPECT_NE(held, "");
    EXPECT_EQ(held.find(file.string()), std::string::npos) << held;

    // Past the file's size: the library renames it and opens a new one. The console, the first
    // sink, is spared the lines.
    spdlog::default_logger()->sinks().front()->set_level(spdlog::level::off);
    const std::string line(1000, 'x');
    for (int i = 0; i < 5300; ++i)
        spdlog::info("{}", line);
    spdlog::default_logger()->flush();
    ASSERT_TRUE(fs::exists(settings / "log.1.txt"));
    held = heldByAStartedProgram();
    EXPECT_EQ(held.find(file.string()), std::string::npos) << held;
}

TEST(StartUpNotices, EachIsShownInABoxThatDoesNotHoldTheProgramUp)
{
    uitest::ensureApplication();
    auto window = std::make_unique<QWidget>();
    window->show();
    application::show_start_up_notices(window.get(), {"The log file '/x/log.txt' cannot be written.", "Second."});
    uitest::processEvents();

    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes.push_back(box);
    ASSERT_EQ(boxes.size(), 2u);
    std::vector<std::string> texts;
    for (QMessageBox* box : boxes) {
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        texts.push_back(box->text().toStdString());
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"Second.", "The log file '/x/log.txt' cannot be written."}));

    // They go with the window.
    window.reset();
    uitest::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr);
}

} // namespace
