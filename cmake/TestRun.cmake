# GoogleTest programs registered with CTest so that a skip never hides a fault.
#
# CTest's GoogleTest discovery gives every test SKIP_REGULAR_EXPRESSION "[  SKIPPED ]", and a
# skip wins over the fail expressions and the exit code: a test that skips and leaks, or whose
# process ends with a ThreadSanitizer report (exit code 66), would be shown as skipped. Each test
# is therefore run through dodadar-test-run (tests/support/runner/test_run.cpp), which gives
# exit code 77 only when the test skipped, ended with 0 and printed no sanitizer report, and
# fails a test whose output holds one; CTest shows 77 as skipped (SKIP_RETURN_CODE), in every
# build. It also hands every process of the test a folder of the test's own for the sanitizers'
# reports (log_path): a report there fails the test, whichever process wrote it and however that
# process ended, and is copied into the test's output. Every process of the test runs with D-Bus's
# session bus switched off (DBUS_SESSION_BUS_ADDRESS=disabled:).
#
#   dodadar_test_runner(<source dir>)
#       adds the target dodadar-test-run, built without a sanitizer (it only watches).
#   dodadar_discover_tests(<target> [PROPERTIES <name> <value>...] [<gtest_discover_tests options>...])
#       registers every test of the program, run through dodadar-test-run.
#   A test added with add_test names it itself:
#       add_test(NAME ... COMMAND dodadar-test-run $<TARGET_FILE:<program>> ...) and
#       set_tests_properties(... PROPERTIES ${DODADAR_TEST_RUN_PROPERTIES}).

include(${CMAKE_CURRENT_LIST_DIR}/SanitizerReports.cmake)
set(_dodadar_test_run_dir ${CMAKE_CURRENT_LIST_DIR})

# What CTest reads as a skip: dodadar-test-run's exit code, and its verdict line.
set(DODADAR_TEST_RUN_PROPERTIES SKIP_RETURN_CODE 77 SKIP_REGULAR_EXPRESSION "dodadar-test-run: skipped")

function(dodadar_test_runner source_dir)
  add_executable(dodadar-test-run ${source_dir}/test_run.cpp)
  set_target_properties(dodadar-test-run PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  target_compile_options(dodadar-test-run PRIVATE -Wall -Wextra)
  foreach(kind COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options dodadar-test-run ${kind})
    if(options)
      list(FILTER options EXCLUDE REGEX "^-fsanitize|^-fno-sanitize")
      set_target_properties(dodadar-test-run PROPERTIES ${kind} "${options}")
    endif()
  endforeach()
endfunction()

function(dodadar_discover_tests target)
  cmake_parse_arguments(D "" "" "PROPERTIES" ${ARGN})
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR $<TARGET_FILE:dodadar-test-run>)
  add_dependencies(${target} dodadar-test-run)
  gtest_discover_tests(${target} ${D_UNPARSED_ARGUMENTS}
    PROPERTIES ${D_PROPERTIES} ${DODADAR_TEST_RUN_PROPERTIES})
  # The discovery's own skip rule cannot be replaced (CTest adds a second expression to the
  # first), so it is taken out of the file the discovery wrote, right after it (the file of the
  # program's first discovery: one per program here).
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} "-DTESTS_FILE=${CMAKE_CURRENT_BINARY_DIR}/${target}[1]_tests.cmake"
      -P ${_dodadar_test_run_dir}/DropDiscoverySkipRule.cmake
    VERBATIM)
endfunction()
