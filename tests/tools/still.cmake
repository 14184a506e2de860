# dodadar-probe still, run as a user would. Included by tests/CMakeLists.txt to register the
# tests; run with cmake -P (CASE, PROBE, WRITER, WORK set) to carry one of them out.

if(CMAKE_SCRIPT_MODE_FILE)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  execute_process(COMMAND ${WRITER} ${WORK}/picture.png 64 48 RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not write the test picture")
  endif()

  if(CASE STREQUAL "frames")
    execute_process(COMMAND ${PROBE} still ${WORK}/picture.png --frames 5
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "exit code ${rc}\n${out}${err}")
    endif()
    string(REGEX MATCHALL "frame [0-9]+: RGB32 64x48 stride=256 bottom_up=false [0-9]+ ms\n" lines "${out}")
    string(REGEX MATCHALL "\n" newlines "${out}")
    list(LENGTH lines n)
    list(LENGTH newlines total)
    if(NOT n EQUAL 5 OR NOT total EQUAL 5)
      message(FATAL_ERROR "expected five frame lines, got:\n${out}")
    endif()
    if(NOT out MATCHES "^frame 1: .*frame 5: ")
      message(FATAL_ERROR "frames out of order:\n${out}")
    endif()
  elseif(CASE STREQUAL "missing")
    execute_process(COMMAND ${PROBE} still ${WORK}/missing.png --frames 5
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc EQUAL 0 OR NOT err MATCHES "File does not exist\\." OR out MATCHES "frame")
      message(FATAL_ERROR "a missing file must fail with its error: exit ${rc}\n${out}${err}")
    endif()
  elseif(CASE STREQUAL "bad-frames")
    foreach(value 0 -3 five 2x)
      execute_process(COMMAND ${PROBE} still ${WORK}/picture.png --frames ${value}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
      if(rc EQUAL 0 OR NOT err MATCHES "--frames")
        message(FATAL_ERROR "--frames ${value} must be refused: exit ${rc}\n${out}${err}")
      endif()
    endforeach()
  else()
    message(FATAL_ERROR "unknown CASE ${CASE}")
  endif()
  return()
endif()

add_executable(test_write_png ${CMAKE_CURRENT_LIST_DIR}/write_png.cpp)
target_link_libraries(test_write_png PRIVATE PkgConfig::STB)
foreach(case frames missing bad-frames)
  add_test(NAME probe_still_${case}
    COMMAND ${CMAKE_COMMAND} -DCASE=${case} -DPROBE=$<TARGET_FILE:dodadar-probe>
      -DWRITER=$<TARGET_FILE:test_write_png> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/probe_still_${case}
      -P ${CMAKE_CURRENT_LIST_FILE})
endforeach()
