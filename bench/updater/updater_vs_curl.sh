#!/usr/bin/env bash
# The updater against the usual tools, on a copied installation in a private
# HOME, with the development platform serving the package over HTTPS:
#   1. download: a silent TvrUpdate fetching a 1 GiB package (and a 64 MiB one,
#      to show the peak RSS does not grow with the package) against curl writing
#      the same file, the two run in alternating order (TvrUpdate first in odd
#      pairs, curl first in even ones) after one uncounted pair; wall time and
#      peak RSS (medians), the wall ratio TvrUpdate / curl per pair (median and
#      min-max) against its goal;
#   2. apply: a silent TvrUpdate applying a package of 2,000 files / 300 MiB that
#      is already downloaded (MD5 check, closing the client, staging, swap,
#      restart) against unzip -o of the same archive; each run applies a
#      package of its own (the updater refuses one it applied before);
#   3. downtime: from the client's close request (its SIGTERM) to the restarted
#      client's start, during that apply.
# Downloads: five pairs of the large package, nine of the small one (whose run
# is short and varies more with the machine's load); apply: median of three
# runs. TVR_BENCH_QUICK=1: 64 MiB and 8 MiB in three pairs, 200 files / 30 MiB,
# one run. The download runs time the whole process, start to exit, on both
# sides: the updater's run also reads the manifest, checks the installation and
# takes the package's MD5 (while it downloads), and applies nothing (a silent
# run leaves the package to the client's next start); the apply is part 2.
# Every run has a time limit (limit_s): a run that does not end in it, or a
# client the updater does not close, fails the benchmark with a line that says so.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/comparison.sh"
maker=$build/bench/updater_make_package
fake=$build/bench/updater_fake_tvr
bench_need_programs "$build/bin/devplatform" "$maker" "$fake" "$build/bin/TvrUpdate"
bench_need_commands curl
have_unzip=1
command -v unzip >/dev/null || have_unzip=0

if [ "${TVR_BENCH_QUICK:-0}" = 1 ]; then
  big=$((64 << 20)); small=$((8 << 20)); files=200; bytes=$((30 << 20)); runs=1; pairs=3; small_pairs=3
else
  big=$((1 << 30)); small=$((64 << 20)); files=2000; bytes=$((300 << 20)); runs=3; pairs=5; small_pairs=9
fi
# The download's goal: TvrUpdate's wall time at most this many times curl's.
goal=1.2
# The longest one run (a download of the large package on a busy machine) may take.
limit_s=600

bench_work_folder updbench
# Clients the updater restarted, by the pids they wrote.
bench_at_exit() {
  [ -f "$work/client.txt" ] && for c in $(sed -n 's/^pid \([0-9]*\) .*/\1/p' "$work/client.txt"); do
    kill -KILL "$c" 2>/dev/null || true
  done
}

mkdir -p "$work/data/update"
bench_start_platform
base=$(bench_info https_url)
ca=$(bench_info ca_file)

# The private HOME and the copied installation.
bench_private_home
mkdir -p "$XDG_STATE_HOME/tolvaren/Upgrade"
printf 'CaFile=%s\n' "$ca" >"$XDG_CONFIG_HOME/tolvaren/settings.ini"
inst=$work/inst
mkdir -p "$inst/bin"
cp "$build/bin/TvrUpdate" "$build/bin/libTvrUpdateWindow.so" "$build/bin/libHttpPorter.so" \
  "$build/bin/libTvrDuiLib.so" "$build/bin/libTvrChildReaper.so" "$inst/bin/"
cp "$fake" "$inst/bin/TVR"
echo "version=bench" >"$inst/.tolvaren-install"
upgrade=$XDG_STATE_HOME/tolvaren/Upgrade
export FAKE_TVR_MARKER=$work/client.txt

