#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) in build-fuzz/ with clang 14, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs every target for the given time, several at once.
#
#   bash scripts/fuzz.sh [SECONDS]          each target SECONDS long (default 60)
#   bash scripts/fuzz.sh --smoke [SECONDS]  CI: each target's seed corpus, then SECONDS (default
#                                           5) of fuzzing from a fresh corpus
#   bash scripts/fuzz.sh --build-only       builds the targets and runs none (scripts/test.sh
#                                           builds them while the tests run)
#
# A long run keeps what it finds in build-fuzz/corpus/<name>/ and starts from there next time,
# together with the seeds in tests/fuzz/corpus/<name>/ (which it never writes). Every run, the
# smoke run too, first tries each input of tests/fuzz/regressions/<name>/ once: inputs that
# found a fault that is mended, kept out of the seeds so that a run shows whether the target
# finds such a fault by itself. Crashes, leaks,
# time-outs and running out of memory are saved to build-fuzz/findings/<name>/ and end the
# script with exit code 1; each target's output is in build-fuzz/logs/<name>.log.
#
# Environment: FUZZ_JOBS (targets at once; default: the number of cores), FUZZ_TARGETS (names,
# separated by blanks; default: all), FUZZ_BUILD_JOBS (compilers at once; default: the number
# of cores), FUZZ_TIMEOUT (seconds one input may take before it counts as a hang; default 30: a
# run at low priority on a busy machine may need more).
# FUZZ_OPTIMIZE=0 builds the targets with -O0 rather than -O1: in about half the time, for a
# smoke run (scripts/test.sh sets it); a long run wants the default, and a switch rebuilds the
# tree.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

smoke=0
build_only=0
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  shift
elif [ "${1:-}" = "--build-only" ] && [ $# = 1 ]; then
  build_only=1
  shift
fi
seconds=${1:-}
if [ -z "$seconds" ]; then
  seconds=$([ $smoke = 1 ] && echo 5 || echo 60)
fi
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh [--smoke] [SECONDS] | --build-only" >&2
  exit 2
fi
cores=$(nproc)
jobs=${FUZZ_JOBS:-$cores}
build_jobs=${FUZZ_BUILD_JOBS:-$cores}

for tool in clang++-14 clang-14; do
  if ! command -v "$tool" >/dev/null; then
    echo "fuzz: $tool is missing: run scripts/setup.sh" >&2
    exit 1
  fi
done

build=build-fuzz
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
optimize=ON
[ "${FUZZ_OPTIMIZE:-1}" = 0 ] && optimize=OFF
cmake -S . -B "$build" -DFUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
  -DDODADAR_TESTS=OFF -DDODADAR_BENCHMARKS=OFF -DFUZZ_OPTIMIZE=$optimize "${launcher[@]}" >/dev/null
read -r -a names <<<"${FUZZ_TARGETS:-$(tr '\n' ' ' <"$build/fuzz_targets.txt")}"
# Only the targets that run are built: a few readers can be fuzzed before the whole tree is.
if [ -n "${FUZZ_TARGETS:-}" ]; then
  cmake --build "$build" -j"$build_jobs" --target "${names[@]/#/fuzz_}"
else
  cmake --build "$build" -j"$build_jobs" --target fuzz_targets
fi
if [ $build_only = 1 ]; then
  exit 0
fi
logs="$build/logs"
mkdir -p "$logs"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dodadar-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/start"

# Runs one target; its exit code is libFuzzer's (0: nothing found).
run_target() {
  local name=$1
  local program="$build/bin/fuzz_$name"
  local seeds="tests/fuzz/corpus/$name"
  local findings="$build/findings/$name"
  local corpus
  if [ $smoke = 1 ]; then
    corpus="$scratch/$name"
  else
    corpus="$build/corpus/$name"
  fi
  mkdir -p "$corpus" "$findings"
  if [ ! -x "$program" ]; then
    echo "fuzz: no target $name" >"$logs/$name.log"
    return 1
  fi
  # The findings' folder absolute: a target may run each input in a folder of its own.
  local options=(-max_total_time="$seconds" -print_final_stats=1 -timeout="${FUZZ_TIMEOUT:-30}" -rss_limit_mb=3072
                 -artifact_prefix="$root/$findings/")
  if [ -f "tests/fuzz/dict/$name.dict" ]; then
    options+=(-dict="tests/fuzz/dict/$name.dict")
  fi
  # Pictures and camera frames need more than the 4 KB libFuzzer allows an input by default;
  # small ones go through the same decoders many times faster.
  case "$name" in
    still_image) options+=(-max_len=16384) ;;
    v4l2_frames) options+=(-max_len=32768) ;;
    # A program of calls takes a dozen bytes for a call that calls back into another: inputs
    # that short from the start, not after the thousands of runs libFuzzer grows them by.
    script_library) options+=(-len_control=0) ;;
  esac
  : >"$logs/$name.log"
  local regressions=(tests/fuzz/regressions/"$name"/*)
  if [ -f "${regressions[0]}" ]; then
    "$program" "${options[@]}" "${regressions[@]}" >>"$logs/$name.log" 2>&1 || return $?
  fi
  "$program" "${options[@]}" "$corpus" "$seeds" >>"$logs/$name.log" 2>&1
}

stat_of() {
  sed -n "s/^stat::$2: *//p" "$logs/$1.log" | tail -n 1
}

echo "fuzz: ${#names[@]} targets, $seconds s each, $jobs at a time$([ $smoke = 1 ] && echo ' (smoke run)')"
declare -A status
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  ( run_target "$name"; echo $? >"$scratch/$name.rc" ) &
  running=$((running + 1))
done
wait

failed=0
printf '%-18s %14s %10s %8s %9s  %s\n' target executions "exec/s" "new" "peak MB" result
for name in "${names[@]}"; do
  rc=$(cat "$scratch/$name.rc" 2>/dev/null || echo 1)
  if [ "$rc" = 0 ]; then
    result=ok
  else
    failed=1
    artifacts=$(find "$build/findings/$name" -type f -newer "$scratch/start" -printf '%f ' 2>/dev/null)
    result="FAILED (exit $rc): ${artifacts:-see $logs/$name.log}"
  fi
  printf '%-18s %14s %10s %8s %9s  %s\n' "$name" "$(stat_of "$name" number_of_executed_units)" \
    "$(stat_of "$name" average_exec_per_sec)" "$(stat_of "$name" new_units_added)" \
    "$(stat_of "$name" peak_rss_mb)" "$result"
done
if [ $failed = 1 ]; then
  echo "fuzz: a target found a fault; the inputs are in $build/findings/, the reports in $logs/" >&2
  for name in "${names[@]}"; do
    if [ "$(cat "$scratch/$name.rc" 2>/dev/null || echo 1)" != 0 ]; then
      echo "--- $name:" >&2
      grep -E -m 20 'ERROR|SUMMARY|fuzz target:|runtime error|Test unit written' "$logs/$name.log" >&2 || true
    fi
  done
  exit 1
fi
