# The program dodadar run as a user runs it. Included by tests/CMakeLists.txt, this file
# registers the tests; run with cmake -P, it is the test: it starts the program with HOME and
# XDG_CONFIG_HOME in a fresh folder of the build tree (so no real settings folder is touched)
# and checks exit code, standard output, standard error and the log file.
#
# The cases that start the program fully open its window: they run under a virtual X server
# (label gl) and close the window as a window manager does, through test_close_window, which
# also passes the program's standard output on.
#
#   cmake -DDODADAR=<program> -DCLOSER=<test_close_window> -DHOME_DIR=<folder> -DCASE=<name> -P dodadar.cmake

if(NOT CMAKE_SCRIPT_MODE_FILE)
  find_package(X11 REQUIRED)
  add_executable(test_close_window ${CMAKE_CURRENT_LIST_DIR}/close_window.cpp)
  target_link_libraries(test_close_window PRIVATE X11::X11 Threads::Threads)
  foreach(case help unknown missing_value bad_path no_arguments snapmode snapmode_twice stale_temporaries reopen_camera
          log_not_writable settings_folder_is_a_file settings_folder_not_made language_damaged language_missing
          unreadable_files huge_window_settings)
    add_test(NAME dodadar.${case}
      COMMAND ${CMAKE_COMMAND} -DDODADAR=$<TARGET_FILE:dodadar> -DCLOSER=$<TARGET_FILE:test_close_window>
              -DHOME_DIR=${CMAKE_BINARY_DIR}/test-home/dodadar.${case} -DCASE=${case}
              -P ${CMAKE_CURRENT_LIST_FILE})
    if(NOT case MATCHES "^(help|unknown|missing_value|bad_path)$")
      set_tests_properties(dodadar.${case} PROPERTIES LABELS gl TIMEOUT 120)
    endif()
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

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/SanitizerReports.cmake)

# A run whose output holds a sanitizer's report fails, whatever the case expects of the run
# (exit code 1 for a refused command line is also AddressSanitizer's).
macro(fail_on_sanitizer_report)
  if("${stdout}${stderr}" MATCHES "${DODADAR_SANITIZER_REPORTS}")
    set(rc "${result}${results}")
    set(out "${stdout}")
    set(err "${stderr}")
    fail("a sanitizer's report")
  endif()
endmacro()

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
  fail_on_sanitizer_report()
  set(rc "${result}" PARENT_SCOPE)
  set(out "${stdout}" PARENT_SCOPE)
  set(err "${stderr}" PARENT_SCOPE)
endfunction()

# The same for a run that opens the window: it is closed once it shows (after LINGER seconds);
# the window's "mainview_on_load" line is taken out of the output.
function(run_dodadar_window)
  if(NOT KEEP_HOME)
    file(REMOVE_RECURSE "${HOME_DIR}")
    file(MAKE_DIRECTORY "${HOME_DIR}")
  endif()
  if(NOT DEFINED LINGER)
    set(LINGER 1)
  endif()
  set(ENV{HOME} "${HOME_DIR}")
  set(ENV{XDG_CONFIG_HOME} "${config_dir}")
  unset(ENV{QT_QPA_PLATFORM})
  if(NOT DEFINED PROGRAM)
    set(PROGRAM "${DODADAR}")
  endif()
  execute_process(COMMAND "${PROGRAM}" ${ARGN}
    COMMAND "${CLOSER}" "OQ Dodadar" 60 ${LINGER}
    RESULTS_VARIABLE results OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr TIMEOUT 100)
  fail_on_sanitizer_report()
  list(LENGTH results ended)
  if(ended LESS 2)
    set(rc "${results}")
    set(out "${stdout}")
    set(err "${stderr}")
    fail("the program did not end within 100 s")
  endif()
  list(GET results 0 result)
  list(GET results 1 closer)
  if(NOT closer STREQUAL "0")
    set(rc "${result}")
    set(out "${stdout}")
    set(err "${stderr}")
    fail("the window was not closed (closer: ${closer})")
  endif()
  string(FIND "${stdout}" "mainview_on_load\n" loaded)
  if(loaded LESS 0)
    set(rc "${result}")
    set(out "${stdout}")
    set(err "${stderr}")
    fail("the window never raised loaded")
  endif()
  string(REPLACE "mainview_on_load\n" "" stdout "${stdout}")
  set(rc "${result}" PARENT_SCOPE)
  set(out "${stdout}" PARENT_SCOPE)
  # Qt's own notes about the environment are no errors of the program.
  string(REGEX REPLACE "QStandardPaths: [^\n]*\n" "" stderr "${stderr}")
  set(err "${stderr}" PARENT_SCOPE)
