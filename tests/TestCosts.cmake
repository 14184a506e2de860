# The seconds each test of more than one took in a run of the whole suite (scripts/test.sh, a
# Release build, 8 cores): CTest starts the longest first (cmake/Layers.cmake, tests/CMakeLists.txt)
# also in a build folder that has no timings of an earlier run of its own, such as CI's clean
# clone, so that no long test starts last and holds up the end of the run. A test not named here
# counts as a short one. Written after a run, when tests have come or changed much:
#   awk '/^---/ {exit} $3 >= 1 {printf "set(\"cost_%s\" %.0f)\n", $1, $3}' \
#     build/Testing/Temporary/CTestCostData.txt | sort
