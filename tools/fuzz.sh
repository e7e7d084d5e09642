#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, address and undefined-behaviour
# sanitizers) and runs every harness of fuzz/ for a bounded time, all at once,
# each over its seed corpus fuzz/corpus/<name>/ with its dictionary
# fuzz/dict/<name>.dict. New inputs go to build/fuzz/corpus/<name>/, crashes to
# build/fuzz/artifacts/. The fuzzing itself runs without libFuzzer's leak check
# after every input (-detect_leaks=0: it runs an input a second time and scans
# the whole heap each time the host keeps something, which is most runs) and
# with SQLite's heap outside the sanitizer; afterwards every harness runs once
# more over its whole corpus, seeds and new inputs, with SQLite's heap
# sanitized and leak detection at its end. While fuzzing the sanitizer records
# no stack of an allocation (unwinding and storing one for every allocation
# costs more than many inputs' own work) and keeps a 16 MB quarantine (the
# spreadsheet readers' kept children and their starter are forks of the
# harness, and a smaller process forks faster) and does not
# symbolize its reports (the legacy xls reader's child ends with one on a file
# that makes the reader overrun a buffer, and symbolizing it costs ten times
# the input); the replay and a crash's reproduction run with the sanitizer's
# defaults, which name the source lines and where a freed or overrun block was
# allocated.
# Fails when any harness finds a crash, a broken invariant or a leak.
#
#   bash tools/fuzz.sh [seconds per harness, default 60] [harness ...]
#
# FUZZ_BUILD_DIR: use harnesses already built there instead of building the
# preset; FUZZ_SCRATCH: the folder for the hosts' temporary folders (default
# /dev/shm when it has room, else TMPDIR); FUZZ_ARGS: further libFuzzer
# options (e.g. "-fork=8"); FUZZ_JOBS: parallel jobs of the build (default:
# every core). An input counts as hanging after 90 s (the host gives a legacy
# xls reader 60 s).
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-60}"
[ $# -gt 0 ] && shift
if [ -n "${FUZZ_BUILD_DIR:-}" ]; then
  build="$FUZZ_BUILD_DIR"
else
  build=build/fuzz
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "${FUZZ_JOBS:-$(nproc)}"
fi
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cpp; do
    n=$(basename "$src" .cpp)
    names+=("${n%_fuzz}")
  done
fi
mkdir -p "$build/artifacts" "$build/logs"
# The hosts' folders live in memory when /dev/shm is there with room (every
# input writes, unpacks and removes files; on a disk that costs more than the
# input's own work).
scratch_parent="${TMPDIR:-/tmp}"
if [ -z "${FUZZ_SCRATCH:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] &&
   [ "$(df -Pk /dev/shm | awk 'NR==2 {print $4}')" -gt 1048576 ]; then
  scratch_parent=/dev/shm
fi
scratch=$(mktemp -d "${FUZZ_SCRATCH:-$scratch_parent}/zdgxhl-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
pids=()
for n in "${names[@]}"; do
  bin="$build/fuzz/${n}_fuzz"
  [ -x "$bin" ] || { echo "fuzz: no harness $bin" >&2; exit 1; }
  mkdir -p "$build/corpus/$n" "$scratch/$n"
  dict=()
  [ -f "fuzz/dict/$n.dict" ] && dict=(-dict="fuzz/dict/$n.dict")
  # Each harness keeps its temporary host folders in a scratch folder of its own.
  (
    # TZ named: glibc then reads the zone file once, where an unset TZ makes
    # every local-time conversion (libzip's entry times) stat it again.
    export TMPDIR="$scratch/$n" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" TZ="${TZ:-:/etc/localtime}"
    ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:quarantine_size_mb=16:malloc_context_size=0:symbolize=0" \
      "$bin" -max_total_time="$secs" -detect_leaks=0 -timeout=90 -rss_limit_mb=2560 -print_final_stats=1 "${dict[@]}" \
      -artifact_prefix="$build/artifacts/$n-" ${FUZZ_ARGS:-} "$build/corpus/$n" "fuzz/corpus/$n" \
      >"$build/logs/$n.log" 2>&1 || exit 1
    # Every input once more, with leak detection when the process ends.
    find "fuzz/corpus/$n" "$build/corpus/$n" -type f -print0 |
      ZFUZZ_SANITIZED_SQLITE=1 ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" xargs -0 "$bin" -timeout=90 \
      >"$build/logs/$n.replay.log" 2>&1 || exit 2
  ) &
  pids+=($!)
done
failed=()
for i in "${!names[@]}"; do
  n=${names[$i]}
  rc=0
  wait "${pids[$i]}" || rc=$?
  if [ $rc -eq 0 ]; then
    runs=$(grep -E '^stat::number_of_executed_units' "$build/logs/$n.log" | tail -1 | awk '{print $2}')
    cov=$(grep -oE 'cov: [0-9]+' "$build/logs/$n.log" | tail -1)
    kept=$(find "fuzz/corpus/$n" "$build/corpus/$n" -type f | wc -l)
    echo "fuzz: $n: ${runs:-?} runs, ${cov:-cov: ?}, $kept inputs replayed with leak detection, no failure"
  else
    failed+=("$n")
    log="$build/logs/$n.log"
    [ $rc -eq 2 ] && log="$build/logs/$n.replay.log"
    echo "fuzz: $n FAILED (log $log):" >&2
    grep -E 'ERROR|SUMMARY|zfuzz|Test unit written|Running:' "$log" | tail -20 >&2 || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: crashes in: ${failed[*]}" >&2
  exit 1
fi
