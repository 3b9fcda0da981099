#!/usr/bin/env bash
# Start-up of the whole client as its users meet it: TVR with the shipped
# manifest (every plug-in) and the shipped skin on a virtual X display (Xvfb)
# with a window manager (openbox), its version check answered by the
# development platform over HTTPS, a fresh user each run. Timed from just before
# the program is started, by watching the screen (frame_watch), not by the
# client's own log:
#   frame shown - the main frame the user keeps (a window made again later
#                 counts from its replacement's map) is mapped and painted;
#   store page  - the store page is visible inside it.
# Beside it, as floors, alternating round by round in a rotating order: a bare
# Qt Widgets window of the frame's size (floor_qt_window) and a bare Qt
# WebEngine page of the same store page (floor_qt_webpage, over the platform's
# HTTP address: it has no CA file setting).
# Each figure is judged against its floor, round by round (the rounds' ratios,
# median and min-max): the frame the user keeps shown within 1.3 times the bare
# Qt window's time, the store page visible within 1.1 times the bare WebEngine
# page's. Prints medians (min-max), the ratios and the load; asserts nothing
# about the goals (a busy machine may miss them), only that every run showed
# its window, and says when the client's frame was made again.
#
# Run by bench/run.sh with TVR_BUILD set to an optimised build folder.
# TVR_BENCH_OTHER=<build folder>: that build's client joins the rounds (its
# store page is recognised as this build's is: a window of its own inside the
# frame's; a build whose page is drawn into the frame's window never shows it).
# TVR_BENCH_QUICK=1: 2 rounds and no memory figure. Otherwise 7 rounds, then the
# proportional set size (PSS) of the client and its engine processes 10 s after
# the store page was visible.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/comparison.sh"
bench_need_commands Xvfb openbox
bench_work_folder frame
# The goals: the client's time at most this many times its floor's.
frame_goal=1.3
page_goal=1.1
rounds=7
[ "${TVR_BENCH_QUICK:-0}" = 1 ] && rounds=2

builds=("$build")
[ -n "${TVR_BENCH_OTHER:-}" ] && builds+=("$TVR_BENCH_OTHER")
for b in "${builds[@]}"; do
  bench_need_programs "$b/bin/TVR" "$b/bin/TvrUpdate" "$b/bin/devplatform"
done
watch=$build/bench/frame_watch
bench_need_programs "$watch" "$build/bench/floor_qt_window" "$build/bench/floor_qt_webpage"

bench_start_platform
https=$(bench_info https_url)
http=$(bench_info http_url)
ca=$(bench_info ca_file)

# A virtual display of our own (its number comes back through descriptor 3)
# with openbox on it.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
wm=
bench_at_exit() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null || true
}
bench_wait_for_file "$work/display" || { echo "$bench_name: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 1 300); do
  case $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) in *"window id"*) break ;; esac
  sleep 0.1
done

