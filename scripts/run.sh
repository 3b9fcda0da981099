#!/usr/bin/env bash
# Sets up the machine, builds the client, starts every peer it talks to on
# 127.0.0.1 (scripts/run-platform.sh: the development platform, the demo games'
# tracker and seeder, the chat server) and runs the client against them.
#   scripts/run.sh [client arguments...]     e.g. scripts/run.sh -autorun
#   TVR_SKIP_DEPS=1 scripts/run.sh           skip the package step (it also skips
#                                            apt-get by itself when every package is there)
#   TVR_RUN_BUILD=<folder>                   build folder (default build/run; relative to the source)
#   CMAKE_BUILD_PARALLEL_LEVEL=<jobs>        build jobs (CMake's own variable; default: nproc)
#   TVR_RUN_GAMES=small                      seed the demo games without the big one
#   TVR_RUN_IM_PORT=<port>                   the chat server's port (default 15222)
#   TVR_RUN_TRACKER_PORT=<port>              the demo games' tracker port (default 16969)
#   TVR_RUN_UPDATE=Force                     the platform offers an update (ManualUpdate,
#                                            Silence, Force, Upgrade; default NoUpdate),
#                                            built from the build's program folder and
#                                            applied to the run's installation
# The client runs from an installation made from the build's output,
# <build>/installation (scripts/make-installation.sh): an update changes only
# that. The platform's settings (hosts, its test CA, the chat server) are
# written to settings.ini in its program folder; a settings.ini in the user's
# configuration folder still wins. The servers stop when the client ends. Logs: <build>/logs/
# (the build) and <build>/platform/logs/ (the servers).
# One run per build folder: a second run.sh while one runs says so and ends,
# leaving the first one's platform, settings and logs as they are. CMake runs
# only when the build folder has not been configured yet (ninja re-runs it by
# itself when a CMakeLists.txt changes).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build=${TVR_RUN_BUILD:-build/run}

# The build's jobs: CMake's own CMAKE_BUILD_PARALLEL_LEVEL when it is set (cmake
# --build reads it when no -j is given), else one a processor.
jobs=()
if [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]; then
  if ! [[ $CMAKE_BUILD_PARALLEL_LEVEL =~ ^[1-9][0-9]*$ ]]; then
    echo "run.sh: CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL is not a number of build jobs; nothing was done" >&2
    exit 1
  fi
  jobs_said="$CMAKE_BUILD_PARALLEL_LEVEL jobs, CMAKE_BUILD_PARALLEL_LEVEL"
else
  jobs=(-j "$(nproc)")
  jobs_said="$(nproc) jobs, one a processor"
fi

mkdir -p "$build"
# The lock is held on descriptor 9 until this script ends; children started
# below get the descriptor closed (9>&-), so a process they leave behind never
# holds it. Opened without truncating: the running one's process id stays readable.
lock="$build/run.lock"
exec 9<>"$lock"
if ! flock -n 9; then
  echo "run.sh: the client of $build runs already (run.sh process $(head -c 20 "$lock" | tr -cd 0-9))." >&2
  echo "run.sh: end it first (\"退出\" in its tray menu, or Ctrl+C in its terminal); nothing was changed." >&2
  exit 1
fi
echo $$ >"$lock"

if [ "${TVR_SKIP_DEPS:-0}" != 1 ]; then
  bash scripts/install-deps.sh 9>&-
fi

logs="$build/logs"
mkdir -p "$logs"
: >"$logs/build.log"
echo "== build ($build, $jobs_said; output in $build/logs/build.log)"
status=0
if [ ! -f "$build/build.ninja" ] || [ ! -f "$build/CMakeCache.txt" ]; then
  echo "   configuring (first run)"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTVR_BUILD_TESTS=OFF -DTVR_BUILD_BENCH=OFF >>"$logs/build.log" 2>&1 9>&- || status=$?
fi
if [ "$status" = 0 ]; then
  cmake --build "$build" "${jobs[@]}" 2>&1 9>&- | tee -a "$logs/build.log" | bash scripts/build-progress.sh || status=$?
fi
if [ "$status" != 0 ]; then
  tail -n 30 "$logs/build.log" >&2
  echo "run.sh: the build failed; see $build/logs/build.log" >&2
  exit 1
fi
built="$build/bin"
for program in TVR devplatform; do
  if [ ! -x "$built/$program" ]; then
    echo "run.sh: $built/$program was not built" >&2
    exit 1
  fi
