// Tests whose real data races happen in processes other than the test's own, built with
// ThreadSanitizer: a death test's child killed by SIGKILL or ended with _Exit, whose output
// GoogleTest shows only when the death test fails; a program the test starts with its output in a
// file nobody reads; a process that another one left behind, also one that races only after the
// test program has ended. Each process ends as the test
// expects, so only the report can fail the test. child_report_check.cmake expects CTest to fail
// each of those and to show its report, to fail the test whose own process races, and to pass
// the killed child that made no race.

#include "child_processes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace childcheck;

// A write on one thread and a write on another, in no order: a data race whose report names this
// function. The two wait for each other on relaxed atomics, which order nothing for the
// sanitizer, so that the first writer is still running when the second writes (the report of a
// race with a thread that has ended can be dropped when its history is gone).
__attribute__((noinline)) void raceOnACounter()
{
    static volatile int counter = 0;
    std::atomic<int> step{0};
    std::thread other([&] {
        counter = counter + 1;
        asm volatile("" ::: "memory");
        step.store(1, std::memory_order_relaxed);
        while (step.load(std::memory_order_relaxed) != 2)
            std::this_thread::yield();
    });
    while (step.load(std::memory_order_relaxed) != 1)
        std::this_thread::yield();
    counter = counter + 1;
    asm volatile("" ::: "memory");
    step.store(2, std::memory_order_relaxed);
    other.join();
}

// This program, running only the test named, its output to /dev/null; its process id.
pid_t startSelf(const char* test)
{
    const pid_t pid = fork();
    if (pid == 0) {
        outputToNowhere();
        const std::string filter = std::string("--gtest_filter=") + test;
        execl("/proc/self/exe", "child_reports", "--gtest_also_run_disabled_tests", filter.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

} // namespace

TEST(ChildReports, AKilledDeathTestChildRaced)
{
    EXPECT_EXIT(
        {
            raceOnACounter();
            kill(getpid(), SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
}

TEST(ChildReports, ADeathTestChildRacedAndEndedWithExit)
{
    EXPECT_EXIT(
        {
            raceOnACounter();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// The program started below: it races and ends with 0 (ThreadSanitizer's own exit code would
// come only from a normal end).
TEST(ChildReports, DISABLED_RaceAndExit)
{
    raceOnACounter();
    std::_Exit(0);
}

TEST(ChildReports, AStartedProgramRacedWithItsOutputNowhere)
{
    EXPECT_EQ(exitCodeOf(startSelf("ChildReports.DISABLED_RaceAndExit")), 0);
}

// A program that a program left behind (its output to /dev/null) races and ends at once.
TEST(ChildReports, AProgramLeftBehindByAnotherRaced)
{
    leftBehindDoes(raceOnACounter, std::_Exit);
}

// As above, but the test does not wait: the process left running makes its race only once the
// test program has ended (the pipe whose other end the test program holds closes then).
TEST(ChildReports, AProgramLeftRunningRacedAfterTheTestEnded)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t first = fork();
    if (first == 0) {
        if (fork() == 0) {
            close(ends[1]);
            outputToNowhere();
            char byte = 0;
            while (read(ends[0], &byte, 1) > 0) {}
            raceOnACounter();
            std::_Exit(0);
        }
        std::_Exit(0);
    }
    close(ends[0]);
    EXPECT_EQ(exitCodeOf(first), 0);
    // ends[1] stays open until this program ends.
}

TEST(ChildReports, TheTestsOwnProcessRaced)
{
    raceOnACounter();
    EXPECT_EQ(2 + 2, 4);
}

TEST(ChildReports, AKilledDeathTestChildWithoutARacePasses)
{
    EXPECT_EXIT(
        {
            std::thread([] {}).join();
            kill(getpid(), SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
}
