#!/usr/bin/env bash
# Large files from the development platform server through the download core's
# task manager, against curl fetching the same files: one 1 GiB file, then ten
# 100 MiB files at once (curl --parallel --parallel-max 10), each into a tmpfs
# folder and into a folder on disk; then in-memory downloads (100 MiB, 250 MiB)
# against plain_curl writing into one buffer reserved from the Content-Length.
# Whole programs are timed in alternating pairs (ours, then the other); the
# figure is the median of the per-pair wall-time ratios, with the median wall
# and CPU (user + system) times of each side. Five pairs.
# TVR_BENCH_QUICK=1: 256 MiB and 10 x 32 MiB files, 64 MiB in memory, three pairs.
# Goals: download core <= 1.0x curl; in memory <= 1.1x plain libcurl.
set -euo pipefail
build=${TVR_BUILD:?TVR_BUILD must name the build folder}
server=$build/bin/devplatform
fetch=$build/bench/dlcore_fetch
plain=$build/bench/plain_curl
for tool in "$server" "$fetch" "$plain"; do
  [ -x "$tool" ] || { echo "dlcore_vs_curl: $tool is missing" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "dlcore_vs_curl: curl is missing" >&2; exit 1; }

if [ "${TVR_BENCH_QUICK:-0}" = 1 ]; then
  big=$((256 << 20)); small=$((32 << 20)); memsizes=($((64 << 20))); runs=3
else
  big=$((1 << 30)); small=$((100 << 20)); memsizes=($((100 << 20)) $((250 << 20))); runs=5
fi

mem=/dev/shm
[ -d "$mem" ] && [ -w "$mem" ] || mem=${TMPDIR:-/tmp}
work=$(mktemp -d "$mem/tvr-dlbench.XXXXXX")
# The disk folder lies in the build folder (on disk, not tmpfs).
disk=$(mktemp -d "$(cd "$build" && pwd)/tvr-dlbench-disk.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work" "$disk"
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

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

status=0
# pairs NAME GOAL -- OURS... -- OTHER...: alternating runs of both commands;
# the files they write are removed before each run (in $out_dir).
out_dir=$work
pairs() {
  local name=$1 goal=$2; shift 2
  [ "$1" = -- ] && shift
  local ours=() other=()
  while [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift
  other=("$@")
  local ow=() oc=() cw=() cc=() ratio=()
  for _ in $(seq 1 "$runs"); do
    rm -f "$out_dir"/f* "$out_dir"/c*
    read -r w1 c1 < <(measure "${ours[@]}") || { status=1; echo "$name: ours failed" >&2; return; }
    rm -f "$out_dir"/f* "$out_dir"/c*
    read -r w2 c2 < <(measure "${other[@]}") || { status=1; echo "$name: the other failed" >&2; return; }
    ow+=("$w1"); oc+=("$c1"); cw+=("$w2"); cc+=("$c2")
    ratio+=("$(awk -v a="$w1" -v b="$w2" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }')")
  done
  rm -f "$out_dir"/f* "$out_dir"/c*
  local mow moc mcw mcc mr
  mow=$(printf '%s\n' "${ow[@]}" | median); moc=$(printf '%s\n' "${oc[@]}" | median)
  mcw=$(printf '%s\n' "${cw[@]}" | median); mcc=$(printf '%s\n' "${cc[@]}" | median)
  mr=$(printf '%s\n' "${ratio[@]}" | median)
  awk -v n="$name" -v ow="$mow" -v oc="$moc" -v cw="$mcw" -v cc="$mcc" -v r="$mr" -v g="$goal" 'BEGIN {
    printf "%-30s ours %7.3f s wall %7.3f s cpu | other %7.3f s wall %7.3f s cpu | wall ratio %.2f (goal <= %.2f: %s)\n",
           n, ow, oc, cw, cc, r, g, (r <= g ? "met" : "NOT met") }'
}

echo "dlcore_vs_curl: $runs alternating pair(s) each, median of the per-pair ratios"
for target in "$work" "$disk"; do
  kind=tmpfs; [ "$target" = "$disk" ] && kind=disk
  out_dir=$target
  pairs "1 x $((big >> 20)) MiB, $kind, curl" 1.0 -- "$fetch" "$target" "$base/files/blob/$big/one.bin" \
    -- curl -s -f -o "$target/c0" "$base/files/blob/$big/one.bin"
  ours=("$fetch" "$target"); theirs=(curl -s -f --parallel --parallel-max 10)
  for i in $(seq 0 9); do
    ours+=("$base/files/blob/$small/ten$i.bin")
    theirs+=(-o "$target/c$i" "$base/files/blob/$small/ten$i.bin")
  done
  pairs "10 x $((small >> 20)) MiB, $kind, curl" 1.0 -- "${ours[@]}" -- "${theirs[@]}"
done
out_dir=$work
for size in "${memsizes[@]}"; do
  pairs "$((size >> 20)) MiB in memory, libcurl" 1.1 -- "$fetch" --memory "$base/files/blob/$size/m.bin" \
    -- "$plain" memory "$base/files/blob/$size/m.bin"
done
exit $status
