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
//
// Beside them, commands whose shells end at once, leaving a job in their group ("sleep 600 &",
// "nohup sleep 600 &", "(sleep 600 &)"): those of a script switched off by its time limit, of a
// script of a second camera that is closed with Close Device, and of a script kept to the
// program's close; none of the jobs is left after its script's end. A command sees no file of
// the program's but its standard ones and its pipe.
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
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

// Named: the test programs are built in one piece with the others of the folder.
namespace scriptcommandruns {

namespace fs = std::filesystem;
using namespace programrun;

const std::string camera = "SimCam C2592 (1a2b3c4d)";
// Closed with Close Device while the other camera runs on.
const std::string closedCamera = "SimCam M1280 (0)";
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

// Runs as long as the program, which closes its command. A render stopped by the time limit
// after the command started and before the pipe was kept (starting a command takes long on a busy
// machine) is followed by one that collects that pipe (its command is then ended as any let go)
// and starts the command again. Once the pipe is kept, the script makes the file `kept`.
std::string keptScript(const fs::path& pids, const fs::path& kept)
{
    return "function onRender()\n"
           "  collectgarbage()\n"
           "  if not pipe then pipe = io.popen([==[" +
        waitingCommand(pids) +
        "]==]) end\n"
        "  if not told then io.open([==[" +
        kept.string() +
        "]==], 'w'):close() told = true end\n"
        "end\n";
}

// A command line whose shell writes its own process id and the last job's into the file, whole.
std::string writingJob(const fs::path& file)
{
    const std::string path = file.string();
    return "echo $$ $! > " + path + ".part && mv " + path + ".part " + path;
}

// The commands that leave a job in their group as their shell ends, each writing into a file of
// its own named from the base.
struct LeftJobs {
    explicit LeftJobs(const fs::path& base)
    {
        for (int i = 0; i < 3; ++i)
            files.push_back(base.string() + "-" + std::to_string(i));
        commands = {"sleep 600 & " + writingJob(files[0]), "nohup sleep 600 & " + writingJob(files[1]),
                    "(sleep 600 & " + writingJob(files[2]) + ")"};
    }

    // The jobs that still run, named by how their commands left them; "none" when none does.
    std::string running() const;

    // The script: it starts the commands and keeps their pipes; `then` runs at every render
    // after that. A render stopped by the time limit before it has started them all (starting a
    // command takes long on a busy machine) is followed by one that starts the rest; a pipe it
    // opened but could not keep is collected (its command is then ended as any let go), and the
    // command started again.
    std::string script(const std::string& then = {}) const
    {
        std::string text = "commands = {\n";
        for (const std::string& command : commands)
            text += "  [==[" + command + "]==],\n";
        return text + "}\n"
                      "pipes = {}\n"
                      "function onRender()\n"
                      "  collectgarbage()\n"
                      "  for i = #pipes + 1, #commands do pipes[i] = io.popen(commands[i]) end\n" +
            then + "end\n";
    }

    // Whether every command has written its shell and its job.
    bool read()
    {
        shells.clear();
        jobs.clear();
        for (const fs::path& file : files) {
            std::ifstream in(file);
            long shell = 0, job = 0;
            if (!(in >> shell >> job))
                return false;
            shells.insert(pid_t(shell));
            jobs.push_back(pid_t(job));
        }
        return true;
    }

    std::vector<fs::path> files;
    std::vector<std::string> commands;
    std::set<pid_t> shells;
    std::vector<pid_t> jobs;
};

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

std::string LeftJobs::running() const
{
    static const char* const forms[] = {"sleep 600 &", "nohup sleep 600 &", "(sleep 600 &)"};
    std::string named;
    for (size_t i = 0; i < jobs.size(); ++i)
        if (scriptcommandruns::running(jobs[i]))
            named += (named.empty() ? "" : ", ") + std::string(forms[i]);
    return named.empty() ? "none" : named;
}

// The name of the program the process runs.
std::string programOf(pid_t pid)
{
    std::ifstream name("/proc/" + std::to_string(pid) + "/comm");
    std::string program;
    std::getline(name, program);
    return program;
}

// The program's children, one a line: process id, state and command line, for a failure.
std::string childrenOf(long pid)
{
    std::string lines;
    for (const pid_t child : sampleOf(pid).childIds) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string text;
        std::getline(stat, text);
        const size_t close = text.rfind(')');
        std::ifstream arguments("/proc/" + std::to_string(child) + "/cmdline");
        std::string line(std::istreambuf_iterator<char>(arguments), {});
        std::replace(line.begin(), line.end(), '\0', ' ');
        lines += std::to_string(child) + " " + (close + 2 < text.size() ? text.substr(close + 2, 1) : "?") + " " +
            line + "\n";
    }
    return lines;
}

// The process's descriptors, each with what it names.
std::map<int, std::string> descriptorsOf(pid_t pid)
{
    std::map<int, std::string> descriptors;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code closed;
        const fs::path target = fs::read_symlink(entry.path(), closed);
        if (!closed)
            descriptors[std::atoi(entry.path().filename().c_str())] = target.string();
    }
    return descriptors;
}

