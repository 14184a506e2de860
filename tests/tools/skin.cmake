# dodadar-probe skin, run as a user would. Included by tests/CMakeLists.txt to register the
# tests; run with cmake -P (CASE, PROBE, WORK set) to carry one of them out.

if(CMAKE_SCRIPT_MODE_FILE)
  include(${CMAKE_CURRENT_LIST_DIR}/support/probe_run.cmake)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})

  if(CASE STREQUAL "shipped")
    # The skin the program ships: read without a single log line, with the label style and the
    # colour the live view and the measurement labels look up.
    run_probe(skin)
    if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
      message(FATAL_ERROR "exit code ${rc}\n${out}${err}")
    endif()
    if(out MATCHES "\nlog: ")
      message(FATAL_ERROR "the shipped skin logs:\n${out}")
    endif()
    # The sections come in order (colours, then styles); plain searches, no backtracking.
    string(FIND "${out}" "\ncolors:\n" colors_at)
    string(FIND "${out}" "\nstyles:\n" styles_at)
    string(FIND "${out}" "\n  selected: 007acc\n" selected_at)
    string(FIND "${out}" "\n  label:\n    padding " label_at)
    if(colors_at LESS 0 OR styles_at LESS colors_at)
      message(FATAL_ERROR "no colours and styles:\n${out}")
    endif()
    if(selected_at LESS colors_at OR selected_at GREATER styles_at)
      message(FATAL_ERROR "no colour \"selected\":\n${out}")
    endif()
    if(label_at LESS styles_at)
      message(FATAL_ERROR "no style \"label\":\n${out}")
    endif()
    # The label style draws text: it names a font.
    string(SUBSTRING "${out}" ${label_at} -1 label_style)
    if(NOT label_style MATCHES "^\n  label:\n[^\n]*\n[^\n]*\n[^\n]*\n[^\n]*\n[^\n]*\n[^\n]*\n[^\n]*\n    font [^ \n]+\\.ttf [0-9]+ px\n")
      message(FATAL_ERROR "the label style has no font:\n${out}")
    endif()
  elseif(CASE STREQUAL "file")
    # Another skin: its entries in byte order, colours in hex, and what the reading logged.
    file(WRITE ${WORK}/skin.json [=[{
      "colors": {"b": "a", "a": "102030", "c": "#102030"},
      "styles": {"tip": {"font": "nofont.ttf", "textcolor": "b", "padding": [-5, -5, 5, 5]}}
    }]=])
    run_probe(skin ${WORK}/skin.json)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "exit code ${rc}\n${out}${err}")
    endif()
    if(NOT out MATCHES "colors:\n  a: 102030\n  b: 102030\n  c: ffffff\n")
      message(FATAL_ERROR "colours wrong:\n${out}")
    endif()
    if(NOT out MATCHES "  tip:\n    padding -5 -5 5 5\n" OR NOT out MATCHES "    textcolor 102030\n")
      message(FATAL_ERROR "style wrong:\n${out}")
    endif()
    if(NOT out MATCHES "\nlog: warning: Font 'nofont.ttf' not found")
      message(FATAL_ERROR "the missing font is not logged:\n${out}")
    endif()
  elseif(CASE STREQUAL "broken")
    file(WRITE ${WORK}/broken.json "{\"styles\": {\"label\": ")
    run_probe(skin ${WORK}/broken.json)
    if(NOT rc EQUAL PROBE_REFUSED OR NOT err MATCHES "does not parse")
      message(FATAL_ERROR "a broken skin must be refused: exit ${rc}\n${out}${err}")
    endif()
    # A value of the wrong type keeps its default, and the log names the file and the entry.
    file(WRITE ${WORK}/wrong.json "{\"styles\": {\"label\": {\"padding\": 5, \"margin\": [1, 2, 3, 4]}}}")
    run_probe(skin ${WORK}/wrong.json)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "  label:\n    padding 0 0 0 0\n" OR NOT out MATCHES "margin 1 2 3 4\n"
       OR NOT out MATCHES "\nlog: error: The skin file '[^']*wrong.json': \"padding\" of the style 'label' must be an array")
      message(FATAL_ERROR "a wrong value type must keep its default and be logged: exit ${rc}\n${out}${err}")
    endif()
    run_probe(skin ${WORK}/missing.json)
    if(NOT rc EQUAL PROBE_REFUSED OR NOT err MATCHES "cannot read")
      message(FATAL_ERROR "a missing skin must be refused: exit ${rc}\n${out}${err}")
    endif()
  else()
    message(FATAL_ERROR "unknown CASE ${CASE}")
  endif()
  return()
endif()

foreach(case shipped file broken)
  probe_test(probe_skin_${case} -DCASE=${case} -DPROBE=$<TARGET_FILE:dodadar-probe>
      -DWORK=${CMAKE_CURRENT_BINARY_DIR}/probe_skin_${case} -P ${CMAKE_CURRENT_LIST_FILE})
endforeach()
