#!/usr/bin/env bash
# Runs a command on a virtual X display of its own. Xvfb picks a free display
# number itself (-displayfd), so programs started at the same moment never
# share or fight over one (xvfb-run -a guesses a number first, and two of them
# started together can pick the same one: the loser's program then finds no
# server once the winner's ends).
#   run-xvfb.sh [-s "<Xvfb arguments>"] command [arguments...]
# Exits with the command's status; 1 when Xvfb does not start.
set -u
args=(-screen 0 1280x1024x24)
if [ "${1:-}" = -s ]; then
  read -r -a args <<<"$2"
  shift 2
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/tvr-xvfb.XXXXXX")
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
Xvfb -displayfd 3 "${args[@]}" -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb=$!
# The number is written once the server accepts clients.
for _ in $(seq 1 600); do
  [ -s "$dir/display" ] && break
  if ! kill -0 "$xvfb" 2>/dev/null; then
    break
  fi
  sleep 0.05
done
number=$(head -n 1 "$dir/display" 2>/dev/null | tr -cd 0-9)
if [ -z "$number" ]; then
  echo "run-xvfb.sh: Xvfb did not start: $(tail -n 3 "$dir/xvfb.log" 2>/dev/null)" >&2
  exit 1
fi
export DISPLAY=":$number"
"$@"
