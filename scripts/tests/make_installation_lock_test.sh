#!/usr/bin/env bash
# scripts/make-installation.sh and the installation's swap lock, held here with
# flock(1) as a set-up program holds it: a refusal names the processes that
# hold the lock and no other (not the script's own children, not a program
# that only waits for it); and a lock on a file its holder removed while the
# script waited guards nothing, so the script waits again on the file that
# took its place and writes only once that holder let go.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $1"; failed=1; }

mkdir -p "$work/build/bin" "$work/inst"
printf 'bin/TVR\n' >"$work/build/installed-files.txt"
echo client >"$work/build/bin/TVR"
lock="$work/inst/.tvr-swap-lock"

# Whether process $1 has opened the file now at $lock itself: on a descriptor
# other than 8 and 9, this shell's, which a child has until it starts its
# program.
has_open() {
  local fd
  for fd in /proc/"$1"/fd/*; do
    case "$fd" in */8 | */9) continue ;; esac
    [ "$fd" -ef "$lock" ] && return 0
  done
  return 1
}
# Waits (up to 60 s) until the command succeeds.
wait_until() {
  local deadline=$((SECONDS + 60))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.02
  done
}
# The script, without this shell's descriptors of the lock: it holds nothing.
# Run in the background, $! is the script's own process.
run_script() {
  TVR_SWAP_LOCK_WAIT=$1 exec bash "$here/scripts/make-installation.sh" "$work/build" "$work/inst" \
    >"$work/out" 2>&1 8>&- 9>&-
}

# --- Held by this shell and a child that shares its descriptor; another
# program waits for the lock meanwhile.
exec 8<>"$lock"
flock 8
sleep 600 &
child=$!
started+=("$child")
flock -w 600 "$lock" true 8>&- &
waiter=$!
started+=("$waiter")
wait_until has_open "$waiter" || fail "the waiting program did not open the lock"
(run_script 1)
code=$?
[ $code = 1 ] || fail "a held lock is refused (exit $code)"
grep -q "another set-up program is changing $work/inst" "$work/out" || fail "the refusal says why: $(cat "$work/out")"
named=$(grep -o 'process [0-9]*' "$work/out" | sort | tr '\n' ' ')
expected=$(printf 'process %s\n' $$ "$child" | sort | tr '\n' ' ')
[ "$named" = "$expected" ] || fail "names the holders ($expected), and only them: $(cat "$work/out")"
grep -q "process $child sleep" "$work/out" || fail "a holder is named with its program: $(cat "$work/out")"
[ ! -e "$work/inst/bin/TVR" ] || fail "written while the lock was held"
kill "$child" "$waiter" 2>/dev/null
wait "$child" "$waiter" 2>/dev/null
rm -f "$lock"
exec 8>&-

# --- The holder removes the lock file while the script waits, another
# program makes a new one and takes it, then the first lets go.
exec 8<>"$lock"
flock 8
run_script 120 &
script=$!
started+=("$script")
opened_first() { has_open "$script" || ! kill -0 "$script" 2>/dev/null; }
wait_until opened_first || fail "the script did not open the lock"
rm "$lock"
exec 9<>"$lock"
flock -n 9 || fail "the new lock file is taken by the next program"
exec 8>&-
waits_again() { has_open "$script" || ! kill -0 "$script" 2>/dev/null; }
wait_until waits_again || fail "the script neither waited again nor ended"
kill -0 "$script" 2>/dev/null || fail "the script went on under a lock file that was removed: $(cat "$work/out")"
[ ! -e "$work/inst/bin/TVR" ] || fail "written while the new lock file was held"
rm -f "$lock"
exec 9>&-
wait "$script"
code=$?
[ $code = 0 ] || fail "the script goes on once the new holder let go (exit $code): $(cat "$work/out")"
[ "$(cat "$work/inst/bin/TVR" 2>/dev/null)" = client ] || fail "the installation is made then"
[ ! -e "$lock" ] || fail "the script leaves its lock file behind"

[ $failed = 0 ] && echo ok
exit $failed
