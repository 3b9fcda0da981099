#!/usr/bin/env bash
# Large files from the development platform server through the download core's
# task manager, against curl fetching the same files: one 1 GiB file, then ten
# 100 MiB files at once (curl --parallel --parallel-max 10), each into a tmpfs
# folder and into a folder on disk (outside the build folder, in
# TVR_BENCH_DISK_DIR or /var/tmp; both sides' runs end with a sync, so what is
# timed is on the disk); then in-memory downloads (100 MiB, 250 MiB)
# against plain_curl writing into one buffer reserved from the Content-Length.
# Whole programs are timed in alternating pairs (ours, then the other); the
# figure is the median of the per-pair wall-time ratios, with the median wall
# and CPU (user + system) times of each side. Five pairs.
# TVR_BENCH_QUICK=1: 256 MiB and 10 x 32 MiB files, 64 MiB in memory, three pairs.
# Goals: download core <= 0.6x curl; in memory <= 0.75x plain libcurl.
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
# The disk folder: on disk, not tmpfs, and not in the build folder.
disk_parent=${TVR_BENCH_DISK_DIR:-/var/tmp}
if [ "$(stat -f -c %T "$disk_parent" 2>/dev/null)" = tmpfs ]; then
  echo "dlcore_vs_curl: $disk_parent is a tmpfs; set TVR_BENCH_DISK_DIR to a folder on disk" >&2
  exit 1
fi
disk=$(mktemp -d "$disk_parent/tvr-dlbench-disk.XXXXXX")
bench_exit_paths+=("$disk")
# synced COMMAND...: the command, then a sync of what it wrote.
synced=(bash -c '"$@" && sync' synced)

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
  kind=tmpfs; wrap=(); [ "$target" = "$disk" ] && { kind=disk; wrap=("${synced[@]}"); }
  out_dir=$target
  pairs "1 x $((big >> 20)) MiB, $kind, curl" 0.6 -- "${wrap[@]}" "$fetch" "$target" "$base/files/blob/$big/one.bin" \
    -- "${wrap[@]}" curl -s -f -o "$target/c0" "$base/files/blob/$big/one.bin"
  ours=("${wrap[@]}" "$fetch" "$target"); theirs=("${wrap[@]}" curl -s -f --parallel --parallel-max 10)
  for i in $(seq 0 9); do
    ours+=("$base/files/blob/$small/ten$i.bin")
    theirs+=(-o "$target/c$i" "$base/files/blob/$small/ten$i.bin")
  done
  pairs "10 x $((small >> 20)) MiB, $kind, curl" 0.6 -- "${ours[@]}" -- "${theirs[@]}"
done
out_dir=$work
for size in "${memsizes[@]}"; do
  pairs "$((size >> 20)) MiB in memory, libcurl" 0.75 -- "$fetch" --memory "$base/files/blob/$size/m.bin" \
    -- "$plain" memory "$base/files/blob/$size/m.bin"
done
exit $status
