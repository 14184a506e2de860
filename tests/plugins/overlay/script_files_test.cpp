// What a script reads or opens never holds its thread waiting for another program: a named
// pipe, a device or a folder is refused, for reading and for writing, and standard input (left
// open by a start from a terminal) reads as end of file. Regular files work as ever. A file name
// given as a number is a file name like any other, for every function that takes one.

#include "overlay_test_support.h"
#include "script_command_processes.h"
#include "script_watchdog.h"

#include "plugins/overlay/host/script_closing.h"
#include "plugins/overlay/host/script_commands.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <iterator>
#include <set>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using overlaytest::finishesWithin;

// Far above what opening and reading a few small files takes, far below for ever.
constexpr auto Bound = std::chrono::seconds(20);

// Standard input as a start from a terminal leaves it: open, and nothing ever comes.
class WaitingStandardInput {
public:
    WaitingStandardInput()
    {
        saved_ = ::dup(0);
        if (::pipe(pipe_) == 0)
            ::dup2(pipe_[0], 0);
    }
    ~WaitingStandardInput()
    {
        ::dup2(saved_, 0);
        ::close(saved_);
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    WaitingStandardInput(const WaitingStandardInput&) = delete;
    WaitingStandardInput& operator=(const WaitingStandardInput&) = delete;

private:
    int saved_ = -1;
    int pipe_[2] = {-1, -1};
};

class ScriptFiles : public overlaytest::ScriptHost {
protected:
    ScriptFiles()
    {
        ::mkfifo(fifo().c_str(), 0600);
        std::filesystem::create_directories(home.path() / "folder");
    }

    std::string fifo() const { return (home.path() / "pipe.lua").string(); }
    std::string folder() const { return (home.path() / "folder").string(); }
    std::string regular() const { return (home.path() / "notes.txt").string(); }

