// Tests whose processes other than the test's own make faults that AddressSanitizer,
// LeakSanitizer and UBSan report, built as the AddressSanitizer build builds every program
// (with UBSan, undefined behaviour ending the program, and src/sanitizer/ubsan_log_path.cpp
// compiled in): a program that another one started and left behind, its output to /dev/null, as
// a restart leaves one. Each process ends as the test expects, so only the report can fail the
// test. child_report_check.cmake expects CTest to fail each of those and to show its report, and
// to pass the one whose program made no fault.

#include "child_processes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace childcheck;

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

} // namespace

TEST(ChildReports, AProgramLeftBehindByAnotherHadUndefinedBehaviour) { leftBehindDoes(overflowACounter, std::exit); }

TEST(ChildReports, AProgramLeftBehindByAnotherWrotePastABlock) { leftBehindDoes(writePastABlock, std::exit); }

TEST(ChildReports, AProgramLeftBehindByAnotherLeaked) { leftBehindDoes(loseABlock, std::exit); }

TEST(ChildReports, AProgramLeftBehindByAnotherWithoutAFaultPasses) { leftBehindDoes(noFault, std::exit); }
