#!/usr/bin/env bash
# The message queue against the plain std::mutex + std::deque queue, in pairs
# of runs of bench_common at 1, 4 and 8 producers: which of the two runs first
# alternates from pair to pair, so that a slow phase of the machine falls on
# both sides. Prints, per producer count, the median (min-max) of the per-pair
# throughput ratio ours / plain beside the goal; the goal is reported, not
# enforced (the machine may be busy). Run by bench/run.sh with TVR_BUILD set to
# an optimised build folder; TVR_BENCH_QUICK=1 makes fewer, shorter runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/comparison.sh"
program="$build/bench/bench_common"
bench_need_programs "$program"
pairs=9 min_time=0.5
if [ "${TVR_BENCH_QUICK:-0}" = 1 ]; then
  pairs=3 min_time=0.05
fi
goal=0.8

# throughput NAME PRODUCERS: items per second of one run of one benchmark; the
# run fails (with its output on stderr) when it errs or reports an error.
throughput() {
  local out
  out=$("$program" --benchmark_filter="^$1/$2/" --benchmark_min_time="$min_time" --benchmark_format=csv 2>&1) || {
    printf '%s\n' "$out" >&2; return 1; }
  awk -F, '
    /^name,/ { for (i = 1; i <= NF; i++) col[$i] = i; next }
    col["items_per_second"] && /^"/ {
      if ($col["error_occurred"] == "true") { bad = 1; next }
      print $col["items_per_second"]; found = 1 }
    END { exit (found && !bad) ? 0 : 1 }' <<<"$out" || { printf '%s\n' "$out" >&2; return 1; }
}

echo "message queue / plain mutex+deque (throughput ratio; goal >= ${goal}x at 4 and 8 producers), $pairs pairs; load $(cut -d' ' -f1-3 /proc/loadavg)"
for producers in 1 4 8; do
  ratios=()
  for i in $(seq 1 "$pairs"); do
    if [ $((i % 2)) = 1 ]; then
      ours=$(throughput BM_MsgQueue "$producers")
      plain=$(throughput BM_PlainMutexDeque "$producers")
    else
      plain=$(throughput BM_PlainMutexDeque "$producers")
      ours=$(throughput BM_MsgQueue "$producers")
    fi
    ratios+=("$(awk -v a="$ours" -v b="$plain" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }')")
  done
  sorted=$(printf '%s\n' "${ratios[@]}" | sort -g)
  median=$(bench_median <<<"$sorted")
  awk -v p="$producers" -v m="$median" -v lo="$(head -n1 <<<"$sorted")" -v hi="$(tail -n1 <<<"$sorted")" \
      -v g="$goal" -v n="$pairs" 'BEGIN {
    verdict = (p == 1) ? "" : (m >= g ? "  meets the goal" : "  below the goal")
    printf "%d producer%s: %.2fx (%.2f-%.2f) over %d pairs%s", p, (p == 1 ? "" : "s"), m, lo, hi, n, verdict }'
  # The load these pairs ran under: a busy machine slows one side of a pair.
  echo "   (load $(cut -d' ' -f1-3 /proc/loadavg))"
done
