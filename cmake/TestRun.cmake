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

# Registers a program's tests a suite at a time: one CTest test "<suite>.*" per test suite of the
# program, which runs the suite's tests in one process (--gtest_filter=<suite>.*), through
# dodadar-test-run as dodadar_discover_tests() runs each test. A program starts, loads its
# libraries and maps their memory once for its suite rather than once for each of its tests, and
# on a virtual machine that is most of what a short test costs. For the programs whose tests pass
# whichever ran before them in the process; a suite is shown as failed when any of its tests
# fails (its output names which), as skipped only when all of them skipped.
#   dodadar_discover_suites(<target> [WORKING_DIRECTORY <dir>] [COSTS <file>]
#                           [PROPERTIES <name> <value>...])
# COSTS: the tests' costs (tests/TestCosts.cmake); a suite costs what its tests cost together.
# The suites are listed after each build of the program (cmake/DiscoverSuites.cmake); CTest finds
# the names in <target>_TESTS, as after a GoogleTest discovery.
function(dodadar_discover_suites target)
  cmake_parse_arguments(D "" "WORKING_DIRECTORY;COSTS" "PROPERTIES" ${ARGN})
  if(NOT D_WORKING_DIRECTORY)
    set(D_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_dependencies(${target} dodadar-test-run)
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DRUNNER=$<TARGET_FILE:dodadar-test-run> -DPROGRAM=$<TARGET_FILE:${target}>
      -DTARGET=${target} -DSUITES_FILE=${suites_file} -DCOSTS=${D_COSTS}
      -P ${_dodadar_test_run_dir}/DiscoverSuites.cmake
    VERBATIM)
  # Each property word as the GoogleTest discovery writes it: a word of its own, quoted.
  set(properties "")
  foreach(word IN LISTS D_PROPERTIES DODADAR_TEST_RUN_PROPERTIES)
    string(APPEND properties " [==[${word}]==]")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake CONTENT
"if(EXISTS [==[${suites_file}]==])
  include([==[${suites_file}]==])
  set(${target}_TESTS \"\")
  foreach(suite IN LISTS ${target}_SUITES)
    add_test(\"\${suite}.*\" [==[$<TARGET_FILE:dodadar-test-run>]==] [==[$<TARGET_FILE:${target}>]==]
      \"--gtest_filter=\${suite}.*\" --gtest_also_run_disabled_tests)
    set_tests_properties(\"\${suite}.*\" PROPERTIES WORKING_DIRECTORY [==[${D_WORKING_DIRECTORY}]==]${properties})
    list(APPEND ${target}_TESTS \"\${suite}.*\")
  endforeach()
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
endfunction()
