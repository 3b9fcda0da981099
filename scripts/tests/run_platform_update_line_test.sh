#!/usr/bin/env bash
# scripts/run-platform.sh with an update type says that the platform packs the
# update package before the platform starts packing, and passes on the line of
# the package made (its size and time) or of the reason there is none. The
# platform is the real one, started through a stand-in program of the --bin
# folder that holds it back until the test has looked, and packs a small
# program folder of the test's own.
#   run_platform_update_line_test.sh DEVPLATFORM
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
devplatform=$1
work=$(mktemp -d)
started=()
cleanup() {
  local p
  for p in "${started[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in "${started[@]}"; do
    for _ in $(seq 1 200); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $1"; failed=1; }

# free_port, wait_for
source "$here/scripts/tests/testlib.sh"

# The --bin folder: a devplatform that waits for the test's go mark, then runs
# the real server on the program folder "programs" (a client program and a
# plug-in folder, a few KiB), or on "empty" (no client program) when told so.
mkdir -p "$work/bin" "$work/programs/plugins" "$work/empty"
cat >"$work/bin/devplatform" <<WRAPPER
#!/usr/bin/env bash
for _ in \$(seq 1 1200); do
  [ -e "$work/go" ] && exec "$devplatform" "\$@" --update-from "$work/\$(cat "$work/go")"
  sleep 0.1
done
exit 1
WRAPPER
chmod 755 "$work/bin/devplatform"
head -c 300000 /dev/urandom >"$work/programs/TVR"
chmod 755 "$work/programs/TVR"
head -c 1000 /dev/urandom >"$work/programs/plugins/libTvrChromeWnd.so"

# Starts the script into run folder $1 with the arguments after it; its output
# goes to $work/out.
start_platform() {
  local run=$1
  shift
  rm -f "$work/go" "$work/out"
  bash "$here/scripts/run-platform.sh" --bin "$work/bin" --run "$run" --games small \
    --im-port "$(free_port)" --tracker-port 0 "$@" >"$work/out" 2>&1 &
  script=$!
  started+=("$script")
}
stop_platform() {
  kill -TERM "$script" 2>/dev/null
  wait_for '! kill -0 "$script" 2>/dev/null' 300 || fail "run-platform.sh did not end on SIGTERM"
}
ready() { grep -q "the platform listens" "$work/out" 2>/dev/null; }
made_line() { grep -E '^   update package \(Force\): made .*/update/TvrUpdatePackage\.zip, [0-9]+\.[0-9] MiB in [0-9]+\.[0-9] s$' "$work/out"; }
packs_line="   update package (Force): the platform packs its program folder $work/bin into "

# A package made, twice into the same run folder: the second start must not
# show the first one's line from the kept log before its own package is made.
run=$work/run-made
package=$run/devplatform-data/update/TvrUpdatePackage.zip
for round in first second; do
  rm -f "$package"
  start_platform "$run" --update-type Force
  if ! wait_for 'grep -qF "$packs_line" "$work/out" 2>/dev/null' 300; then
    fail "$round: no line that the platform packs the update package"; cat "$work/out"; stop_platform; continue
  fi
  # The platform has not started: nothing is packed, nothing made is told.
  [ ! -e "$package" ] || fail "$round: the package was there before the platform started"
  made_line >/dev/null && fail "$round: a package made was told before the platform packed one"
  echo programs >"$work/go"
  if ! wait_for 'ready' 600; then
    fail "$round: the platform did not get ready"; cat "$work/out"; stop_platform; continue
  fi
  [ "$(made_line | wc -l)" = 1 ] || { fail "$round: not one line of the package made"; cat "$work/out"; }
  [ -s "$package" ] || fail "$round: no package at $package"
  # The lines come in order: packing, made, then the summary.
  at_packs=$(grep -nF "$packs_line" "$work/out" | head -n1 | cut -d: -f1)
  at_made=$(grep -n "^   update package (Force): made " "$work/out" | head -n1 | cut -d: -f1)
  at_summary=$(grep -n "the platform listens" "$work/out" | head -n1 | cut -d: -f1)
  [ "${at_packs:-0}" -lt "${at_made:-0}" ] && [ "${at_made:-0}" -lt "${at_summary:-0}" ] ||
    { fail "$round: the lines are not packing, made, summary ($at_packs, $at_made, $at_summary)"; cat "$work/out"; }
  stop_platform
done

# No package: the reason reaches the terminal.
start_platform "$work/run-none" --update-type Force
echo empty >"$work/go"
if wait_for 'ready' 600; then
  grep -qE '^   update package \(Force\): none, .*empty holds no client program \(TVR\)' "$work/out" ||
    { fail "no line of the reason there is no package"; cat "$work/out"; }
else
  fail "no package: the platform did not get ready"; cat "$work/out"
fi
stop_platform

# No update offered, or --quiet: not a line about a package.
for args in "--update-type NoUpdate" "" "--update-type Force --quiet"; do
  # shellcheck disable=SC2086
  start_platform "$work/run-other" $args
  echo programs >"$work/go"
  if [[ $args == *--quiet* ]]; then
    wait_for '[ -e "$work/run-other/platform.ready" ]' 600 || fail "$args: the platform did not get ready"
  else
    wait_for 'ready' 600 || fail "$args: the platform did not get ready"
  fi
  if grep -q "update package" "$work/out"; then
    fail "[$args]: a line about an update package"; cat "$work/out"
  fi
  stop_platform
done

[ "$failed" = 0 ] && echo "PASS"
exit "$failed"
