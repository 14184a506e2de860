# dodadar-probe model on a clean machine (no display, HOME in the build tree), run twice over the
# same folders as a user would run it. Included by tests/CMakeLists.txt to register the test; run
# with cmake -P (PROBE, WORK set) to carry it out.

if(CMAKE_SCRIPT_MODE_FILE)
  include(${CMAKE_CURRENT_LIST_DIR}/support/probe_run.cmake)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK}/home)
  set(ENV{HOME} ${WORK}/home)
  unset(ENV{XDG_CONFIG_HOME})
  unset(ENV{DISPLAY})
  unset(ENV{QT_QPA_PLATFORM})

  foreach(run 1 2)
    run_probe(model --settings ${WORK}/settings --out ${WORK}/out)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "run ${run}: exit code ${rc}\n${out}${err}")
    endif()
    set(listed "${out}")
    if(NOT out MATCHES "^device: SimCam C2592 \\(1a2b3c4d\\)\nformat: RGB32 \\(640x480\\)\n")
      message(FATAL_ERROR "run ${run}: expected the device and its format first:\n${out}")
    endif()
    if(NOT out MATCHES "\nrestored: SimCam C2592 \\(1a2b3c4d\\) live=true rotation=90\n")
      message(FATAL_ERROR "run ${run}: expected the device restored, started, turned by 90:\n${out}")
    endif()

    # Exactly the snapshot and the five sequence images in the out folder, and each one listed.
    file(GLOB images RELATIVE ${WORK}/out "${WORK}/out/*")
    list(SORT images)
    set(expected Image_0.bmp Image_1.bmp Image_2.bmp Image_3.bmp Image_4.bmp snapshot.png)
    if(NOT images STREQUAL expected)
      message(FATAL_ERROR "run ${run}: files in the out folder:\n  ${images}\nexpected:\n  ${expected}")
    endif()
    foreach(image ${images})
      if(NOT listed MATCHES "written: [^\n]*/out/${image}\n")
        message(FATAL_ERROR "run ${run}: ${image} is not listed as written:\n${listed}")
      endif()
      # Turned by 90 degrees: 640 x 480 frames are saved 480 wide and 640 high.
      run_probe(still ${WORK}/out/${image} --frames 1)
      if(NOT rc EQUAL 0 OR NOT out MATCHES "frame 1: RGB32 480x640 ")
        message(FATAL_ERROR "run ${run}: ${image} does not decode as a 480x640 picture: exit ${rc}\n${out}${err}")
      endif()
    endforeach()

    # The settings folder holds the configuration and the device's files under its name.
    file(GLOB settings LIST_DIRECTORIES true "${WORK}/settings/*")
    list(LENGTH settings n)
    if(NOT n EQUAL 1)
      message(FATAL_ERROR "expected one settings directory under ${WORK}/settings, found: ${settings}")
    endif()
    foreach(name configuration.json "SimCam C2592 (1a2b3c4d).json" "SimCam C2592 (1a2b3c4d)_histogram.json"
                 "SimCam C2592 (1a2b3c4d)_sequence.json")
      if(NOT EXISTS "${settings}/${name}")
        message(FATAL_ERROR "run ${run}: ${name} missing in ${settings}")
      endif()
    endforeach()
    file(READ "${settings}/configuration.json" configuration)
    if(NOT configuration MATCHES "\"name\": \"SimCam C2592 \\(1a2b3c4d\\)\",\n                \"scrollZoom\": {\n[^}]*\"rotation\": 90.0,")
      message(FATAL_ERROR "run ${run}: configuration.json:\n${configuration}")
    endif()
  endforeach()

  run_probe(model --settings ${WORK}/settings)
  if(NOT rc EQUAL PROBE_REFUSED OR NOT err MATCHES "expects --settings DIR and --out DIR")
    message(FATAL_ERROR "a missing --out must be refused: exit ${rc}\n${out}${err}")
  endif()
  return()
endif()

probe_test(probe_model -DPROBE=$<TARGET_FILE:dodadar-probe> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/probe_model
    -P ${CMAKE_CURRENT_LIST_FILE})