// The test's jobs, should it fail, are not left to run their ten minutes: those still running
// (sleep) are ended by their process ids.
struct EndedWithTheTest {
    ~EndedWithTheTest()
    {
        for (const pid_t pid : pids)
            if (running(pid) && programOf(pid) == "sleep")
                ::kill(pid, SIGKILL);
    }
    std::vector<pid_t> pids;
};

std::vector<pid_t> pidsIn(const fs::path& file)
{
    std::vector<pid_t> pids;
    std::ifstream in(file);
    for (long pid = 0; in >> pid;)
        pids.push_back(pid_t(pid));
    return pids;
}

// The command whose pipe the third script keeps, once it has kept it and the command's shell has
// become its command: of the commands the script started (their process ids in the file), the
// one whose pipe the program holds; 0 until there is exactly one.
pid_t keptCommand(long program, const fs::path& pids, const fs::path& kept)
{
    if (!fs::exists(kept))
        return 0;
    std::set<std::string> pipes;
    for (const auto& [fd, name] : descriptorsOf(pid_t(program)))
        if (name.rfind("pipe:", 0) == 0)
            pipes.insert(name);
    pid_t found = 0;
    int count = 0;
    for (const pid_t command : pidsIn(pids)) {
        const std::map<int, std::string> descriptors = descriptorsOf(command);
        if (running(command) && descriptors.count(STDOUT_FILENO) && pipes.count(descriptors.at(STDOUT_FILENO))) {
            found = command;
            ++count;
        }
    }
    return count == 1 && programOf(found) == "sleep" ? found : 0;
}

