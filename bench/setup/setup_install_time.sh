#!/usr/bin/env bash
# The installer made from this build (tvr_main_setup.run): its size, a silent
# installation into a private HOME (the client it starts is closed again), and
# the uninstaller's removal of it (100 ms between the table's entries, as the
# uninstaller does). Median of three runs; TVR_BENCH_QUICK=1: one run.
set -euo pipefail
build=${TVR_BUILD:?TVR_BUILD must name the build folder}
installer=$build/tvr_main_setup.run
remover=$build/bench/setup_uninstall_run
for tool in "$installer" "$remover"; do
  [ -x "$tool" ] || { echo "setup_install_time: $tool is missing" >&2; exit 1; }
done
runs=3
[ "${TVR_BENCH_QUICK:-0}" = 1 ] && runs=1

work=$(mktemp -d "${TMPDIR:-/tmp}/tvr-setupbench.XXXXXX")
client=
cleanup() {
  [ -n "$client" ] && kill -KILL "$client" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The started client, by its executable (this installation's only).
# One find over every process: a readlink per process takes seconds on a busy
# machine, a hundred times over.
client_pid() {
  local hit
  hit=$(find /proc/[0-9]*/exe -maxdepth 0 -lname "$1" -print -quit 2>/dev/null) || true
  [ -n "$hit" ] || return 1
  hit=${hit#/proc/}
  echo "${hit%/exe}"
}
seconds() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ins=() uns=()
for run in $(seq 1 "$runs"); do
  home=$work/home$run
  mkdir -p "$home/tmp" "$work/run$run"
  chmod 700 "$work/run$run"
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_STATE_HOME=$home/.local/state XDG_CACHE_HOME=$home/.cache
  export XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$work/run$run TMPDIR=$home/tmp QT_QPA_PLATFORM=offscreen
  soft=$home/.local/opt/Tolvaren
  t0=$(seconds)
  "$installer" -Kelvane-mode >/dev/null 2>"$work/install.log" || { cat "$work/install.log" >&2; exit 1; }
  t1=$(seconds)
  ins+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')")
  for _ in $(seq 1 100); do client=$(client_pid "$soft/bin/TVR") && break; sleep 0.05; done
  if [ -n "$client" ]; then
    kill -TERM "$client" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$client" 2>/dev/null || break; sleep 0.05; done
    client=
  fi
  t0=$(seconds)
  "$remover" "$soft/Uninstall" >/dev/null 2>"$work/uninstall.log" || { echo "setup_install_time: files were left" >&2; cat "$work/uninstall.log" >&2; exit 1; }
  t1=$(seconds)
  uns+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')")
  [ ! -e "$soft/bin/TVR" ] || { echo "setup_install_time: the client is still there" >&2; exit 1; }
done
size=$(stat -c %s "$installer")
awk -v s="$size" -v i="$(printf '%s\n' "${ins[@]}" | median)" -v u="$(printf '%s\n' "${uns[@]}" | median)" -v r="$runs" 'BEGIN {
  printf "setup: tvr_main_setup.run %.2f MiB | silent install %.3f s | uninstall %.3f s (median of %d)\n", s / 1048576, i, u, r }'
