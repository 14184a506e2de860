# One static library per layer. The sources of a layer are the .cpp files of its folder
# (not of its subfolders), so adding a file needs no edit here.
#
#   dodadar_layer(<name> <folder> [DEPS <targets>...] [IMAGE_KERNELS])
#
# creates the target dd_<name>. Includes are written from src/ ("helper/files.h").
# IMAGE_KERNELS compiles the layer with -ffp-contract=off, so floating-point image
# kernels give exactly the results of their scalar rules.
function(dodadar_layer name folder)
  cmake_parse_arguments(L "IMAGE_KERNELS" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.h)
  if(NOT sources)
    # A layer that holds only headers so far.
    add_library(dd_${name} INTERFACE ${headers})
    target_include_directories(dd_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(dd_${name} INTERFACE ${L_DEPS})
    return()
  endif()
  add_library(dd_${name} STATIC ${sources} ${headers})
  target_include_directories(dd_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(dd_${name} PUBLIC ${L_DEPS})
  target_compile_options(dd_${name} PRIVATE -Wall -Wextra)
  if(L_IMAGE_KERNELS)
    target_compile_options(dd_${name} PRIVATE -ffp-contract=off)
  endif()
endfunction()

# One GoogleTest program per layer: tests/<folder>/*.cpp, linked with the given targets.
# Every test of it is registered with CTest under its GoogleTest name (a parameterised test by
# its index or generated name, never by a dump of its parameter, which would hold addresses
# and change with every build). LABELS apply to every test of the program: a program whose
# tests need OpenGL is given the label gl, and scripts/test.sh runs those under xvfb-run.
function(dodadar_layer_tests name folder)
  cmake_parse_arguments(L "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  target_link_libraries(test_${name} PRIVATE ${L_DEPS} dd_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(test_${name} PRIVATE -Wall -Wextra -ffp-contract=off)
  add_dependencies(test_${name} dodadar_data)
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(L_LABELS)
    list(APPEND props LABELS "${L_LABELS}")
  endif()
  gtest_discover_tests(test_${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES ${props})
endfunction()