# A program folder per build: the program copied (its folder is where it looks
# for everything), the libraries, skin and updater linked, the shipped manifest,
# the platform's hosts in the settings.
make_program_folder() {  # build folder, program folder
  local from to lib
  from=$(cd "$1/bin" && pwd) to=$2
  mkdir -p "$to"
  cp "$from/TVR" "$to/TVR"
  for lib in "$from"/*.so "$from/skin" "$from/TvrUpdate"; do
    ln -s "$lib" "$to/$(basename "$lib")"
  done
  cp "$from/TvrPlugin.xml" "$to/TvrPlugin.xml"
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

pss_mib() {  # pid: PSS of it and its descendants, MiB
  local p total=0 kb
  for p in "$1" $(bench_descendants "$1"); do
    kb=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo $((total / 1024))
}

# The contenders: client0 (and client1 with TVR_BENCH_OTHER), widgets, webengine.
contenders=()
for i in "${!builds[@]}"; do contenders+=("client$i"); done
contenders+=(widgets webengine)

# run_once CONTENDER RUN [pss]: one start; appends "mapped painted page remade"
# to $work/times.<contender>; with pss, prints the memory figure.
run_once() {
  local who=$1 n=$2 home="$work/home-$1-$2" out prog mapped painted page remade status=0
  mkdir -p "$home/run" "$home/config/tolvaren" && chmod 700 "$home/run"
  local -a cmd
  case $who in
    client*) cmd=(--page-child "托瓦伦" -- "$work/bin${who#client}/TVR") ;;
    widgets) cmd=(--limit-ms 60000 floor-widgets -- "$build/bench/floor_qt_window") ;;
    webengine) cmd=(floor-webengine -- "$build/bench/floor_qt_webpage" "$http/") ;;
  esac
  if ! out=$(HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state XDG_DATA_HOME=$home/data \
      XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=xcb \
      QTWEBENGINE_DISABLE_SANDBOX=$([ "$(id -u)" = 0 ] && echo 1 || echo 0) \
      "$watch" "${cmd[@]}" 2>"$home/watch.txt"); then
    echo "$bench_name: run $n of $who showed nothing:" >&2
    cat "$home/watch.txt" >&2
    return 1
  fi
  read -r prog mapped painted page remade <<<"$out"
  echo "$mapped $painted $page $remade" >>"$work/times.$who"
  if [ "${3:-}" = pss ]; then
    sleep 10
    echo "  $who: PSS of the program and its engine processes $(pss_mib "$prog") MiB"
  fi
  # The watcher's child, not ours: ended by its id, waited for by polling.
  kill -TERM "$prog" 2>/dev/null || true
  for _ in $(seq 1 200); do kill -0 "$prog" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$prog" 2>/dev/null || true
  rm -rf "$home"
  return $status
}

echo "load before: $(cat /proc/loadavg)"
for n in $(seq 1 "$rounds"); do
  # A different contender goes first each round, so a slow phase falls on all.
  count=${#contenders[@]}
  for k in $(seq 0 $((count - 1))); do
    run_once "${contenders[$(((n + k) % count))]}" "$n"
  done
done
echo "load after:  $(cat /proc/loadavg)"

summary() {  # contender, column
  awk -v c="$2" '{print $c}' "$work/times.$1" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%d ms (%d-%d, %d runs)", v[int((NR + 1) / 2)], v[1], v[NR], NR }'
}
remade() { awk '$4 > 0 { n++ } END { print n + 0 }' "$work/times.$1"; }
# ratio CLIENT COLUMN FLOOR FLOOR_COLUMN GOAL: the rounds' ratios client / floor
# (line n of each file is round n), "median (min-max), goal <= G: met|missed".
ratio() {
  paste -d' ' <(awk -v c="$2" '{print $c}' "$work/times.$1") <(awk -v c="$4" '{print $c}' "$work/times.$3") |
    awk '$2 > 0 { printf "%.4f\n", $1 / $2 }' | sort -g |
    awk -v goal="$5" '{ v[NR] = $1 } END {
      if (NR == 0) { print "no ratio (a floor took 0 ms)"; exit }
      m = v[int((NR + 1) / 2)]
      printf "%.2fx (%.2f-%.2f), goal <= %.1fx: %s", m, v[1], v[NR], goal, (m <= goal ? "met" : "missed") }'
}
for i in "${!builds[@]}"; do
  echo "${builds[$i]}: main frame shown $(summary "client$i" 2), mapped $(summary "client$i" 1); store page visible $(summary "client$i" 3); frame made again in $(remade "client$i") of $rounds starts"
  echo "  frame shown / bare Qt window shown: $(ratio "client$i" 2 widgets 2 "$frame_goal")"
  echo "  store page visible / bare WebEngine page visible: $(ratio "client$i" 3 webengine 3 "$page_goal")"
done
echo "floor, Qt Widgets window: shown $(summary widgets 2)"
echo "floor, Qt WebEngine page: window mapped $(summary webengine 1); page visible $(summary webengine 3)"
if [ "${TVR_BENCH_QUICK:-0}" != 1 ]; then
  for i in "${!builds[@]}"; do run_once "client$i" pss pss; done
fi
