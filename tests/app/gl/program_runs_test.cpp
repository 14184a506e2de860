// The program itself, started as a user starts it, on a virtual X server and driven through the
// X protocol: a run of language switches, each of which ends the program and starts it anew; a
// restart that cannot start the program; a display that answers only a moment after the start;
// a window whose saved place lies off every screen. Each run has a home folder of its own and is
// told apart from other programs on the same server by its process and working folder.
#include "program_run.h"
#include "x_client.h"

#include "helper/product.h"
#include "helper/static_tables.h"
#include "helper/utf8.h"

#include "support/fixtures.h"
#include "ui_test_support.h"

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace programrun;

class ProgramRuns : public uitest::QtTest {};

TEST_F(ProgramRuns, TenLanguageSwitchesEachLeaveOneProgramInTheChosenLanguage)
{
    xclient::Session x;
    ASSERT_TRUE(x.ok());
    ProgramRun run;
    long pid = run.start();
    ASSERT_NE(pid, 0);
    xclient::WindowId window = x.waitForWindow(pid, window_title);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(waitUntil([&] { return occurrences(run.output(), "mainview_on_load") == 1; }, 30s)) << run.seen();
    EXPECT_EQ(lastValueAfter(run.output(), "] Language: "), "en-US");

    const std::vector<std::wstring> choices = {L"German",  L"Japanese", L"Korean", L"Chinese", L"English",
                                               L"German",  L"Japanese", L"Korean", L"Chinese", L"English"};
    size_t started = 1;
    for (const std::wstring& choice : choices) {
        const std::string code = helper::wide_to_utf8(LanguageCodes.at(choice));
        SCOPED_TRACE(code);
        chooseLanguage(x, pid, window, choice);
        ++started;
        // The old instance ends, the new one shows its window in the chosen language, and that
        // is the one program of the run.
        ASSERT_TRUE(waitUntil([&] { return occurrences(run.output(), "mainview_on_load") == started; }, 30s))
            << run.output();
        const long old = pid;
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto pids = instancesIn(run.folder());
                return pids.size() == 1 && pids[0] != old;
            },
            20s))
            << instancesIn(run.folder()).size() << " instances";
        pid = instancesIn(run.folder()).at(0);
        window = x.waitForWindow(pid, window_title);
        ASSERT_NE(window, 0u);
        EXPECT_EQ(lastValueAfter(run.output(), "] Language: "), code);
        EXPECT_EQ(occurrences(run.output(), "Application ended with retuncode -1"), started - 1);
    }
    EXPECT_EQ(run.firstExitCode(), 0) << run.output();

    x.close(window);
    ASSERT_TRUE(waitUntil([&] { return instancesIn(run.folder()).empty(); }, 60s));
    const auto saved = nlohmann::json::parse(readText(run.settings() / "window_settings.json"));
    EXPECT_EQ(saved.at("language"), "en-US");
    EXPECT_EQ(occurrences(run.output(), "[error]"), 0u) << run.output();
}

// The new instance cannot be started (here: the program file is gone, as after an update that
// removed it): the user is told why, and the old instance ends with an error code instead of
// vanishing without a word.
TEST_F(ProgramRuns, ARestartThatCannotStartTheProgramIsShownAndEndsWithAnError)
{
    xclient::Session x;
    ASSERT_TRUE(x.ok());
    testsupport::TempDir copyDir("dodadar-copy");
    const fs::path copy = copyDir.path() / "dodadar";
    fs::copy_file(testsupport::bin_directory() / "dodadar", copy);
    fs::create_directory_symlink(testsupport::bin_directory() / "data", copyDir.path() / "data");
    ProgramRun run(copy);
    const long pid = run.start();
    ASSERT_NE(pid, 0);
    const xclient::WindowId window = x.waitForWindow(pid, window_title);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(waitUntil([&] { return occurrences(run.output(), "mainview_on_load") == 1; }, 30s)) << run.seen();

    fs::remove(copy);
    chooseLanguage(x, pid, window, L"German");
    const xclient::WindowId box = x.waitForWindow(pid, "Error", 20s);
    ASSERT_NE(box, 0u) << run.output();
    EXPECT_TRUE(x.windowsOf(pid, window_title).empty());
    EXPECT_NE(run.output().find("the new instance could not be started: No such file or directory"),
              std::string::npos)
        << run.output();

    x.close(box);
    EXPECT_EQ(run.firstExitCode(), 1) << run.output();
    EXPECT_TRUE(instancesIn(run.folder()).empty());
}

