// The signals that end a program, from the kernel to the event loop: SIGINT, SIGTERM and SIGHUP
// each reach it once, as the program's request to end (those that come before the loop took the
// first are one request with it); a SIGINT or SIGTERM after it ends the process at once by its
// default action, while a SIGHUP after it (a session's end sends it right after its SIGTERM)
// changes nothing; the process ended by a signal tells its parent which; and a write into a pipe
// whose reader has gone fails instead of ending the process, while the programs it starts get the
// broken pipe's default back.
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

class EndSignalsTest : public uitest::QtTest {
protected:
    static void SetUpTestSuite()
    {
        QtTest::SetUpTestSuite();
        // Each death test runs anew in a child of its own: the threads of this process (Qt's, the
        // sanitizers') are not copied into it half-way.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(EndSignalsTest, EachSignalReachesTheLoopOnceAndLeavesTheNextToTheKernel)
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
            EXPECT_EQ(received, std::vector<int>{signal});
            EXPECT_EQ(watch.first(), signal);
            EXPECT_TRUE(hasDefaultAction(SIGINT));
            EXPECT_TRUE(hasDefaultAction(SIGTERM));
            // A hang-up after it is heard and dropped.
            ASSERT_EQ(::raise(SIGHUP), 0);
            QCoreApplication::processEvents();
            EXPECT_EQ(received.size(), 1u);
        }
    }
    // Kept from ending the rest of the program's end; the others keep the kernel's default.
    EXPECT_TRUE(hasDefaultAction(SIGINT));
    EXPECT_TRUE(hasDefaultAction(SIGTERM));
    struct sigaction hangUp {};
    ::sigaction(SIGHUP, nullptr, &hangUp);
    EXPECT_EQ(hangUp.sa_handler, SIG_IGN);
    // As the test process had it.
    ::signal(SIGHUP, SIG_DFL);
}

// A session's end: SIGTERM, and at once SIGHUP, both before the loop reads either. The close
// goes on.
TEST_F(EndSignalsTest, AHangUpTogetherWithTheFirstSignalChangesNothing)
{
    std::vector<int> received;
    {
        EndSignals watch([&](int s) { received.push_back(s); });
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGHUP), 0);
        ASSERT_TRUE(loopUntil([&] { return !received.empty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(received, std::vector<int>{SIGTERM});
    }
    ::signal(SIGHUP, SIG_DFL);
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

// The close the first signal asked for is under way (here: still inside the call that received
// it) when the second comes: the process ends by it at once.
TEST_F(EndSignalsTest, ASignalDuringTheCloseEndsTheProcessAtOnce)
{
    EXPECT_EXIT(
        {
            EndSignals watch([](int) {
                ::raise(SIGINT);
                // Only when the kernel did not end the process.
                std::_Exit(0);
            });
            ::raise(SIGTERM);
            loopUntil([] { return false; });
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

// Signals that come before the loop took the first (a tool such as timeout sends its signal to
// the program and to its group) are one request: the close begins once, and only a later one ends
// the process at once.
TEST_F(EndSignalsTest, SignalsThatComeTogetherAreOneRequest)
{
    std::vector<int> received;
    {
        EndSignals watch([&](int s) { received.push_back(s); });
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(loopUntil([&] { return !received.empty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(received, std::vector<int>{SIGINT});
        EXPECT_TRUE(hasDefaultAction(SIGINT));
        EXPECT_TRUE(hasDefaultAction(SIGTERM));
    }
    ::signal(SIGHUP, SIG_DFL);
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
