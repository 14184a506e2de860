// Overlay scripts whose commands outlast them, in the program itself, beside the crosshair
// example for the simulated camera: one starts a command that never ends and is then switched
// off by its time limit; another, a script being edited (its file saved every second, so the
// folder's watcher reloads it), starts a command and takes more memory at every render, and is
// switched off by a bound after each reload; a third keeps a command that never ends until the
// program closes. The window answers every ping; once the edits stop, the third script's command
// is the program's only child (every command of a script let go was ended and reaped, and its
// pipe closed before); the close button ends the program, and none of the commands outlives it.
// The program's memory, descriptors and children while the edits go on, and the time of its
// close, are shown, not judged. DODADAR_SCRIPT_COMMAND_RUN_SECONDS sets how long the edits go on
// (20 s unless set).
#include "own_x_server.h"
#include "program_run.h"
#include "window_manager.h"
#include "x_client.h"

#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

// Named: the test programs are built in one piece with the others of the folder.
namespace scriptcommandruns {

namespace fs = std::filesystem;
using namespace programrun;

const std::string camera = "SimCam C2592 (1a2b3c4d)";
constexpr auto PingInterval = 400ms;
// Only ends a hang: a ping unanswered, a state not come, a program not ended within a minute
// never will.
constexpr auto Hang = 60s;

std::chrono::seconds editTime()
{
    const char* set = std::getenv("DODADAR_SCRIPT_COMMAND_RUN_SECONDS");
    const long seconds = set ? std::atol(set) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 20);
}

// A command line that appends its process id to the file, then waits for ever: the first
// script's and the third's.
std::string waitingCommand(const fs::path& pids)
{
    return "echo $$ >> " + pids.string() + "; exec sleep 600";
}

// Stopped by its time limit at every render, after its command has started.
std::string commandScript(const fs::path& pids)
{
    return "function onRender()\n"
           "  if not pipe then pipe = io.popen([==[" +
        waitingCommand(pids) +
        "]==]) end\n"
        "  while true do end\n"
        "end\n";
}

// At every render it starts a command that ends at once (and waits to be reaped until its pipe
// is closed), takes a mebibyte more, and is stopped by the size limit of strings.
std::string editedScript(const fs::path& pids, int save)
{
    return "-- save " + std::to_string(save) +
        "\n"
        "kept, held = {}, {}\n"
        "function onRender()\n"
        "  kept[#kept + 1] = io.popen([==[echo $$ >> " +
        pids.string() +
        "]==])\n"
        "  held[#held + 1] = ('x'):rep(1 << 20) .. #held\n"
        "  string.rep('x', 1 << 40)\n"
        "end\n";
}

// Runs as long as the program, which closes its command.
std::string keptScript(const fs::path& pids)
{
    return "function onRender()\n"
           "  if not pipe then pipe = io.popen([==[" +
        waitingCommand(pids) +
        "]==]) end\n"
        "end\n";
}

// Written beside it and renamed over it, so that the watcher never reads half of it.
void save(const fs::path& file, const std::string& text)
{
    const fs::path part = file.string() + ".part";
    std::ofstream(part) << text;
    fs::rename(part, file);
}

// The program's state in /proc.
struct Sample {
    size_t rssMiB = 0;
    size_t descriptors = 0;
    std::set<pid_t> childIds;
};

Sample sampleOf(long pid)
{
    Sample sample;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            sample.rssMiB = size_t(std::atol(line.c_str() + 6)) / 1024;
    std::error_code error;
    const fs::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error);
    sample.descriptors = error ? 0 : size_t(std::distance(fds, fs::directory_iterator()));
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 1));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (parent == pid)
            sample.childIds.insert(pid_t(std::stol(name)));
    }
    return sample;
}

// Whether the process still runs (an ended one that nobody reaps does not).
bool running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

std::vector<pid_t> pidsIn(const fs::path& file)
{
    std::vector<pid_t> pids;
    std::ifstream in(file);
    for (long pid = 0; in >> pid;)
        pids.push_back(pid_t(pid));
    return pids;
}

class ScriptCommandRuns : public uitest::QtTest {
protected:
    static void SetUpTestSuite()
    {
        QtTest::SetUpTestSuite();
        server = new OwnXServer;
    }

    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    static inline OwnXServer* server = nullptr;
};