// The display is not there yet when the program starts (an X server that resets as its last
// client leaves is away for a moment): the program waits for it instead of ending at once.
TEST_F(ProgramRuns, TheProgramWaitsForADisplayThatAnswersLate)
{
    const std::string display = ":" + std::to_string(freeDisplayNumber());
    ProgramRun run;
    const long pid = run.start(display);
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return run.output().find("cannot be reached yet") != std::string::npos; }, 60s))
        << run.output();

    QProcess server;
    server.start("Xvfb", {QString::fromStdString(display), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    ASSERT_TRUE(server.waitForStarted(60000));
    {
        xclient::Session x(display, 60s);
        ASSERT_TRUE(x.ok());
        const xclient::WindowId window = x.waitForWindow(pid, window_title);
        ASSERT_NE(window, 0u) << run.output();
        ASSERT_TRUE(waitUntil([&] { return occurrences(run.output(), "mainview_on_load") == 1; }, 30s)) << run.seen();
        x.close(window);
        EXPECT_EQ(run.firstExitCode(), 0) << run.output();
    }
    EXPECT_NE(run.output().find("answered after"), std::string::npos) << run.output();
    server.terminate();
    server.waitForFinished(10000);
}

// A place saved on a screen that is gone: the window comes up on the screen there is, and
// closing saves that place, not the old one.
TEST_F(ProgramRuns, AWindowSavedOffEveryScreenComesUpOnTheScreen)
{
    xclient::Session x;
    ASSERT_TRUE(x.ok());
    const xclient::Geometry screen = x.screen();
    ProgramRun run;
    fs::create_directories(run.settings());
    std::ofstream(run.settings() / "window_settings.json")
        << R"({"language": "en-US", "position-size": {"position": {"x": 5213, "y": 5213}, "size": {"x": 960, "y": 704}}})";
    const long pid = run.start();
    ASSERT_NE(pid, 0);
    const xclient::WindowId window = x.waitForWindow(pid, window_title);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(waitUntil([&] { return occurrences(run.output(), "mainview_on_load") == 1; }, 30s)) << run.seen();

    const xclient::Geometry shown = x.geometry(window);
    EXPECT_GE(shown.x, 0);
    EXPECT_GE(shown.y, 0);
    EXPECT_LE(shown.x + shown.width, screen.width);
    EXPECT_LE(shown.y + shown.height, screen.height);

    x.close(window);
    EXPECT_EQ(run.firstExitCode(), 0) << run.output();
    const auto saved = nlohmann::json::parse(readText(run.settings() / "window_settings.json"));
    const auto& position = saved.at("position-size").at("position");
    EXPECT_LT(position.at("x").get<int>(), screen.width - 100);
    EXPECT_LT(position.at("y").get<int>(), screen.height - 50);
    EXPECT_EQ(occurrences(run.output(), "lies on no screen; using the default place"), 1u) << run.output();
}

// A place whose title bar lies above the screen (a screen above was unplugged): the window comes
// down into reach, and the start says so once.
TEST_F(ProgramRuns, ATitleBarOutOfReachIsMovedAndReportedOnce)
{
    xclient::Session x;
    ASSERT_TRUE(x.ok());
    ProgramRun run;
    fs::create_directories(run.settings());
    std::ofstream(run.settings() / "window_settings.json")
        << R"({"language": "en-US", "position-size": {"position": {"x": 40, "y": -200}, "size": {"x": 900, "y": 600}}})";
    const long pid = run.start();
    ASSERT_NE(pid, 0);
    const xclient::WindowId window = x.waitForWindow(pid, window_title);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(waitUntil([&] { return occurrences(run.output(), "mainview_on_load") == 1; }, 30s)) << run.seen();
    EXPECT_GE(x.geometry(window).y, 0);

    x.close(window);
    EXPECT_EQ(run.firstExitCode(), 0) << run.output();
    const std::string log = readText(run.settings() / "log.txt");
    for (const std::string& text : {run.output(), log}) {
        EXPECT_EQ(occurrences(text, "the title bar of the window (40, -200, 940, 400) lies on no screen; moving it"),
                  1u)
            << text;
    }
}

// The program killed soon after its start (as a crash ends it): the log file keeps the lines of
// the start, written out while the program ran.
TEST_F(ProgramRuns, AKillSoonAfterTheStartLeavesTheStartsLinesInTheLog)
{
    xclient::Session x;
    ASSERT_TRUE(x.ok());
    ProgramRun run;
    const long pid = run.start();
    ASSERT_NE(pid, 0);
    ASSERT_NE(x.waitForWindow(pid, window_title), 0u) << run.output();
    const fs::path log = run.settings() / "log.txt";
    // Info lines reach the file while the program runs (it writes them out every second or so):
    // only a hang misses the deadline.
    const bool written = waitUntil([&] { return occurrences(readText(log), "] Language: en-US") == 1; }, 30s);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    EXPECT_EQ(run.firstExitCode(), -1000);
    EXPECT_TRUE(written) << "the log file holds: " << readText(log);
    const std::string kept = readText(log);
    for (const char* line :
         {"################## new session ####################", "] Version: OQ Dodadar", "] Language: en-US"})
        EXPECT_EQ(occurrences(kept, line), 1u) << line << " in\n" << kept;
}

// The window system's close request (WM_DELETE_WINDOW, as Alt+F4 and task bars send it) to a
// window just shown, before the program has even finished starting: every one ends the program.
TEST_F(ProgramRuns, EveryCloseRequestToAFreshWindowEndsTheProgram)
{
    xclient::Session x;
    ASSERT_TRUE(x.ok());
    constexpr int runs = 50;
    for (int i = 0; i < runs; ++i) {
        SCOPED_TRACE(i);
        ProgramRun run;
        const long pid = run.start();
        ASSERT_NE(pid, 0);
        const xclient::WindowId window = x.waitForWindow(pid, window_title);
        ASSERT_NE(window, 0u) << run.output();
        x.close(window);
        // One that does not end stops the test: the runs after it would each wait out the deadline.
        ASSERT_EQ(run.firstExitCode(30s), 0) << run.seen();
    }
}

} // namespace
