#!/usr/bin/env bash
# Installs what is missing and builds (Release) into build/. DODADAR_WARNINGS_AS_ERRORS=ON (as
# scripts/test.sh sets it) fails the build on a compiler warning.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDODADAR_WARNINGS_AS_ERRORS="${DODADAR_WARNINGS_AS_ERRORS:-OFF}"
cmake --build build -j"$(nproc)"
