#include "plugins/overlay/host/script_commands.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace app::ScriptCommands {

namespace {

using Clock = std::chrono::steady_clock;

// How often the reaper looks at the commands it has.
constexpr std::chrono::milliseconds LookInterval{50};

std::atomic<Clock::duration> graceForTests{Clock::duration::zero()};

Clock::duration grace()
{
    const Clock::duration set = graceForTests.load();
    return set == Clock::duration::zero() ? Clock::duration(Grace) : set;
}

// A command the reaper has, on its way from its grace to its end. Its shell is not reaped before
// the end of its group: while it is not, the shell's process id, which is the group's id, is no
// one else's, so that the group can be signalled without reaching another program's.
struct Ending {
    enum class Step { Grace, AskedToEnd, MadeToEnd };
    pid_t pid = -1;
    Step step = Step::Grace;
    // When the next step is due.
    Clock::time_point next;
    // Seen ended (not reaped): what is left of the command is what its shell left in its group.
    bool shellEnded = false;
};

// A command that left its group is reached by its id: the shell's own, while it is not reaped.
void signalGroup(pid_t pid, int signal)
{
    ::kill(-pid, signal);
    ::kill(pid, signal);
}

// Whether the command's shell has ended, seen without reaping it; nullopt when it is not this
// process's to wait for (reaped by another part of the program), and must then never be
// signalled again.
std::optional<bool> hasEnded(pid_t pid, int options, siginfo_t& info)
{
    for (;;) {
        info = {};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | options) == 0)
            return info.si_pid == pid;
        if (errno != EINTR)
            return std::nullopt;
    }
}

void reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The process id and group of a process from /proc, when it runs (an ended process waiting to
// be reaped runs no more).
std::optional<pid_t> groupOfRunning(const char* pid)
{
    const std::string path = std::string("/proc/") + pid + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[512];
    ssize_t got = -1;
    do {
        got = ::read(fd, text, sizeof text - 1);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    text[got] = '\0';
    // After the program's name in parentheses, which may hold anything: state, parent, group.
    const char* close = std::strrchr(text, ')');
    char state = 0;
    long parent = 0;
    long group = 0;
    if (!close || std::sscanf(close + 1, " %c %ld %ld", &state, &parent, &group) != 3 || state == 'Z' ||
        state == 'X' || state == 'x')
        return std::nullopt;
    return pid_t(group);
}

// Of the groups (each led by an ended shell not reaped), those in which a process other than
// the shell runs. A group cannot gain a process once none of it runs, as only its own processes
// start processes in it. When /proc cannot be read, every group counts as running.
std::vector<pid_t> runningGroups(std::vector<pid_t> groups)
{
    std::sort(groups.begin(), groups.end());
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return groups;
    std::vector<pid_t> running;
    while (const dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9')
            continue;
        const std::optional<pid_t> group = groupOfRunning(name);
        if (!group || std::atol(name) == *group || !std::binary_search(groups.begin(), groups.end(), *group))
            continue;
        if (std::find(running.begin(), running.end(), *group) == running.end())
            running.push_back(*group);
    }
    ::closedir(proc);
    return running;
}

class Reaper {
public:
    static Reaper& instance()
    {
        static Reaper reaper;
        return reaper;
    }

    void add(pid_t pid, bool shellEnded)
    {
        std::lock_guard lock(mutex_);
        added_.push_back({pid, Ending::Step::Grace, Clock::now() + grace(), shellEnded});
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        changed_.notify_all();
    }

    // The program ends: the commands handed over get their grace and their end as ever, and the
    // program waits for that. A command handed over after it has its own thread again, which
    // ends once it is done with it.
    void finish()
    {
        std::thread running;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            running = std::move(thread_);
        }
        changed_.notify_all();
        if (running.joinable())
            running.join();
    }

    ~Reaper() { finish(); }

    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

private:
    Reaper() = default;

    // The commands are looked at without the lock: handing one over (from a script's render)
    // does not wait for a look through /proc.
    void run()
    {
        std::vector<Ending> endings;
        std::unique_lock lock(mutex_);
        for (;;) {
            endings.insert(endings.end(), added_.begin(), added_.end());
            added_.clear();
            if (endings.empty()) {
                if (stopping_)
                    return;
                changed_.wait(lock, [this] { return stopping_ || !added_.empty(); });
                continue;
            }
            const bool stopping = stopping_;
            lock.unlock();
            look(endings, stopping);
            lock.lock();
            changed_.wait_for(lock, LookInterval, [this] { return !added_.empty(); });
        }
    }

    static void look(std::vector<Ending>& endings, bool stopping)
    {
        std::vector<pid_t> ended;
        std::erase_if(endings, [&](Ending& ending) {
            siginfo_t info;
            if (!ending.shellEnded) {
                const std::optional<bool> seen = hasEnded(ending.pid, WNOHANG, info);
                if (!seen)
                    return true;
                ending.shellEnded = *seen;
            }
            if (ending.shellEnded)
                ended.push_back(ending.pid);
            return false;
        });
        const std::vector<pid_t> running = ended.empty() ? ended : runningGroups(ended);
        const auto now = Clock::now();
        std::erase_if(endings, [&](Ending& ending) {
            return over(ending, now, stopping,
                        ending.shellEnded && std::find(running.begin(), running.end(), ending.pid) == running.end());
        });
    }

    // One step of the command: true once it is reaped (or is no longer the reaper's to reap).
    static bool over(Ending& ending, Clock::time_point now, bool stopping, bool groupEnded)
    {
        if (groupEnded) {
            // Whatever of the group a look through /proc could miss (a process started while
            // its parent ended during the look) goes with it.
            ::kill(-ending.pid, SIGKILL);
            reap(ending.pid);
            return true;
        }
        if (now < ending.next)
            return false;
        switch (ending.step) {
        case Ending::Step::Grace:
            signalGroup(ending.pid, SIGTERM);
            ending.step = Ending::Step::AskedToEnd;
            ending.next = now + grace();
            return false;
        case Ending::Step::AskedToEnd:
            signalGroup(ending.pid, SIGKILL);
            ending.step = Ending::Step::MadeToEnd;
            ending.next = now + grace();
            return false;
        case Ending::Step::MadeToEnd:
            // Not ended even so (held in the system, as by a file system that does not answer).
            // A shell that has ended is reaped: what is left of its group holds the group's id
            // while it lives. Another is reaped whenever it ends, unless the program ends first.
            if (ending.shellEnded) {
                reap(ending.pid);
                return true;
            }
            return stopping;
        }
        return false;
    }

    std::mutex mutex_; // guards everything below
    std::condition_variable changed_;
    std::vector<Ending> added_;
    bool stopping_ = false;
    std::thread thread_;
};

// Hands the command to the reaper; without it (no thread to be had) it is ended at once rather
// than left unreaped.
void handOver(pid_t command, bool shellEnded)
{
    try {
        Reaper::instance().add(command, shellEnded);
    } catch (const std::exception& e) {
        spdlog::error("Overlay scripts: a script's command is ended at once: {}", e.what());
        signalGroup(command, SIGKILL);
        reap(command);
    }
}

// The status waitpid would give for the end that waitid saw.
int statusOf(const siginfo_t& info)
{
    switch (info.si_code) {
    case CLD_EXITED:
        return W_EXITCODE(info.si_status, 0);
    case CLD_DUMPED:
        return W_EXITCODE(0, info.si_status) | WCOREFLAG;
    default:
        return W_EXITCODE(0, info.si_status);
    }
}

// "/bin/sh -c command": the command is the shell's one argument, as popen and system hand it
// over, nothing added to it. No signal is blocked in it, and SIGPIPE has its default action (a
// command whose reader went away ends as in a shell); in a process group of its own when
// `ownGroup`. 0, or the error posix_spawn gave.
int spawnShell(const char* command, const posix_spawn_file_actions_t* actions, bool ownGroup, pid_t& pid)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
    char shell[] = "sh";
    char option[] = "-c";
    char* const arguments[] = {shell, option, const_cast<char*>(command), nullptr};
    const int failed = ::posix_spawn(&pid, "/bin/sh", actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    return failed;
}

} // namespace

