#!/usr/bin/env bash
# Installs what is missing, builds (Release; a compiler warning fails the build) and runs every
# test; the tests that need OpenGL (label gl) run on Mesa under a virtual X server. Last, a
# smoke run of the fuzz targets: each one a few seconds from its seed corpus (scripts/fuzz.sh
# builds them in build-fuzz/). Each phase's time is printed as it ends, the wall-clock time and
# the processor time (user and system) of what it ran, and all of them once more at the end.
#
# The fuzz targets are compiled alongside from the start, at idle priority (SCHED_IDLE): their
# compilers run only on a core that the build and the tests leave unused, and the tests, which
# wait on timers, the simulated cameras and the X server, leave much of the processor unused.
# That takes much of the fuzz build off the total time, while the build and the tests are
# served first.
set -euo pipefail
cd "$(dirname "$0")/.."
# The smoke run's targets are built with -O0 (scripts/fuzz.sh), in about half the time.
export FUZZ_OPTIMIZE=0

ticks=$(getconf CLK_TCK)
# The processor time, in ticks, of this script's children that have ended (and been waited for).
children_ticks() {
  local stat
  stat=$(</proc/$$/stat)
  stat=${stat##*) }
  read -r -a fields <<<"$stat"
  # cutime and cstime: the 16th and 17th fields, the 14th and 15th after the command's name.
  echo $((fields[13] + fields[14]))
}
phases=()
phase_begin() {
  phase_name=$1
  phase_wall=$(date +%s%N)
  phase_ticks=$(children_ticks)
}
phase_end() {
  local wall=$((($(date +%s%N) - phase_wall) / 1000000000))
  local cpu=$((($(children_ticks) - phase_ticks) / ticks))
  phases+=("$(printf '%-34s %6s s %9s s' "$phase_name" "$wall" "$cpu")")
  echo "test: $phase_name took $wall s (processor time $cpu s)"
}
print_phases() {
  echo "test: phase                              wall   processor"
  printf 'test: %s\n' "${phases[@]}"
}

phase_begin "setup"
bash scripts/setup.sh
phase_end

fuzz_log=$(mktemp "${TMPDIR:-/tmp}/dodadar-fuzz-build.XXXXXX")
fuzz_begin=$(date +%s%N)
# A process group of its own, so that a failing step ends the whole fuzz build with the script.
set -m
chrt --idle 0 bash scripts/fuzz.sh --build-only >"$fuzz_log" 2>&1 &
fuzz_build=$!
set +m
trap '[ -z "$fuzz_build" ] || kill -- -"$fuzz_build" 2>/dev/null || true; rm -f "$fuzz_log"' EXIT
# Stopped from outside, the script still ends the fuzz build on its way out.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

phase_begin "build"
DODADAR_WARNINGS_AS_ERRORS=ON bash scripts/build.sh
phase_end

# Every test in one run of CTest, the longest first (their costs: tests/TestCosts.cmake), as
# many at a time as there are cores. Many of them wait on timers, cameras and X servers, but
# each starts processes and maps their memory anew, which scales poorly across cores on a
# virtual machine: twice as many at a time took longer. The tests on the virtual screen they
# share (all with label gl but those with label own_display, which bring an X server of their
# own) take one of its four places
# (tests/resources.json): its one server draws for all of them. Without -noreset the server
# resets whenever its last client leaves, and drops a test program that is still connecting at
# that moment ("could not connect to display"). The tests without label gl see no display.
phase_begin "tests"
cd build
ctest_run=(ctest --output-on-failure --timeout 300 -j"$(nproc)"
           --resource-spec-file "$(pwd)/../tests/resources.json")
tests_status=0
if ctest -N -L gl | grep 'Total Tests: [1-9]' >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "${ctest_run[@]}" || tests_status=$?
else
  "${ctest_run[@]}" || tests_status=$?
fi
cd ..
phase_end
if [ $tests_status != 0 ]; then
  print_phases
  exit $tests_status
fi

# What is left of the fuzz build once the tests are done is built at normal priority: on a
# machine busy with other work the idle class gets no processor at all. Where this script may
# take a process out of the idle class (root, as CI runs it, or CAP_SYS_NICE), the build's
# processes are moved to the normal class where they are, and none of its work is lost; a
# compiler that a make still idle starts meanwhile is found on the next pass. A user may not
# (RLIMIT_NICE is 0 on Debian): the idle build is then ended (the compiles it was running are
# lost; make removes their half-written objects) and a new one, started from here at normal
# priority, builds what it left.
to_normal_priority() {
  local moved=1
  while [ $moved = 1 ]; do
    moved=0
    for pid in $(pgrep -g "$1" || true); do
      if [ "$(ps -o cls= -p "$pid" 2>/dev/null | tr -d ' ')" = IDL ]; then
        if chrt --all-tasks --other -p 0 "$pid" 2>/dev/null; then
          moved=1
        elif kill -0 "$pid" 2>/dev/null; then
          return 1
        fi
      fi
    done
  done
}
# Its processor time is the whole fuzz build's, counted once it has ended.
phase_begin "fuzz build: the rest"
status=0
if kill -0 "$fuzz_build" 2>/dev/null && ! to_normal_priority "$fuzz_build"; then
  kill -- -"$fuzz_build" 2>/dev/null || true
  wait "$fuzz_build" 2>/dev/null || true
  fuzz_build=
  bash scripts/fuzz.sh --build-only >>"$fuzz_log" 2>&1 || status=$?
else
  wait "$fuzz_build" || status=$?
  fuzz_build=
fi
phase_end
echo "test: the fuzz build ended $((($(date +%s%N) - fuzz_begin) / 1000000000)) s after it started beside the build"
if [ $status != 0 ]; then
  cat "$fuzz_log" >&2
  echo "test: building the fuzz targets failed" >&2
  exit 1
fi

phase_begin "fuzz smoke run"
bash scripts/fuzz.sh --smoke
phase_end
print_phases
