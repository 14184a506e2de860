#!/usr/bin/env bash
# Installs what is missing and builds (Release) into build/, where a compiler warning fails the
# build. scripts/run.sh and scripts/test.sh share this build in either order: a build folder
# keeps the switches it was configured with, and DODADAR_WARNINGS_AS_ERRORS=ON or OFF changes
# that one only when it is given (a change of it rebuilds everything).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
options=(-DCMAKE_BUILD_TYPE=Release)
if [ -n "${DODADAR_WARNINGS_AS_ERRORS:-}" ]; then
  options+=(-DDODADAR_WARNINGS_AS_ERRORS="$DODADAR_WARNINGS_AS_ERRORS")
elif [ ! -f build/CMakeCache.txt ]; then
  options+=(-DDODADAR_WARNINGS_AS_ERRORS=ON)
fi
cmake -S . -B build "${options[@]}"
cmake --build build -j"$(nproc)"
