// Overlay scripts that try to hold the window, each switched on beside the crosshair example for
// the simulated camera in the program itself (as a user left them switched on in an earlier
// session), the window pinged as a window manager pings it, until the log says what became of
// the script: the window answers every ping, the live view goes on moving, the close button ends
// the program; the program holds no more descriptors than without the script plus a script's
// share of files, the log keeps its earlier lines and names the script, and what the program
// writes to its standard output and error stays as small as the log. How fast the window
// answers beside each script is measured by bench_overlay_hostile.
#include "own_x_server.h"
#include "program_run.h"
#include "window_manager.h"
#include "x_client.h"

#include "hostile_scripts.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace programrun;
using hostile::Hostile;

const std::string camera = "SimCam C2592 (1a2b3c4d)";
// How long each script runs in the program at least, and on until the log says what became of
// it: on a quiet machine well past the ten stopped renders after which a script is switched off.
constexpr auto RunTime = 8s;
// Once the log says the script was switched off, it runs no more: the run goes on only this long
// (the window still pinged), while the program lets go of what the script held (its commands have
// two seconds to end), instead of the rest of RunTime.
constexpr auto AfterSwitchOff = 3s;
const std::string SwitchedOff = "LUA: script 'hostile.lua' was stopped in";
constexpr auto PingInterval = 400ms;
// Only ends a hang: a ping unanswered, a state not come, a program not ended within a minute
// never will.
constexpr auto Hang = 60s;
// Descriptors the program itself opens for a moment (a file being written, a connection).
constexpr size_t PassingFiles = 8;
// The files a script may hold, as the help says.
constexpr size_t ScriptFiles = 64;
// What the program may write to its standard output and error (where its log lines go too) in
// one run: ten times the log's bound. A run whose output passes it stops there.
constexpr size_t MostOutput = size_t(1) << 20;

// What one run of the program showed. The times are shown, not judged.
struct Figures {
    bool shown = false;
    // The log said what became of the script while the program ran.
    bool accounted = false;
    int pings = 0;
    int unanswered = 0;
    std::chrono::milliseconds slowestPing{0};
    // Pictures of the live view, one a second, and how many differed from the one before.
    int pictures = 0;
    int moved = 0;
    // The live view moved once the log had said what became of the script.
    bool movedAfter = false;
    size_t mostDescriptors = 0;
    // The bytes the program wrote to its standard output and error.
    size_t output = 0;
    bool closed = false;
    // Boxes the program showed as it was closed, answered as a user answers them: how many,
    // and their titles.
    int boxesAnswered = 0;
    std::string boxTitles;
    int exitCode = -1000;
    std::chrono::milliseconds closeTime{0};
    std::string log;
    // What the run wrote, when its window did not load.
    std::string seen;
};

// The script's top level is an entry like any other, with its 33 ms: where a busy machine (a
// sanitizer's) holds the program's thread that long, the limit ends the load before the top level
// has defined onRender, and the log's line for the top level says so. Only that stop stands for
// the row's own outcome: a top level that fails otherwise is a fault of the row's script or of
// the program.
bool topLevelStopped(const std::string& log)
{
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("LUA: error running the top level of script 'hostile.lua': ") != std::string::npos &&
            line.find("lua script timeout.") != std::string::npos)
            return true;
    return false;
}

// Whether the log says what became of the row's script: its own text, or a line that names the
// script for anything but a callback it lacks (stopped, refused or switched off); or that the time
// limit stopped its top level.
bool accountedFor(const std::string& log, const char* logged)
{
    if (topLevelStopped(log))
        return true;
    if (logged) {
        // One of the texts separated by '|'.
        const std::string texts = logged;
        for (size_t from = 0; from <= texts.size();) {
            const size_t bar = std::min(texts.find('|', from), texts.size());
            if (log.find(texts.substr(from, bar - from)) != std::string::npos)
                return true;
            from = bar + 1;
        }
        return false;
    }
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("hostile.lua") != std::string::npos && line.find("is not implemenetd.") == std::string::npos)
            return true;
    return false;
}

size_t sizeOf(const fs::path& file)
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : size_t(size);
}

