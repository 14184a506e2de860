# cmake -DFAKE_PROBE=<ending_probe.sh> -P probe_report_check.cmake -- <arguments of a probe test>:
# runs the test's script twice with a probe that ends as a sanitizer ends a process it found a
# fault in (ending_probe.sh), and fails unless the script fails both times, showing the report
# where the probe printed one. (Registered by probe_tests.cmake.)

set(args "")
set(seen_dashes OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(seen_dashes)
    list(APPEND args "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(seen_dashes ON)
  endif()
endforeach()
# The probe the test names, and the script's arguments without it.
set(probe "")
set(rest "")
foreach(arg IN LISTS args)
  if(arg MATCHES "^-DPROBE=(.*)$")
    set(probe "${CMAKE_MATCH_1}")
  else()
    list(APPEND rest "${arg}")
  endif()
endforeach()
if(probe STREQUAL "" OR NOT EXISTS "${FAKE_PROBE}")
  message(FATAL_ERROR "usage: cmake -DFAKE_PROBE=<ending_probe.sh> -P probe_report_check.cmake -- -DPROBE=<probe> ... -P <script>")
endif()

foreach(ending report code)
  execute_process(COMMAND ${CMAKE_COMMAND} "-DPROBE=/bin/sh;${FAKE_PROBE};${ending};${probe}" ${rest}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "the test passed with a probe that ends with ${ending}:\n${out}${err}")
  endif()
  if(ending STREQUAL "report" AND NOT err MATCHES "WARNING: ThreadSanitizer: data race")
    message(FATAL_ERROR "the test failed without showing the probe's report:\n${out}${err}")
  endif()
endforeach()
