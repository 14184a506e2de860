// dodadar-test-run PROGRAM [ARGUMENTS...]: runs one test program for CTest and decides what came
// of it, so that a skip can never hide a fault.
//
// CTest's own skip rule for GoogleTest (a "[  SKIPPED ]" line in the output) wins over its fail
// expressions and over the exit code: a test that skips and then leaks, trips UBSan at exit or
// has a data race reported by ThreadSanitizer (exit code 66) would be shown as skipped. Here a
// test counts as skipped only when it ended on its own with exit code 0, said it skipped (each of
// its tests, where it runs several) and printed no sanitizer report; it then exits with kSkipped,
// which the tests' SKIP_RETURN_CODE names (cmake/Layers.cmake). A sanitizer report fails the
// test whatever the exit code (a process that ends with _exit or reports while it ends can exit
// 0), in every build: a test prints a report only when a sanitizer found something.
//
// The sanitizers write their reports into a folder of the test's own (log_path in
// ASAN_OPTIONS, LSAN_OPTIONS, UBSAN_OPTIONS and TSAN_OPTIONS, after whatever the caller gave),
// and every process the test starts inherits it: a death test's child, whose output GoogleTest
// shows only when the death test fails, a program whose output goes to a file nobody reads, an
// instance that another one started, however each ends (killed, _exit, a signal). Anything in
// that folder fails the test, and what is there is copied to standard error as it comes, the
// reports of the test program itself too, so that CTest's output shows them. A test that hands
// its child options of its own keeps log_path, or reads the child's reports itself.
//
// Every process of the test also runs with D-Bus's session bus switched off
// (DBUS_SESSION_BUS_ADDRESS=disabled:, whatever the caller's session has): a program with a
// window on an X server starts Qt's D-Bus thread, which, finding no session bus, forks to launch
// one (autolaunch), and under a sanitizer the forked child can deadlock on the allocator's lock
// before it runs anything. Nothing the tests check uses the session bus.
//
// The program's standard output and error are passed on as they come, each to its own, so a
// test that hangs shows how far it got when CTest ends it, and the test discovery reads only
// the list of tests. The program dies with this one (CTest kills
// only the process it started).

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kSkipped = 77;
constexpr int kCannotRun = 125;

// What the sanitizers print at the start of a report (the same texts as the fail expression of
// the tests that do not come through here, tests/CMakeLists.txt).
constexpr std::array kReports{
    std::string_view("ERROR: AddressSanitizer"), std::string_view("ERROR: LeakSanitizer"),
    std::string_view("runtime error:"),          std::string_view("WARNING: ThreadSanitizer"),
    std::string_view("ERROR: ThreadSanitizer"),  std::string_view("FATAL: ThreadSanitizer"),
};
constexpr std::string_view kSkipLine = "[  SKIPPED ]";
// GoogleTest's count of the tests that passed, at the end of a run ("[  PASSED  ] 3 tests.").
constexpr std::string_view kPassedLine = "\n[  PASSED  ] ";

// Whether the run skipped as a whole: a test said it skipped and none passed. A run of a suite
// in which some tests pass and others skip passed.
bool skipped_as_a_whole(const std::string& output)
{
    if (output.find(kSkipLine) == std::string::npos)
        return false;
    const size_t at = output.rfind(kPassedLine);
    if (at == std::string::npos)
        return true;
    return std::strtol(output.c_str() + at + kPassedLine.size(), nullptr, 10) == 0;
}

pid_t child = -1;

// How long the processes a test left running are waited for once the test program has ended;
// only ends a hang (a test that leaves a program running ends it itself).
constexpr std::chrono::seconds kLeftBehindBound{30};

// The session bus address that stops libdbus from looking for a session bus, or launching one.
constexpr const char* kNoSessionBus = "disabled:";

// The sanitizers' option variables; each one that is read may set log_path (ASan reads LSan's and
// UBSan's after its own).
constexpr std::array kOptionVariables{"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"};

extern "C" void pass_signal_on(int sig)
{
    if (child > 0)
        kill(child, sig);
}

void write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // nobody reads any more; the verdict still counts
        }
        data += n;
        size -= size_t(n);
    }
}

