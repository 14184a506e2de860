# cmake -P: builds the project in check/ in WORK (with COMPILER), runs CTest on each of its tests
# whose real data races happen in other processes than the test's own (check/child_reports.cpp)
# and fails unless each came out as expected: a report in any process of a test fails it, however
# that process ended, and CTest's output shows the report.
include(${CMAKE_CURRENT_LIST_DIR}/check_project.cmake)
build_check_project()

set(expected
  AKilledDeathTestChildRaced Failed
  ADeathTestChildRacedAndEndedWithExit Failed
  AStartedProgramRacedWithItsOutputNowhere Failed
  AProgramLeftBehindByAnotherRaced Failed
  AProgramLeftRunningRacedAfterTheTestEnded Failed
  TheTestsOwnProcessRaced Failed
  AKilledDeathTestChildWithoutARacePasses Passed)
set(wrong "")
set(seen "")
while(expected)
  list(POP_FRONT expected name outcome)
  run_check_tests("^ChildReports\\.${name}$")
  string(APPEND seen "--- ${name}, ctest exit code ${rc}:\n${out}")
  # "  1/1 Test #3: ChildReports.AKilledDeathTestChildRaced .........***Failed    0.51 sec"
  if(NOT out MATCHES "Test +#[0-9]+: ChildReports\\.${name} [ .]*(\\*\\*\\*)?([A-Za-z]+)")
    string(APPEND wrong "  ${name}: not run\n")
  elseif(NOT CMAKE_MATCH_2 STREQUAL outcome)
    string(APPEND wrong "  ${name}: ${CMAKE_MATCH_2}, expected ${outcome}\n")
  elseif(outcome STREQUAL "Failed" AND NOT out MATCHES "WARNING: ThreadSanitizer: data race[^\n]*\n([^\n]*\n)*[^\n]*raceOnACounter")
    string(APPEND wrong "  ${name}: failed without showing the race's report\n")
  endif()
endwhile()
if(wrong)
  message(FATAL_ERROR "CTest's verdicts on tests whose processes race:\n${wrong}${seen}")
endif()
