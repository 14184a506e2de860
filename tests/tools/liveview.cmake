# dodadar-probe liveview, run as a user would, on a real X server (label gl: xvfb-run). Included by
# tests/CMakeLists.txt to register the tests; run with cmake -P (CASE, PROBE, OUT set) to carry one
# out.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  foreach(case RGB24 RGB32 RGB64 MONO8 MONO16 rotated bad-arguments)
    add_test(NAME probe.LiveView.${case}
      COMMAND ${CMAKE_COMMAND} -DCASE=${case} -DPROBE=$<TARGET_FILE:dodadar-probe>
        -DOUT=${CMAKE_CURRENT_BINARY_DIR}/probe_liveview_${case}.png -P ${CMAKE_CURRENT_LIST_FILE})
    set_tests_properties(probe.LiveView.${case} PROPERTIES LABELS gl)
  endforeach()
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/support/probe_run.cmake)

set(colour "SimCam C2592 (1a2b3c4d)")
set(mono "SimCam M1280 (0)")

# Shows the camera's format, checks the pattern in the shot and the view's size (the frame shown
# plus a border of one pixel).
function(expect_shown camera format view)
  run_probe(liveview ${camera} --format ${format} --shot ${OUT} --check ${ARGN})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "exit code ${rc}\n${out}${err}")
  endif()
  foreach(line "format: ${format}" "view: ${view} " "frames: 5" "shot: ${OUT}" "check: upright")
    string(REPLACE "(" "\\(" line "${line}")
    string(REPLACE ")" "\\)" line "${line}")
    if(NOT out MATCHES "${line}")
      message(FATAL_ERROR "no \"${line}\" in:\n${out}")
    endif()
  endforeach()
  if(NOT EXISTS ${OUT})
    message(FATAL_ERROR "no shot written to ${OUT}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

if(CASE MATCHES "^RGB(24|32|64)$")
  expect_shown(${colour} "${CASE} (640x480)" 642x482)
  if(NOT out MATCHES "red and blue in place")
    message(FATAL_ERROR "colours not checked:\n${out}")
  endif()
elseif(CASE STREQUAL "MONO8")
  expect_shown(${mono} "Y800 (640x480)" 642x482)
elseif(CASE STREQUAL "MONO16")
  expect_shown(${mono} "Y16 (640x480)" 642x482)
elseif(CASE STREQUAL "rotated")
  expect_shown(${colour} "RGB24 (640x480)" 482x642 --rotate 90 --flip h)
  expect_shown(${colour} "RGB32 (640x480)" 642x482 --rotate 180 --flip v)
elseif(CASE STREQUAL "bad-arguments")
  foreach(bad "--rotate;45" "--rotate;x" "--flip;d" "--frames;0" "--bench;0" "--size;100x100" "--mosaic;RGGB"
              "--format")
    run_probe(liveview ${colour} ${bad})
    list(GET bad 0 option)
    if(rc EQUAL 0 OR NOT err MATCHES "${option}")
      message(FATAL_ERROR "${bad} must be refused: exit ${rc}\n${out}${err}")
    endif()
  endforeach()
  run_probe(liveview)
  if(rc EQUAL 0 OR NOT err MATCHES "one device name")
    message(FATAL_ERROR "a missing camera must be refused: exit ${rc}\n${out}${err}")
  endif()
else()
  message(FATAL_ERROR "unknown CASE ${CASE}")
endif()
