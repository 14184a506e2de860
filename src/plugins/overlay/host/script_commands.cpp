#include "plugins/overlay/host/script_commands.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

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

// A command the reaper has, on its way from its grace to its end.
struct Ending {
    enum class Step { Grace, AskedToEnd, MadeToEnd };
    pid_t pid = -1;
    Step step = Step::Grace;
    // When the next step is due.
    Clock::time_point next;
};

// The group's id is the command's own process id, which stays the command's while it is not
// reaped; a command that left its group is reached by its id.
void signalGroup(pid_t pid, int signal)
{
    ::kill(-pid, signal);
    ::kill(pid, signal);
}

class Reaper {
public:
    static Reaper& instance()
    {
        static Reaper reaper;
        return reaper;
    }

    void add(pid_t pid)
    {
        std::lock_guard lock(mutex_);
        endings_.push_back({pid, Ending::Step::Grace, Clock::now() + grace()});
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        changed_.notify_all();
    }

    // The program ends: the commands handed over get their grace and their end as ever, and the
    // program waits for that.
    ~Reaper()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

private:
    Reaper() = default;

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (endings_.empty()) {
                if (stopping_)
                    return;
                changed_.wait(lock, [this] { return stopping_ || !endings_.empty(); });
                continue;
            }
            const auto now = Clock::now();
            std::erase_if(endings_, [&](Ending& ending) { return over(ending, now); });
            changed_.wait_for(lock, LookInterval);
        }
    }

    // One look at the command: true once it is reaped (or is no longer the reaper's to reap).
    bool over(Ending& ending, Clock::time_point now) const
    {
        siginfo_t info{};
        // Seen ended without reaping it: while it is not reaped, its group's id is not anyone
        // else's.
        if (::waitid(P_PID, id_t(ending.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno != EINTR;
        if (info.si_pid == ending.pid) {
            // What of its group outlived an asked end goes with it.
            if (ending.step != Ending::Step::Grace)
                ::kill(-ending.pid, SIGKILL);
            int status = 0;
            while (::waitpid(ending.pid, &status, 0) < 0 && errno == EINTR) {
            }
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
            // Not ended even so (held in the system, as by a file system that does not answer):
            // reaped whenever it ends, unless the program ends first.
            return stopping_;
        }
        return false;
    }

    std::mutex mutex_; // guards everything below
    std::condition_variable changed_;
    std::vector<Ending> endings_;
    bool stopping_ = false;
    std::thread thread_;
};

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
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, theirs, target);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The command is the shell's one argument, as popen hands it over: nothing is added to it.
    char shell[] = "sh";
    char option[] = "-c";
    char* const arguments[] = {shell, option, const_cast<char*>(command), nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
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

int waitFor(pid_t command)
{
    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = ::waitpid(command, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    return reaped < 0 ? -1 : status;
}

void endAway(pid_t command)
{
    if (command <= 0)
        return;
    try {
        Reaper::instance().add(command);
    } catch (const std::exception& e) {
        // Without the reaper (no thread to be had): ended at once rather than left unreaped.
        spdlog::error("Overlay scripts: a script's command is ended at once: {}", e.what());
        signalGroup(command, SIGKILL);
        waitFor(command);
    }
}

void standBy()
{
    Reaper::instance();
}

namespace test_seams {
void set_grace(std::chrono::milliseconds grace)
{
    graceForTests = std::chrono::duration_cast<Clock::duration>(grace);
}
} // namespace test_seams

} // namespace app::ScriptCommands
