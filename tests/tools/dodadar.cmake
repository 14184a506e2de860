# The program dodadar run as a user runs it. Included by tests/CMakeLists.txt, this file
# registers the tests; run with cmake -P, it is the test: it starts the program with HOME and
# XDG_CONFIG_HOME in a fresh folder of the build tree (so no real settings folder is touched)
# and checks exit code, standard output, standard error and the log file.
#
#   cmake -DDODADAR=<program> -DHOME_DIR=<folder> -DCASE=<name> -P dodadar.cmake

if(NOT CMAKE_SCRIPT_MODE_FILE)
  foreach(case help unknown missing_value no_arguments snapmode snapmode_twice bad_path stale_temporaries)
    add_test(NAME dodadar.${case}
      COMMAND ${CMAKE_COMMAND} -DDODADAR=$<TARGET_FILE:dodadar>
              -DHOME_DIR=${CMAKE_BINARY_DIR}/test-home/dodadar.${case} -DCASE=${case}
              -P ${CMAKE_CURRENT_LIST_FILE})
  endforeach()
  return()
endif()

set(product "OQ Dodadar 3.0.0.521")
# The configuration folder does not exist yet: the settings directory is created with it.
set(config_dir "${HOME_DIR}/config/not yet")
set(settings_dir "${config_dir}/${product}")
set(log_line "\\[[0-9-]+ [0-9:.]+\\] \\[OQ Dodadar\\] \\[[a-z]+\\] [^\n]*\n")

set(help_text [=[usage: OQ Dodadar 3.0 [-snapmode] [-path <string>]

Image capture and manual measurement.

Optional arguments:

    -snapmode: Starts application in snap mode. (Default: false)

    -path <string>: Path to temporary image directory. (Default: )

]=])

function(fail message)
  message(FATAL_ERROR "${message}\n--- exit code: ${rc}\n--- stdout:\n${out}\n--- stderr:\n${err}")
endfunction()

