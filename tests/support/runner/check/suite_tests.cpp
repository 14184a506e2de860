// Tests that CTest runs a suite at a time (dodadar_discover_suites): what the runner makes of a
// suite whose tests pass, skip and fail side by side. Checked by skip_check.cmake.
#include <gtest/gtest.h>

TEST(SuitePassAndSkip, Passes) { EXPECT_EQ(2 + 2, 4); }

TEST(SuitePassAndSkip, Skips) { GTEST_SKIP() << "nothing to do here"; }

TEST(SuiteAllSkip, FirstSkips) { GTEST_SKIP() << "nothing to do here"; }

TEST(SuiteAllSkip, SecondSkips) { GTEST_SKIP() << "nor here"; }

TEST(SuiteSkipAndFail, Skips) { GTEST_SKIP() << "nothing to do here"; }

TEST(SuiteSkipAndFail, Fails) { ADD_FAILURE() << "fails on purpose"; }

TEST(SuitePassAndFail, Passes) { SUCCEED(); }

TEST(SuitePassAndFail, Fails) { ADD_FAILURE() << "fails on purpose"; }

class SuiteOfRows : public testing::TestWithParam<int> {};

TEST_P(SuiteOfRows, PassesOrSkips)
{
    if (GetParam() == 0)
        GTEST_SKIP() << "row 0 has nothing to do";
}

INSTANTIATE_TEST_SUITE_P(Rows, SuiteOfRows, testing::Values(0, 1));