size_t descriptorsOf(long pid)
{
    std::error_code error;
    const fs::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error);
    return error ? 0 : size_t(std::distance(fds, fs::directory_iterator()));
}

// What the system tells of a process: its command's name, its parent, and when it started (two
// processes at once never have the same id and start).
struct ProcessStatus {
    std::string command;
    long parent = 0;
    std::string started;
};

std::optional<ProcessStatus> statusOf(long pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size())
        return std::nullopt;
    // From the state on: the parent is the second field, the start the twentieth.
    std::istringstream rest(stat.substr(close + 2));
    const std::vector<std::string> fields{std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
    if (fields.size() < 20)
        return std::nullopt;
    return ProcessStatus{stat.substr(open + 1, close - open - 1), std::atol(fields[1].c_str()), fields[19]};
}

// The run of CTest this test runs in ("<process>-<start>"): CTest, or dodadar-test-run below it,
// started the test program. Nothing when the program runs by itself.
std::optional<std::string> ctestRun()
{
    long pid = long(::getppid());
    for (int up = 0; up < 3 && pid > 1; ++up) {
        const auto status = statusOf(pid);
        if (!status)
            return std::nullopt;
        if (status->command == "ctest")
            return std::to_string(pid) + "-" + status->started;
        pid = status->parent;
    }
    return std::nullopt;
}

const std::string BaselinePrefix = "dodadar-hostile-baseline-";

// The baselines of runs of CTest that have ended.
void removeBaselinesOfEndedRuns()
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(BaselinePrefix, 0) != 0)
            continue;
        const std::string run = name.substr(BaselinePrefix.size());
        const size_t dash = run.find('-');
        const auto status = dash == std::string::npos ? std::nullopt : statusOf(std::atol(run.substr(0, dash).c_str()));
        if (!status || status->command != "ctest" || status->started != run.substr(dash + 1))
            fs::remove(entry.path(), error);
    }
}