# Runs the program with the given arguments; sets rc, out and err in the caller. The home
# folder starts empty, or (KEEP_HOME) as the test left it.
function(run_dodadar)
  if(NOT KEEP_HOME)
    file(REMOVE_RECURSE "${HOME_DIR}")
    file(MAKE_DIRECTORY "${HOME_DIR}")
  endif()
  set(ENV{HOME} "${HOME_DIR}")
  set(ENV{XDG_CONFIG_HOME} "${config_dir}")
  execute_process(COMMAND "${DODADAR}" ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  set(rc "${result}" PARENT_SCOPE)
  set(out "${stdout}" PARENT_SCOPE)
  set(err "${stderr}" PARENT_SCOPE)
endfunction()

function(expect_exit code)
  if(NOT rc STREQUAL "${code}")
    fail("expected exit code ${code}")
  endif()
endfunction()

function(expect_stderr text)
  if(NOT err STREQUAL "${text}")
    fail("expected on standard error: ${text}")
  endif()
endfunction()

# Standard output holds log lines only; sets messages to their texts, one per line.
function(expect_only_log_lines)
  string(REGEX REPLACE "${log_line}" "" rest "${out}")
  if(NOT rest STREQUAL "")
    fail("standard output holds more than log lines: '${rest}'")
  endif()
endfunction()

# The banner opens the session, followed by one info line per argument (the program first).
function(expect_session_start)
  set(expected "[info] ################## new session ####################\n")
  string(APPEND expected "[info] Version: ${product}\n")
  string(APPEND expected "[info] ###################################################\n")
  string(APPEND expected "[info] ${DODADAR}\n")
  foreach(arg ${ARGN})
    string(APPEND expected "[info] ${arg}\n")
  endforeach()
  string(REGEX REPLACE "\\[[0-9-]+ [0-9:.]+\\] \\[OQ Dodadar\\] " "" plain "${out}")
  string(FIND "${plain}" "${expected}" at)
  if(NOT at EQUAL 0)
    fail("expected the session to start with:\n${expected}")
  endif()
  if(NOT EXISTS "${settings_dir}/log.txt")
    fail("no log file in ${settings_dir}")
  endif()
  file(READ "${settings_dir}/log.txt" log)
  string(REGEX REPLACE "\\[[0-9-]+ [0-9:.]+\\] \\[OQ Dodadar\\] " "" log "${log}")
  string(FIND "${log}" "${expected}" at)
  if(NOT at EQUAL 0)
    fail("expected log.txt to start with:\n${expected}\n--- log.txt:\n${log}")
  endif()
endfunction()

if(CASE STREQUAL "help")
  foreach(switch -h -help --help /?)
    run_dodadar(-snapmode ${switch})
    expect_exit(1)
    expect_stderr("")
    expect_session_start(-snapmode ${switch})
    # The ten lines of the help text come after the log lines, and nothing else.
    string(FIND "${out}" "usage:" at)
    if(at LESS 0)
      fail("no usage after ${switch}")
    endif()
    string(SUBSTRING "${out}" 0 ${at} logged)
    string(SUBSTRING "${out}" ${at} -1 help)
    string(REGEX REPLACE "${log_line}" "" logged "${logged}")
    if(NOT logged STREQUAL "" OR NOT help STREQUAL help_text)
      fail("expected the log lines, then exactly:\n${help_text}")
    endif()
  endforeach()

elseif(CASE STREQUAL "unknown")
  run_dodadar(-bogus)
  expect_exit(1)
  expect_stderr("Unrecognized argument \"-bogus\"\n")
  expect_only_log_lines()
  expect_session_start(-bogus)
  # Qt's own options are not the program's: the parser runs before Qt sees them.
  run_dodadar(-style fusion)
  expect_exit(1)
  expect_stderr("Unrecognized argument \"-style\"\n")

elseif(CASE STREQUAL "missing_value")
  run_dodadar(-snapmode -path)
  expect_exit(1)
  expect_stderr("\"path\" expected a string value\n")
  expect_only_log_lines()

elseif(CASE STREQUAL "no_arguments")
  run_dodadar()
  expect_exit(0)
  expect_stderr("")
  expect_only_log_lines()
  expect_session_start()
  string(REGEX MATCHALL "\n" lines "${out}")
  list(LENGTH lines count)
  if(NOT count EQUAL 4)
    fail("expected the banner and one line for the program")
  endif()

elseif(CASE STREQUAL "snapmode")
  set(dir "${HOME_DIR}/Bilder \u00e4")
  run_dodadar(-snapmode -path "${dir}")
  expect_exit(0)
  expect_stderr("")
  expect_only_log_lines()
  expect_session_start(-snapmode -path "${dir}" snapmode)

elseif(CASE STREQUAL "snapmode_twice")
  # Each occurrence inverts the switch: given twice, snap mode is off and not logged.
  run_dodadar(-snapmode /path x -snapmode)
  expect_exit(0)
  expect_session_start(-snapmode /path x -snapmode)
  if(out MATCHES "\\] snapmode\n")
    fail("snap mode logged although it is off")
  endif()

elseif(CASE STREQUAL "bad_path")
  # A snap directory that is not UTF-8 is an error of start-up: logged, exit code -1.
  string(ASCII 255 bad_byte)
  run_dodadar(-path "x${bad_byte}")
  expect_exit(255)
  if(NOT out MATCHES "\\[error\\] Unhandled Exception: bad conversion\n")
    fail("expected the error line 'Unhandled Exception: bad conversion'")
  endif()

elseif(CASE STREQUAL "stale_temporaries")
  # The temporary file of a settings write that a crash cut short is removed at start; one
  # written after the start (another run's write under way) is left alone.
  file(REMOVE_RECURSE "${HOME_DIR}")
  file(MAKE_DIRECTORY "${settings_dir}")
  file(WRITE "${settings_dir}/settings.json" "{}")
  file(WRITE "${settings_dir}/settings.json.tmp-0123456789ab" "{\"cut")
  execute_process(COMMAND touch -d "2001-02-03 04:05" "${settings_dir}/settings.json.tmp-0123456789ab")
  file(WRITE "${settings_dir}/window.json.tmp-00000000abcd" "{}")
  execute_process(COMMAND touch -d "tomorrow" "${settings_dir}/window.json.tmp-00000000abcd")
  set(KEEP_HOME ON)
  run_dodadar()
  expect_exit(0)
  if(EXISTS "${settings_dir}/settings.json.tmp-0123456789ab")
    fail("the stale temporary file is still there")
  endif()
  if(NOT EXISTS "${settings_dir}/window.json.tmp-00000000abcd" OR NOT EXISTS "${settings_dir}/settings.json")
    fail("a file that is no stale temporary was removed")
  endif()
  if(NOT out MATCHES "\\[info\\] Removed the temporary file '[^']*/settings.json.tmp-0123456789ab' that an earlier run left behind\n")
    fail("expected the removal in the log")
  endif()

else()
  message(FATAL_ERROR "unknown case '${CASE}'")
endif()
