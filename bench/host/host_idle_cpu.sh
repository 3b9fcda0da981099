#!/usr/bin/env bash
# The CPU time an idle running client takes: TVR with the shipped plug-ins (the
# main core pumps the queue and the network step on two 50 ms timers), offscreen,
# measured from /proc over 10 s after a 2 s settling time. Run by bench/run.sh
# with TVR_BUILD set to an optimised build folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/comparison.sh"
bin="$build/bin"
bench_work_folder idle
mkdir -p "$work/bin"
bench_private_home
cp "$bin/TVR" "$work/bin/TVR"
for lib in "$(cd "$bin" && pwd)"/*.so; do
  ln -s "$lib" "$work/bin/$(basename "$lib")"
done
cp "$bin/TvrPlugin.xml" "$work/bin/TvrPlugin.xml"
# Only the plug-ins built in this folder; the manifest may list later ones.
sed -i -E '/<item type="dll"/{/libTvr(MainCore|Comm)\.so/!d}' "$work/bin/TvrPlugin.xml"

QT_QPA_PLATFORM=offscreen "$work/bin/TVR" >"$work/out.txt" 2>&1 &
pid=$!
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
  echo "host_idle_cpu: the client did not stay up"; cat "$work/out.txt"; exit 1
fi
# CPU time of all the client's threads in nanoseconds (scheduler statistics:
# finer than the clock ticks of /proc/<pid>/stat).
cputime() { cat /proc/"$1"/task/*/schedstat | awk '{n += $1} END {printf "%d", n}'; }
# Wake-ups of all the client's threads: voluntary context switches.
wakeups() { cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}'; }
t0=$(cputime "$pid"); w0=$(wakeups "$pid"); s0=$(date +%s.%N)
sleep 10
t1=$(cputime "$pid"); w1=$(wakeups "$pid"); s1=$(date +%s.%N)
awk -v t="$((t1 - t0))" -v a="$s0" -v b="$s1" -v w="$((w1 - w0))" 'BEGIN {
  s = b - a; cpu = t / 1e9;
  printf "idle client: %.1f ms CPU in %.1f s = %.3f %% of one core; %d wake-ups (%.0f per second, %.0f us each)\n",
         1000 * cpu, s, 100 * cpu / s, w, w / s, w ? 1e6 * cpu / w : 0 }'
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
if [ "$status" -ne 0 ]; then
  echo "host_idle_cpu: the client ended with $status"; exit 1
fi
