# Run-time resources: data/ is copied beside the executables (bin/data), together with the
# fonts that come from Debian's font packages, and doc/ (the help document) as bin/doc.
set(DODADAR_DATA_OUT ${CMAKE_BINARY_DIR}/bin/data)
set(font_open_sans /usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf)
set(font_liberation /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf)
foreach(font ${font_open_sans} ${font_liberation})
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "Font ${font} is missing: run scripts/setup.sh")
  endif()
endforeach()

file(GLOB_RECURSE data_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/* ${CMAKE_SOURCE_DIR}/doc/*)
# A clone without data/ yet (git keeps no empty folder) still builds.
set(copy_data_command)
if(EXISTS ${CMAKE_SOURCE_DIR}/data)
  set(copy_data_command COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/data ${DODADAR_DATA_OUT})
endif()
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/data.stamp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DODADAR_DATA_OUT}
  ${copy_data_command}
  # The help document the title bar's help button opens.
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/doc ${CMAKE_BINARY_DIR}/bin/doc
  COMMAND ${CMAKE_COMMAND} -E copy ${font_open_sans} ${DODADAR_DATA_OUT}/OpenSans-Regular.ttf
  # Liberation Sans is the metric-compatible stand-in for the Arial face the skin names.
  COMMAND ${CMAKE_COMMAND} -E copy ${font_liberation} ${DODADAR_DATA_OUT}/arial.ttf
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/data.stamp
  DEPENDS ${data_files}
  COMMENT "Copying data/ beside the executables")
add_custom_target(dodadar_data ALL DEPENDS ${CMAKE_BINARY_DIR}/data.stamp)
