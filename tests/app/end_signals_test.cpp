// The signals that end a program, from the kernel to the event loop: SIGINT, SIGTERM and SIGHUP
// each reach it once, as the program's request to end; one the process was started with ignored
// stays ignored; the same SIGINT or SIGTERM again ends the process at once by its default action,
// in the handler, whatever the event loop is doing, unless it comes together with the one before
// (the same request); a different one after the first, and a SIGHUP again, join the close under
// way; the process ended by a signal tells its parent which; and a write into a pipe whose reader
// has gone fails instead of ending the process, while the programs it starts get the broken
// pipe's default back.
#include "app/process_signals.h"

#include "ui_test_support.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using application::EndSignals;
using namespace std::chrono_literals;

// Runs the event loop until the condition holds; false after a minute, which only ends a hang.
template <typename Condition>
bool loopUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 1min;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool hasDefaultAction(int signal)
{
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL;
}

bool isIgnored(int signal)
{
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

class EndSignalsTest : public uitest::QtTest {
protected:
    static void SetUpTestSuite()
    {
        QtTest::SetUpTestSuite();
        // Each death test runs anew in a child of its own: the threads of this process (Qt's, the
        // sanitizers') are not copied into it half-way.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    // As a shell starts a program in the foreground, whatever this process was started with; and
    // so again after the test, whose handler stays after a signal as the program's does.
    void SetUp() override { defaults(); }
    void TearDown() override
    {
        defaults();
        application::test_seams::set_together(-1ms);
    }
    static void defaults()
    {
        for (const int signal : EndSignals::taken)
            ::signal(signal, SIG_DFL);
    }
};

TEST_F(EndSignalsTest, EachSignalReachesTheLoopOnce)
{
    for (const int signal : EndSignals::taken) {
        SCOPED_TRACE(strsignal(signal));
        std::vector<int> received;
        {
            EndSignals watch([&](int s) { received.push_back(s); });
            // Taken from the start: the kernel's default would end this process now.
            EXPECT_FALSE(hasDefaultAction(signal));
            ASSERT_EQ(::raise(signal), 0);
            ASSERT_TRUE(loopUntil([&] { return !received.empty(); }));
            QCoreApplication::processEvents();
            EXPECT_EQ(received, std::vector<int>{signal});
            EXPECT_EQ(watch.first(), signal);
        }
        defaults();
    }
}

// A session's end (SIGTERM, then SIGHUP), a terminal closed and then kill (SIGHUP, then SIGTERM),
// Ctrl-C after kill, a hang-up again: each later one says again that the program should end, and
// the close the first began goes on. Read before or after the loop took the first alike.
TEST_F(EndSignalsTest, ADifferentSignalOrAHangUpAgainJoinsTheClose)
{
    const std::vector<std::vector<int>> orders = {
        {SIGTERM, SIGHUP}, {SIGHUP, SIGTERM}, {SIGTERM, SIGINT, SIGHUP}, {SIGHUP, SIGHUP}, {SIGINT, SIGTERM}};
    // However far apart they come.
    application::test_seams::set_together(0ms);
    for (const bool readBetween : {false, true}) {
        for (const std::vector<int>& order : orders) {
            SCOPED_TRACE(::testing::PrintToString(order) + (readBetween ? ", read between" : ""));
            std::vector<int> received;
            {
                EndSignals watch([&](int s) { received.push_back(s); });
                for (const int signal : order) {
                    ASSERT_EQ(::raise(signal), 0);
                    if (readBetween) {
                        ASSERT_TRUE(loopUntil([&] { return !received.empty(); }));
                    }
                }
                ASSERT_TRUE(loopUntil([&] { return !received.empty(); }));
                QCoreApplication::processEvents();
                EXPECT_EQ(received, std::vector<int>{order.front()});
            }
            defaults();
        }
    }
}

// Signals that come together (a tool such as timeout sends its signal to the program and to its
// group at once) are one request: the close begins once.
TEST_F(EndSignalsTest, SignalsThatComeTogetherAreOneRequest)
{
    application::test_seams::set_together(1h);
    std::vector<int> received;
    {
        EndSignals watch([&](int s) { received.push_back(s); });
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(loopUntil([&] { return !received.empty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(received, std::vector<int>{SIGINT});
    }
}

// nohup's SIGHUP, a background job's SIGINT, any of them ignored as the program starts: it stays
// ignored, and the others are taken as ever.
TEST_F(EndSignalsTest, ASignalIgnoredAtTheStartStaysIgnored)
{
    for (const int signal : EndSignals::taken) {
        SCOPED_TRACE(strsignal(signal));
        const int other = signal == SIGTERM ? SIGINT : SIGTERM;
        ::signal(signal, SIG_IGN);
        std::vector<int> received;
        {
            EndSignals watch([&](int s) { received.push_back(s); });
            EXPECT_TRUE(isIgnored(signal));
            ASSERT_EQ(::raise(signal), 0);
            ASSERT_EQ(::raise(other), 0);
            ASSERT_TRUE(loopUntil([&] { return !received.empty(); }));
            QCoreApplication::processEvents();
            EXPECT_EQ(received, std::vector<int>{other});
        }
        EXPECT_TRUE(isIgnored(signal));
        defaults();
    }
}

TEST_F(EndSignalsTest, WithoutASignalTheFormerActionsComeBack)
{
    {
        EndSignals watch([](int) {});
        for (const int taken : EndSignals::taken)
            EXPECT_FALSE(hasDefaultAction(taken)) << strsignal(taken);
    }
    for (const int taken : EndSignals::taken)
        EXPECT_TRUE(hasDefaultAction(taken)) << strsignal(taken);
}

// The user in a hurry: the same SIGINT or SIGTERM again ends the process at once, also while the
// event loop never runs (a script's render holds the window's thread, the close without a display
// writes its images) and after the loop has ended (the rest of the program's end).
TEST_F(EndSignalsTest, TheSameSignalAgainEndsTheProcessAtOnce)
{
    application::test_seams::set_together(0ms);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        // Neither signal is ever read: the loop does not run.
        EXPECT_EXIT(
            {
                EndSignals watch([](int) {});
                ::raise(signal);
                ::raise(signal);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(signal), "");
        // The first read by the loop, whose close is under way when the second comes.
        EXPECT_EXIT(
            {
                EndSignals watch([signal](int) {
                    ::raise(signal);
                    std::_Exit(0);
                });
                ::raise(signal);
                loopUntil([] { return false; });
                std::_Exit(0);
            },
            ::testing::KilledBySignal(signal), "");
        // The loop has ended and its signals' reader is gone.
        EXPECT_EXIT(
            {
                {
                    bool received = false;
                    EndSignals watch([&](int) { received = true; });
                    ::raise(signal);
                    loopUntil([&] { return received; });
                }
                ::raise(signal == SIGINT ? SIGTERM : SIGINT);
                ::raise(SIGHUP);
                ::raise(signal);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(signal), "");
    }
}

TEST(EndBySignal, TheParentSeesTheSignal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : EndSignals::taken) {
        SCOPED_TRACE(strsignal(signal));
        EXPECT_EXIT(
            {
                // As a signal's first arrival leaves it: handled, and blocked on this thread.
                struct sigaction action {};
                action.sa_handler = [](int) {};
                ::sigaction(signal, &action, nullptr);
                sigset_t blocked;
                sigemptyset(&blocked);
                sigaddset(&blocked, signal);
                ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
                application::end_by_signal(signal);
            },
            ::testing::KilledBySignal(signal), "");
    }
}

// The signal dispositions of a program the process starts, as /proc shows them: whether the
// broken pipe is ignored there.
bool childIgnoresBrokenPipes()
{
    int out[2];
    if (::pipe(out) != 0)
        return true;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char sh[] = "/bin/sh";
    char c[] = "-c";
    char command[] = "grep SigIgn /proc/self/status";
    char* arguments[] = {sh, c, command, nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    if (failed == 0)
        ::waitpid(pid, nullptr, 0);
    // "SigIgn:\t0000000000001000": a mask in hexadecimal, bit n-1 for signal n.
    const unsigned long long mask = std::stoull(text.substr(text.find(':') + 1), nullptr, 16);
    return (mask >> (SIGPIPE - 1)) & 1;
}

TEST(BrokenPipes, AWriteToAPipeWithoutReaderFailsAndStartedProgramsKeepTheDefault)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            application::ignore_broken_pipes();
            int ends[2];
            if (::pipe(ends) != 0)
                std::_Exit(2);
            ::close(ends[0]);
            const char byte = 'x';
            const bool failed = ::write(ends[1], &byte, 1) < 0 && errno == EPIPE;
            std::_Exit(failed && !childIgnoresBrokenPipes() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