// Copies what is ready in the pipe `from` to `to` and keeps it; false at the end of the pipe.
bool pass_on(int from, int to, std::string& kept)
{
    char buffer[65536];
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n > 0) {
        write_all(to, buffer, size_t(n));
        kept.append(buffer, size_t(n));
        return true;
    }
    return n < 0 && errno == EINTR;
}

// The folder every process of the test writes its sanitizer reports to ("report.<pid>"), and how
// much of each file has been copied to standard error.
class ReportFolder {
public:
    // Empty when no folder could be made.
    static std::string make()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
        // The options' separators cannot stand in the path.
        if (base.find_first_of(" ,:\t\n\"'") != std::string::npos)
            base = "/tmp";
        std::string path = base + "/dodadar-test-run.XXXXXX";
        if (mkdtemp(path.data()) == nullptr)
            return {};
        return path;
    }

    explicit ReportFolder(std::string path) : path_(std::move(path)) {}

    // Sets log_path in every sanitizer's options, after what is there already, so that it wins.
    void hand_down() const
    {
        for (const char* name : kOptionVariables) {
            const char* old = std::getenv(name);
            std::string value = old != nullptr && *old != '\0' ? std::string(old) + ":" : std::string();
            value += "log_path=" + path_ + "/report";
            setenv(name, value.c_str(), 1);
        }
    }

    // Copies what the sanitizers have added to the folder since the last call to `to`, each
    // file's start under a line that names it.
    void pass_on(int to)
    {
        DIR* dir = opendir(path_.c_str());
        if (dir == nullptr)
            return;
        std::vector<std::string> names;
        while (const dirent* entry = readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            File* file = nullptr;
            for (File& known : files_) {
                if (known.name == name)
                    file = &known;
            }
            if (file == nullptr) {
                files_.push_back(File{name, 0});
                file = &files_.back();
            }
            const int fd = open((path_ + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            char buffer[65536];
            for (;;) {
                const ssize_t n = pread(fd, buffer, sizeof buffer, off_t(file->copied));
                if (n <= 0)
                    break;
                if (file->copied == 0) {
                    const std::string head =
                        "\ndodadar-test-run: a sanitizer wrote " + name + " (a process of this test):\n";
                    write_all(to, head.data(), head.size());
                }
                write_all(to, buffer, size_t(n));
                file->copied += size_t(n);
            }
            close(fd);
        }
    }

    // The files that hold something.
    size_t written() const
    {
        return size_t(std::count_if(files_.begin(), files_.end(), [](const File& f) { return f.copied > 0; }));
    }

    void remove() const
    {
        for (const File& file : files_)
            unlink((path_ + "/" + file.name).c_str());
        rmdir(path_.c_str());
    }

private:
    struct File {
        std::string name;
        size_t copied;
    };
    std::string path_;
    std::vector<File> files_;
};

// The processes this one is the parent of, living or ended but not yet waited for: the
// program, and once it is gone, the processes it left running (re-parented here, as this process
// is a subreaper).
std::vector<pid_t> children_of_this()
{
    std::vector<pid_t> children;
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return children;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char stat[512];
        const ssize_t n = read(fd, stat, sizeof stat - 1);
        close(fd);
        if (n <= 0)
            continue;
        stat[n] = '\0';
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const char* after_name = std::strrchr(stat, ')');
        char state = 0;
        long ppid = 0;
        if (after_name != nullptr && std::sscanf(after_name + 1, " %c %ld", &state, &ppid) == 2 && ppid == self)
            children.push_back(pid_t(pid));
    }
    closedir(proc);
    return children;
}

