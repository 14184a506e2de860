#include "plugins/overlay/host/script_deadline.h"

#include "plugins/overlay/host/script_call_record.h"

#include <lua.hpp>
#include <spdlog/spdlog.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace app::ScriptDeadline {

namespace {

using Clock = std::chrono::steady_clock;

// The entries open on this thread, the latest first; read by the interruption, which comes on
// this thread between any two of its steps.
thread_local constinit std::atomic<ScriptCallRecord*> openEntries{nullptr};

void interrupted(int)
{
    const int savedErrno = errno;
    for (ScriptCallRecord* record = openEntries.load(std::memory_order_relaxed); record;
         record = record->nextOnThread.load(std::memory_order_relaxed)) {
        if (record->timeUp.load(std::memory_order_relaxed))
            everyInstruction(*record);
    }
    errno = savedErrno;
}

// The interruption's signal: the first real-time signal that nothing of the process handles. 0
// when there is none; the count hook then looks at timeUp every CheckInterval instructions only.
int installInterruption()
{
    for (int signal = SIGRTMIN + 1; signal <= SIGRTMAX; ++signal) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = &interrupted;
        sigfillset(&action.sa_mask);
        // A system call of the script's (a read of a pipe) goes on after the interruption.
        action.sa_flags = SA_RESTART;
        if (::sigaction(signal, &action, nullptr) == 0)
            return signal;
    }
    spdlog::warn("Overlay scripts: no free signal to interrupt a script at its deadline; a script that runs "
                 "long instructions stops late.");
    return 0;
}

// Whether the interruption's signal still comes to its handler here.
bool handledByUs(int signal)
{
    struct sigaction current {};
    return signal != 0 && ::sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
           current.sa_handler == &interrupted;
}

#if defined(__SANITIZE_THREAD__)
std::atomic<bool> signalAloneUnderTheSanitizer{false};
#endif

// The one thread of the process that keeps the deadlines.
class Timer {
public:
    static Timer& instance()
    {
        static Timer timer;
        return timer;
    }

    int signal() const { return signal_; }

    void arm(ScriptCallRecord& record, Clock::time_point deadline)
    {
        std::lock_guard lock(mutex_);
        armed_.push_back({&record, deadline, ::pthread_self(), false});
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        // Deadlines mostly come in the order they are armed: the timer is woken only when it
        // would sleep past this one.
        if (deadline < waitingUntil_) {
            waitingUntil_ = deadline;
            wake_.notify_one();
        }
    }

    void disarm(ScriptCallRecord& record)
    {
        std::lock_guard lock(mutex_);
        armed_.erase(std::remove_if(armed_.begin(), armed_.end(), [&](const Armed& a) { return a.record == &record; }),
                     armed_.end());
    }

    ~Timer()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

private:
    struct Armed {
        ScriptCallRecord* record;
        Clock::time_point deadline;
        pthread_t thread;
        bool rung;
    };

    Timer() : signal_(installInterruption()) {}

    void run()
    {
        try {
            std::unique_lock lock(mutex_);
            while (!stopping_) {
                const auto now = Clock::now();
                waitingUntil_ = Clock::time_point::max();
                for (Armed& armed : armed_) {
                    if (armed.rung)
                        continue;
                    if (armed.deadline > now) {
                        waitingUntil_ = std::min(waitingUntil_, armed.deadline);
                        continue;
                    }
                    // Under the mutex: the entry cannot end meanwhile, so the thread signalled is
                    // still in it (or the interruption finds the entry gone and does nothing).
                    armed.rung = true;
                    armed.record->timeUp.store(true, std::memory_order_relaxed);
                    // Only while the handler is ours: under another one the signal could do
                    // anything, end the process among it (a real-time signal's default).
                    if (handledByUs(signal_))
                        ::pthread_kill(armed.thread, signal_);
                }
                if (waitingUntil_ == Clock::time_point::max())
                    wake_.wait(lock);
                else
                    wake_.wait_until(lock, waitingUntil_);
            }
        } catch (const std::exception& e) {
            spdlog::error("Overlay scripts: the deadline timer ended: {}", e.what());
        }
    }

    const int signal_;
    std::mutex mutex_; // guards everything below
    std::condition_variable wake_;
    std::vector<Armed> armed_;
    Clock::time_point waitingUntil_ = Clock::time_point::min();
    bool stopping_ = false;
    std::thread thread_;
};

// A thread that blocks the interruption (threads inherit the mask of the thread that made them)
// would never get it.
void acceptInterruption(int signal)
{
    thread_local bool accepted = false;
    if (accepted || signal == 0)
        return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    accepted = true;
}

} // namespace

void arm(ScriptCallRecord& record, std::chrono::steady_clock::time_point deadline)
{
    Timer& timer = Timer::instance();
    acceptInterruption(timer.signal());
    record.nextOnThread.store(openEntries.load(std::memory_order_relaxed), std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    openEntries.store(&record, std::memory_order_relaxed);
    timer.arm(record, deadline);
}

void disarm(ScriptCallRecord& record)
{
    Timer::instance().disarm(record);
    // Entries on one thread end in the reverse order they began, except where a test keeps two.
    ScriptCallRecord* const next = record.nextOnThread.load(std::memory_order_relaxed);
    if (openEntries.load(std::memory_order_relaxed) == &record) {
        openEntries.store(next, std::memory_order_relaxed);
    } else {
        for (ScriptCallRecord* r = openEntries.load(std::memory_order_relaxed); r;
             r = r->nextOnThread.load(std::memory_order_relaxed)) {
            if (r->nextOnThread.load(std::memory_order_relaxed) == &record) {
                r->nextOnThread.store(next, std::memory_order_relaxed);
                break;
            }
        }
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    record.nextOnThread.store(nullptr, std::memory_order_relaxed);
}

bool interrupts()
{
    const int signal = Timer::instance().signal();
    if (signal == 0)
        return false;
    // Said once each time the handler is found taken.
    static std::atomic<bool> said{false};
    if (!handledByUs(signal)) {
        if (!said.exchange(true))
            spdlog::warn("Overlay scripts: another handler has taken the signal that stops a script at its "
                         "deadline (SIGRTMIN+{}); from now on the scripts' count hook looks at the time, and a "
                         "script that runs long instructions stops late.",
                         signal - SIGRTMIN);
        return false;
    }
    if (said.load(std::memory_order_relaxed))
        said.store(false, std::memory_order_relaxed);
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds a signal back until the thread it is meant for next calls into the C
    // library. Within a long instruction the interpreter does (memcmp, memcpy), but a loop of the
    // script's runs without such a call, and the interpreter, not built with the sanitizer, gives
    // the sanitizer no other moment: the count hook looks at the time as well, and the signal
    // still comes where the thread lets it.
    return signalAloneUnderTheSanitizer.load(std::memory_order_relaxed);
#else
    return true;
#endif
}

int test_seams::signal()
{
    return Timer::instance().signal();
}

void test_seams::set_signal_alone_under_the_sanitizer([[maybe_unused]] bool alone)
{
#if defined(__SANITIZE_THREAD__)
    signalAloneUnderTheSanitizer.store(alone, std::memory_order_relaxed);
#endif
}

void everyInstruction(ScriptCallRecord& record)
{
    const int count = record.runningCount.load(std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    for (int i = 0; i < count; ++i)
        lua_sethook(record.running[size_t(i)], record.hook, LUA_MASKCOUNT, 1);
}

} // namespace app::ScriptDeadline