manifest() {  # url md5 size
  printf '<Upgrade><UpdateContent></UpdateContent><FileSize>%s</FileSize><UpdateType>Silence</UpdateType><Url>%s</Url><MD5>%s</MD5><Version>9</Version></Upgrade>\n' \
    "$3" "$1" "$2" >"$upgrade/UpGradeConfig.xml"
}
# Runs a command, prints "wall peak-rss-MiB". The wall time is the shell's clock
# around the run (time's own figure comes in 10 ms steps, a twentieth of a
# small download).
measure() {
  local t0=$EPOCHREALTIME t1 code=0
  /usr/bin/time -f '%M' -o "$work/time.txt" timeout -k 10 "$limit_s" "$@" >/dev/null 2>"$work/err.log" || code=$?
  if [ "$code" = 124 ] || [ "$code" = 137 ]; then
    echo "updater_vs_curl: ${1##*/} did not end in $limit_s s" >&2
    return 1
  fi
  [ "$code" = 0 ] || { cat "$work/err.log" >&2; return 1; }
  t1=$EPOCHREALTIME
  awk -v t0="$t0" -v t1="$t1" '{ printf "%.3f %.1f\n", t1 - t0, $1 / 1024 }' "$work/time.txt"
}

status=0
# One download by each program, in the given order; appends to the arrays w/r
# (TvrUpdate) and cw/cr (curl). Returns 1 when a run fails or the updater's file
# is not the package.
download_pair() {  # first(updater|curl) name md5 size
  local first=$1 name=$2 md5=$3 size=$4 a b
  local order=(updater curl)
  [ "$first" = curl ] && order=(curl updater)
  for who in "${order[@]}"; do
    if [ "$who" = updater ]; then
      rm -f "$upgrade/$name"; manifest "$base/download/update/$name" "$md5" "$size"
      read -r a b < <(measure "$inst/bin/TvrUpdate" "|$upgrade/|") || return 1
      [ "$(md5sum <"$upgrade/$name" | cut -d' ' -f1)" = "$md5" ] || { echo "updater_vs_curl: bad download" >&2; return 1; }
      rm -f "$upgrade/$name"
      w+=("$a"); r+=("$b")
    else
      rm -f "$work/curl.bin"
      read -r a b < <(measure curl -s -f --cacert "$ca" -o "$work/curl.bin" "$base/download/update/$name") || return 1
      rm -f "$work/curl.bin"
      cw+=("$a"); cr+=("$b")
    fi
  done
}
# Prints "median min max" of the numbers on stdin, one a line.
spread() { sort -g | awk '{ v[NR] = $1 } END { printf "%s %s %s\n", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

download() {  # size pairs
  local size=$1 pairs=$2 name="pkg$1.bin" w=() r=() cw=() cr=() ratios=() i
  head -c "$size" /dev/urandom >"$work/data/update/$name"
  local md5
  md5=$(md5sum "$work/data/update/$name" | cut -d' ' -f1)
  # The uncounted pair warms the page cache and the server.
  download_pair updater "$name" "$md5" "$size" || { status=1; return; }
  w=(); r=(); cw=(); cr=()
  for i in $(seq 1 "$pairs"); do
    if [ $((i % 2)) = 1 ]; then
      download_pair updater "$name" "$md5" "$size" || { status=1; return; }
    else
      download_pair curl "$name" "$md5" "$size" || { status=1; return; }
    fi
    ratios+=("$(awk -v a="${w[-1]}" -v b="${cw[-1]}" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }')")
  done
  rm -f "$work/data/update/$name"
  local ws cws ratio
  ws=$(printf '%s\n' "${w[@]}" | spread); cws=$(printf '%s\n' "${cw[@]}" | spread)
  ratio=$(printf '%s\n' "${ratios[@]}" | spread)
  awk -v n="$((size >> 20)) MiB" -v ws="$ws" -v cws="$cws" -v ratio="$ratio" -v goal="$goal" \
      -v r="$(printf '%s\n' "${r[@]}" | bench_median)" -v cr="$(printf '%s\n' "${cr[@]}" | bench_median)" 'BEGIN {
    split(ws, a, " "); split(cws, c, " "); split(ratio, q, " ")
    printf "download %-9s TvrUpdate %7.3f s (%.3f-%.3f), peak RSS %6.1f MiB | curl %7.3f s (%.3f-%.3f), peak RSS %6.1f MiB | wall ratio %.2f (%.2f-%.2f), goal <= %.2f: %s\n",
           n, a[1], a[2], a[3], r, c[1], c[2], c[3], cr, q[1], q[2], q[3], goal, (q[1] <= goal ? "met" : "missed") }'
}

