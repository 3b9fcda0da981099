#!/usr/bin/env bash
# The HTTP engine against a plain libcurl multi program: 1,000 small GETs of the
# development platform server's echo route, one in flight and each next one
# issued when one ends (from the engine's release delegate, on its driver
# thread), over HTTP and over HTTPS (the server's test CA; the server closes a
# connection after a few requests, so new handshakes are in the figure). Whole
# programs in alternating pairs, which of the two runs first alternating too,
# after one pair that warms the page cache and the server and is not counted;
# the figure is the median of the per-pair wall time ratios. Eleven pairs of
# 1,000 requests; TVR_BENCH_QUICK=1: seven pairs of 2,000 (a run of 1,000 takes
# about 0.1 s, short enough for a busy machine to slow one side of most pairs).
# Goals: <= 1.0x over HTTP, <= 1.05x over HTTPS.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/comparison.sh"
engine=$build/bench/engine_chain
plain=$build/bench/plain_curl
bench_need_programs "$build/bin/devplatform" "$engine" "$plain"
if [ "${TVR_BENCH_QUICK:-0}" = 1 ]; then count=2000; runs=7; else count=1000; runs=11; fi

bench_work_folder enginebench
bench_start_platform
http=$(bench_info http_url); https=$(bench_info https_url); ca=$(bench_info ca_file)
[ -n "$http" ] && [ -n "$https" ] && [ -n "$ca" ] || { echo "engine_vs_libcurl: no address in $work/info.json" >&2; exit 1; }

# The engine's settings (the extra CA file) and every file it writes stay in $work.
bench_private_home
echo "CaFile=$ca" >"$XDG_CONFIG_HOME/tolvaren/settings.ini"

status=0
compare() {
  local name=$1 goal=$2 url=$3; shift 3
  bench_warmup=1 bench_pairs "$name" "$runs" -- "$engine" "$url" "$count" 1 -- "$plain" chain "$url" "$count" 1 "$@" ||
    { status=1; return; }
  awk -v n="$name" -v c="$count" -v ow="$pair_ours_wall" -v oc="$pair_ours_cpu" \
      -v pw="$pair_other_wall" -v pc="$pair_other_cpu" -v r="$pair_ratio" -v g="$goal" 'BEGIN {
    printf "%-6s %d requests: engine %.3f s wall %.3f s cpu (%.0f/s) | libcurl %.3f s wall %.3f s cpu (%.0f/s) | wall ratio %.2f (goal <= %.2f: %s)\n",
           n, c, ow, oc, c / ow, pw, pc, c / pw, r, g, (r <= g ? "met" : "NOT met") }'
}

echo "engine_vs_libcurl: $runs alternating pair(s) each, median of the per-pair ratios"
compare HTTP 1.0 "$http/__dev/echo"
compare HTTPS 1.05 "$https/__dev/echo" "$ca"
exit $status
