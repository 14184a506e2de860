# cmake -P, after the GoogleTest discovery of a program (cmake/TestRun.cmake): removes the skip
# rule the discovery gave each test of TESTS_FILE, so that only dodadar-test-run's verdict says
# that a test skipped. Fails when the file holds tests but not that rule: a CMake that writes it
# otherwise would silently bring it back.
file(READ "${TESTS_FILE}" tests)
set(rule [=[SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==]]=])
string(FIND "${tests}" "${rule}" at)
if(at LESS 0)
  if(tests MATCHES "add_test\\(")
    message(FATAL_ERROR "${TESTS_FILE}: the test discovery's skip rule (${rule}) is not there; "
      "cmake/TestRun.cmake must learn how this CMake writes it")
  endif()
  return()
endif()
string(REPLACE "${rule}" "" tests "${tests}")
file(WRITE "${TESTS_FILE}.new" "${tests}")
file(RENAME "${TESTS_FILE}.new" "${TESTS_FILE}")
