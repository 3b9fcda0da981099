#!/usr/bin/env bash
# Runs every benchmark program of an optimised build folder and prints the figures.
# TVR_BENCH_QUICK=1 keeps each measurement short (CI); without it the figures are
# the ones the README reports.
set -euo pipefail
build=${1:-build/release}
min=2
[ "${TVR_BENCH_QUICK:-0}" = 1 ] && min=0.05
status=0
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "-- $(basename "$b")"
  "$b" --benchmark_min_time="$min" || status=1
done
for s in "$build"/bench/*.sh; do
  [ -f "$s" ] || continue
  echo "-- $(basename "$s")"
  TVR_BUILD="$build" bash "$s" || status=1
done
exit $status
