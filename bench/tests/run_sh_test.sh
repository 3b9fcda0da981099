#!/usr/bin/env bash
# bench/run.sh fails the run when a benchmark reports an error (its exit status
# stays 0), when a benchmark program or script exits non-zero, and when there is
# nothing to run; it passes when every benchmark ran cleanly.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tvr-runsh.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# case NAME WANT_STATUS [FILE BODY]...: a build folder holding those benchmarks.
case_() {
  local name=$1 want=$2; shift 2
  local dir="$work/$name"
  mkdir -p "$dir/bench"
  while [ $# -gt 0 ]; do
    printf '#!/bin/sh\n%s\n' "$2" >"$dir/bench/$1"
    chmod +x "$dir/bench/$1"
    shift 2
  done
  local got=0
  bash "$here/run.sh" "$dir" >"$work/$name.out" 2>&1 || got=$?
  if { [ "$want" = 0 ] && [ "$got" != 0 ]; } || { [ "$want" != 0 ] && [ "$got" = 0 ]; }; then
    echo "FAIL $name: exit $got, wanted $( [ "$want" = 0 ] && echo 0 || echo non-zero )"
    cat "$work/$name.out"
    failures=$((failures + 1))
  fi
}

case_ clean 0 bench_a 'echo "BM_A 1 ms"' ok.sh 'echo fine'
case_ skipped-with-error 1 bench_a 'echo "BM_A ERROR OCCURRED: '"'"'the client did not start'"'"'"; exit 0' \
      bench_b 'echo "BM_B 1 ms"'
case_ program-exits-non-zero 1 bench_a 'exit 3'
case_ script-fails 1 bench_a 'echo "BM_A 1 ms"' broken.sh 'exit 1'
case_ error-then-clean-script 1 bench_a 'echo "ERROR OCCURRED"' ok.sh 'echo fine'
case_ nothing-to-run 1

# The scripts' shared set-up lies in bench/lib/: a script sources it, run.sh
# never runs it as a benchmark, and run on its own it refuses.
mkdir -p "$work/sourced-helper/bench/lib"
cp "$here/lib/comparison.sh" "$work/sourced-helper/bench/lib/"
case_ sourced-helper 0 bench_a 'echo "BM_A 1 ms"' \
      uses-helper.sh '. "$(dirname "$0")/lib/comparison.sh"; [ "$(printf "3\n1\n2\n" | bench_median)" = 2 ]'
if TVR_BUILD="$work" bash "$here/lib/comparison.sh" >/dev/null 2>&1; then
  echo "FAIL helper-run-alone: bench/lib/comparison.sh ran as a program"
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo "all cases passed"
exit "$failures"