// Close Device, as the user clicks it: the second button of the Device tab, which the ribbon
// shows first, at the left of the window.
void closeSelectedDevice(const xclient::Session& x, xclient::WindowId window)
{
    x.click(window, 145, 105);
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
    const fs::path keptFlag = run.folder() / "kept";
    save(scripts / "kept.lua", keptScript(keptPids, keptFlag));
    LeftJobs switchedJobs(run.folder() / "switched-jobs");
    LeftJobs closedJobs(run.folder() / "closed-jobs");
    LeftJobs keptJobs(run.folder() / "kept-jobs");
    save(scripts / "switched-jobs.lua", switchedJobs.script("  while true do end\n"));
    save(scripts / "closed-jobs.lua", closedJobs.script());
    save(scripts / "kept-jobs.lua", keptJobs.script());
    std::ofstream(run.settings() / (camera + "_overlays.json"))
        << R"({"overlays": {"crosshair": {"enabled": true}, "command": {"enabled": true}, "edited": {"enabled": true}, )"
        << R"("kept": {"enabled": true}, "switched-jobs": {"enabled": true}, "kept-jobs": {"enabled": true}}})";
    std::ofstream(run.settings() / (closedCamera + "_overlays.json"))
        << R"({"overlays": {"closed-jobs": {"enabled": true}}})";
    const std::string view = R"("scrollZoom": {"zoom": 0.25, "rotation": 0.0, "horizontal_flip": false, "vertical_flip": false})";
    // The camera opened last is the selected one, which Close Device closes.
    std::ofstream(run.settings() / "configuration.json")
        << R"({"application-settings": {"devices": [{"name": ")" << camera << R"(", )" << view << R"(}, {"name": ")"
        << closedCamera << R"(", )" << view << "}]}}";

    // What this test program was handed on to it (a log of the test runner's, say) does not
    // reach the program: whatever a command holds past its standard descriptors is then the
    // program's.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        const int flags = ::fcntl(fd, F_GETFD);
        if (fd > STDERR_FILENO && flags >= 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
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
    EndedWithTheTest leftovers;
    pid_t kept = 0;
    bool jobsStarted[3] = {};
    // A script whose top level the time limit stopped (a busy machine can hold the program longer
    // than the limit at any instruction) has no onRender: it is saved again, as a user would, and
    // the watcher reloads it.
    const std::vector<std::pair<std::string, std::string>> starting = {
        {"switched-jobs.lua", switchedJobs.script("  while true do end\n")},
        {"closed-jobs.lua", closedJobs.script()},
        {"kept-jobs.lua", keptJobs.script()},
        {"kept.lua", keptScript(keptPids, keptFlag)}};
    std::map<std::string, size_t> stoppedTopLevels;
    ASSERT_TRUE(manager.serveUntil(
        [&] {
            const std::string output = run.output();
            for (const auto& [name, text] : starting) {
                const size_t stopped = occurrences(output, "error running the top level of script '" + name + "'");
                if (stopped > stoppedTopLevels[name]) {
                    stoppedTopLevels[name] = stopped;
                    save(scripts / name, text);
                }
            }
            jobsStarted[0] = switchedJobs.read();
            jobsStarted[1] = closedJobs.read();
            jobsStarted[2] = keptJobs.read();
            kept = keptCommand(pid, keptPids, keptFlag);
            return jobsStarted[0] && jobsStarted[1] && jobsStarted[2] && kept != 0;
        },
        Hang))
        << "the scripts did not start their commands (the jobs of the switched-off, the closed and the kept "
        << "script: " << jobsStarted[0] << jobsStarted[1] << jobsStarted[2] << "; the kept command: " << kept
        << ", of " << pidsIn(keptPids).size() << " started):\n"
        << childrenOf(pid) << run.seen();
    for (const LeftJobs* jobs : {&switchedJobs, &closedJobs, &keptJobs})
        leftovers.pids.insert(leftovers.pids.end(), jobs->jobs.begin(), jobs->jobs.end());

    // What the third script's command holds open, as its shell got it: its standard input, its
    // pipe, its standard error.
    const std::map<int, std::string> descriptors = descriptorsOf(kept);
    std::string seenDescriptors;
    for (const auto& [fd, name] : descriptors)
        seenDescriptors += std::to_string(fd) + " -> " + name + "\n";
    EXPECT_EQ(descriptors.size(), 3u) << seenDescriptors;
    EXPECT_TRUE(descriptors.count(0) && descriptors.count(2)) << seenDescriptors;
    EXPECT_EQ(descriptors.count(1) ? descriptors.at(1).rfind("pipe:", 0) : std::string::npos, 0u) << seenDescriptors;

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
    // then ended and reaped. The shells of the commands whose scripts still hold their pipes have
    // ended and wait for that. A render stopped by the time limit while it started a command left
    // that pipe to be collected and started the command again, whose shell wrote its file anew:
    // the shells and jobs are read again as they are now.
    std::set<pid_t> held;
    std::set<pid_t> expected;
    Sample left;
    const bool noneLeft = manager.serveUntil(
        [&] {
            left = sampleOf(pid);
            for (LeftJobs* jobs : {&switchedJobs, &closedJobs, &keptJobs})
                jobs->read();
            held = {kept};
            held.insert(keptJobs.shells.begin(), keptJobs.shells.end());
            expected = held;
            expected.insert(closedJobs.shells.begin(), closedJobs.shells.end());
            return left.childIds == expected;
        },
        Hang);
    for (const LeftJobs* jobs : {&switchedJobs, &closedJobs, &keptJobs})
        leftovers.pids.insert(leftovers.pids.end(), jobs->jobs.begin(), jobs->jobs.end());
    std::printf("after the edits: RSS %zu MiB, descriptors %zu, children %zu\n", left.rssMiB, left.descriptors,
                left.childIds.size());
    std::string expectedIds;
    for (const pid_t child : expected)
        expectedIds += " " + std::to_string(child);
    EXPECT_TRUE(noneLeft) << left.childIds.size() << " children of the program are left, where the kept command and "
                          << "the shells of the scripts holding their pipes were expected (" << expectedIds << "):\n"
                          << childrenOf(pid);

    // The jobs of the script switched off by its time limit.
    manager.serveUntil([&] { return switchedJobs.running() == "none"; }, Hang);
    std::printf("jobs left after the switch-off: %s\n", switchedJobs.running().c_str());
    EXPECT_EQ(switchedJobs.running(), "none") << "left after their script's switch-off";

    // Close Device, with the second camera selected: its script's jobs go, and its commands are
    // reaped; the other camera's go on.
    closeSelectedDevice(x, window);
    manager.serveUntil([&] { return closedJobs.running() == "none"; }, Hang);
    std::printf("jobs left after Close Device: %s\n", closedJobs.running().c_str());
    EXPECT_EQ(closedJobs.running(), "none") << "left after their camera's Close Device:\n" << run.seen();
    EXPECT_TRUE(manager.serveUntil([&] { return sampleOf(pid).childIds == held; }, Hang))
        << "the closed camera's commands were not reaped:\n"
        << childrenOf(pid);
    EXPECT_EQ(keptJobs.running(), "sleep 600 &, nohup sleep 600 &, (sleep 600 &)")
        << "the jobs of the camera left open were ended";

    const auto closing = std::chrono::steady_clock::now();
    x.close(window);
    const bool closed = manager.serveUntil([&] { return instancesIn(run.folder()).empty(); }, Hang);
    const auto closeTime =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing);
    std::printf("closed in %lld ms; jobs left after the program's close: %s\n",
                static_cast<long long>(closeTime.count()), keptJobs.running().c_str());
    std::fflush(stdout);
    EXPECT_TRUE(closed) << "the close button did not end the program";
    EXPECT_EQ(run.firstExitCode(Hang), 0);
    std::vector<pid_t> commands = pidsIn(pids);
    const std::vector<pid_t> keptCommands = pidsIn(keptPids);
    commands.insert(commands.end(), keptCommands.begin(), keptCommands.end());
    EXPECT_EQ(keptJobs.running(), "none") << "left after the program's close";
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
