# cmake -P: runs CTest on the tests that skip of the project in check/, built in WORK
# (build_check.cmake), and fails unless every one came out as expected: a test that skips and
# leaves a sanitizer's report or a non-zero exit code behind fails, a plain skip is still shown as
# skipped; a suite run as one test is skipped only when all its tests skipped.
include(${CMAKE_CURRENT_LIST_DIR}/check_project.cmake)

# Fails unless CTest's output of the last run (out, rc) shows each test named in the pairs
# <test> <outcome>... with that outcome, and the run as failed.
function(check_verdicts what)
  set(expected ${ARGN})
  set(wrong "")
  while(expected)
    list(POP_FRONT expected name outcome)
    string(REPLACE "." "\\." pattern "${name}")
    string(REPLACE "*" "\\*" pattern "${pattern}")
    # "  3/8 Test #3: SkippingTests.SkipThenExitCode66 .........***Failed    0.01 sec"
    if(NOT out MATCHES "Test +#[0-9]+: ${pattern} [ .]*(\\*\\*\\*)?([A-Za-z]+)")
      string(APPEND wrong "  ${name}: not run\n")
    elseif(NOT CMAKE_MATCH_2 STREQUAL outcome)
      string(APPEND wrong "  ${name}: ${CMAKE_MATCH_2}, expected ${outcome}\n")
    endif()
  endwhile()
  if(wrong OR rc EQUAL 0)
    message(FATAL_ERROR "CTest's verdicts on ${what}:\n${wrong}--- ctest exit code ${rc}:\n${out}")
  endif()
endfunction()

run_check_tests("^SkippingTests\\.")
check_verdicts("tests that skip"
  SkippingTests.ReportThenSkip Failed
  SkippingTests.SkipThenReportAtExit Failed
  SkippingTests.SkipThenExitCode66 Failed
  SkippingTests.SkipThenFail Failed
  SkippingTests.PlainSkip Skipped
  SkippingTests.PlainPass Passed
  SkippingTests.PlainFailure Failed
  SkippingTests.ReportAndPass Failed)

# A suite run as one test (dodadar_discover_suites) is skipped only when each of its tests skipped.
run_check_tests("^(Rows/)?Suite")
check_verdicts("suites run as one test"
  SuitePassAndSkip.* Passed
  SuiteAllSkip.* Skipped
  SuiteSkipAndFail.* Failed
  SuitePassAndFail.* Failed
  Rows/SuiteOfRows.* Passed)