    // The script's global `results`, one line per entry, after onRender ran on a thread of its own
    // and wrote the error lines given.
    std::string results(const std::string& body, const std::vector<std::string>& expectedErrors = {})
    {
        const auto script = load("function onRender()\n  results = {}\n  local function got(...)\n"
                                 "    local t = table.pack(...)\n"
                                 "    for i = 1, t.n do t[i] = tostring(t[i]) end\n"
                                 "    results[#results + 1] = table.concat(t, ' ', 1, t.n)\n  end\n" +
                                 body + "end\n");
        WaitingStandardInput input;
        finishesWithin(Bound, "a render that opens and reads", [&] { script->onRender(state, liveView); });
        EXPECT_EQ(errors(), expectedErrors);
        return eval(*script, "table.concat(results, '\\n')");
    }
};

TEST_F(ScriptFiles, PipesDevicesAndFoldersAreRefused)
{
    const std::string pipe = fifo();
    const std::string dir = folder();
    const std::string body = "  got(io.open('" + pipe + "'))\n"
                             "  got(io.open('" + pipe + "', 'w'))\n"
                             "  got(io.open('/dev/null'))\n"
                             "  got(io.open('/dev/null', 'a+'))\n"
                             "  got(io.open('" + dir + "'))\n"
                             "  got(io.open('" + dir + "', 'r+'))\n"
                             "  got(pcall(io.lines, '" + pipe + "'))\n"
                             "  got(pcall(io.input, '" + pipe + "'))\n"
                             "  got(pcall(io.output, '/dev/zero'))\n"
                             "  got(loadfile('" + pipe + "'))\n"
                             "  got(pcall(dofile, '" + dir + "'))\n";
    const std::string expected =
        "'nil " + pipe + ": it is a named pipe, not a regular file 22\n"
        "nil " + pipe + ": it is a named pipe, not a regular file 22\n"
        "nil /dev/null: it is a device, not a regular file 22\n"
        "nil /dev/null: it is a device, not a regular file 22\n"
        "nil " + dir + ": it is a folder, not a file 21\n"
        "nil " + dir + ": it is a folder, not a file 21\n"
        "false cannot open file '" + pipe + "' (it is a named pipe, not a regular file)\n"
        "false cannot open file '" + pipe + "' (it is a named pipe, not a regular file)\n"
        "false cannot open file '/dev/zero' (it is a device, not a regular file)\n"
        "nil cannot open " + pipe + ": it is a named pipe, not a regular file\n"
        "false cannot open " + dir + ": it is a folder, not a file'";
    EXPECT_EQ(results(body), expected);
}

TEST_F(ScriptFiles, StandardInputReadsAsEndOfFile)
{
    const std::string body = "  got(io.read())\n"
                             "  got(io.read('a'))\n"
                             "  got(io.stdin:read('n'))\n"
                             "  local n = 0\n"
                             "  for line in io.lines() do n = n + 1 end\n"
                             "  got(n)\n"
                             "  got(pcall(loadfile()))\n"
                             "  got(io.type(io.stdin), io.input() == io.stdin)\n"
                             "  got(debug.debug())\n";
    EXPECT_EQ(results(body), "'nil\n\nnil\n0\ntrue\nfile true\n'");
}

// Closing standard input (or output) fails as closing the library's standard files does, and the
// file stays as it was: the default input, and end of file to read.
TEST_F(ScriptFiles, StandardFilesStayOpen)
{
    const std::string body = "  got(io.close(io.stdin))\n"
                             "  got(io.stdin:close())\n"
                             "  got(io.input():close())\n"
                             "  got(io.type(io.stdin), io.input() == io.stdin)\n"
                             "  got(io.read())\n"
                             "  got(io.stdin:read('a'))\n"
                             "  got(io.input(io.stdin) == io.stdin)\n"
                             "  got(type(io.lines()))\n"
                             "  got(io.close(io.stdout))\n"
                             "  got(io.stderr:close())\n"
                             "  got(io.type(io.stdout), io.type(io.stderr))\n";
    EXPECT_EQ(results(body), "'nil cannot close standard file\n"
                             "nil cannot close standard file\n"
                             "nil cannot close standard file\n"
                             "file true\n"
                             "nil\n"
                             "\n"
                             "true\n"
                             "function\n"
                             "nil cannot close standard file\n"
                             "nil cannot close standard file\n"
                             "file file'");
}

TEST_F(ScriptFiles, RegularFilesWorkAsEver)
{
    const std::string file = regular();
    const std::string body = "  local f = assert(io.open('" + file + "', 'w'))\n"
                             "  f:write('one\\ntwo\\n')\n"
                             "  f:close()\n"
                             "  assert(io.open('" + file + "', 'a')):write('three\\n'):close()\n"
                             "  for line in io.lines('" + file + "') do got(line) end\n"
                             "  for a, b in io.lines('" + file + "', 1, 'l') do got(a, b) break end\n"
                             "  got(io.open('" + file + "', 'rb'):read('a'):len())\n"
                             "  io.output('" + file + "')\n"
                             "  io.write('four\\n')\n"
                             "  io.close()\n"
                             "  io.output(io.stdout)\n"
                             "  io.input('" + file + "')\n"
                             "  got(io.read('L'))\n"
                             "  io.input():close()\n"
                             "  got(io.open('" + file + "x'))\n"
                             "  got(pcall(io.open, '" + file + "', 'rw'))\n"
                             "  got(select(2, pcall(io.lines, '" + file + "x')))\n";
    EXPECT_EQ(results(body), "'one\ntwo\nthree\no ne\n14\nfour\n\n"
                             "nil " + file + "x: No such file or directory 2\n"
                             "false bad argument #2 to 'io.open' (invalid mode)\n"
                             "cannot open file '" + file + "x' (No such file or directory)'");
}

// The files the process holds open, but for those it reads in /proc: the commands' reaper opens
// and closes them as it looks for what is left of a command.
std::set<int> descriptors()
{
    std::set<int> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code closed;
        const std::string target = std::filesystem::read_symlink(entry.path(), closed).string();
        if (!closed && target != "/proc" && target.rfind("/proc/", 0) != 0)
            out.insert(std::stoi(entry.path().filename().string()));
    }
    return out;
}

