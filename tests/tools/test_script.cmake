# scripts/test.sh run by a user without privileges, on a machine so busy that the idle class
# gets no processor: the fuzz build it starts at idle priority must still end, and after the
# tests. The script runs in a stand-in repository whose setup, build and fuzz scripts and ctest
# only write what they are asked to do into a log; the stand-in fuzz build, like a real one on a
# busy machine, makes no progress while its scheduling class is idle. Run as root, the script is
# run as the user nobody; either way with RLIMIT_NICE 0, as a Debian user has it.
#
#   cmake -DSOURCE_DIR=<repository> -P test_script.cmake
#
# The stand-in repository lies in a folder of its own in /tmp, where that user can reach it
# wherever the build tree is.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  add_test(NAME scripts.test_sh_fuzz_build_ends_without_privileges
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_FILE})
  return()
endif()

string(RANDOM LENGTH 12 ALPHABET abcdefghijklmnopqrstuvwxyz0123456789 tag)
set(WORK_DIR "/tmp/dodadar-test-sh-${tag}")
set(repo "${WORK_DIR}/repo")
set(log "${WORK_DIR}/log")
file(MAKE_DIRECTORY "${repo}/scripts" "${WORK_DIR}/bin" "${WORK_DIR}/tmp")

function(executable path body)
  get_filename_component(name "${path}" NAME)
  file(WRITE "${WORK_DIR}/${name}.tmp" "#!/bin/sh\n${body}\n")
  get_filename_component(dir "${path}" DIRECTORY)
  file(COPY_FILE "${WORK_DIR}/${name}.tmp" "${path}")
  file(REMOVE "${WORK_DIR}/${name}.tmp")
  file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
endfunction()

file(COPY_FILE "${SOURCE_DIR}/scripts/test.sh" "${repo}/scripts/test.sh")
executable("${repo}/scripts/setup.sh" "echo setup >>'${log}'")
executable("${repo}/scripts/build.sh" "mkdir -p build && echo build >>'${log}'")
executable("${repo}/scripts/fuzz.sh" [=[
class() { ps -o cls= -p $$ | tr -d ' '; }
case "$1" in
  --build-only)
    echo "fuzz build starts: $(class)" >>"$LOG"
    # No processor while idle: the build goes on only once it is out of the idle class.
    while [ "$(class)" = IDL ]; do sleep 0.1; done
    echo "fuzz build ends: $(class)" >>"$LOG" ;;
  --smoke)
    echo "fuzz smoke" >>"$LOG" ;;
  *)
    exit 2 ;;
esac]=])
executable("${WORK_DIR}/bin/ctest" [=[
echo "ctest $*" >>"$LOG"
case "$*" in *-N*) echo "Total Tests: 0" ;; esac]=])
file(WRITE "${log}" "")
file(CHMOD "${log}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ GROUP_WRITE WORLD_READ WORLD_WRITE)
file(CHMOD "${WORK_DIR}" "${WORK_DIR}/tmp" "${repo}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_WRITE GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(as_user "")
if(uid STREQUAL "0")
  set(as_user runuser -u nobody --)
endif()
# The deadline only ends a hang: the stand-ins do nothing that takes time.
execute_process(
  COMMAND ${as_user} env "PATH=${WORK_DIR}/bin:$ENV{PATH}" "TMPDIR=${WORK_DIR}/tmp" "LOG=${log}"
    bash -c "ulimit -e 0 && exec bash scripts/test.sh"
  WORKING_DIRECTORY "${repo}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
file(READ "${log}" steps)
file(REMOVE_RECURSE "${WORK_DIR}")
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "scripts/test.sh did not end well (${rc}); what it did:\n${steps}--- output:\n${out}${err}")
endif()
# After the tests the fuzz build ends at normal priority, before the smoke run. (Whether the
# idle one got as far as its first line depends on how busy the machine is.)
string(FIND "${steps}" "ctest --output-on-failure" tests_run)
string(FIND "${steps}" "fuzz build ends: TS\n" normal_end)
string(FIND "${steps}" "fuzz smoke\n" smoke)
if(tests_run LESS 0 OR normal_end LESS tests_run OR smoke LESS normal_end)
  message(FATAL_ERROR "expected the tests, then the fuzz build ending at normal priority, then the "
    "smoke run; what scripts/test.sh did:\n${steps}")
endif()
