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
source "$(dirname "${BASH_SOURCE[0]}")/lib/comparison.sh"
fetch=$build/bench/dlcore_fetch
plain=$build/bench/plain_curl
bench_need_programs "$build/bin/devplatform" "$fetch" "$plain"
bench_need_commands curl

if [ "${TVR_BENCH_QUICK:-0}" = 1 ]; then
  big=$((256 << 20)); small=$((32 << 20)); memsizes=($((64 << 20))); runs=3
else
  big=$((1 << 30)); small=$((100 << 20)); memsizes=($((100 << 20)) $((250 << 20))); runs=5
fi

mem=/dev/shm
[ -d "$mem" ] && [ -w "$mem" ] || mem=${TMPDIR:-/tmp}
bench_work_folder dlbench "$mem"
# The disk folder lies in the build folder (on disk, not tmpfs).
disk=$(mktemp -d "$(cd "$build" && pwd)/tvr-dlbench-disk.XXXXXX")
bench_exit_paths+=("$disk")

bench_start_platform
base=$(bench_info http_url)
[ -n "$base" ] || { echo "dlcore_vs_curl: no address in $work/info.json" >&2; exit 1; }

status=0
# pairs NAME GOAL -- OURS... -- OTHER...: alternating runs of both commands;
# the files they write are removed before each run (in $out_dir).
out_dir=$work
bench_clear_outputs() { rm -f "$out_dir"/f* "$out_dir"/c*; }
pairs() {
  local name=$1 goal=$2; shift 2
  bench_pairs "$name" "$runs" "$@" || { status=1; return; }
  awk -v n="$name" -v ow="$pair_ours_wall" -v oc="$pair_ours_cpu" -v cw="$pair_other_wall" -v cc="$pair_other_cpu" \
      -v r="$pair_ratio" -v g="$goal" 'BEGIN {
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