size_t openDescriptors()
{
    return descriptors().size();
}

// The folder is the working directory while the object lives: the script names files in it
// by numbers.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder) : saved_(std::filesystem::current_path())
    {
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(saved_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path saved_;
};

// What is opened in a folder while the object lives, by name ("." for the folder itself), with
// a "/" after the name of a folder.
class OpenedIn {
public:
    explicit OpenedIn(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    }
    ~OpenedIn() { ::close(fd_); }
    OpenedIn(const OpenedIn&) = delete;
    OpenedIn& operator=(const OpenedIn&) = delete;

    std::set<std::string> names() const
    {
        std::set<std::string> out;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                out.insert((event->len ? std::string(event->name) : std::string(".")) +
                           (event->mask & IN_ISDIR ? "/" : ""));
                at += sizeof(inotify_event) + event->len;
            }
        }
        return out;
    }

private:
    int fd_;
};

// A file named by a number counts among the script's files as any other, and is not handed on
// to the commands the program starts: io.output(7) in a loop holds at most 64 files.
TEST_F(ScriptFiles, FilesNamedByNumbersCountAmongTheScriptsFiles)
{
    const InFolder here(home.path() / "numbered");
    testsupport::write_file_bytes("9", "nine");
    const std::set<int> before = descriptors();
    const std::string body = "  kept = {}\n"
                             "  for i = 1, 300 do\n"
                             "    local ok, file = pcall(io.output, 7)\n"
                             "    if ok then kept[#kept + 1] = file end\n"
                             "  end\n"
                             "  got(#kept, io.output() == kept[#kept])\n"
                             "  got(pcall(io.output, 7))\n"
                             "  got(pcall(io.input, 9.0))\n"
                             "  got(pcall(io.lines, 9))\n"
                             "  kept[1]:close()\n"
                             "  io.input(9)\n"
                             "  got(io.read('a'))\n";
    const std::vector<std::string> said = {"LUA: script 'test.lua' holds 64 open files, the most a script may; "
                                           "opening more fails until it closes some."};
    EXPECT_EQ(results(body, said), "'63 true\n"
                                   "false cannot open file '7' (Too many open files)\n"
                                   "false cannot open file '9.0' (Too many open files)\n"
                                   "false cannot open file '9' (Too many open files)\n"
                                   "nine'");
    const std::set<int> after = descriptors();
    EXPECT_LE(after.size(), before.size() + 64);
    for (const int fd : after) {
        if (before.count(fd))
            continue;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd << " is handed on to commands";
    }
}

// Every function that takes a file name reads a number as its text and keeps to the rules for
// the file it names: a named pipe never holds the script, a folder is no file, and nothing but a
// regular file is ever opened. In a folder with a named pipe "7", a folder "8" and the files "9"
// and "1.5".
struct NamedByNumber {
    const char* name;
    const char* body; // calls of got(...)
    const char* results;
};

