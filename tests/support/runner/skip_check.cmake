# cmake -P: builds the project in check/ in WORK (with COMPILER), runs CTest on it and fails
# unless every test came out as expected: a test that skips and leaves a sanitizer's report or a
# non-zero exit code behind fails, a plain skip is still shown as skipped.
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/check -B ${WORK} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_CXX_COMPILER=${COMPILER} -DDODADAR_SOURCE_DIR=${SOURCE_DIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the check failed:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the check failed:\n${out}${err}")
endif()
# The check's tests do not inherit this run's sanitizer options.
unset(ENV{TSAN_OPTIONS})
unset(ENV{ASAN_OPTIONS})
unset(ENV{LSAN_OPTIONS})
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${WORK} --output-on-failure
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)

set(expected
  ReportThenSkip Failed
  SkipThenReportAtExit Failed
  SkipThenExitCode66 Failed
  SkipThenFail Failed
  PlainSkip Skipped
  PlainPass Passed
  PlainFailure Failed
  ReportAndPass Failed)
set(wrong "")
while(expected)
  list(POP_FRONT expected name outcome)
  # "  3/8 Test #3: SkippingTests.SkipThenExitCode66 .........***Failed    0.01 sec"
  if(NOT out MATCHES "Test +#[0-9]+: SkippingTests\\.${name} [ .]*(\\*\\*\\*)?([A-Za-z]+)")
    string(APPEND wrong "  ${name}: not run\n")
  elseif(NOT CMAKE_MATCH_2 STREQUAL outcome)
    string(APPEND wrong "  ${name}: ${CMAKE_MATCH_2}, expected ${outcome}\n")
  endif()
endwhile()
if(wrong OR rc EQUAL 0)
  message(FATAL_ERROR "CTest's verdicts on tests that skip:\n${wrong}--- ctest exit code ${rc}:\n${out}${err}")
endif()