endfunction()

# A copy of the program with a data folder of its own, which the case may spoil; sets PROGRAM
# and data_dir in the caller.
function(copy_program)
  get_filename_component(bin "${DODADAR}" DIRECTORY)
  set(copy "${HOME_DIR}/program")
  file(MAKE_DIRECTORY "${copy}")
  file(COPY "${DODADAR}" "${bin}/data" DESTINATION "${copy}")
  set(PROGRAM "${copy}/dodadar" PARENT_SCOPE)
  set(data_dir "${copy}/data" PARENT_SCOPE)
endfunction()

function(make_pipe path)
  file(REMOVE "${path}")
  execute_process(COMMAND mkfifo "${path}" RESULT_VARIABLE made)
  if(NOT made STREQUAL "0")
    fail("cannot make the named pipe ${path}")
  endif()
endfunction()

# The log names the file and the reason: "Cannot read the file '<path>': ...".
function(expect_refused path)
  string(FIND "${out}" "Cannot read the file '${path}': " at)
  if(at LESS 0)
    fail("the log does not say that '${path}' cannot be read")
  endif()
endfunction()

# A run that ended as a closed window ends: exit 0 and the line that says so.
function(expect_clean_end)
  expect_exit(0)
  if(NOT out MATCHES "\\[info\\] Application ended with retuncode 0\n")
    fail("expected 'Application ended with retuncode 0'")
  endif()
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
  run_dodadar_window()
  expect_stderr("")
  expect_only_log_lines()
  expect_session_start()
  expect_clean_end()
  if(NOT out MATCHES "\\[info\\] OpenGL [0-9]+\\.[0-9]+ [a-z]+ profile: ")
    fail("expected the OpenGL version in the log")
  endif()
  # Everything the closing window writes.
  foreach(file window_settings.json configuration.json)
    if(NOT EXISTS "${settings_dir}/${file}")
      fail("no ${file} after closing")
    endif()
  endforeach()

elseif(CASE STREQUAL "snapmode")
  set(dir "${HOME_DIR}/Bilder \u00e4/neu")
  run_dodadar_window(-snapmode -path "${dir}")
  expect_stderr("")
  expect_only_log_lines()
  expect_session_start(-snapmode -path "${dir}" snapmode)
  expect_clean_end()
  # The snap folder is made with its parents.
  if(NOT IS_DIRECTORY "${dir}")
    fail("the snap folder was not created")
  endif()

elseif(CASE STREQUAL "snapmode_twice")
  # Each occurrence inverts the switch: given twice, snap mode is off and not logged.
  run_dodadar_window(-snapmode -path x -snapmode)
  expect_session_start(-snapmode -path x -snapmode)
  expect_clean_end()
  if(out MATCHES "\\] snapmode\n")
    fail("snap mode logged although it is off")
  endif()