TEST_F(ScriptCommandRuns, NoCommandOfAScriptLetGoHoldsTheProgram)
{
    xclient::Session& x = server->session();
    xclient::WindowManager& manager = server->manager();
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(manager.ok());

    ProgramRun run;
    const fs::path scripts = run.settings() / "scripts";
    const fs::path pids = run.folder() / "pids";
    const fs::path keptPids = run.folder() / "kept-pids";
    fs::create_directories(scripts);
    fs::copy_file(testsupport::bin_directory() / "data" / "crosshair.lua", scripts / "crosshair.lua");
    save(scripts / "command.lua", commandScript(pids));
    int saves = 0;
    save(scripts / "edited.lua", editedScript(pids, saves));
    save(scripts / "kept.lua", keptScript(keptPids));
    std::ofstream(run.settings() / (camera + "_overlays.json"))
        << R"({"overlays": {"crosshair": {"enabled": true}, "command": {"enabled": true}, "edited": {"enabled": true}, )"
        << R"("kept": {"enabled": true}}})";
    std::ofstream(run.settings() / "configuration.json")
        << R"({"application-settings": {"devices": [{"name": ")" << camera
        << R"(", "scrollZoom": {"zoom": 0.25, "rotation": 0.0, "horizontal_flip": false, "vertical_flip": false}}]}})";

    const long pid = run.start(server->display());
    ASSERT_NE(pid, 0);
    xclient::WindowId window = 0;
    ASSERT_TRUE(manager.serveUntil(
        [&] {
            const auto windows = x.windowsOf(pid, window_title);
            window = windows.empty() ? 0 : windows.front();
            return window != 0 && occurrences(run.output(), "mainview_on_load") == 1;
        },
        Hang))
        << run.seen();

    // The edits, with the window pinged meanwhile and the program looked at every second.
    const auto start = std::chrono::steady_clock::now();
    const auto edits = editTime();
    auto nextSave = start + 1s;
    auto nextLook = start;
    int pings = 0;
    int unanswered = 0;
    std::chrono::milliseconds slowest{0};
    struct {
        size_t rssMiB = 0, descriptors = 0, children = 0;
    } most;
    while (std::chrono::steady_clock::now() - start < edits) {
        const auto pinged = std::chrono::steady_clock::now();
        const auto answer = manager.ping(window, Hang);
        ++pings;
        if (answer)
            slowest = std::max(slowest, *answer);
        else
            ++unanswered;
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextSave) {
            save(scripts / "edited.lua", editedScript(pids, ++saves));
            nextSave += 1s;
        }
        if (now >= nextLook) {
            const Sample s = sampleOf(pid);
            most = {std::max(most.rssMiB, s.rssMiB), std::max(most.descriptors, s.descriptors),
                    std::max(most.children, s.childIds.size())};
            if (std::chrono::duration_cast<std::chrono::seconds>(now - start).count() % 10 == 0)
                std::printf("%4llds: RSS %5zu MiB, descriptors %4zu, children %4zu\n",
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(now - start).count()),
                            s.rssMiB, s.descriptors, s.childIds.size());
            nextLook += 1s;
        }
        manager.serveUntil([&] { return std::chrono::steady_clock::now() >= pinged + PingInterval; }, 1s);
    }
    const size_t started = pidsIn(pids).size();
    std::printf("edits %d, commands %zu, pings %d, unanswered %d, slowest answer %lld ms; at most RSS %zu MiB, "
                "descriptors %zu, children %zu\n",
                saves, started, pings, unanswered, static_cast<long long>(slowest.count()), most.rssMiB,
                most.descriptors, most.children);
    EXPECT_EQ(unanswered, 0);
    EXPECT_GT(started, 1u) << "the scripts started no commands:\n" << run.seen();

    // The last edit is switched off as the others were: every command but the third script's is
    // then ended and reaped.
    const std::vector<pid_t> kept = pidsIn(keptPids);
    ASSERT_EQ(kept.size(), 1u) << run.seen();
    Sample left;
    const bool noneLeft = manager.serveUntil(
        [&] {
            left = sampleOf(pid);
            return left.childIds == std::set<pid_t>{kept.front()};
        },
        Hang);
    std::printf("after the edits: RSS %zu MiB, descriptors %zu, children %zu\n", left.rssMiB, left.descriptors,
                left.childIds.size());
    EXPECT_TRUE(noneLeft) << left.childIds.size() << " children of the program are left";

    const auto closing = std::chrono::steady_clock::now();
    x.close(window);
    const bool closed = manager.serveUntil([&] { return instancesIn(run.folder()).empty(); }, Hang);
    const auto closeTime =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing);
    std::printf("closed in %lld ms\n", static_cast<long long>(closeTime.count()));
    std::fflush(stdout);
    EXPECT_TRUE(closed) << "the close button did not end the program";
    EXPECT_EQ(run.firstExitCode(Hang), 0);
    std::vector<pid_t> commands = pidsIn(pids);
    commands.push_back(kept.front());
    std::set<pid_t> outlived;
    for (const pid_t command : commands)
        if (running(command))
            outlived.insert(command);
    EXPECT_TRUE(outlived.empty()) << outlived.size() << " of " << commands.size()
                                  << " commands outlived the program";
    // Not left to run their ten minutes after a failure.
    for (const pid_t command : outlived)
        ::kill(command, SIGKILL);
}

} // namespace scriptcommandruns
