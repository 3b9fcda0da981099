#!/usr/bin/env bash
# The CPU time and the wake-ups of an idle client as the user runs it: TVR with
# the shipped plug-in manifest (every plug-in), its main frame shown on a virtual
# X display (Xvfb), its hosts on the development platform server of the build;
# first signed out, then signed in. After a settling time, the CPU time and the
# wake-ups (voluntary context switches: a thread that sleeps and wakes again) of
# all the client's threads are counted from /proc over a window, in all and per
# thread (by the names the client gives its threads), and the child processes it
# started (the web engine's) beside it. The goal is printed, not asserted: the
# machine may be busy. Run by bench/run.sh with TVR_BUILD set to an optimised
# build folder; TVR_BENCH_QUICK=1 shortens the settling time and the window.
#
# Signed in: the demo account signs in by itself (a saved password with
# automatic login, as the login window saves it) against every peer
# scripts/run-platform.sh starts (the platform, the demo games' tracker and
# seeds, the chat server); that form is left out, saying so, when the script or
# prosody is not there. TVR_IDLE_FORMS="out in" (the default), "out" or "in".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/comparison.sh"
bin="$build/bin"
bench_need_programs "$bin/TVR" "$bin/devplatform"
bench_need_commands Xvfb
# Signed in settles longer: the web engine finishes what the sign-in's page
# loads leave it (its disk cache, cookies, network service) within about a
# minute, waking a few times a second until then.
settle=15 settle_in=60 window=20
[ "${TVR_BENCH_QUICK:-0}" = 1 ] && settle=3 settle_in=3 window=3

forms=${TVR_IDLE_FORMS:-out in}
source_dir=$(cat "$build/bench/lib/source_dir" 2>/dev/null || true)
platform_script=$source_dir/scripts/run-platform.sh

bench_work_folder idle
bench_private_home
xvfb= client= peers=
bench_at_exit() {
  [ -n "$client" ] && kill "$client" 2>/dev/null && wait "$client" 2>/dev/null
  [ -n "$peers" ] && kill "$peers" 2>/dev/null && wait "$peers" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  return 0
}