const NamedByNumber namedByNumber[] = {
    {"IoInputOfAPipe", "got(pcall(io.input, 7))",
     "false cannot open file '7' (it is a named pipe, not a regular file)"},
    {"IoOutputOfAPipe", "got(pcall(io.output, 7))",
     "false cannot open file '7' (it is a named pipe, not a regular file)"},
    {"IoInputOfAFolder", "got(pcall(io.input, 8))", "false cannot open file '8' (it is a folder, not a file)"},
    {"IoOutputOfAFolder", "got(pcall(io.output, 8))", "false cannot open file '8' (it is a folder, not a file)"},
    {"IoOpenOfAPipe", "got(io.open(7, 'w'))", "nil 7: it is a named pipe, not a regular file 22"},
    {"IoLinesOfAPipe", "got(pcall(io.lines, 7))",
     "false cannot open file '7' (it is a named pipe, not a regular file)"},
    {"LoadfileOfAPipe", "got(loadfile(7))", "nil cannot open 7: it is a named pipe, not a regular file"},
    {"DofileOfAFolder", "got(pcall(dofile, 8))", "false cannot open 8: it is a folder, not a file"},
    {"SearchpathOverAPipe", "got(package.searchpath(7, '?'))", "nil no file '7'"},
    {"SearchpathOverAFolder", "got(package.searchpath(8, '?;?.lua'))", "nil no file '8'\n\tno file '8.lua'"},
    {"RequireOfAPipe", "package.path = '?' got(pcall(require, 7))",
     "false module '7' not found:\n\tno field package.preload['7']\n\tno file '7'"},
    {"RegularFiles",
     "io.input(9) got(io.read('a')) io.input(1.5) got(io.read('a'))\n"
     "  for line in io.lines(9) do got(line) end\n"
     "  got(package.searchpath(1.5, '?', ''), package.searchpath(9, '?;7'))\n"
     "  local f = io.output(10) io.write('ten') f:close()\n"
     "  got(io.open(10):read('a'), os.rename(10, 11), os.remove(11), io.open(11))",
     "nine\none and a half\nnine\n1.5 9\nten true true nil 11: No such file or directory 2"},
};

class FileNamedByNumber : public ScriptFiles, public ::testing::WithParamInterface<NamedByNumber> {};

TEST_P(FileNamedByNumber, KeepsToTheFileRules)
{
    const std::filesystem::path folder = home.path() / "numbered";
    const InFolder here(folder);
    ASSERT_EQ(::mkfifo("7", 0600), 0);
    std::filesystem::create_directories("8");
    testsupport::write_file_bytes("9", "nine");
    testsupport::write_file_bytes("1.5", "one and a half");
    const OpenedIn opened(folder);
    EXPECT_EQ(results(std::string("  ") + GetParam().body + "\n"), std::string("'") + GetParam().results + "'");
    for (const std::string& name : opened.names())
        EXPECT_TRUE(name == "9" || name == "1.5" || name == "10") << "opened " << name;
}

INSTANTIATE_TEST_SUITE_P(Table, FileNamedByNumber, ::testing::ValuesIn(namedByNumber),
                         [](const auto& info) { return std::string(info.param.name); });

// A script that opens files and keeps them cannot take the program's descriptors: it holds 64 at
// most, and opening more fails as when the system has none left.
TEST_F(ScriptFiles, AScriptHoldsAtMost64Files)
{
    const std::string file = regular();
    testsupport::write_file_bytes(regular(), "x\n");
    const size_t before = openDescriptors();
    const std::string body = "  kept = {}\n"
                             "  for i = 1, 100 do kept[#kept + 1] = io.open('" + file + "') end\n"
                             "  got(#kept)\n"
                             "  got(io.open('" + file + "'))\n"
                             "  got(io.tmpfile())\n"
                             "  got(pcall(io.lines, '" + file + "'))\n"
                             "  kept[1]:close()\n"
                             "  local last = io.tmpfile()\n"
                             "  got(io.type(last))\n"
                             "  got(io.open('" + file + "'))\n";
    // Said once in the log, naming the script.
    const std::vector<std::string> said = {"LUA: script 'test.lua' holds 64 open files, the most a script may; "
                                           "opening more fails until it closes some."};
    // Its standard input is one of them.
    EXPECT_EQ(results(body, said), "'63\n"
                             "nil " + file + ": Too many open files 24\n"
                             "nil Too many open files 24\n"
                             "false cannot open file '" + file + "' (Too many open files)\n"
                             "file\n"
                             "nil " + file + ": Too many open files 24'");
    EXPECT_LE(openDescriptors(), before + 64);
}