// An X server of the suite's own, whose window manager the test is: a program answers pings to
// the window manager only.
class HostileScriptRuns : public uitest::QtTest, public ::testing::WithParamInterface<Hostile> {
protected:
    static void SetUpTestSuite()
    {
        QtTest::SetUpTestSuite();
        server = new OwnXServer;
        display = &server->display();
        x = &server->session();
        manager = &server->manager();
    }

    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    // The program with the crosshair (and the script, unless it is empty) switched on for the
    // camera, which opens at the start, run for RunTime (or AfterSwitchOff past the script's
    // switching off) and on until the log accounts for the script (a minute at most), then closed
    // with the close button.
    static Figures run(const std::string& script, const char* logged = nullptr)
    {
        Figures figures;
        ProgramRun run;
        const fs::path scripts = run.settings() / "scripts";
        fs::create_directories(scripts);
        fs::copy_file(testsupport::bin_directory() / "data" / "crosshair.lua", scripts / "crosshair.lua");
        std::string list = R"({"overlays": {"crosshair": {"enabled": true})";
        if (!script.empty()) {
            std::ofstream(scripts / "hostile.lua") << script;
            list += R"(, "hostile": {"enabled": true})";
        }
        std::ofstream(run.settings() / (camera + "_overlays.json")) << list << "}}";
        std::ofstream(run.settings() / "configuration.json")
            << R"({"application-settings": {"devices": [{"name": ")" << camera
            << R"(", "scrollZoom": {"zoom": 0.25, "rotation": 0.0, "horizontal_flip": false, "vertical_flip": false}}]}})";

        const long pid = run.start(*display);
        if (pid == 0)
            return figures;
        xclient::WindowId window = 0;
        const bool loaded = manager->serveUntil(
            [&] {
                const auto windows = x->windowsOf(pid, window_title);
                window = windows.empty() ? 0 : windows.front();
                return window != 0 && occurrences(run.output(), "mainview_on_load") == 1;
            },
            Hang);
        if (!loaded) {
            figures.seen = run.seen();
            return figures;
        }
        figures.shown = true;

        // The live view, below the ribbon and above the status bar: the whole picture of the
        // camera at a quarter of its size, with the frame counter in its corner.
        const xclient::Geometry area = x->geometry(window);
        const xclient::Geometry middle{0, area.height / 4, area.width, area.height * 7 / 10};
        std::vector<uint32_t> before;
        const auto look = [&] {
            const auto picture = x->pixels(window, middle);
            const bool moved = !before.empty() && picture != before;
            figures.pictures += 1;
            figures.moved += moved ? 1 : 0;
            before = picture;
            return moved;
        };
        const fs::path logFile = run.settings() / "log.txt";
        const auto start = std::chrono::steady_clock::now();
        auto nextPicture = start;
        std::optional<std::chrono::steady_clock::time_point> switchedOff;
        while (true) {
            const auto pinged = std::chrono::steady_clock::now();
            const std::string logText = script.empty() ? std::string() : readText(logFile);
            if (!switchedOff && logText.find(SwitchedOff) != std::string::npos)
                switchedOff = pinged;
            const bool ranLongEnough = pinged - start >= RunTime || (switchedOff && pinged - *switchedOff >= AfterSwitchOff);
            figures.accounted = figures.accounted || (!script.empty() && accountedFor(logText, logged));
            if (ranLongEnough && (script.empty() || figures.accounted))
                break;
            figures.output = sizeOf(run.folder() / "output.txt");
            if (pinged - start >= Hang || figures.output > MostOutput)
                break;
            // Unanswered is a hang; how fast it answers is shown only.
            const auto answer = manager->ping(window, Hang);
            ++figures.pings;
            if (answer)
                figures.slowestPing = std::max(figures.slowestPing, *answer);
            else
                ++figures.unanswered;
            figures.mostDescriptors = std::max(figures.mostDescriptors, descriptorsOf(pid));
            if (std::chrono::steady_clock::now() >= nextPicture) {
                look();
                nextPicture += 1s;
            }
            manager->serveUntil([&] { return std::chrono::steady_clock::now() >= pinged + PingInterval; }, 1s);
        }
        // The live view goes on: a look that differs from the one before.
        const auto lookedFrom = std::chrono::steady_clock::now();
        while (!figures.movedAfter && std::chrono::steady_clock::now() - lookedFrom < Hang) {
            manager->serveUntil([&] { return std::chrono::steady_clock::now() >= lookedFrom + 1s; }, 1s);
            figures.movedAfter = look();
        }

        // A box that is open keeps the close until it is answered (where frames come slowly, as
        // under a sanitizer on a busy machine, the camera's notice that it delivers no images):
        // each one is answered, as a user answers it.
        const auto closing = std::chrono::steady_clock::now();
        x->close(window);
        std::set<xclient::WindowId> answered;
        figures.closed = manager->serveUntil(
            [&] {
                for (const xclient::WindowId w : x->windowsOf(pid))
                    if (const std::string title = x->name(w);
                        title.rfind(window_title, 0) != 0 && answered.insert(w).second) {
                        figures.boxTitles += " '" + title + "'";
                        x->close(w);
                    }
                return instancesIn(run.folder()).empty();
            },
            Hang);
        figures.boxesAnswered = static_cast<int>(answered.size());
        figures.closeTime =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing);
        figures.exitCode = run.firstExitCode(Hang);
        figures.output = sizeOf(run.folder() / "output.txt");
        figures.log = readText(logFile);
        return figures;
    }

    static void show(const std::string& name, const Figures& f)
    {
        std::printf("%-32s pings %2d, unanswered %d, slowest answer %5lld ms, picture moved %d of %d, "
                    "descriptors at most %3zu, closed in %5lld ms (exit %d, boxes answered %d%s), log %7zu bytes, "
                    "output %7zu bytes\n",
                    name.c_str(), f.pings, f.unanswered, static_cast<long long>(f.slowestPing.count()), f.moved,
                    f.pictures - 1, f.mostDescriptors, static_cast<long long>(f.closeTime.count()), f.exitCode,
                    f.boxesAnswered, f.boxTitles.c_str(), f.log.size(), f.output);
        std::istringstream lines(f.log);
        for (std::string line; std::getline(lines, line);)
            if (line.find("hostile.lua") != std::string::npos)
                std::printf("    %s\n", line.substr(0, 220).c_str());
        std::fflush(stdout);
    }

    // The crosshair alone, for the descriptors the program holds without the script: once in a
    // run of the tests. CTest runs each row in a process of its own: the first row of a run of
    // CTest to ask measures it and leaves it in a file named for that run, and the rows after it
    // read it there (those that ask meanwhile wait for it). A baseline whose window did not show
    // is not kept: the next row measures it again.
    static const Figures& withoutScript()
    {
        static const Figures figures = [] {
            const auto measure = [] {
                Figures f = run("");
                show("crosshair alone", f);
                return f;
            };
            const auto runOfCTest = ctestRun();
            if (!runOfCTest)
                return measure();
            removeBaselinesOfEndedRuns();
            const fs::path file = fs::temp_directory_path() / (BaselinePrefix + *runOfCTest);
            const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                return measure();
            ::flock(fd, LOCK_EX);
            Figures f;
            char kept[64] = {};
            if (::pread(fd, kept, sizeof kept - 1, 0) > 0 && std::sscanf(kept, "descriptors %zu", &f.mostDescriptors) == 1) {
                f.shown = true;
                std::printf("crosshair alone (measured by an earlier row of this run of CTest): descriptors at most "
                            "%3zu\n",
                            f.mostDescriptors);
            } else {
                f = measure();
                const std::string text = "descriptors " + std::to_string(f.mostDescriptors) + "\n";
                if (f.shown && ::pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size()))
                    std::ignore = ::ftruncate(fd, 0);
            }
            ::flock(fd, LOCK_UN);
            ::close(fd);
            return f;
        }();
        return figures;
    }

    static inline OwnXServer* server = nullptr;
    static inline const std::string* display = nullptr;
    static inline xclient::Session* x = nullptr;
    static inline xclient::WindowManager* manager = nullptr;
};

