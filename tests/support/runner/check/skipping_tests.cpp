// Tests that skip, and what a sanitizer may leave in the same process: a report printed before
// the skip, a report printed while the process ends, ThreadSanitizer's exit code 66 with the
// report written elsewhere (log_path). skip_check.cmake expects CTest to fail each of those, to
// show a plain skip as skipped, and to pass and fail the plain tests.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void race_report()
{
    std::fprintf(stderr, "==================\n"
                         "WARNING: ThreadSanitizer: data race (pid=4242)\n"
                         "  Write of size 8 at 0x7b0400000010 by thread T1:\n"
                         "    #0 memcpy <null> (libtsan.so.2+0x5dda6)\n"
                         "==================\n"
                         "ThreadSanitizer: reported 1 warnings\n");
}

} // namespace

TEST(SkippingTests, ReportThenSkip)
{
    race_report();
    GTEST_SKIP() << "skipped after a report";
}

TEST(SkippingTests, SkipThenReportAtExit)
{
    std::atexit([] {
        std::fprintf(stderr, "=================================================================\n"
                             "==4242==ERROR: LeakSanitizer: detected memory leaks\n"
                             "Direct leak of 64 byte(s) in 1 object(s) allocated from:\n"
                             "SUMMARY: AddressSanitizer: 64 byte(s) leaked in 1 allocation(s).\n");
    });
    GTEST_SKIP() << "skipped, then a leak is reported as the process ends";
}

TEST(SkippingTests, SkipThenExitCode66)
{
    std::atexit([] { std::_Exit(66); });
    GTEST_SKIP() << "skipped, then the process ends as ThreadSanitizer ends it after a report";
}

TEST(SkippingTests, SkipThenFail)
{
    std::atexit([] { std::_Exit(1); });
    GTEST_SKIP() << "skipped, then the process fails";
}

TEST(SkippingTests, PlainSkip)
{
    GTEST_SKIP() << "nothing to do here";
}

TEST(SkippingTests, PlainPass)
{
    EXPECT_EQ(std::string("sk") + "ip", "skip");
}

TEST(SkippingTests, PlainFailure)
{
    EXPECT_EQ(std::string("sk") + "ip", "skipped");
}

TEST(SkippingTests, ReportAndPass)
{
    race_report();
    EXPECT_EQ(2 + 2, 4);
}
