#!/usr/bin/env bash
# scripts/build-progress.sh shows each build step as it comes: a stand-in
# build prints one step, then waits until that step has reached the output
# (on a terminal and into a file) before it prints the next. A filter that holds
# lines back (mawk does, reading a pipe) leaves the stand-in waiting: it fails.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The stand-in build: steps 1..4, each shown within the limit or the run fails.
cat >"$work/build.sh" <<'BUILD'
#!/usr/bin/env bash
out=$1
for i in 1 2 3 4; do
  echo "[$i/4] Building CXX object step$i.o"
  echo "a compiler's warning line the filter drops"
  for _ in $(seq 1 100); do
    grep -q "\[$i/4\] Building" "$out" 2>/dev/null && continue 2
    sleep 0.1
  done
  echo "step $i did not reach the output within 10 s" >&2
  exit 1
done
BUILD

check() {
  local name=$1 out=$2
  shift 2
  if ! "$@" 2>"$work/err"; then
    echo "FAIL ($name): $(cat "$work/err")"
    failed=1
    return
  fi
  if grep -q "warning line" "$out"; then
    echo "FAIL ($name): a line that is not a step was shown"
    failed=1
    return
  fi
  echo "ok ($name)"
}

# Into a file: one line a step.
out="$work/plain.out"
: >"$out"
check "into a file" "$out" bash -o pipefail -c "bash '$work/build.sh' '$out' | bash '$here/scripts/build-progress.sh' >>'$out'"
if [ "$(grep -c '^   \[[0-9]/4\]' "$out")" != 4 ]; then
  echo "FAIL (into a file): expected four step lines, got:"; cat "$out"; failed=1
fi

# On a terminal (script(1) gives the filter a pseudo-terminal; the steps come
# through a FIFO, as the pseudo-terminal would echo its own input): the line is
# rewritten in place.
out="$work/tty.out"
: >"$out"
mkfifo "$work/steps"
check "on a terminal" "$out" bash -c "bash '$work/build.sh' '$out' >'$work/steps' & script -qfec \"bash '$here/scripts/build-progress.sh' <'$work/steps'\" /dev/null </dev/null >>'$out'; wait \$!"
if ! grep -q $'\r' "$out"; then
  echo "FAIL (on a terminal): the step line is not rewritten in place"; failed=1
fi

# The filter ends with 0 when its input ends, whatever it saw: the build's own
# status is what run.sh reports.
if ! printf 'no steps at all\n' | bash "$here/scripts/build-progress.sh" >/dev/null; then
  echo "FAIL: the filter failed on input without steps"; failed=1
fi
exit $failed