pid_t start(const char* command, bool reading, int& end)
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const int ours = reading ? ends[0] : ends[1];
    int theirs = reading ? ends[1] : ends[0];
    const int target = reading ? STDOUT_FILENO : STDIN_FILENO;
    // A program started with a standard descriptor closed gets that number for a new one: the
    // command's end is moved above them, so that placing it leaves nothing close-on-exec.
    if (theirs <= STDERR_FILENO) {
        const int moved = ::fcntl(theirs, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int code = errno;
        ::close(theirs);
        if (moved < 0) {
            ::close(ours);
            errno = code;
            return -1;
        }
        theirs = moved;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs, target);
    pid_t pid = -1;
    const int failed = spawnShell(command, &actions, true, pid);
    posix_spawn_file_actions_destroy(&actions);
    ::close(theirs);
    if (failed != 0) {
        ::close(ours);
        errno = failed;
        return -1;
    }
    end = ours;
    return pid;
}

int run(const char* command)
{
    pid_t pid = -1;
    if (const int failed = spawnShell(command, nullptr, false, pid); failed != 0) {
        errno = failed;
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

int waitFor(pid_t command)
{
    siginfo_t info;
    const std::optional<bool> ended = hasEnded(command, 0, info);
    if (!ended || !*ended) {
        if (ended)
            errno = ECHILD;
        return -1;
    }
    const int status = statusOf(info);
    handOver(command, true);
    return status;
}

void endAway(pid_t command)
{
    if (command > 0)
        handOver(command, false);
}

void standBy()
{
    Reaper::instance();
}

void finish()
{
    Reaper::instance().finish();
}

namespace test_seams {
void set_grace(std::chrono::milliseconds grace)
{
    graceForTests = std::chrono::duration_cast<Clock::duration>(grace);
}
} // namespace test_seams

} // namespace app::ScriptCommands
