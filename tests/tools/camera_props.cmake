# dodadar-probe formats and props on the simulated cameras, run as a user would. Included by
# tests/CMakeLists.txt to register the tests; run with cmake -P (CASE, PROBE set) to carry one
# of them out.

if(CMAKE_SCRIPT_MODE_FILE)
  include(${CMAKE_CURRENT_LIST_DIR}/support/probe_run.cmake)
  # Runs the probe and fails on a non-zero exit code.
  function(probe)
    run_probe(${ARGN})
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dodadar-probe ${ARGN}: exit code ${rc}\n${out}${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
  endfunction()
  # Each expected line must appear whole; each refused fragment must not appear at all. The
  # arguments are taken one by one (ARGV<n>): as a list, a "[" would glue them together.
  function(expect_lines text)
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE 1 ${last})
      set(line "${ARGV${i}}")
      string(FIND "\n${text}" "\n${line}\n" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "missing line \"${line}\" in:\n${text}")
      endif()
    endforeach()
  endfunction()
  function(expect_none text)
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE 1 ${last})
      string(FIND "${text}" "${ARGV${i}}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "\"${ARGV${i}}\" must not be listed:\n${text}")
      endif()
    endforeach()
  endfunction()

  if(CASE STREQUAL "formats-colour")
    probe(formats "SimCam C2592 (1a2b3c4d)")
    expect_lines("${out}"
      "binning modes: none, skipping 2x2, binning 2x2, binning 4x4"
      "formats (binning mode none):"
      "  RGB32 (640x480): RGB32 640x480, 4 bytes per pixel"
      "  RGB64 (2592x1944): RGB64 2592x1944, 8 bytes per pixel"
      "formats (binning mode binning 2x2):"
      "  RGB32 (1296x972) [Binning 2x2]: RGB32 1296x972, 4 bytes per pixel"
      "formats (binning mode binning 4x4):"
      "  RGB32 (648x486) [Binning 4x4]: RGB32 648x486, 4 bytes per pixel"
      "  RGB32 (640x480) [Skipping 2x2]: RGB32 640x480, 4 bytes per pixel"
      "current format: RGB32 (640x480) (binning mode none)"
      "frame rates: 59.94, 30, 15, 7.5, 3.75 (current 30)"
      "video norms: (none)"
      "input channels: (none)")
    # The binned formats are listed only under their mode.
    string(REGEX MATCH "formats \\(binning mode none\\):\n[^f]*" unbinned "${out}")
    expect_none("${unbinned}" "[Binning" "[Skipping")
  elseif(CASE STREQUAL "formats-analog")
    probe(formats "Dodadar Sim Analog")
    expect_lines("${out}"
      "binning modes: none"
      "  Y800 (768x576): MONO8 768x576, 1 bytes per pixel"
      "frame rates: 25, 12.5 (current 25)"
      "video norms: PAL_B, NTSC_M (current PAL_B)"
      "input channels: Composite, S-Video (current Composite)")
  elseif(CASE STREQUAL "props-colour")
    probe(props "SimCam C2592 (1a2b3c4d)")
    expect_lines("${out}"
      "Image / Brightness [item 23 Brightness]"
      "Exposure / Exposure [item 27 Exposure]"
      "  Value [element 2 Value]: absolute 0.033333335 (0.0001 to 1, default 0.033333335, logarithmic)"
      "  Auto [element 0 Auto]: switch off (default on)"
      "  Value [element 2 Value]: range 0 (0 to 480, default 0)"
      "Color / White Balance [item 22 WhiteBalance]"
      "  One Push [element 1 OnePush]: push"
      "  Red [element 108 WhiteBalanceRed]: range 64 (0 to 255, default 64)"
      "Image / Tone Mapping [item 56 ToneMapping]"
      "  Intensity [element 123 ToneMappingIntensity]: absolute 0.5 (0 to 1, default 0.5)"
      "Special / Trigger [item 47 TriggerMode]"
      "  Value [element 2 Value]: switch off (default off)"
      "  Software Trigger [element 83 SoftwareTrigger]: push (not available)"
      "  Mode [element 86 StrobeMode]: list \"Off\" of [Off, Fixed duration, Exposure] (default \"Off\")"
      "Special / Sensor Cooling [item 0 Unknown]"
      "  Target Temperature [element 137 Unknown]: range 15 (-10 to 25, default 15)")
    expect_none("${out}" "Debug" "Auto ROI" "Temperature [element 114" "[element 30 " "Tone Mapping [item 56 ToneMapping]\n  Auto")
  elseif(CASE STREQUAL "props-mono")
    probe(props "Dodadar Sim Mono")
    expect_lines("${out}"
      "Special / Trigger [item 47 TriggerMode]"
      "  Mode [element 91 TriggerMode]: list \"Off\" of [Off, On] (default \"Off\")")
  elseif(CASE STREQUAL "unknown-device")
    foreach(command formats props)
      run_probe(${command} "/dev/video0")
      if(NOT rc EQUAL PROBE_REFUSED OR NOT err MATCHES "Device does not exist\\.")
        message(FATAL_ERROR "${command} of an unknown device must fail with its error: exit ${rc}\n${out}${err}")
      endif()
    endforeach()
  else()
    message(FATAL_ERROR "unknown CASE ${CASE}")
  endif()
  return()
endif()

foreach(case formats-colour formats-analog props-colour props-mono unknown-device)
  probe_test(probe_camera_props_${case} -DCASE=${case} -DPROBE=$<TARGET_FILE:dodadar-probe> -P ${CMAKE_CURRENT_LIST_FILE})
endforeach()
