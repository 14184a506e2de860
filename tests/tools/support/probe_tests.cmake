# Registers the dodadar-probe test scripts (included by tests/CMakeLists.txt before them).
#
#   probe_test(<name> <arguments of cmake> [LABELS <labels>...])
#
# adds the test <name>, which runs cmake with the arguments (-DPROBE=... -P <script>), and its
# twin <name>.FailsOnASanitizerReport, which runs the same script with a probe that does all the
# real one does and then ends as a sanitizer ends it: once with a ThreadSanitizer report and exit
# code 66, once with exit code 1 and the report gone to a log file (AddressSanitizer's
# log_path). The script must fail both times, also where it expects a refusal, and show the
# report it was given. (support/probe_report_check.cmake)
set(_probe_support_dir ${CMAKE_CURRENT_LIST_DIR})

function(probe_test name)
  cmake_parse_arguments(P "" "" "LABELS" ${ARGN})
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} ${P_UNPARSED_ARGUMENTS})
  add_test(NAME ${name}.FailsOnASanitizerReport
    COMMAND ${CMAKE_COMMAND} -DFAKE_PROBE=${_probe_support_dir}/ending_probe.sh
      -P ${_probe_support_dir}/probe_report_check.cmake -- ${P_UNPARSED_ARGUMENTS})
  # The twin runs the real probe too, on the same simulated cameras: never beside its test.
  set_tests_properties(${name} ${name}.FailsOnASanitizerReport PROPERTIES RESOURCE_LOCK ${name})
  if(P_LABELS)
    set_tests_properties(${name} ${name}.FailsOnASanitizerReport PROPERTIES LABELS "${P_LABELS}")
  endif()
endfunction()
