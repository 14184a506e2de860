#include "app/process_signals.h"

#include <QtCore/QSocketNotifier>

#include <spdlog/spdlog.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace application {

namespace {

// The pipe's end the handler writes to; -1 while no EndSignals takes the signals. A lock-free
// atomic, which a signal handler may read.
std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Runs on whichever thread the signal found: only what a signal handler may do.
void noted(int signal)
{
    const int saved = errno;
    const int fd = writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe holds enough signals already.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void brokenPipe(int) {}

void setAction(int signal, void (*handler)(int), struct sigaction* before = nullptr)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Another thread's read of a pipe or a file goes on after the handler.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, before);
}

std::array<struct sigaction, std::size(EndSignals::taken)> formerActions{};

} // namespace

void ignore_broken_pipes()
{
    setAction(SIGPIPE, &brokenPipe);
}

EndSignals::EndSignals(Received received) : received_(std::move(received))
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        // The signals keep their default action: they end the program at once, as they did.
        spdlog::error("SIGINT, SIGTERM and SIGHUP end the program at once: no pipe for them ({})", std::strerror(errno));
        return;
    }
    readEnd_ = ends[0];
    writeEnd.store(ends[1]);
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readSignals(); });
    for (size_t i = 0; i < std::size(taken); ++i)
        setAction(taken[i], &noted, &formerActions[i]);
}

EndSignals::~EndSignals()
{
    if (readEnd_ < 0)
        return;
    if (first_ == 0) {
        for (size_t i = 0; i < std::size(taken); ++i)
            ::sigaction(taken[i], &formerActions[i], nullptr);
    } else {
        // The rest of the program's end is not cut short by a hang-up either; SIGINT and SIGTERM
        // keep their default action.
        setAction(SIGHUP, SIG_IGN);
    }
    // A signal that comes now finds no pipe and is dropped; the program is ending anyway.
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
    if (first_ != 0) {
        // Come after the loop took the first: only a hang-up is let pass.
        for (ssize_t i = 0; i < count; ++i) {
            if (bytes[i] != SIGHUP) {
                spdlog::warn("Signal {} ({}) while the program ends: it ends at once", bytes[i], strsignal(bytes[i]));
                end_by_signal(bytes[i]);
            }
        }
        return;
    }
    // Those that came with it, before the loop could take it, are the same request, as the kernel
    // keeps one of a signal still pending (a tool such as timeout sends its signal to the program
    // and to its group).
    first_ = bytes[0];
    // From now on the kernel ends the program on the next one, also while the close keeps this
    // thread from the event loop.
    setAction(SIGINT, SIG_DFL);
    setAction(SIGTERM, SIG_DFL);
    spdlog::info("Signal {} ({}): the program ends as its window's close ends it", first_, strsignal(first_));
    if (received_)
        received_(first_);
}

void end_by_signal(int signal)
{
    spdlog::default_logger()->flush();
    setAction(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    // Only when the signal was not deadly after all (a debugger's choice): as a shell reports one.
    ::_exit(128 + signal);
}

} // namespace application
