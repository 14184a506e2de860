# cmake -P: builds the project in check/ in WORK with COMPILER, once for the checks of the test
# runner that run CTest on its tests (skip_check.cmake, child_report_check.cmake), which need it
# built first (a CTest fixture, tests/CMakeLists.txt).
include(${CMAKE_CURRENT_LIST_DIR}/check_project.cmake)
build_check_project()