done
# The client runs from an installation of its own, made from the build's
# output: an update the platform offers replaces the installation's files,
# never the build's, so the next run has nothing to build because of it.
installation="$build/installation"
# (an earlier run.sh marked the build folder itself)
rm -f "$build/.tolvaren-install"
copied=$(bash scripts/make-installation.sh "$build" "$installation" 9>&-) || {
  echo "run.sh: could not make the installation $installation" >&2
  exit 1
}
echo "== installation ($installation; $copied files copied from the build)"
# Absolute and with links resolved: the wait for the client below compares it
# with the programs' /proc/<pid>/exe.
bin=$(cd "$installation/bin" && pwd -P)

echo "== the platform: development platform, demo games' seeder, chat server"
run="$build/platform"
# A ready mark an earlier platform left behind (killed before it could clear
# it) must not pass for this one's: the client would start with the earlier
# platform's addresses.
rm -f "$run/platform.ready"
bash "$here/scripts/run-platform.sh" --bin "$(cd "$built" && pwd)" --run "$run" --parent-pid $$ \
  --games "${TVR_RUN_GAMES:-all}" --im-port "${TVR_RUN_IM_PORT:-15222}" \
  --tracker-port "${TVR_RUN_TRACKER_PORT:-16969}" \
  ${TVR_RUN_UPDATE:+--update-type "$TVR_RUN_UPDATE"} 9>&- &
platform=$!
trap 'kill "$platform" 2>/dev/null || true; wait "$platform" 2>/dev/null || true' EXIT
# The first start generates the demo games' data (a few hundred MiB).
for _ in $(seq 1 3000); do
  [ -e "$run/platform.ready" ] && break
  if ! kill -0 "$platform" 2>/dev/null; then
    echo "run.sh: the platform did not start; see $build/platform/logs/" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -e "$run/platform.ready" ]; then
  echo "run.sh: the platform did not get ready in 5 minutes; see $build/platform/logs/" >&2
  exit 1
fi
# The program folder's settings name the platform; the user's own settings.ini still wins.
cp "$run/settings.ini" "$bin/settings.ini"
# What the demo games say goes to the platform's logs, not this terminal.
export TVR_DEMO_GAMES_LOG="$(cd "$run/logs" && pwd)/demo-games.log"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "   no display: the client runs with QT_QPA_PLATFORM=offscreen"
  export QT_QPA_PLATFORM=offscreen
fi
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# True while the client or its updater from this installation runs (the
# updater starts the client again after an update, detached from this script).
# An update moves the replaced files aside into the installation's
# ".tvr-backup-*" folder and then deletes them: a program still running from
# such a file reads "<root>/.tvr-backup-*/bin/TvrUpdate", then "... (deleted)".
root=${bin%/bin}
client_or_updater_runs() {
  # One find over every process: a readlink per process would take seconds on
  # a busy machine, and a process started meanwhile would be missed.
  local hit
  hit=$(find /proc/[0-9]*/exe -maxdepth 0 \( -lname "$root/*/TVR" -o -lname "$root/*/TVR (deleted)" \
    -o -lname "$root/*/TvrUpdate" -o -lname "$root/*/TvrUpdate (deleted)" \) -print -quit 2>/dev/null) || true
  [ -n "$hit" ]
}

# The clients of this installation (not its updater, which ends by itself once
# it has started the client again).
clients_of_installation() {
  find /proc/[0-9]*/exe -maxdepth 0 \( -lname "$root/*/TVR" -o -lname "$root/*/TVR (deleted)" \) 2>/dev/null |
    cut -d/ -f3
}

# Ending this script (Ctrl+C, SIGTERM, the terminal closing) ends the whole
# run: the client is asked to close as its own exit does, this script waits
# for it, and the platform stops on the way out.
client=""
stopping=0
stop_run() {
  stopping=1
  [ -n "$client" ] && kill -TERM "$client" 2>/dev/null || true
}
trap stop_run TERM INT HUP

echo "== client (end it, press Ctrl+C here or kill $$ to stop everything; its log: \$XDG_STATE_HOME/tolvaren/Log/)"
status=0
# In the background, so that a signal reaches this script's trap at once; the
# client handles SIGINT and SIGTERM itself.
"$bin/TVR" "$@" 9>&- &
client=$!
while :; do
  code=0
  wait "$client" || code=$?
  # A wait cut short by a signal (above 128 while the client still runs) is
  # taken up again.
  if [ "$code" -gt 128 ] && kill -0 "$client" 2>/dev/null; then
    continue
  fi
  status=$code
  break
done
client=""
if [ "$status" -eq 0 ] && [ "$stopping" = 0 ] && client_or_updater_runs; then
  echo "== the client handed over to its updater; the platform stays until the client started again ends"
  while client_or_updater_runs; do
    # Stopped meanwhile: the client the updater started again is closed too.
    if [ "$stopping" = 1 ]; then
      for pid in $(clients_of_installation); do kill -TERM "$pid" 2>/dev/null || true; done
    fi
    sleep 1 &
    wait $! || true
  done
fi
echo "== the client ended with $status"
exit $status
