#!/usr/bin/env bash
# Installs what is missing, builds (Release) and runs every test; the tests that need OpenGL
# (label gl) run on Mesa under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
ctest --output-on-failure --timeout 300 -j"$(nproc)" -LE gl
if ctest -N -L gl | grep 'Total Tests: [1-9]' >/dev/null; then
  xvfb-run -a ctest --output-on-failure --timeout 300 -L gl
fi
