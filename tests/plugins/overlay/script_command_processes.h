#pragma once

// The commands that scripts start with io.popen, as the tests see them from outside: each test
// command writes its process ids into a file before anything else ("echo $$ > file"), and the
// test looks them up in /proc, whether they still run and whether the test program, whose
// children the scripts' commands are, has reaped them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace overlaytest {

// Only ends a hang: what has not come within a minute never will.
inline constexpr auto CommandHang = std::chrono::minutes(1);

template <typename Condition>
bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + CommandHang;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The process's state letter and parent from /proc; state 0 when there is no such process.
struct ProcessStatus {
    char state = 0;
    pid_t parent = 0;
};

inline ProcessStatus processStatus(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(file, text))
        return {};
    // After the command's name in parentheses, which may hold anything: state, parent.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream rest(text.substr(close + 1));
    ProcessStatus status;
    rest >> status.state >> status.parent;
    return status;
}

// The process neither runs nor waits for this program to reap it (an ended process of another
// parent may wait for that parent).
inline bool endedAndReaped(pid_t pid)
{
    const ProcessStatus status = processStatus(pid);
    if (status.state == 0)
        return true;
    return status.parent != ::getpid() && (status.state == 'Z' || status.state == 'X');
}

// A command line that first writes the process ids into the file (the shell's own, then those
// given), whole, before it runs the rest.
inline std::string writingPids(const std::filesystem::path& file, const std::string& rest,
                               const std::string& pids = "$$")
{
    const std::string path = file.string();
    return "echo " + pids + " > " + path + ".part && mv " + path + ".part " + path + "; " + rest;
}

// The process ids the command wrote into the file, once it has; empty when it has not within a
// minute.
inline std::vector<pid_t> pidsIn(const std::filesystem::path& file)
{
    std::vector<pid_t> pids;
    eventually([&] {
        std::ifstream in(file);
        for (long pid = 0; in >> pid;)
            pids.push_back(pid_t(pid));
        return !pids.empty();
    });
    return pids;
}

// For a test whose step, when it goes wrong, waits for a command that never ends: after a minute
// the commands are ended from here, so that the step returns and the test can say what
// happened.
class CommandRescue {
public:
    explicit CommandRescue(std::vector<pid_t> pids)
        : thread_([this, pids = std::move(pids), over = over_.get_future()] {
              if (over.wait_for(CommandHang) == std::future_status::ready)
                  return;
              rescued_ = true;
              for (const pid_t pid : pids)
                  ::kill(pid, SIGKILL);
          })
    {
    }
    ~CommandRescue() { done(); }
    CommandRescue(const CommandRescue&) = delete;
    CommandRescue& operator=(const CommandRescue&) = delete;

    // True when the commands had to be ended from here.
    bool done()
    {
        if (thread_.joinable()) {
            over_.set_value();
            thread_.join();
        }
        return rescued_;
    }

private:
    std::promise<void> over_;
    std::atomic<bool> rescued_{false};
    std::thread thread_;
};

} // namespace overlaytest