# The program folder: the client and the manifest copied (the client finds its
# folder from its own path), every library of the build linked.
mkdir -p "$work/bin"
cp "$bin/TVR" "$bin/TvrPlugin.xml" "$work/bin/"
for file in "$(cd "$bin" && pwd)"/*; do
  [ -e "$work/bin/$(basename "$file")" ] || ln -s "$file" "$work/bin/$(basename "$file")"
done

# A free display: Xvfb writes the number of the one it took to descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 3>"$work/display" &
xvfb=$!
bench_wait_for_file "$work/display" || { echo "$bench_name: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -cd 0-9 <"$work/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
config=$XDG_CONFIG_HOME/tolvaren

# Signed out: every host on the platform; no chat server (signed out, the
# client does not sign in to chat) and no BitTorrent discovery beyond this machine.
signed_out_setup() {
  bench_start_platform
  local https ca
  https=$(bench_info https_url)
  ca=$(bench_info ca_file)
  cat >"$config/settings.ini" <<SETTINGS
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
}
signed_out_teardown() {
  kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  pid=
  return 0
}

# A password saved as the settings plug-in saves it: format byte 1, a random
# 16-byte IV, AES-256-CBC under the SHA-256 of the setting PasswordKey, base64.
saved_secret() {
  local key=$1 plain=$2 khex iv
  khex=$(printf %s "$key" | openssl dgst -sha256 -r | cut -d' ' -f1)
  iv=$(openssl rand -hex 16)
  { printf '\001'; printf "$(sed 's/../\\x&/g' <<<"$iv")"; printf %s "$plain" |
      openssl enc -aes-256-cbc -K "$khex" -iv "$iv"; } | base64 -w0
}

# Signed in: every peer of scripts/run-platform.sh (chat on a free port), and
# the demo account saved with automatic login.
signed_in_setup() {
  local port tries env
  for tries in 1 2 3; do
    port=$((20000 + RANDOM % 20000))
    rm -rf "$work/peers"
    bash "$platform_script" --bin "$bin" --run "$work/peers" --games small --im-port "$port" --tracker-port 0 \
      --parent-pid $$ --quiet >"$work/peers.log" 2>&1 &
    peers=$!
    local _
    for _ in $(seq 1 1200); do
      [ -e "$work/peers/platform.ready" ] && break
      kill -0 "$peers" 2>/dev/null || break
      sleep 0.1
    done
    [ -e "$work/peers/platform.ready" ] && break
    wait "$peers" 2>/dev/null || true
    peers=
  done
  [ -n "$peers" ] || { echo "$bench_name: the platform did not start" >&2; cat "$work/peers.log" >&2; exit 1; }
  cp "$work/peers/settings.ini" "$config/settings.ini"
  env=$work/peers/platform.env
  local user password key
  user=$(sed -n 's/^DEMO_USER=//p' "$env")
  password=$(sed -n 's/^DEMO_PASSWORD=//p' "$env")
  key=$(sed -n 's/^PasswordKey=//p' "$config/settings.ini")
  cat >"$config/UserConfig.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<users><user userName="$user"><SavePassWord>1</SavePassWord><AutoLogin>1</AutoLogin><PassWord>$(saved_secret "$key" "$password")</PassWord><UserID></UserID><Token></Token></user></users>
XML
}
# Signed in once the client saved the token the platform issued.
signed_in_wait() {
  local _
  for _ in $(seq 1 600); do
    grep -q '<Token>[^<]' "$config/UserConfig.xml" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "$bench_name: the client did not sign in within 60 s" >&2; tail -n 30 "$work/out.txt" >&2; exit 1
}
signed_in_teardown() {
  kill "$peers" 2>/dev/null && wait "$peers" 2>/dev/null
  peers=
  rm -f "$config/UserConfig.xml"
  return 0
}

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

# measure FORM: starts the client, lets it settle (signed in: from the moment it
# has signed in), prints its figures and ends it.
measure() {
  local form=$1
  "$work/bin/TVR" >"$work/out.txt" 2>&1 &
  client=$!
  if [ "$form" = "signed in" ]; then
    signed_in_wait
    sleep "$settle_in"
  else
    sleep "$settle"
  fi
  if ! kill -0 "$client" 2>/dev/null; then
    echo "$bench_name: the client did not stay up ($form)" >&2; cat "$work/out.txt" >&2; exit 1
  fi
  local children s0 s1
  children=$(bench_descendants "$client" | tr '\n' ' ')
  s0=$(date +%s.%N)
  threads "$client" $children >"$work/before"
  sleep "$window"
  threads "$client" $children >"$work/after"
  s1=$(date +%s.%N)

  # A thread that began within the window counts from zero; one that ended is
  # left out.
  awk -v a="$s0" -v b="$s1" -v main="$client" -v form="$form" '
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
        printf "idle %s, %s: %.1f ms CPU in %.1f s = %.3f %% of one core; %d wake-ups (%.1f per second)\n",
               (who == "client" ? "client (TVR)" : "client'"'"'s child processes"), form, 1000 * tc[who], s,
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
  local status=0
  wait "$client" || status=$?
  client=
  if [ "$status" -ne 0 ]; then
    echo "$bench_name: the client ended with $status ($form)" >&2; tail -n 30 "$work/out.txt" >&2; exit 1
  fi
}

for form in $forms; do
  case "$form" in
    out)
      signed_out_setup
      measure "signed out"
      signed_out_teardown ;;
    in)
      if [ ! -f "$platform_script" ] || ! command -v prosody >/dev/null; then
        echo "$bench_name: signed in left out (no scripts/run-platform.sh beside the sources, or no prosody)"
        continue
      fi
      signed_in_setup
      measure "signed in"
      signed_in_teardown ;;
    *) echo "$bench_name: unknown form $form (out, in)" >&2; exit 1 ;;
  esac
done