TEST_P(HostileScriptRuns, TheWindowAnswersAndTheScriptIsStoppedOnce)
{
    const Hostile& hostile = GetParam();
    ASSERT_TRUE(x->ok());
    ASSERT_TRUE(manager->ok());
    const Figures& alone = withoutScript();
    ASSERT_TRUE(alone.shown) << alone.seen;
    const Figures f = run(hostile.script, hostile.logged);
    show(hostile.name, f);
    ASSERT_TRUE(f.shown) << f.seen;

    // Where a busy machine's time limit ended the load before the top level had defined onRender,
    // the line that says so is what the log says of the script.
    EXPECT_TRUE(f.accounted) << "the log did not say what became of the script while it ran";
    EXPECT_EQ(f.unanswered, 0);
    EXPECT_TRUE(f.movedAfter) << "the live view stood still";
    EXPECT_LE(f.mostDescriptors, alone.mostDescriptors + ScriptFiles + PassingFiles);
    EXPECT_LE(f.output, MostOutput) << "the program's standard output and error";
    EXPECT_TRUE(f.closed) << "the close button did not end the program";
    EXPECT_EQ(f.exitCode, 0);

    // The log keeps its start, stays small, and names the script where it was stopped or
    // refused, each line once.
    EXPECT_EQ(f.log.rfind("################## new session ####################"),
              f.log.find("################## new session ####################"));
    EXPECT_NE(f.log.find("new session"), std::string::npos);
    EXPECT_LT(f.log.size(), size_t(100) << 10);
    size_t stopped = 0;
    std::string previous;
    std::istringstream lines(f.log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("hostile.lua") == std::string::npos)
            continue;
        // Without its time.
        const std::string text = line.substr(std::min(line.find(']'), line.size()));
        EXPECT_NE(text, previous) << "written twice: " << line;
        previous = text;
        stopped += text.find("is not implemenetd.") == std::string::npos ? 1 : 0;
    }
    if (hostile.logged)
        EXPECT_TRUE(accountedFor(f.log, hostile.logged)) << f.log;
    else
        EXPECT_GE(stopped, 1u) << f.log;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileScriptRuns, ::testing::ValuesIn(hostile::hostileScripts),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
