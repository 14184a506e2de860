#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts the program. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec build/bin/dodadar "$@"
