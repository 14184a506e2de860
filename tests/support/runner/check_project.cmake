# What the checks of the test runner share (cmake -P; WORK given, and COMPILER and SOURCE_DIR to
# build the project).

# Builds the project in check/ in WORK with COMPILER, its programs side by side.
function(build_check_project)
  file(REMOVE_RECURSE ${WORK})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check -B ${WORK} -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_CXX_COMPILER=${COMPILER} -DDODADAR_SOURCE_DIR=${SOURCE_DIR}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the check failed:\n${out}${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --parallel 3 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building the check failed:\n${out}${err}")
  endif()
endfunction()

# Runs CTest on the check's tests that the expression names, with none of this run's sanitizer
# options; sets out (CTest's output, with that of every failed test) and rc.
function(run_check_tests tests)
  foreach(variable TSAN_OPTIONS ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS)
    unset(ENV{${variable}})
  endforeach()
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${WORK} --output-on-failure -R "${tests}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(out "${out}${err}" PARENT_SCOPE)
  set(rc "${rc}" PARENT_SCOPE)
endfunction()
