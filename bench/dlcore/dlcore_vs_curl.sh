#!/usr/bin/env bash
# Large files from the development platform server through the download core's
# task manager, against curl fetching the same files: one 1 GiB file, then ten
# 100 MiB files at once (curl --parallel --parallel-max 10). Both write into
# memory (a tmpfs folder), so the disk is out of the comparison. Wall time and
# CPU time (user + system) of the whole program, median of three runs.
# TVR_BENCH_QUICK=1: one 64 MiB file and ten 8 MiB files, one run.
set -euo pipefail
build=${TVR_BUILD:?TVR_BUILD must name the build folder}
server=$build/bin/devplatform
fetch=$build/bench/dlcore_fetch
for tool in "$server" "$fetch"; do
  [ -x "$tool" ] || { echo "dlcore_vs_curl: $tool is missing" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "dlcore_vs_curl: curl is missing" >&2; exit 1; }

if [ "${TVR_BENCH_QUICK:-0}" = 1 ]; then
  big=$((64 << 20)); small=$((8 << 20)); runs=1
else
  big=$((1 << 30)); small=$((100 << 20)); runs=3
fi

mem=/dev/shm
[ -d "$mem" ] && [ -w "$mem" ] || mem=${TMPDIR:-/tmp}
work=$(mktemp -d "$mem/tvr-dlbench.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$server" --http-port 0 --https-port 0 --data "$work/data" --info-file "$work/info.json" --parent-pid $$ \
  >/dev/null 2>"$work/server.log" &
pid=$!
for _ in $(seq 1 300); do
  [ -s "$work/info.json" ] && break
  sleep 0.1
done
[ -s "$work/info.json" ] || { echo "dlcore_vs_curl: the server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
base=$(sed -n 's/.*"http_url" *: *"\([^"]*\)".*/\1/p' "$work/info.json")
[ -n "$base" ] || { echo "dlcore_vs_curl: no address in $work/info.json" >&2; exit 1; }

# Runs a command, prints "wall cpu" in seconds.
measure() {
  local TIMEFORMAT='%R %U %S'
  local out
  out=$( { time "$@" >/dev/null 2>"$work/err.log"; } 2>&1 ) || { cat "$work/err.log" >&2; return 1; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$out"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

status=0
# compare NAME URL...: the task manager against curl on the same URLs.
compare() {
  local name=$1; shift
  local ours_wall=() ours_cpu=() curl_wall=() curl_cpu=()
  local curl_args=(-s -f)
  local i=0
  [ $# -gt 1 ] && curl_args+=(--parallel --parallel-max 10)
  for url in "$@"; do curl_args+=(-o "$work/c$i" "$url"); i=$((i + 1)); done
  for _ in $(seq 1 "$runs"); do
    rm -f "$work"/f* "$work"/c*
    read -r w c < <(measure "$fetch" "$work" "$@") || { status=1; return; }
    ours_wall+=("$w"); ours_cpu+=("$c")
    rm -f "$work"/f* "$work"/c*
    read -r w c < <(measure curl "${curl_args[@]}") || { status=1; return; }
    curl_wall+=("$w"); curl_cpu+=("$c")
  done
  rm -f "$work"/f* "$work"/c*
  local ow oc cw cc
  ow=$(printf '%s\n' "${ours_wall[@]}" | median); oc=$(printf '%s\n' "${ours_cpu[@]}" | median)
  cw=$(printf '%s\n' "${curl_wall[@]}" | median); cc=$(printf '%s\n' "${curl_cpu[@]}" | median)
  awk -v n="$name" -v ow="$ow" -v oc="$oc" -v cw="$cw" -v cc="$cc" 'BEGIN {
    printf "%-22s task manager %7.3f s wall %7.3f s cpu | curl %7.3f s wall %7.3f s cpu | wall ratio %.2f\n",
           n, ow, oc, cw, cc, (cw > 0 ? ow / cw : 0) }'
}

echo "dlcore_vs_curl: $runs run(s) each, median; files written to $mem"
compare "1 x $((big >> 20)) MiB" "$base/files/blob/$big/one.bin"
urls=()
for i in $(seq 0 9); do urls+=("$base/files/blob/$small/ten$i.bin"); done
compare "10 x $((small >> 20)) MiB" "${urls[@]}"
exit $status