// A pipe of io.popen is a descriptor too, with a process behind it: pipes count among the 64.
// Closing one gives a place back and answers as os.execute does.
TEST_F(ScriptFiles, PipesCountAmongTheScriptsFiles)
{
    const size_t before = openDescriptors();
    const std::string body = "  kept = {}\n"
                             "  for i = 1, 100 do kept[#kept + 1] = io.popen('true') end\n"
                             "  got(#kept)\n"
                             "  got(io.popen('true'))\n"
                             "  got(kept[1]:close())\n"
                             "  local again = io.popen('echo again')\n"
                             "  got(again:read('a'))\n"
                             "  got(again:close())\n"
                             "  got(io.popen('exit 3'):close())\n"
                             "  local last = io.tmpfile()\n"
                             "  got(io.type(last))\n"
                             "  got(io.popen('true'))\n"
                             "  for i = 2, #kept do kept[i]:close() end\n"
                             "  got(io.type(io.tmpfile()), io.type(kept[2]))\n";
    const std::vector<std::string> said = {"LUA: script 'test.lua' holds 64 open files, the most a script may; "
                                           "opening more fails until it closes some."};
    EXPECT_EQ(results(body, said), "'63\n"
                                   "nil true: Too many open files 24\n"
                                   "true exit 0\n"
                                   "again\n\n"
                                   "true exit 0\n"
                                   "nil exit 3\n"
                                   "file\n"
                                   "nil true: Too many open files 24\n"
                                   "file closed file'");
    EXPECT_LE(openDescriptors(), before + 64);
}

// The usual way to show a value of a file or a command, at every render: the file or pipe is
// left to the collector. A dropped one counts until it is collected, so at the bound the script's
// garbage is collected before an open is refused: every read succeeds, even with the collector
// stopped by the script, and the log says nothing. Files it keeps still count.
TEST_F(ScriptFiles, FilesTheScriptDropsAreCollectedAtTheBound)
{
    const std::string file = regular();
    testsupport::write_file_bytes(regular(), "42\n");
    const size_t before = openDescriptors();
    for (const std::string& opened : {"io.open('" + file + "')", std::string("io.popen('echo 42')")}) {
        SCOPED_TRACE(opened);
        log.clear();
        const auto script = load("collectgarbage('stop')\n"
                                 "read, failed = 0, 0\n"
                                 "function onRender()\n"
                                 "  if " + opened + ":read('l') == '42' then read = read + 1 else failed = failed + 1 end\n"
                                 "end\n");
        for (int i = 0; i < 150; ++i)
            finishesWithin(Bound, "a render that reads", [&] { script->onRender(state, liveView); });
        EXPECT_EQ(eval(*script, "read, failed"), "150 0");
        EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
        EXPECT_LE(openDescriptors(), before + 64);
    }
    const std::string body = "  collectgarbage('stop')\n"
                             "  kept = {}\n"
                             "  for i = 1, 100 do kept[#kept + 1] = io.open('" + file + "') end\n"
                             "  got(#kept)\n";
    const std::vector<std::string> said = {"LUA: script 'test.lua' holds 64 open files, the most a script may; "
                                           "opening more fails until it closes some."};
    log.clear();
    EXPECT_EQ(results(body, said), "'63'");
}

// A script switched off for being stopped render after render lets its files go with its
// interpreter.
TEST_F(ScriptFiles, AScriptSwitchedOffClosesItsFiles)
{
    const std::string file = regular();
    testsupport::write_file_bytes(regular(), "x\n");
    const size_t before = openDescriptors();
    const auto script = load("function onRender()\n"
                             "  if not kept then\n"
                             "    kept = {}\n"
                             "    for i = 1, 50 do kept[i] = io.open('" + file + "') end\n"
                             "  end\n"
                             "  string.rep('x', 1 << 40)\n"
                             "end\n");
    script->onRender(state, liveView);
    EXPECT_GE(openDescriptors(), before + 50);
    for (int i = 1; i < app::LuaScript::StoppedRendersToSwitchOff; ++i)
        script->onRender(state, liveView);
    EXPECT_EQ(script->interpreter(), nullptr);
    app::ScriptClosing::waitUntilClosed();
    EXPECT_EQ(openDescriptors(), before);
}

