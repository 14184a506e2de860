# What the dodadar-probe test scripts share (cmake -P mode; PROBE names the program).

include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/SanitizerReports.cmake)

# dodadar-probe's exit code for a refusal or a failed check (tools/probe/probe_command.h): an
# expected refusal checks it, not just "not 0", which a sanitizer's exit code would pass.
set(PROBE_REFUSED 3)

# Runs dodadar-probe with the arguments; sets rc, out and err in the caller's scope. A run whose
# output holds a sanitizer's report fails the test, whatever the test expected of the run.
function(run_probe)
  execute_process(COMMAND ${PROBE} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if("${out}${err}" MATCHES "${DODADAR_SANITIZER_REPORTS}")
    message(FATAL_ERROR "dodadar-probe ${ARGN}: a sanitizer's report (exit code ${rc}):\n${out}${err}")
  endif()
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# Fails unless the text holds exactly `count` frame lines and every one matches
# "frame N: <description> T ms" (description a regular expression: "RGB32 640x480 ...").
function(expect_frame_lines text count description)
  string(REGEX MATCHALL "frame [0-9]+: ${description} [0-9]+ ms\n" matching "${text}")
  string(REGEX MATCHALL "frame [0-9]+:" any "${text}")
  list(LENGTH matching n)
  list(LENGTH any total)
  if(NOT n EQUAL count OR NOT total EQUAL count)
    message(FATAL_ERROR "expected ${count} frame lines \"${description}\", got:\n${text}")
  endif()
endfunction()

# Fails unless every --frames value given is refused with a message naming the option; the
# other arguments come first.
function(expect_frames_refused)
  cmake_parse_arguments(A "" "" "COMMAND;VALUES" ${ARGN})
  foreach(value ${A_VALUES})
    run_probe(${A_COMMAND} --frames ${value})
    if(NOT rc EQUAL PROBE_REFUSED OR NOT err MATCHES "--frames")
      message(FATAL_ERROR "--frames ${value} must be refused: exit ${rc}\n${out}${err}")
    endif()
  endforeach()
endfunction()
