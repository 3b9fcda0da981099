#!/usr/bin/env bash
# The CPU time and the wake-ups of an idle client as the user runs it: TVR with
# the shipped plug-in manifest (every plug-in), its main frame shown on a virtual
# X display (Xvfb), signed out, its hosts on the development platform server of
# the build. After a settling time, the CPU time and the wake-ups (voluntary
# context switches: a thread that sleeps and wakes again) of all the client's
# threads are counted from /proc over a window, in all and per thread, and the
# child processes it started (the web engine's) beside it. The goal is printed,
# not asserted: the machine may be busy. Run by bench/run.sh with TVR_BUILD set
# to an optimised build folder; TVR_BENCH_QUICK=1 shortens the settling time and
# the window.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/comparison.sh"
bin="$build/bin"
bench_need_programs "$bin/TVR" "$bin/devplatform"
bench_need_commands Xvfb
settle=15 window=20
[ "${TVR_BENCH_QUICK:-0}" = 1 ] && settle=3 window=3

bench_work_folder idle
bench_private_home
bench_start_platform
https=$(bench_info https_url)
ca=$(bench_info ca_file)
# Every host on the platform; no chat server (signed out, the client does not
# sign in to chat) and no BitTorrent discovery beyond this machine.
cat >"$XDG_CONFIG_HOME/tolvaren/settings.ini" <<SETTINGS
StoreHost=$https
RegistrationHost=$https
InterfaceHost=$https
TradeHost=$https
FaqPageAddress=$https/faq
AccountHost=$https
UserCenterHost=$https
PassportHost=$https
CaFile=$ca
BtPeerDiscovery=0
BtListenAddress=127.0.0.1
SETTINGS

# The program folder: the client and the manifest copied (the client finds its
# folder from its own path), every library of the build linked.
mkdir -p "$work/bin"
cp "$bin/TVR" "$bin/TvrPlugin.xml" "$work/bin/"
for file in "$(cd "$bin" && pwd)"/*; do
  [ -e "$work/bin/$(basename "$file")" ] || ln -s "$file" "$work/bin/$(basename "$file")"
done

xvfb= client=
bench_at_exit() {
  [ -n "$client" ] && kill "$client" 2>/dev/null && wait "$client" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  return 0
}
# A free display: Xvfb writes the number of the one it took to descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 3>"$work/display" &
xvfb=$!
bench_wait_for_file "$work/display" || { echo "$bench_name: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -cd 0-9 <"$work/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

"$work/bin/TVR" >"$work/out.txt" 2>&1 &
client=$!
sleep "$settle"
if ! kill -0 "$client" 2>/dev/null; then
  echo "$bench_name: the client did not stay up" >&2; cat "$work/out.txt" >&2; exit 1
fi

# One line a thread of the given processes: "pid tid name cpu-ns wake-ups
# syscall", read in one pass so that the window's edges are sharp (CPU time from
# the scheduler statistics, finer than the clock ticks of stat; syscall: the
# number of the call the thread sleeps in, e.g. 7 poll, 202 futex).
threads() {
  local p files=()
  for p in "$@"; do
    files+=(/proc/"$p"/task/*/comm /proc/"$p"/task/*/schedstat /proc/"$p"/task/*/status /proc/"$p"/task/*/syscall)
  done
  # A thread may end between the listing and the reading: files that cannot
  # be read are passed over (getline), not an error.
  awk '
    BEGIN {
      for (i = 1; i < ARGC; i++) {
        split(ARGV[i], f, "/"); id = f[3] " " f[5]
        while ((getline line < ARGV[i]) > 0) {
          split(line, v, " ")
          if (f[6] == "comm") { gsub(/ /, "_", line); name[id] = line; ids[id] = 1 }
          else if (f[6] == "schedstat") cpu[id] = v[1]
          else if (f[6] == "status" && v[1] == "voluntary_ctxt_switches:") wake[id] = v[2]
          else if (f[6] == "syscall") call[id] = v[1]
        }
        close(ARGV[i])
      }
      for (id in ids) print id, name[id], cpu[id] + 0, wake[id] + 0, call[id]
    }' "${files[@]}"
}
children=$(bench_descendants "$client" | tr '\n' ' ')
s0=$(date +%s.%N)
threads "$client" $children >"$work/before"
sleep "$window"
threads "$client" $children >"$work/after"
s1=$(date +%s.%N)

# A thread that began within the window counts from zero; one that ended is
# left out.
awk -v a="$s0" -v b="$s1" -v main="$client" '
  FNR == NR { cpu[$2] = $4; wake[$2] = $5; next }
  {
    c = ($4 - cpu[$2]) / 1e9; w = $5 - wake[$2]
    who = ($1 == main) ? "client" : "child"
    tc[who] += c; tw[who] += w
    if (w > 0 || c > 0.0005)
      row[++n] = sprintf("%d %s %s %d %s %.6f", w, who, $3, $2, $6, c)
  }
  END {
    s = b - a
    for (who in tc)
      printf "idle %s: %.1f ms CPU in %.1f s = %.3f %% of one core; %d wake-ups (%.1f per second)\n",
             (who == "client" ? "client (TVR)" : "client'"'"'s child processes"), 1000 * tc[who], s,
             100 * tc[who] / s, tw[who], tw[who] / s
    printf "goal for the client: <= 0.3 %% of one core and <= 1 wake-up per second\n"
    printf "threads that woke, most first (process, name, thread id, system call it sleeps in, CPU, wake-ups):\n"
    for (i = 1; i <= n; i++)
      for (j = i + 1; j <= n; j++)
        if (row[j] + 0 > row[i] + 0) { t = row[i]; row[i] = row[j]; row[j] = t }
    for (i = 1; i <= n; i++) {
      split(row[i], r, " ")
      printf "  %-6s %-16s %-7s %-4s %7.3f %% %6.2f/s\n", r[2], r[3], r[4], r[5], 100 * r[6] / s, r[1] / s
    }
  }' "$work/before" "$work/after"

kill -TERM "$client"
status=0
wait "$client" || status=$?
client=
if [ "$status" -ne 0 ]; then
  echo "$bench_name: the client ended with $status" >&2; tail -n 30 "$work/out.txt" >&2; exit 1
fi
