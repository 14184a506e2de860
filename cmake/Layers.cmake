# One static library per layer. The sources of a layer are the .cpp files of its folder
# (not of its subfolders, unless SUBDIRS names them), so adding a file needs no edit here.
#
#   dodadar_layer(<name> <folder> [DEPS <targets>...] [SUBDIRS <folders>...]
#                 [FILES <files>...] [EXCLUDE <files>...] [IMAGE_KERNELS])
#
# creates the target dd_<name>. Includes are written from src/ ("helper/files.h").
# SUBDIRS adds subfolders of <folder> to the same library. FILES takes only the named files of
# <folder> (a small target carved out of a folder, such as the image types); EXCLUDE leaves the
# named files of <folder> out (they belong to such a target). IMAGE_KERNELS compiles the layer
# with -ffp-contract=off, so floating-point image kernels give exactly the results of their
# scalar rules.
#
# In the fuzz tree (FUZZ=ON) a layer named in tests/fuzz/Reached.cmake compiles only the files
# listed there (none: it holds only headers and passes its links on).
#
# Every layer must have a row in cmake/LayerRules.cmake, which says which layers it may link;
# dodadar_check_layers() fails the configuration when a layer links one it may not.
function(dodadar_layer name folder)
  cmake_parse_arguments(L "IMAGE_KERNELS" "" "DEPS;SUBDIRS;FILES;EXCLUDE" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/src/${folder})
  if(L_FILES)
    set(sources "")
    set(headers "")
    foreach(f ${L_FILES})
      if(f MATCHES "\\.cpp$")
        list(APPEND sources ${dir}/${f})
      else()
        list(APPEND headers ${dir}/${f})
      endif()
    endforeach()
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
    foreach(sub ${L_SUBDIRS})
      file(GLOB sub_sources CONFIGURE_DEPENDS ${dir}/${sub}/*.cpp)
      file(GLOB sub_headers CONFIGURE_DEPENDS ${dir}/${sub}/*.h)
      list(APPEND sources ${sub_sources})
      list(APPEND headers ${sub_headers})
    endforeach()
    foreach(f ${L_EXCLUDE})
      list(REMOVE_ITEM sources ${dir}/${f})
      list(REMOVE_ITEM headers ${dir}/${f})
    endforeach()
  endif()
  if(FUZZ AND DEFINED DODADAR_FUZZ_REACHED_${name})
    set(sources "")
    foreach(f ${DODADAR_FUZZ_REACHED_${name}})
      if(NOT EXISTS ${dir}/${f})
        message(FATAL_ERROR "tests/fuzz/Reached.cmake names ${folder}/${f}, which does not exist")
      endif()
      list(APPEND sources ${dir}/${f})
    endforeach()
  endif()
  set_property(GLOBAL APPEND PROPERTY DODADAR_LAYERS dd_${name})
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
  dodadar_unity_build(dd_${name})
  if(L_IMAGE_KERNELS)
    target_compile_options(dd_${name} PRIVATE -ffp-contract=off)
  endif()
endfunction()

# With DODADAR_UNITY_BUILD (the default) the target's .cpp files are compiled a batch at a
# time, one compiler run per batch: most of a file's compile time goes to the headers it
# includes (the standard library, Qt, GoogleTest, spdlog, JSON) and to the code generated from
# their templates, and a batch (sixteen files) pays for them once. A file's names at namespace
# scope are thus seen by the other files of its batch: a helper of a file is named for what it
# does, not "make" or "fixture".
function(dodadar_unity_build target)
  if(DODADAR_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    # A test fixture in a file's anonymous namespace is right in a .cpp file; GCC's warning is
    # for headers, and a batch includes its files as if they were headers.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# The dd_ targets a target links, directly or through others.
function(_dodadar_linked_layers target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(l ${links})
      if(l MATCHES "^dd_" AND NOT l IN_LIST seen)
        list(APPEND seen ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Fails the configuration when a layer links (directly or through another) a layer that its row
# of cmake/LayerRules.cmake does not allow, or when a layer has no row.
function(dodadar_check_layers)
  get_property(layers GLOBAL PROPERTY DODADAR_LAYERS)
  set(errors "")
  foreach(layer ${layers})
    string(REGEX REPLACE "^dd_" "" name ${layer})
    if(NOT DEFINED DODADAR_MAY_USE_${name})
      string(APPEND errors "  ${layer} has no row in cmake/LayerRules.cmake\n")
      continue()
    endif()
    _dodadar_linked_layers(${layer} linked)
    foreach(l ${linked})
      string(REGEX REPLACE "^dd_" "" lname ${l})
      if(NOT lname IN_LIST DODADAR_MAY_USE_${name})
        string(APPEND errors "  ${layer} links ${l}, a layer it may not use\n")
      endif()
    endforeach()
  endforeach()
  if(errors)
    message(FATAL_ERROR "Layer rule broken:\n${errors}")
  endif()
endfunction()

# One GoogleTest program per layer: tests/<folder>/*.cpp (and the .cpp files of the subfolders
# SUBDIRS names, which mirror the layer's own subfolders), linked with the given targets.
# Every test of it is registered with CTest under its GoogleTest name (a parameterised test by
# its index or generated name, never by a dump of its parameter, which would hold addresses
# and change with every build). LABELS apply to every test of the program: a program whose
# tests need OpenGL is given the label gl, and scripts/test.sh runs those under xvfb-run.
# In the ThreadSanitizer build every test also gets DODADAR_TSAN_OPTIONS, or, on an X server
# (label gl) in a program that uses Qt there, DODADAR_TSAN_OPTIONS_ON_X (tests/CMakeLists.txt);
# NO_QT says a gl program draws through Xlib and GLX only. COST, for a program whose tests each
# take long (they run whole programs), starts them before the others when CTest has no timings of
# an earlier run (a clean clone), so that they do not start last and hold up the end of the run.
# Each test runs through dodadar-test-run (cmake/TestRun.cmake): a skip never hides a fault.
function(dodadar_layer_tests name folder)
  cmake_parse_arguments(L "NO_QT" "COST" "DEPS;LABELS;SUBDIRS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  foreach(sub ${L_SUBDIRS})
    file(GLOB sub_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/${sub}/*.cpp)
    list(APPEND sources ${sub_sources})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  # Every program gets what the sanitizer builds add to a program, as the programs it tests do.
  target_link_libraries(test_${name} PRIVATE ${L_DEPS} dd_testsupport dodadar_sanitizer_support
    GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(test_${name} PRIVATE -Wall -Wextra -ffp-contract=off)
  dodadar_unity_build(test_${name})
  add_dependencies(test_${name} dodadar_data)
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(L_LABELS)
    list(APPEND props LABELS "${L_LABELS}")
    if("gl" IN_LIST L_LABELS)
      # GL programs run on a real X server (xvfb-run), through GLX.
      set(props ENVIRONMENT "QT_QPA_PLATFORM=xcb" LABELS "${L_LABELS}")
    endif()
  endif()
  set(environment_modification "")
  if(DODADAR_TSAN_OPTIONS)
    if("gl" IN_LIST L_LABELS AND NOT L_NO_QT)
      set(environment_modification "${DODADAR_TSAN_OPTIONS_ON_X}")
    else()
      set(environment_modification "${DODADAR_TSAN_OPTIONS}")
    endif()
    list(APPEND props ENVIRONMENT_MODIFICATION "${environment_modification}")
  endif()
  if(DODADAR_SANITIZER_REPORT)
    list(APPEND props FAIL_REGULAR_EXPRESSION "${DODADAR_SANITIZER_REPORT}")
  endif()
  if(L_COST)
    list(APPEND props COST ${L_COST})
  endif()
  if("gl" IN_LIST L_LABELS)
    # Each test on its own: most of them run the program or a window for seconds, and they are
    # scheduled on the screens one by one.
    dodadar_discover_tests(test_${name}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      DISCOVERY_TIMEOUT 60
      NO_PRETTY_VALUES
      PROPERTIES ${props})
  else()
    dodadar_discover_suites(test_${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      COSTS ${CMAKE_SOURCE_DIR}/tests/TestCosts.cmake PROPERTIES ${props})
  endif()
  if(NOT "gl" IN_LIST L_LABELS)
    # Run under the virtual X server beside the tests that need it, these see no display, as
    # they would without one. Set by the schedule's script: the discovery passes a property's
    # value on as a list of words, and this one is a list of two.
    list(APPEND environment_modification "DISPLAY=unset:" "XAUTHORITY=unset:")
  endif()
  _dodadar_test_schedule(test_${name} "${sources}" "${L_LABELS}" "${environment_modification}")
endfunction()

# How CTest schedules a program's tests, decided once the discovery has named them, by a CTest
# script run after the discovery's own (cmake/TestSchedule.cmake.in):
# - each test's cost from tests/TestCosts.cmake, the time it took in a run of the whole suite: the
#   longest start first, also in a clean clone that has no timings of an earlier run, so that no
#   long test starts last and holds up the end of the run;
# - a test on the virtual screen that the gl tests share takes one of its places (the resource
#   "screen" of tests/resources.json): a few at a time there, as its one server draws for all of
#   them. A test that brings an X server of its own (label own_display) takes none and runs
#   beside them: its suite is in a file that starts one (ownDisplayBeforeTheApplication, the
#   fixtures ScreenProgramTest, HeldProgramTest and StyledProgramTest, OwnXServer).
function(_dodadar_test_schedule target sources labels environment_modification)
  set(own_suites "")
  if("gl" IN_LIST labels)
    foreach(f ${sources})
      file(READ ${f} text)
      if(NOT text MATCHES "ownDisplayBeforeTheApplication|ScreenProgramTest|HeldProgramTest|StyledProgramTest|OwnXServer")
        continue()
      endif()
      string(REGEX MATCHALL "\n(TEST_F|TEST_P)\\([A-Za-z0-9_]+," heads "\n${text}")
      foreach(head ${heads})
        string(REGEX REPLACE "^.*\\(([A-Za-z0-9_]+),$" "\\1" suite "${head}")
        list(APPEND own_suites ${suite})
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES own_suites)
  endif()
  set(TARGET ${target})
  set(ENVIRONMENT_MODIFICATION "${environment_modification}")
  set(LABELS "${labels}")
  list(JOIN own_suites "|" OWN_DISPLAY_SUITES)
  set(COSTS ${CMAKE_SOURCE_DIR}/tests/TestCosts.cmake)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_schedule.cmake)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/TestSchedule.cmake.in ${script} @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# Folders of one layer are one library, so the link check cannot tell them apart; where they
# must use each other one way only, their includes are checked instead. A folder with a row in
# cmake/LayerRules.cmake (DODADAR_FOLDER_MAY_INCLUDE_<folder>, the folder named from src/) may
# include, of its layer's headers, only its own and those of the folders its row names.
# Fails the configuration naming each file and include that breaks a row.
function(dodadar_check_folders)
  set(errors "")
  foreach(folder ${DODADAR_FOLDERS_WITH_RULES})
    # The layer's folder: what the folder's includes are checked against.
    get_filename_component(layer ${folder} DIRECTORY)
    set(allowed ${folder} ${DODADAR_FOLDER_MAY_INCLUDE_${folder}})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.h ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    foreach(f ${files})
      file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]${layer}/")
      foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" header "${line}")
        set(ok FALSE)
        foreach(a ${allowed})
          string(FIND "${header}" "${a}/" at)
          if(at EQUAL 0)
            set(ok TRUE)
          endif()
        endforeach()
        if(NOT ok)
          file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR}/src ${f})
          string(APPEND errors "  ${name} includes ${header}, outside what ${folder} may include\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(errors)
    message(FATAL_ERROR "Folder rule broken:\n${errors}")
  endif()
endfunction()