std::string_view report_in(const std::string& output)
{
    for (const std::string_view report : kReports) {
        if (output.find(report) != std::string::npos)
            return report;
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: dodadar-test-run PROGRAM [ARGUMENTS...]\n");
        return kCannotRun;
    }
    const std::string folder = ReportFolder::make();
    if (folder.empty()) {
        std::perror("dodadar-test-run: a folder for the sanitizers' reports");
        return kCannotRun;
    }
    ReportFolder reports(folder);
    reports.hand_down();
    setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        std::perror("dodadar-test-run: pipe");
        return kCannotRun;
    }
    std::fflush(nullptr);
    // Processes that the program leaves running become this one's children when it ends.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t parent = getpid();
    child = fork();
    if (child < 0) {
        std::perror("dodadar-test-run: fork");
        return kCannotRun;
    }
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(kCannotRun);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "dodadar-test-run: cannot run %s: %s\n", argv[1], std::strerror(errno));
        _exit(kCannotRun);
    }
    close(out[1]);
    close(err[1]);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        std::signal(sig, pass_signal_on);

    // Read until the program has ended and its output is drained. A process it started and left
    // running may hold the pipes open: once the program is gone, what is ready is read, and the
    // rest as the processes left running are waited for (below).
    std::string output;
    std::array<pollfd, 2> pipes{pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}};
    const std::array<int, 2> to{STDOUT_FILENO, STDERR_FILENO};
    int status = 0;
    bool ended = false;
    auto last_look = std::chrono::steady_clock::now();
    while (pipes[0].fd >= 0 || pipes[1].fd >= 0) {
        if (std::chrono::steady_clock::now() - last_look > std::chrono::milliseconds(100)) {
            reports.pass_on(STDERR_FILENO);
            last_look = std::chrono::steady_clock::now();
        }
        const int ready = poll(pipes.data(), pipes.size(), ended ? 0 : 100);
        if (ready > 0) {
            for (size_t i = 0; i < pipes.size(); ++i) {
                if (pipes[i].fd >= 0 && pipes[i].revents != 0 && !pass_on(pipes[i].fd, to[i], output))
                    pipes[i].fd = -1;
            }
            continue;
        }
        if (ready < 0 && errno == EINTR)
            continue;
        if (ended || ready < 0)
            break;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            ended = true;
        else if (done < 0 && errno != EINTR)
            break;
    }
    if (!ended) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    }

    // The processes the program left running (an instance a restart started, a helper) are
    // waited for too, so that what they report as they end is read: their output as it comes,
    // and their reports. One that outstays the bound is ended (asked first), and said so.
    const auto left_since = std::chrono::steady_clock::now();
    int asked = 0;
    for (;;) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {}
        const std::vector<pid_t> left = children_of_this();
        if (left.empty())
            break;
        const auto waited = std::chrono::steady_clock::now() - left_since;
        const int ask = waited > kLeftBehindBound + std::chrono::seconds(5) ? SIGKILL
                        : waited > kLeftBehindBound                        ? SIGTERM
                                                                           : 0;
        if (ask != 0 && ask != asked) {
            std::fprintf(stderr, "\ndodadar-test-run: %zu process(es) the test left running outstayed %lld s; sent %s\n",
                         left.size(), static_cast<long long>(kLeftBehindBound.count()),
                         ask == SIGKILL ? "SIGKILL" : "SIGTERM");
            for (const pid_t pid : left)
                kill(pid, ask);
            asked = ask;
        }
        const int ready = poll(pipes.data(), pipes.size(), 50);
        if (ready > 0) {
            for (size_t i = 0; i < pipes.size(); ++i) {
                if (pipes[i].fd >= 0 && pipes[i].revents != 0 && !pass_on(pipes[i].fd, to[i], output))
                    pipes[i].fd = -1;
            }
        }
        reports.pass_on(STDERR_FILENO);
    }

    // What the last processes wrote as they ended.
    reports.pass_on(STDERR_FILENO);
    const size_t written = reports.written();
    reports.remove();
    if (written > 0) {
        std::printf("\ndodadar-test-run: FAILED: %zu process(es) of the test left a sanitizer report (shown above)\n",
                    written);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        return code != 0 && code != kSkipped ? code : 1;
    }
    const std::string_view report = report_in(output);
    if (!report.empty()) {
        std::printf("\ndodadar-test-run: FAILED: the output holds a sanitizer report (\"%.*s\")\n", int(report.size()),
                    report.data());
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        return code != 0 && code != kSkipped ? code : 1;
    }
    if (WIFSIGNALED(status)) {
        // Ended the same way, so that CTest names the signal.
        const int sig = WTERMSIG(status);
        std::signal(sig, SIG_DFL);
        std::fflush(stdout);
        kill(getpid(), sig);
        return 128 + sig;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    if (code == 0 && skipped_as_a_whole(output)) {
        std::printf("\ndodadar-test-run: skipped\n");
        return kSkipped;
    }
    if (code == kSkipped) {
        std::printf("\ndodadar-test-run: FAILED: exit code %d, which only a skip may give\n", code);
        return 1;
    }
    return code;
}