elseif(CASE STREQUAL "reopen_camera")
  # The camera named in "configuration.json" opens at the first tick and streams until the
  # window closes; it is listed again afterwards, with its device state file.
  file(REMOVE_RECURSE "${HOME_DIR}")
  file(MAKE_DIRECTORY "${settings_dir}")
  file(WRITE "${settings_dir}/configuration.json" [=[{"application-settings": {"image_directory": "", "devices": [
    {"name": "SimCam C2592 (1a2b3c4d)",
     "scrollZoom": {"zoom": 0.5, "rotation": 90, "horizontal_flip": true, "vertical_flip": false}}]}}]=])
  set(KEEP_HOME ON)
  set(LINGER 3)
  run_dodadar_window()
  string(REGEX REPLACE "oq_imagesource::(start|stop)\\(\\)\n" "" out "${out}")
  expect_only_log_lines()
  expect_clean_end()
  if(out MATCHES "\\[error\\]")
    fail("errors in the log")
  endif()
  file(READ "${settings_dir}/configuration.json" config)
  if(NOT config MATCHES "\"name\": \"SimCam C2592 \\(1a2b3c4d\\)\"" OR NOT config MATCHES "\"rotation\": 90")
    fail("the camera is not listed again with its view:\n${config}")
  endif()
  if(NOT EXISTS "${settings_dir}/SimCam C2592 (1a2b3c4d).json")
    fail("no device state file")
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
  run_dodadar_window()
  expect_clean_end()
  if(EXISTS "${settings_dir}/settings.json.tmp-0123456789ab")
    fail("the stale temporary file is still there")
  endif()
  if(NOT EXISTS "${settings_dir}/window.json.tmp-00000000abcd" OR NOT EXISTS "${settings_dir}/settings.json")
    fail("a file that is no stale temporary was removed")
  endif()
  if(NOT out MATCHES "\\[info\\] Removed the temporary file '[^']*/settings.json.tmp-0123456789ab' that an earlier run left behind\n")
    fail("expected the removal in the log")
  endif()

elseif(CASE STREQUAL "log_not_writable")
  # A folder where "log.txt" should be: the program starts all the same, logs to the console and
  # says which file cannot be written and why.
  file(REMOVE_RECURSE "${HOME_DIR}")
  file(MAKE_DIRECTORY "${settings_dir}/log.txt")
  set(KEEP_HOME ON)
  run_dodadar_window()
  expect_clean_end()
  if(NOT out MATCHES "\\[error\\] The log file '[^']*/log.txt' cannot be written: it is a folder, not a file\\. The program logs to the console only\\.\n")
    fail("expected the log file's problem on the console")
  endif()
  if(NOT EXISTS "${settings_dir}/window_settings.json")
    fail("the settings were not written")
  endif()

elseif(CASE STREQUAL "settings_folder_is_a_file")
  file(REMOVE_RECURSE "${HOME_DIR}")
  file(MAKE_DIRECTORY "${config_dir}")
  file(WRITE "${settings_dir}" "the user's own file")
  set(KEEP_HOME ON)
  run_dodadar_window()
  expect_clean_end()
  if(NOT out MATCHES "\\[error\\] The settings folder '[^']*' cannot be written: it is a file, not a folder\\.")
    fail("expected the settings folder's problem on the console")
  endif()
  file(READ "${settings_dir}" kept)
  if(NOT kept STREQUAL "the user's own file")
    fail("the file in the settings folder's place was changed")
  endif()

elseif(CASE STREQUAL "settings_folder_not_made")
  # The configuration folder is a file, so the settings folder cannot be made in it.
  file(REMOVE_RECURSE "${HOME_DIR}")
  file(MAKE_DIRECTORY "${HOME_DIR}/config")
  file(WRITE "${config_dir}" "")
  set(KEEP_HOME ON)
  run_dodadar_window()
  expect_clean_end()
  if(NOT out MATCHES "\\[error\\] The settings folder '[^']*' cannot be written: ")
    fail("expected the settings folder's problem on the console")
  endif()

elseif(CASE STREQUAL "language_damaged" OR CASE STREQUAL "language_missing")
  # The user's language file cut off or gone: the window shows in English, not with bare keys,
  # and the log names the file and what went wrong.
  file(REMOVE_RECURSE "${HOME_DIR}")
  copy_program()
  file(MAKE_DIRECTORY "${settings_dir}")
  file(WRITE "${settings_dir}/window_settings.json"
    [=[{"language": "de-DE", "position-size": {"position": {"x": 10, "y": 20}, "size": {"x": 900, "y": 700}}}]=])
  if(CASE STREQUAL "language_damaged")
    file(WRITE "${data_dir}/de-DE.json" "{\"Menu\": {\"Tab\": ")
    set(expected "\\[error\\] The language file '[^']*/de-DE.json' for \"de-DE\" cannot be read: [^\n]*parse error[^\n]*\\. The texts are shown in English\\.\n")
  else()
    file(REMOVE "${data_dir}/de-DE.json")
    set(expected "\\[error\\] No language file for \"de-DE\" was found in '[^']*'\\. The texts are shown in English\\.\n")
  endif()
  set(KEEP_HOME ON)
  run_dodadar_window()
  expect_clean_end()
  if(NOT out MATCHES "${expected}")
    fail("expected the language file's problem in the log")
  endif()
  if(out MATCHES "Localization::getString failed")
    fail("texts were shown as their keys")
  endif()

