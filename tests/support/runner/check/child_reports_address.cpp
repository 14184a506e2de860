// Tests whose processes other than the test's own make faults that AddressSanitizer,
// LeakSanitizer and UBSan report, built as the AddressSanitizer build builds every program
// (with UBSan, undefined behaviour ending the program, and src/sanitizer/ubsan_log_path.cpp
// compiled in): a program that another one started and left behind, its output to /dev/null, as
// a restart leaves one. Each process ends as the test expects, so only the report can fail the
// test. child_report_check.cmake expects CTest to fail each of those and to show its report, and
// to pass the one whose program made no fault.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Faults whose reports name these functions. Each reads its operand from a volatile, so that the
// compiler cannot see the fault coming.
__attribute__((noinline)) void overflowACounter()
{
    volatile int counter = INT_MAX;
    const int next = counter + 1;
    std::printf("%d\n", next);
}

// Through the C library's memset (as a pixel copy calls it), which AddressSanitizer checks: a
// store the compiler makes itself would be UBSan's first.
__attribute__((noinline)) void writePastABlock()
{
    void* (*volatile fill)(void*, int, size_t) = std::memset;
    char* block = new char[16];
    fill(block, 0, 17);
    std::printf("%d\n", block[0]);
    delete[] block;
}

int* volatile lost = nullptr;

__attribute__((noinline)) void loseABlock()
{
    lost = new int[64];
    lost[0] = 1;
    lost = nullptr;
}

__attribute__((noinline)) void noFault()
{
    volatile int counter = 41;
    std::printf("%d\n", counter + 1);
}

void outputToNowhere()
{
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
}

int exitCodeOf(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first process starts the second, whose output goes to /dev/null and which makes the fault,
// and ends at once, as a program that restarts itself does; the test knows the second has ended
// when the pipe it holds closes. The second ends as the sanitizer ends it, or normally.
void leftBehindDoes(void (*fault)())
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t first = fork();
    if (first == 0) {
        close(ends[0]);
        if (fork() == 0) {
            outputToNowhere();
            fault();
            std::exit(0);
        }
        std::_Exit(0);
    }
    close(ends[1]);
    EXPECT_EQ(exitCodeOf(first), 0);
    char byte = 0;
    EXPECT_EQ(read(ends[0], &byte, 1), 0);
    close(ends[0]);
}

} // namespace

TEST(ChildReports, AProgramLeftBehindByAnotherHadUndefinedBehaviour) { leftBehindDoes(overflowACounter); }

TEST(ChildReports, AProgramLeftBehindByAnotherWrotePastABlock) { leftBehindDoes(writePastABlock); }

TEST(ChildReports, AProgramLeftBehindByAnotherLeaked) { leftBehindDoes(loseABlock); }

TEST(ChildReports, AProgramLeftBehindByAnotherWithoutAFaultPasses) { leftBehindDoes(noFault); }