// Closing a switched-off script frees all it made and closes its pipes: the render that
// switches it off does not wait for that. Here the pipe's command waits for a lock the test
// holds until the renders are over (or a minute has passed, which only ends a hang).
TEST_F(ScriptFiles, TheRenderThatSwitchesAScriptOffDoesNotWaitForItsClosing)
{
    const std::string lockFile = regular();
    testsupport::write_file_bytes(lockFile, "");
    const size_t before = openDescriptors();
    const int held = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::promise<void> rendersOver;
    std::atomic<bool> released{false};
    std::thread gate([&, over = rendersOver.get_future()] {
        over.wait_for(std::chrono::minutes(1));
        released = true;
        ::close(held);
    });
    const auto script = load("function onRender()\n"
                             "  if not pipe then pipe = io.popen('exec flock " + lockFile + " true') end\n"
                             "  string.rep('x', 1 << 40)\n"
                             "end\n");
    for (int i = 0; i < app::LuaScript::StoppedRendersToSwitchOff; ++i)
        script->onRender(state, liveView);
    EXPECT_EQ(script->interpreter(), nullptr);
    EXPECT_FALSE(released) << "the switch-off waited for the script's pipe";
    rendersOver.set_value();
    gate.join();
    app::ScriptClosing::waitUntilClosed();
    EXPECT_EQ(openDescriptors(), before);
}

