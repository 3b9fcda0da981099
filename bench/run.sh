#!/usr/bin/env bash
# Runs every benchmark program of an optimised build folder and prints the figures.
# TVR_BENCH_QUICK=1 keeps each measurement short (CI); without it the figures are
# the ones the README reports. A benchmark that reports an error (Google
# Benchmark's "ERROR OCCURRED" keeps the exit status at 0) or a script that exits
# non-zero fails the run, and the failures are listed at the end.
set -euo pipefail
build=${1:-build/release}
min=2
[ "${TVR_BENCH_QUICK:-0}" = 1 ] && min=0.05
failed=()
out=$(mktemp "${TMPDIR:-/tmp}/tvr-bench-out.XXXXXX")
trap 'rm -f "$out"' EXIT
found=0
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "-- $(basename "$b")"
  rc=0
  "$b" --benchmark_min_time="$min" 2>&1 | tee "$out" || rc=$?
  if [ "$rc" -ne 0 ] || grep -q 'ERROR OCCURRED' "$out"; then
    failed+=("$(basename "$b")")
  fi
done
# Only the scripts of bench/ itself: bench/lib/ holds what they source.
for s in "$build"/bench/*.sh; do
  [ -f "$s" ] || continue
  found=1
  echo "-- $(basename "$s")"
  TVR_BUILD="$build" bash "$s" || failed+=("$(basename "$s")")
done
if [ "$found" = 0 ]; then
  echo "bench/run.sh: no benchmark in $build/bench" >&2
  exit 1
fi
if [ "${#failed[@]}" -gt 0 ]; then
  echo "bench/run.sh: failed: ${failed[*]}" >&2
  exit 1
fi
