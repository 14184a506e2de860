#include "app/process_signals.h"

#include <QtCore/QSocketNotifier>

#include <spdlog/spdlog.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace application {

namespace {

constexpr size_t takenCount = std::size(EndSignals::taken);

// The pipe's end the handler writes to; -1 while no EndSignals reads the signals. Lock-free
// atomics, which a signal handler may use.
std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// When each taken signal last came, in nanoseconds of the monotonic clock; 0 while it has not.
std::array<std::atomic<int64_t>, takenCount> lastArrival{};
static_assert(std::atomic<int64_t>::is_always_lock_free);

// EndSignals::together, or what a test has set, in nanoseconds.
std::atomic<int64_t> togetherNanoseconds{std::chrono::nanoseconds(EndSignals::together).count()};

std::array<struct sigaction, takenCount> formerActions{};

int indexOf(int signal)
{
    for (size_t i = 0; i < takenCount; ++i) {
        if (EndSignals::taken[i] == signal)
            return static_cast<int>(i);
    }
    return -1;
}

int64_t monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void setAction(int signal, void (*handler)(int), struct sigaction* before = nullptr)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Another thread's read of a pipe or a file goes on after the handler.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, before);
}

// Only what a signal handler may do.
[[noreturn]] void endBy(int signal)
{
    setAction(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    // Only when the signal was not deadly after all (a debugger's choice): as a shell reports one.
    ::_exit(128 + signal);
}

// The same signal again, from a user in a hurry. The log cannot be written from a signal handler
// (its lock may be held by the thread the signal interrupted): the terminal hears of it.
[[noreturn]] void endInAHurry(int signal)
{
    const char* text = signal == SIGINT ? "Signal 2 (Interrupt) again while the program ends: it ends at once\n"
                                        : "Signal 15 (Terminated) again while the program ends: it ends at once\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    endBy(signal);
}

// Runs on whichever thread the signal found, whatever that thread was doing: only what a signal
// handler may do.
void noted(int signal)
{
    const int saved = errno;
    const int index = indexOf(signal);
    if (index >= 0) {
        // Never 0, which stands for "not yet".
        const int64_t now = monotonicNanoseconds() | 1;
        const int64_t before = lastArrival[static_cast<size_t>(index)].exchange(now);
        if (signal != SIGHUP && before != 0 && now - before >= togetherNanoseconds.load(std::memory_order_relaxed))
            endInAHurry(signal);
    }
    const int fd = writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe holds enough signals already.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void brokenPipe(int) {}

bool anyArrived()
{
    for (const auto& arrival : lastArrival) {
        if (arrival.load() != 0)
            return true;
    }
    return false;
}

} // namespace

void ignore_broken_pipes()
{
    setAction(SIGPIPE, &brokenPipe);
}

EndSignals::EndSignals(Received received) : received_(std::move(received))
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        // The signals keep their actions: those not ignored end the program at once, as they did.
        spdlog::error("SIGINT, SIGTERM and SIGHUP end the program at once: no pipe for them ({})",
                      std::strerror(errno));
        return;
    }
    readEnd_ = ends[0];
    writeEnd.store(ends[1]);
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readSignals(); });
    for (size_t i = 0; i < takenCount; ++i) {
        lastArrival[i].store(0);
        ::sigaction(taken[i], nullptr, &formerActions[i]);
        if (!(formerActions[i].sa_flags & SA_SIGINFO) && formerActions[i].sa_handler == SIG_IGN) {
            spdlog::info("Signal {} ({}) was ignored when the program was started: it stays ignored", taken[i],
                         strsignal(taken[i]));
            continue;
        }
        setAction(taken[i], &noted);
    }
}

EndSignals::~EndSignals()
{
    if (readEnd_ < 0)
        return;
    // After a signal, the handler stays: a repeated one still ends the rest of the program's end
    // at once, a different one changes nothing.
    if (first_ == 0 && !anyArrived()) {
        for (size_t i = 0; i < takenCount; ++i)
            ::sigaction(taken[i], &formerActions[i], nullptr);
    }
    // A signal that comes now finds no pipe; the program is ending anyway.
    const int fd = writeEnd.exchange(-1);
    notifier_.reset();
    ::close(readEnd_);
    if (fd >= 0)
        ::close(fd);
}

void EndSignals::readSignals()
{
    unsigned char bytes[64];
    ssize_t count = 0;
    do {
        count = ::read(readEnd_, bytes, sizeof bytes);
    } while (count < 0 && errno == EINTR);
    if (count <= 0)
        return;
    const bool firstNow = first_ == 0;
    if (firstNow) {
        first_ = bytes[0];
        spdlog::info("Signal {} ({}): the program ends as its window's close ends it", first_, strsignal(first_));
    }
    // A repeat that is not the same request has ended the process in the handler already.
    for (ssize_t i = firstNow ? 1 : 0; i < count; ++i)
        spdlog::info("Signal {} ({}) while the program ends: it joins the close under way", bytes[i],
                     strsignal(bytes[i]));
    // Last: the close it begins may run an event loop of its own, which reads the next ones.
    if (firstNow && received_)
        received_(first_);
}

namespace test_seams {
void set_together(std::chrono::milliseconds together)
{
    const auto chosen = together.count() < 0 ? EndSignals::together : together;
    togetherNanoseconds.store(std::chrono::nanoseconds(chosen).count());
}
} // namespace test_seams

void end_by_signal(int signal)
{
    spdlog::default_logger()->flush();
    endBy(signal);
}

} // namespace application