// A script that is closed (let go by the window's thread, a reload or its device's close, or
// switched off by its bounds) waits for none of its commands: each command's pipe is closed with
// what was left in it dropped, the command is ended with what it started in its group and is
// reaped, and the scripts closed after it close meanwhile, their files with them. None of these
// commands ends by itself; a minute only ends a hang.
TEST_F(ScriptFiles, AClosedScriptsCommandsAreEndedAndReaped)
{
    struct Case {
        const char* what;
        std::string command;
        const char* mode;
        // What the script does with its pipe once it has opened it.
        std::string then;
        // Whether the command has ended before the script is closed.
        bool endedBefore = false;
    };
    const auto pids = [&](int i) { return home.path() / ("pids" + std::to_string(i)); };
    // What a pipe holds: the script fills its pipe with one write, and leaves a little more in
    // the file's buffer, which the pipe cannot take.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int holds = ::fcntl(ends[1], F_GETPIPE_SZ);
    ::close(ends[0]);
    ::close(ends[1]);
    ASSERT_GT(holds, 0);
    const std::string fill = "pipe:write(('x'):rep(" + std::to_string(holds) + "))\npipe:write('more')\n";
    const std::vector<Case> cases = {
        {"waits for ever", overlaytest::writingPids(pids(0), "exec sleep 600"), "r", ""},
        {"ignores the request to end", overlaytest::writingPids(pids(1), "trap '' TERM; exec sleep 600"), "r", ""},
        {"started another command in its group", "sleep 600 & " + overlaytest::writingPids(pids(2), "wait", "$$ $!"),
         "r", ""},
        {"takes nothing of what it was written", overlaytest::writingPids(pids(3), "exec sleep 600"), "w", fill},
        {"ended before what was written to it went out", overlaytest::writingPids(pids(4), "exit 0"), "w",
         "pipe:write('late')\n", true},
        // The shell has ended when the script is closed: what it left in its group goes all the
        // same.
        {"left a job in the background", "sleep 600 & " + overlaytest::writingPids(pids(5), "exit 0", "$$ $!"), "r",
         "", true},
        {"left a job that ignores hang-ups",
         "nohup sleep 600 & " + overlaytest::writingPids(pids(6), "exit 0", "$$ $!"), "r", "", true},
        {"left a job from a subshell that ended too",
         "(sleep 600 & " + overlaytest::writingPids(pids(7), "exit 0", "$$ $!") + ")", "r", "", true},
    };
    const size_t before = openDescriptors();
    std::vector<std::unique_ptr<app::LuaScript>> scripts;
    std::vector<std::vector<pid_t>> commands;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Opening a pipe that wrote out every open file of the program would wait here for the
        // command that takes nothing.
        finishesWithin(Bound, std::string("opening the pipe of the command that ") + c.what, [&] {
            scripts.push_back(load("pipe = io.popen([==[" + c.command + "]==], '" + c.mode + "')\n" + c.then,
                                   "command" + std::to_string(i) + ".lua"));
        });
        commands.push_back(overlaytest::pidsIn(pids(int(i))));
        ASSERT_FALSE(commands.back().empty()) << c.what;
        if (c.endedBefore) {
            ASSERT_TRUE(overlaytest::eventually(
                [&] { return overlaytest::processStatus(commands.back().front()).state == 'Z'; }))
                << c.what;
        }
    }
    const std::string file = regular();
    testsupport::write_file_bytes(file, "x\n");
    scripts.push_back(load("kept = {}\nfor i = 1, 50 do kept[i] = io.open('" + file + "') end\n", "files.lua"));
    ASSERT_GE(openDescriptors(), before + 50 + cases.size());

    finishesWithin(Bound, "letting the scripts go", [&] { scripts.clear(); });
    finishesWithin(Bound, "closing the scripts", [] { app::ScriptClosing::waitUntilClosed(); });
    EXPECT_EQ(openDescriptors(), before);
    for (size_t i = 0; i < cases.size(); ++i)
        for (const pid_t pid : commands[i])
            EXPECT_TRUE(overlaytest::eventually([&] { return overlaytest::endedAndReaped(pid); }))
                << "the command that " << cases[i].what << " (" << pid << ") was not ended and reaped";
}

// A closed script's command is given its grace to end by itself: it gets what the script wrote
// to it, then the end of its input, and finishes its work; so does a job its shell left in the
// background, reading the pipe. Its grace here is long, so that how fast the machine runs it does
// not matter; a minute only ends a hang.
TEST_F(ScriptFiles, AClosedScriptsCommandEndsByItselfAtTheEndOfItsInput)
{
    const struct LongGrace {
        LongGrace() { app::ScriptCommands::test_seams::set_grace(overlaytest::CommandHang); }
        ~LongGrace() { app::ScriptCommands::test_seams::set_grace(std::chrono::milliseconds(0)); }
    } longGrace;
    const auto pids = home.path() / "pids";
    const auto out = home.path() / "out.txt";
    const std::string work = "cat > " + out.string() + "; echo ended >> " + out.string();
    // A job in the background reads from /dev/null unless it is given the pipe by another number.
    const std::string job = "exec 3<&0; { cat <&3 > " + out.string() + "; echo ended >> " + out.string() + "; } &";
    for (const auto& [what, command] :
         {std::pair<const char*, std::string>{"the shell", work}, {"a job its shell left in the background", job}}) {
        SCOPED_TRACE(what);
        std::filesystem::remove(pids);
        std::filesystem::remove(out);
        auto script = load("pipe = io.popen([==[" + overlaytest::writingPids(pids, command) +
                           "]==], 'w')\npipe:write('kept\\n')\n");
        const std::vector<pid_t> shell = overlaytest::pidsIn(pids);
        ASSERT_EQ(shell.size(), 1u);
        script.reset();
        EXPECT_TRUE(overlaytest::eventually([&] { return overlaytest::endedAndReaped(shell.front()); }));
        EXPECT_EQ(testsupport::read_file_bytes(out), "kept\nended\n");
    }
}