apply() {
  local md5 w=() d=() u=() run
  for run in $(seq 1 "$runs"); do
    # A package of its own each run: the updater refuses one it applied before.
    "$maker" "$work/package.zip" "$files" "$bytes" "$run"
    md5=$(md5sum "$work/package.zip" | cut -d' ' -f1)
    rm -rf "$inst/bin/data" "$FAKE_TVR_MARKER"
    cp "$work/package.zip" "$upgrade/package.zip"
    manifest "$base/download/update/package.zip" "$md5" "$(stat -c %s "$work/package.zip")"
    "$inst/bin/TVR" & local client=$!
    for _ in $(seq 1 200); do [ -s "$FAKE_TVR_MARKER" ] && break; sleep 0.01; done
    read -r a _ < <(measure "$inst/bin/TvrUpdate" "|$upgrade/|") || { kill -KILL "$client" 2>/dev/null; status=1; return; }
    # The updater closes the client before it applies; one still running has
    # been left (the updater refused or failed: see its log).
    for _ in $(seq 1 600); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$client" 2>/dev/null; then
      kill -KILL "$client" 2>/dev/null
      echo "updater_vs_curl: apply run $run: the updater did not close the client in 60 s; see $XDG_STATE_HOME/tolvaren/Log/TvrUpgrade.log" >&2
      tail -n 5 "$XDG_STATE_HOME/tolvaren/Log/TvrUpgrade.log" >&2 2>/dev/null || true
      status=1; return
    fi
    wait "$client" 2>/dev/null || true
    for _ in $(seq 1 500); do [ "$(grep -c '^pid ' "$FAKE_TVR_MARKER")" -ge 2 ] && break; sleep 0.01; done
    [ "$(grep -c '^pid ' "$FAKE_TVR_MARKER")" -ge 2 ] || { echo "updater_vs_curl: apply run $run: the client was not started again" >&2; status=1; return; }
    [ "$(find "$inst/bin/data" -type f | wc -l)" -eq "$files" ] || { echo "updater_vs_curl: apply run $run incomplete" >&2; status=1; return; }
    local term start
    term=$(sed -n 's/^term at //p' "$FAKE_TVR_MARKER")
    start=$(sed -n 's/^pid [0-9]* at //p' "$FAKE_TVR_MARKER" | tail -1)
    w+=("$a"); d+=("$(awk -v t="$term" -v s="$start" 'BEGIN { printf "%.3f", s - t }')")
    kill -TERM "$(sed -n 's/^pid \([0-9]*\) .*/\1/p' "$FAKE_TVR_MARKER" | tail -1)" 2>/dev/null || true
    if [ "$have_unzip" = 1 ]; then
      rm -rf "$work/unz"; mkdir -p "$work/unz"
      read -r a _ < <(measure unzip -o -q "$work/package.zip" -d "$work/unz") || { status=1; return; }
      u+=("$a")
    fi
  done
  local uw=0
  [ "$have_unzip" = 1 ] && uw=$(printf '%s\n' "${u[@]}" | bench_median)
  awk -v n="$files files / $((bytes >> 20)) MiB" -v w="$(printf '%s\n' "${w[@]}" | bench_median)" -v uw="$uw" \
      -v d="$(printf '%s\n' "${d[@]}" | bench_median)" 'BEGIN {
    printf "apply %-22s TvrUpdate %7.3f s (MD5, close, stage, swap, restart) | unzip -o %s | client down %.3f s\n",
           n, w, (uw > 0 ? sprintf("%.3f s", uw) : "missing"), d }'
}

echo "updater_vs_curl: download $small_pairs / $pairs alternating pair(s) after a warm-up (median, min-max); apply $runs run(s), median"
download "$small" "$small_pairs"
download "$big" "$pairs"
apply
exit $status
