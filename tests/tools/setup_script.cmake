# scripts/setup.sh on a machine that has everything: it must find every package and the
# de_DE.UTF-8 locale and change nothing. locale, dpkg-query and id are replaced by small
# stand-ins in front of PATH: every package reads as installed, the user is not root (so a
# wrong "missing" verdict ends the script with an error instead of touching the system), and
# the locale list is long, as on a machine with many locales, with de_DE.utf8 near its top.
#
#   cmake -DSOURCE_DIR=<repository> -DWORK_DIR=<folder> -P setup_script.cmake

if(NOT CMAKE_SCRIPT_MODE_FILE)
  add_test(NAME scripts.setup_finds_what_is_there
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            -DWORK_DIR=${CMAKE_BINARY_DIR}/test-home/scripts.setup -P ${CMAKE_CURRENT_LIST_FILE})
  return()
endif()

set(shims "${WORK_DIR}/bin")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${shims}")

function(shim name body)
  file(WRITE "${WORK_DIR}/${name}" "#!/bin/sh\n${body}\n")
  file(COPY "${WORK_DIR}/${name}" DESTINATION "${shims}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

shim(dpkg-query "printf 'install ok installed'")
shim(id "echo 1000")
shim(locale "echo C; echo C.utf8; echo de_DE.utf8; i=0; while [ $i -lt 3000 ]; do echo xx_XX$i.utf8; i=$((i+1)); done")

foreach(round RANGE 1 5)
  execute_process(COMMAND env "PATH=${shims}:$ENV{PATH}" bash "${SOURCE_DIR}/scripts/setup.sh"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR NOT out STREQUAL "")
    message(FATAL_ERROR "round ${round}: exit code ${rc}\n--- stdout:\n${out}\n--- stderr:\n${err}")
  endif()
endforeach()
