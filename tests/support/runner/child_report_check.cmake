# cmake -P: runs CTest on each test of the project in check/, built in WORK (build_check.cmake),
# whose faults happen in other processes than the test's own: data races (check/child_reports.cpp),
# and undefined behaviour, a write past a block and a leak (check/child_reports_address.cpp). Fails
# unless each came out as expected: a report of any sanitizer in any process of a test fails it,
# however that process ended and wherever its output went, and CTest's output shows the report.
include(${CMAKE_CURRENT_LIST_DIR}/check_project.cmake)

# Each test, what CTest must make of it and, for a failure, what its output must show: the start
# of the report, then the function that made the fault (UBSan's report, one line, names its file
# and line instead) ("name|outcome|report|function").
set(race "WARNING: ThreadSanitizer: data race|raceOnACounter")
set(expected
  "AKilledDeathTestChildRaced|Failed|${race}"
  "ADeathTestChildRacedAndEndedWithExit|Failed|${race}"
  "AStartedProgramRacedWithItsOutputNowhere|Failed|${race}"
  "AProgramLeftBehindByAnotherRaced|Failed|${race}"
  "AProgramLeftRunningRacedAfterTheTestEnded|Failed|${race}"
  "TheTestsOwnProcessRaced|Failed|${race}"
  "AKilledDeathTestChildWithoutARacePasses|Passed"
  "AProgramLeftBehindByAnotherHadUndefinedBehaviour|Failed|child_reports_address.cpp:[0-9]+:[0-9]+: runtime error:|signed integer overflow"
  "AProgramLeftBehindByAnotherWrotePastABlock|Failed|ERROR: AddressSanitizer: heap-buffer-overflow|writePastABlock"
  "AProgramLeftBehindByAnotherLeaked|Failed|ERROR: LeakSanitizer: detected memory leaks|loseABlock"
  "AProgramLeftBehindByAnotherWithoutAFaultPasses|Passed")
set(wrong "")
set(seen "")
foreach(row ${expected})
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 outcome)
  run_check_tests("^ChildReports\\.${name}$")
  string(APPEND seen "--- ${name}, ctest exit code ${rc}:\n${out}")
  # "  1/1 Test #3: ChildReports.AKilledDeathTestChildRaced .........***Failed    0.51 sec"
  if(NOT out MATCHES "Test +#[0-9]+: ChildReports\\.${name} [ .]*(\\*\\*\\*)?([A-Za-z]+)")
    string(APPEND wrong "  ${name}: not run\n")
  elseif(NOT CMAKE_MATCH_2 STREQUAL outcome)
    string(APPEND wrong "  ${name}: ${CMAKE_MATCH_2}, expected ${outcome}\n")
  elseif(outcome STREQUAL "Failed")
    list(GET row 2 report)
    list(GET row 3 function)
    if(NOT out MATCHES "${report}([^\n]*\n)*[^\n]*${function}")
      string(APPEND wrong "  ${name}: failed without showing the report (${report} ... ${function})\n")
    endif()
  endif()
endforeach()
if(wrong)
  message(FATAL_ERROR "CTest's verdicts on tests whose processes made faults:\n${wrong}${seen}")
endif()
