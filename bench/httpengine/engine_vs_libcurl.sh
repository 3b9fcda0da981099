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
# Goals: <= 1.1x over HTTP, <= 1.2x over HTTPS.
set -euo pipefail
build=${TVR_BUILD:?TVR_BUILD must name the build folder}
server=$build/bin/devplatform
engine=$build/bench/engine_chain
plain=$build/bench/plain_curl
for tool in "$server" "$engine" "$plain"; do
  [ -x "$tool" ] || { echo "engine_vs_libcurl: $tool is missing" >&2; exit 1; }
done
if [ "${TVR_BENCH_QUICK:-0}" = 1 ]; then count=2000; runs=7; else count=1000; runs=11; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tvr-enginebench.XXXXXX")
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
[ -s "$work/info.json" ] || { echo "engine_vs_libcurl: the server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
field() { sed -n 's/.*"'"$1"'" *: *"\([^"]*\)".*/\1/p' "$work/info.json"; }
http=$(field http_url); https=$(field https_url); ca=$(field ca_file)
[ -n "$http" ] && [ -n "$https" ] && [ -n "$ca" ] || { echo "engine_vs_libcurl: no address in $work/info.json" >&2; exit 1; }

# The engine's settings (the extra CA file) and every file it writes stay in $work.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_STATE_HOME=$work/home/state \
  XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache
mkdir -p "$XDG_CONFIG_HOME/tolvaren"
echo "CaFile=$ca" >"$XDG_CONFIG_HOME/tolvaren/settings.ini"

measure() {
  local TIMEFORMAT='%R %U %S'
  local out
  out=$( { time "$@" >/dev/null 2>"$work/err.log"; } 2>&1 ) || { cat "$work/err.log" >&2; return 1; }
  awk '{ printf "%.4f %.4f\n", $1, $2 + $3 }' <<<"$out"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

status=0
compare() {
  local name=$1 goal=$2 url=$3; shift 3
  local ow=() oc=() pw=() pc=() ratio=()
  measure "$engine" "$url" "$count" 1 >/dev/null || { status=1; echo "$name: engine failed" >&2; return; }
  measure "$plain" chain "$url" "$count" 1 "$@" >/dev/null || { status=1; echo "$name: plain failed" >&2; return; }
  for i in $(seq 1 "$runs"); do
    if [ $((i % 2)) = 1 ]; then
      read -r w1 c1 < <(measure "$engine" "$url" "$count" 1) || { status=1; echo "$name: engine failed" >&2; return; }
      read -r w2 c2 < <(measure "$plain" chain "$url" "$count" 1 "$@") || { status=1; echo "$name: plain failed" >&2; return; }
    else
      read -r w2 c2 < <(measure "$plain" chain "$url" "$count" 1 "$@") || { status=1; echo "$name: plain failed" >&2; return; }
      read -r w1 c1 < <(measure "$engine" "$url" "$count" 1) || { status=1; echo "$name: engine failed" >&2; return; }
    fi
    ow+=("$w1"); oc+=("$c1"); pw+=("$w2"); pc+=("$c2")
    ratio+=("$(awk -v a="$w1" -v b="$w2" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }')")
  done
  awk -v n="$name" -v c="$count" -v ow="$(printf '%s\n' "${ow[@]}" | median)" -v oc="$(printf '%s\n' "${oc[@]}" | median)" \
      -v pw="$(printf '%s\n' "${pw[@]}" | median)" -v pc="$(printf '%s\n' "${pc[@]}" | median)" \
      -v r="$(printf '%s\n' "${ratio[@]}" | median)" -v g="$goal" 'BEGIN {
    printf "%-6s %d requests: engine %.3f s wall %.3f s cpu (%.0f/s) | libcurl %.3f s wall %.3f s cpu (%.0f/s) | wall ratio %.2f (goal <= %.2f: %s)\n",
           n, c, ow, oc, c / ow, pw, pc, c / pw, r, g, (r <= g ? "met" : "NOT met") }'
}

echo "engine_vs_libcurl: $runs alternating pair(s) each, median of the per-pair ratios"
compare HTTP 1.1 "$http/__dev/echo"
compare HTTPS 1.2 "$https/__dev/echo" "$ca"
exit $status
