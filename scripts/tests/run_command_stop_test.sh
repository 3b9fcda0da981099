#!/usr/bin/env bash
# scripts/run.sh: the process its output names for ending the run ("kill N")
# ends the whole run, the client with the servers, and so does SIGINT (Ctrl+C)
# to the run command. The build is a stand-in (nothing to build, a client that
# runs until SIGTERM); the platform is the real one (devplatform, prosody).
#   run_command_stop_test.sh DEVPLATFORM
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
devplatform=$1
work=$(mktemp -d)
started=()
cleanup() {
  local p
  for p in "${started[@]}"; do kill -KILL "$p" 2>/dev/null; done
  [ -f "$work/client.pid" ] && kill -KILL "$(cat "$work/client.pid")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $1"; failed=1; }

# free_port, wait_for
source "$here/scripts/tests/testlib.sh"

# The stand-in build: configured (CMake runs nothing), built (ninja has no
# work), its client a program that runs until SIGTERM.
build=$work/build
mkdir -p "$build/bin"
printf 'CMAKE_PROJECT_NAME:STATIC=Fake\nCMAKE_GENERATOR:INTERNAL=Ninja\nCMAKE_MAKE_PROGRAM:FILEPATH=%s\nCMAKE_COMMAND:INTERNAL=%s\n' \
  "$(command -v ninja)" "$(command -v cmake)" >"$build/CMakeCache.txt"
echo 'ninja_required_version = 1.5' >"$build/build.ninja"
echo 'bin/TVR' >"$build/installed-files.txt"
ln -s "$devplatform" "$build/bin/devplatform"
cat >"$build/bin/TVR" <<'CLIENT'
#!/bin/bash
trap 'echo "ended on SIGTERM" >>"$RUN_TEST_WORK/client.log"; exit 0' TERM
echo $$ >"$RUN_TEST_WORK/client.pid"
while :; do sleep 0.1; done
CLIENT
chmod 755 "$build/bin/TVR"

for how in TERM INT; do
  rm -f "$work/client.pid" "$work/client.log"
  # Started as from a terminal: SIGINT at its default (a background job of
  # this script would ignore it).
  RUN_TEST_WORK=$work TVR_RUN_BUILD=$build TVR_SKIP_DEPS=1 TVR_RUN_GAMES=small \
    TVR_RUN_IM_PORT=$(free_port) TVR_RUN_TRACKER_PORT=$(free_port) QT_QPA_PLATFORM=offscreen \
    env --default-signal=INT bash "$here/scripts/run.sh" >"$work/run.out" 2>&1 &
  run=$!
  started+=("$run")
  if ! wait_for '[ -s "$work/client.pid" ] && grep -q "to end it" "$work/run.out"' 1800; then
    fail "$how: the run did not start"; cat "$work/run.out"; continue
  fi
  client=$(cat "$work/client.pid")
  platform=$(tr -cd 0-9 <"$build/platform/platform.lock")
  server=$(pgrep -P "$platform" -x devplatform)
  named=$(sed -n 's/.*to end it .*kill \([0-9]*\).*/\1/p' "$work/run.out")
  if [ "$how" = TERM ]; then
    [ -n "$named" ] || { fail "no process named to end the run"; cat "$work/run.out"; continue; }
    kill -TERM "$named"
  else
    kill -INT "$run"
  fi
  wait_for '! kill -0 "$client" 2>/dev/null' 600 || fail "$how: the client still runs"
  wait_for '! kill -0 "$run" 2>/dev/null' 600 || fail "$how: run.sh still runs"
  wait_for '! kill -0 "$platform" 2>/dev/null' 600 || fail "$how: the platform script still runs"
  [ -z "$server" ] || wait_for '! kill -0 "$server" 2>/dev/null' 600 || fail "$how: the platform server still runs"
  grep -q "ended on SIGTERM" "$work/client.log" 2>/dev/null || fail "$how: the client was not asked to close"
  kill -KILL "$client" "$run" 2>/dev/null
  wait "$run" 2>/dev/null
done
[ $failed = 0 ] && echo ok
exit $failed