// A script that closes its pipe itself waits for the command's shell and gets its answer; what
// the shell left in its group is ended then, and a job that left the group on purpose (setsid)
// is the user's and runs on. Each command writes its shell's process id and its job's; the jobs
// never end by themselves, a minute only ends a hang.
TEST_F(ScriptFiles, WhatAClosedPipesShellLeftInItsGroupIsEnded)
{
    const auto pids = home.path() / "pids";
    const std::string writing = overlaytest::writingPids(pids, "true", "$$ $!");
    struct Case {
        const char* what;
        std::string command;
        bool ended;
    };
    const std::vector<Case> cases = {
        {"in the background", "sleep 600 & " + writing + "; exit 3", true},
        {"ignoring hang-ups", "nohup sleep 600 & " + writing + "; exit 3", true},
        {"from a subshell", "(sleep 600 & " + writing + "); exit 3", true},
        {"in a session of its own", "setsid sleep 600 & " + writing + "; exit 3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(pids);
        EXPECT_EQ(results("  got(io.popen([==[" + c.command + "]==]):close())\n"), "'nil exit 3'");
        const std::vector<pid_t> shellAndJob = overlaytest::pidsIn(pids);
        ASSERT_EQ(shellAndJob.size(), 2u);
        const pid_t shell = shellAndJob.front();
        const pid_t job = shellAndJob.back();
        EXPECT_TRUE(overlaytest::eventually([&] { return overlaytest::endedAndReaped(shell); }));
        if (c.ended) {
            EXPECT_TRUE(overlaytest::eventually([&] { return overlaytest::endedAndReaped(job); }))
                << "the job (" << job << ") was not ended";
        } else {
            // The shell is reaped: nothing of the command is signalled any more. A signal sent
            // before would have taken effect by now on any machine but a stalled one.
            std::this_thread::sleep_for(app::ScriptCommands::Grace);
            EXPECT_FALSE(overlaytest::endedAndReaped(job)) << "the job that left its group was ended";
            ::kill(job, SIGKILL);
        }
    }
}

// A render waits for a command only where the script asks for its end (close, io.close, the end
// of a to-be-closed variable's scope): a pipe the collector finds, or one closed on the way out
// of a render whose time is up, is let go as at the script's close. The commands never end by
// themselves; a minute only ends a hang.
class ScriptFilesAtTheTimeLimit : public ScriptFiles {
protected:
    // Renders the script, which starts its command first, and tells whether the command was then
    // ended and reaped.
    bool renderLetsGoOf(const std::string& script)
    {
        const auto pids = home.path() / "pids";
        std::filesystem::remove(pids);
        const auto loaded = load("function onRender()\n  local command = [==[" +
                                 overlaytest::writingPids(pids, "exec sleep 600") + "]==]\n" + script + "end\n");
        finishesWithin(Bound, "the render", [&] { loaded->onRender(state, liveView); });
        const std::vector<pid_t> command = overlaytest::pidsIn(pids);
        return command.size() == 1 &&
            overlaytest::eventually([&] { return overlaytest::endedAndReaped(command.front()); });
    }

    overlaytest::TickingScriptClock ticking;
};

TEST_F(ScriptFilesAtTheTimeLimit, APipeTheScriptDoesNotCloseItselfIsLetGo)
{
    EXPECT_TRUE(renderLetsGoOf("  io.popen(command)\n  collectgarbage()\n")) << "collected";
    EXPECT_TRUE(renderLetsGoOf("  local pipe <close> = io.popen(command)\n  while true do end\n"))
        << "closed on the way out when the time is up";
    EXPECT_EQ(errors(), (std::vector<std::string>{"LUA: error running function onRender: [string \"test.lua\"]:4: "
                                                  "lua script timeout."}));
}

} // namespace
