#!/usr/bin/env bash
# Installs what is missing, builds (Release; a compiler warning fails the build) and runs every
# test; the tests that need OpenGL (label gl) run on Mesa under a virtual X server. Last, a
# smoke run of the fuzz targets: each one a few seconds from its seed corpus (scripts/fuzz.sh
# builds them in build-fuzz/).
set -euo pipefail
cd "$(dirname "$0")/.."
DODADAR_WARNINGS_AS_ERRORS=ON bash scripts/build.sh
cd build
ctest --output-on-failure --timeout 300 -j"$(nproc)" -LE gl
if ctest -N -L gl | grep 'Total Tests: [1-9]' >/dev/null; then
  # Four at a time on the one virtual screen: each test program has its own windows. Without
  # -noreset the server resets whenever its last client leaves, and drops a test program that is
  # still connecting at that moment ("could not connect to display").
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure --timeout 300 -j4 -L gl
fi
cd ..
bash scripts/fuzz.sh --smoke
