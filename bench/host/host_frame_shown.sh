#!/usr/bin/env bash
# Start-up of the whole client as its users meet it: TVR with the shipped
# manifest (every plug-in) and the shipped skin on a virtual X display (Xvfb),
# its version check answered by the development platform over HTTPS, a fresh
# user each run. Timed from just before the program is started to the host's
# log line "main frame shown." (the frame's first exposure, painted) and to
# "plug-ins loaded."; both from the lines' own millisecond time stamps.
# Prints medians (min-max) of the runs and the goal; asserts nothing about the
# goal (a busy machine may miss it), only that every run showed its frame.
#
# Run by bench/run.sh with TVR_BUILD set to an optimised build folder.
# TVR_BENCH_OTHER=<build folder>: alternate runs with that build (A B A B ...)
# and print both. TVR_BENCH_QUICK=1: 2 runs and no memory figure. Otherwise 9
# runs, then the proportional set size (PSS) of the client and its engine
# processes 10 s after the frame was shown (the store page loaded).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/comparison.sh"
bench_need_commands Xvfb
bench_work_folder frame
goal_ms=400
runs=9
[ "${TVR_BENCH_QUICK:-0}" = 1 ] && runs=2

builds=("$build")
[ -n "${TVR_BENCH_OTHER:-}" ] && builds+=("$TVR_BENCH_OTHER")
for b in "${builds[@]}"; do
  bench_need_programs "$b/bin/TVR" "$b/bin/TvrUpdate" "$b/bin/devplatform"
done

bench_start_platform
https=$(bench_info https_url)
ca=$(bench_info ca_file)

# A virtual display of our own; its number comes back through descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
bench_at_exit() { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; }
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "$bench_name: Xvfb did not start" >&2; exit 1; }
display=:$(head -n 1 "$work/display")

# A program folder per build: the program copied (its folder is where it looks
# for everything), the libraries, skin and updater linked, the shipped manifest
# with the host's log at debug level (the lines timed are debug lines), the
# platform's hosts in the settings.
make_program_folder() {  # build folder, program folder
  local from to lib
  from=$(cd "$1/bin" && pwd) to=$2
  mkdir -p "$to"
  cp "$from/TVR" "$to/TVR"
  for lib in "$from"/*.so "$from/skin" "$from/TvrUpdate"; do
    ln -s "$lib" "$to/$(basename "$lib")"
  done
  sed -E 's/(logkey="Tvr" loglevel=")[0-9]+/\17/' "$from/TvrPlugin.xml" >"$to/TvrPlugin.xml"
  {
    grep "^PasswordKey=" "$from/settings.ini" || true
    for key in StoreHost RegistrationHost InterfaceHost TradeHost AccountHost UserCenterHost PassportHost; do
      echo "$key=$https"
    done
    echo "FaqPageAddress=$https/faq"
    echo "PortalDomain=tolvaren.local"
    echo "CaFile=$ca"
  } >"$to/settings.ini"
}
for i in "${!builds[@]}"; do make_program_folder "${builds[$i]}" "$work/bin$i"; done

# The time stamp (ms since the epoch) of the first log line holding text.
stamp_of() {  # log folder, text
  local line
  line=$(cat "$1"/*"(Tvr).log" 2>/dev/null | grep -m 1 -F "$2" || true)
  [ -n "$line" ] || return 1
  date -d "${line:0:23}" +%s%3N
}

pss_mib() {  # pid: PSS of it and its descendants, MiB
  local p total=0 kb
  for p in "$1" $(bench_descendants "$1"); do
    kb=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo $((total / 1024))
}

# run_once INDEX RUN [pss]: one start of build INDEX; appends "frame plugins" ms
# to $work/times<INDEX>; with pss, prints the memory figure.
run_once() {
  local i=$1 n=$2 home="$work/home$1-$2" t0 shown loaded status=0 client
  mkdir -p "$home/run" "$home/config/tolvaren" && chmod 700 "$home/run"
  local logs="$home/state/tolvaren/Log"
  t0=$(date +%s%3N)
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state XDG_DATA_HOME=$home/data \
    XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run DISPLAY=$display QT_QPA_PLATFORM=xcb \
    QTWEBENGINE_DISABLE_SANDBOX=$([ "$(id -u)" = 0 ] && echo 1 || echo 0) \
    "$work/bin$i/TVR" >"$home/out.txt" 2>&1 &
  client=$!
  for _ in $(seq 1 1200); do
    shown=$(stamp_of "$logs" "main frame shown.") && break
    kill -0 "$client" 2>/dev/null || break
    sleep 0.05
  done
  loaded=$(stamp_of "$logs" "plug-ins loaded.") || loaded=""
  if [ -z "${shown:-}" ] || [ -z "$loaded" ]; then
    echo "$bench_name: run $n of ${builds[$i]} showed no main frame; its output:" >&2
    cat "$home/out.txt" >&2
    kill -KILL "$client" 2>/dev/null || true
    return 1
  fi
  echo "$((shown - t0)) $((loaded - t0))" >>"$work/times$i"
  if [ "${3:-}" = pss ]; then
    sleep 10
    echo "  ${builds[$i]}: PSS of the client and its engine processes $(pss_mib "$client") MiB"
  fi
  kill -TERM "$client" 2>/dev/null || true
  wait "$client" || status=$?
  [ "$status" = 0 ] || { echo "$bench_name: the client of ${builds[$i]} ended with $status" >&2; return 1; }
  rm -rf "$home"
}

echo "load before: $(cat /proc/loadavg)"
for n in $(seq 1 "$runs"); do
  # Alternate which build goes first, so that a slow phase falls on both.
  order=("${!builds[@]}")
  [ $((n % 2)) = 0 ] && [ "${#builds[@]}" = 2 ] && order=(1 0)
  for i in "${order[@]}"; do run_once "$i" "$n"; done
done
echo "load after:  $(cat /proc/loadavg)"

summary() {  # column of $work/times<i>
  awk -v c="$2" '{print $c}' "$work/times$1" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%d ms (%d-%d, %d runs)", v[int((NR + 1) / 2)], v[1], v[NR], NR }'
}
for i in "${!builds[@]}"; do
  echo "${builds[$i]}: start to main frame shown $(summary "$i" 1); to plug-ins loaded $(summary "$i" 2); goal: frame shown in $goal_ms ms"
done
if [ "${TVR_BENCH_QUICK:-0}" != 1 ]; then
  for i in "${!builds[@]}"; do run_once "$i" pss pss; done
fi
