#!/usr/bin/env bash
# The CPU time an idle running client takes: TVR with the shipped plug-ins (the
# main core pumps the queue and the network step on two 50 ms timers), offscreen,
# measured from /proc over 10 s after a 2 s settling time. Run by bench/run.sh
# with TVR_BUILD set to an optimised build folder.
set -euo pipefail
build=${TVR_BUILD:?TVR_BUILD names the build folder}
bin="$build/bin"
root=$(mktemp -d "${TMPDIR:-/tmp}/tvr-idle.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root/bin" "$root/home" "$root/run"
chmod 700 "$root/run"
cp "$bin/TVR" "$root/bin/TVR"
for lib in "$(cd "$bin" && pwd)"/*.so; do
  ln -s "$lib" "$root/bin/$(basename "$lib")"
done
cp "$bin/TvrPlugin.xml" "$root/bin/TvrPlugin.xml"
# Only the plug-ins built in this folder; the manifest may list later ones.
sed -i -E '/<item type="dll"/{/libTvr(MainCore|Comm)\.so/!d}' "$root/bin/TvrPlugin.xml"

HOME="$root/home" XDG_RUNTIME_DIR="$root/run" XDG_STATE_HOME="$root/home/state" \
XDG_CONFIG_HOME="$root/home/config" XDG_DATA_HOME="$root/home/data" XDG_CACHE_HOME="$root/home/cache" \
QT_QPA_PLATFORM=offscreen "$root/bin/TVR" >"$root/out.txt" 2>&1 &
pid=$!
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
  echo "host_idle_cpu: the client did not stay up"; cat "$root/out.txt"; exit 1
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