elseif(CASE STREQUAL "unreadable_files")
  # A named pipe at every file the program reads at start and when it reopens a camera, in the
  # settings folder and in the data folder: none holds the program up, each is named in the log,
  # and every settings file is kept as "<name>.bak" beside the file the program writes.
  file(REMOVE_RECURSE "${HOME_DIR}")
  copy_program()
  file(MAKE_DIRECTORY "${settings_dir}/scripts")
  set(camera "SimCam C2592 (1a2b3c4d)")
  file(WRITE "${settings_dir}/configuration.json" "{\"application-settings\": {\"image_directory\": \"\", \"devices\": [
    {\"name\": \"${camera}\", \"scrollZoom\": {\"zoom\": 0.5, \"rotation\": 0, \"horizontal_flip\": false, \"vertical_flip\": false}}]}}")
  set(settings_files window_settings.json "${camera}.json" "${camera}_histogram.json" "${camera}_sequence.json"
      "${camera}_Sobel_.json" "${camera}_overlays.json" "measure-config-${camera}.json" measure-appearance.json
      measure-settings.json avi-settings.json)
  foreach(file ${settings_files})
    make_pipe("${settings_dir}/${file}")
  endforeach()
  make_pipe("${settings_dir}/scripts/grid.lua")
  set(data_files windows10.json dark-theme.txt OpenSans-Regular.ttf arial.ttf cursor.png main_icon.png)
  foreach(file ${data_files})
    make_pipe("${data_dir}/${file}")
  endforeach()
  set(KEEP_HOME ON)
  set(LINGER 3)
  run_dodadar_window()
  expect_clean_end()
  if(out MATCHES "Unhandled Exception")
    fail("start-up failed")
  endif()
  foreach(file ${settings_files})
    expect_refused("${settings_dir}/${file}")
    if(NOT EXISTS "${settings_dir}/${file}.bak" OR IS_DIRECTORY "${settings_dir}/${file}.bak")
      fail("${file} was not kept as ${file}.bak")
    endif()
    if(IS_DIRECTORY "${settings_dir}/${file}")
      fail("${file} was not written again")
    endif()
  endforeach()
  foreach(file ${data_files})
    expect_refused("${data_dir}/${file}")
  endforeach()
  file(READ "${settings_dir}/configuration.json" config)
  if(NOT config MATCHES "\"name\": \"SimCam C2592 \\(1a2b3c4d\\)\"")
    fail("the camera did not open:\n${config}")
  endif()

elseif(CASE STREQUAL "huge_window_settings")
  # 100 MB of window settings: refused by its size at once, kept as it was, and replaced.
  file(REMOVE_RECURSE "${HOME_DIR}")
  file(MAKE_DIRECTORY "${settings_dir}")
  execute_process(COMMAND truncate -s 100M "${settings_dir}/window_settings.json")
  set(KEEP_HOME ON)
  run_dodadar_window()
  expect_clean_end()
  expect_refused("${settings_dir}/window_settings.json")
  file(SIZE "${settings_dir}/window_settings.json.bak" kept)
  file(SIZE "${settings_dir}/window_settings.json" written)
  if(NOT kept EQUAL 104857600 OR written GREATER 1000)
    fail("expected the 100 MB file kept and a new one written (kept ${kept}, written ${written} bytes)")
  endif()

else()
  message(FATAL_ERROR "unknown case '${CASE}'")
endif()
