#!/usr/bin/env bash
# Installs what is missing, builds (Release; a compiler warning fails the build) and runs every
# test; the tests that need OpenGL (label gl) run on Mesa under a virtual X server. Last, a
# smoke run of the fuzz targets: each one a few seconds from its seed corpus (scripts/fuzz.sh
# builds them in build-fuzz/).
#
# The fuzz targets are compiled alongside from the start, at idle priority (SCHED_IDLE): their
# compilers run only on a core that the build and the tests leave unused, and the tests, which
# wait on timers, the simulated cameras and the X server, leave about half of the processor
# unused. On two cores that takes much of the fuzz build off the total time, while the build
# and the tests are served first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
fuzz_log=$(mktemp "${TMPDIR:-/tmp}/dodadar-fuzz-build.XXXXXX")
# A process group of its own, so that a failing step ends the whole fuzz build with the script.
set -m
chrt --idle 0 bash scripts/fuzz.sh --build-only >"$fuzz_log" 2>&1 &
fuzz_build=$!
set +m
trap '[ -z "$fuzz_build" ] || kill -- -"$fuzz_build" 2>/dev/null || true; rm -f "$fuzz_log"' EXIT
# Stopped from outside, the script still ends the fuzz build on its way out.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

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
# What is left of the fuzz build once the tests are done is built at normal priority: on a
# machine busy with other work the idle class gets no processor at all, and taking a process out
# of it again needs a privilege that a user does not have (RLIMIT_NICE is 0 on Debian). So the
# idle build is ended (the compiles it was running are lost; make removes their half-written
# objects) and a new one, started from here at normal priority, builds what it left.
status=0
if kill -0 "$fuzz_build" 2>/dev/null; then
  kill -- -"$fuzz_build" 2>/dev/null || true
  wait "$fuzz_build" 2>/dev/null || true
  fuzz_build=
  bash scripts/fuzz.sh --build-only >>"$fuzz_log" 2>&1 || status=$?
else
  wait "$fuzz_build" || status=$?
  fuzz_build=
fi
if [ $status != 0 ]; then
  cat "$fuzz_log" >&2
  echo "test: building the fuzz targets failed" >&2
  exit 1
fi
bash scripts/fuzz.sh --smoke
