# The set-up the whole-program benchmark scripts share (dlcore_vs_curl.sh,
# engine_vs_libcurl.sh, updater_vs_curl.sh, host_idle_cpu.sh): the build folder,
# the programs they need, a work folder and a background process ended at exit,
# the development platform server on free ports, a private HOME, and the timing
# of alternating runs. Sourced, never run: the build copies it into bench/lib/,
# a folder bench/run.sh does not run scripts from.
#
# Sets build (from TVR_BUILD) and bench_name (the script's name, the prefix of
# every message). A function that cannot go on ends the script with a message
# on stderr.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  echo "$0: sourced by the benchmark scripts, not run" >&2
  exit 1
fi

bench_name=$(basename "$0" .sh)
build=${TVR_BUILD:?TVR_BUILD must name the build folder}

# bench_need_programs FILE...: each must be an executable file.
bench_need_programs() {
  local tool
  for tool in "$@"; do
    [ -x "$tool" ] || { echo "$bench_name: $tool is missing" >&2; exit 1; }
  done
}

# bench_need_commands NAME...: each must be on PATH.
bench_need_commands() {
  local name
  for name in "$@"; do
    command -v "$name" >/dev/null || { echo "$bench_name: $name is missing" >&2; exit 1; }
  done
}

# bench_work_folder TAG [PARENT]: sets work to a fresh folder in PARENT (TMPDIR
# or /tmp by default). At exit, bench_at_exit runs when the script defines it,
# the process whose id is in pid (when set) is ended, and work and the paths in
# bench_exit_paths are removed.
pid=
bench_exit_paths=()
bench_work_folder() {
  work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/tvr-$1.XXXXXX")
  trap bench_cleanup EXIT
}
bench_cleanup() {
  if declare -F bench_at_exit >/dev/null; then bench_at_exit || true; fi
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work" "${bench_exit_paths[@]}"
}

# bench_start_platform: the development platform server of the build on free
# ports, its data in $work/data, ended with the script (pid) or when the script
# dies (--parent-pid); returns once it has written its info file.
bench_start_platform() {
  "$build/bin/devplatform" --http-port 0 --https-port 0 --data "$work/data" --info-file "$work/info.json" \
    --parent-pid $$ >/dev/null 2>"$work/server.log" &
  pid=$!
  bench_wait_for_file "$work/info.json" || { echo "$bench_name: the server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
}

# bench_wait_for_file FILE: returns once FILE is not empty; 1 when it is still
# empty after 30 s.
bench_wait_for_file() {
  local _
  for _ in $(seq 1 300); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# bench_info KEY: a text member of the server's info file (http_url, https_url,
# ca_file); empty when there is none.
bench_info() { sed -n 's/.*"'"$1"'" *: *"\([^"]*\)".*/\1/p' "$work/info.json"; }

# bench_private_home: HOME and the XDG folders inside $work, exported, so the
# programs' settings and every file they write stay in the work folder; the
# client's settings folder ($XDG_CONFIG_HOME/tolvaren) exists.
bench_private_home() {
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_STATE_HOME=$work/home/state \
    XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache XDG_RUNTIME_DIR=$work/run
  mkdir -p "$XDG_CONFIG_HOME/tolvaren" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# bench_wall_cpu COMMAND...: runs it (output dropped) and prints "wall cpu" in
# seconds, cpu being user + system; on failure prints its stderr and returns 1.
bench_wall_cpu() {
  local TIMEFORMAT='%R %U %S'
  local out
  out=$( { time "$@" >/dev/null 2>"$work/err.log"; } 2>&1 ) || { cat "$work/err.log" >&2; return 1; }
  awk '{ printf "%.4f %.4f\n", $1, $2 + $3 }' <<<"$out"
}

# bench_median: the median of the numbers on stdin, one a line (the upper one of
# the two middle ones for an even count).
bench_median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# bench_pairs NAME RUNS -- OURS... -- OTHER...: RUNS pairs of runs, which of
# the two runs first alternating, so that a slow phase of the machine falls on
# both sides; with bench_warmup=1, one uncounted pair first warms the page cache
# and the server. Sets
# pair_ours_wall, pair_ours_cpu, pair_other_wall, pair_other_cpu (medians) and
# pair_ratio (the median of the per-pair wall ratios ours / other).
# bench_clear_outputs, when the script defines it, runs before every run and
# after the last (to remove what a run wrote). Returns 1, naming the program
# that failed, when a run fails.
bench_pairs() {
  local name=$1 runs=$2; shift 2
  [ "$1" = -- ] && shift
  local ours=() other=()
  while [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift
  other=("$@")
  local ow=() oc=() pw=() pc=() ratio=() w1 c1 w2 c2 i
  if [ "${bench_warmup:-0}" = 1 ]; then
    bench_clear
    bench_wall_cpu "${ours[@]}" >/dev/null || { echo "$name: ${ours[0]##*/} failed" >&2; return 1; }
    bench_clear
    bench_wall_cpu "${other[@]}" >/dev/null || { echo "$name: ${other[0]##*/} failed" >&2; return 1; }
  fi
  for i in $(seq 1 "$runs"); do
    if [ $((i % 2)) = 1 ]; then
      bench_clear
      read -r w1 c1 < <(bench_wall_cpu "${ours[@]}") || { echo "$name: ${ours[0]##*/} failed" >&2; return 1; }
      bench_clear
      read -r w2 c2 < <(bench_wall_cpu "${other[@]}") || { echo "$name: ${other[0]##*/} failed" >&2; return 1; }
    else
      bench_clear
      read -r w2 c2 < <(bench_wall_cpu "${other[@]}") || { echo "$name: ${other[0]##*/} failed" >&2; return 1; }
      bench_clear
      read -r w1 c1 < <(bench_wall_cpu "${ours[@]}") || { echo "$name: ${ours[0]##*/} failed" >&2; return 1; }
    fi
    ow+=("$w1"); oc+=("$c1"); pw+=("$w2"); pc+=("$c2")
    ratio+=("$(awk -v a="$w1" -v b="$w2" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }')")
  done
  bench_clear
  pair_ours_wall=$(printf '%s\n' "${ow[@]}" | bench_median)
  pair_ours_cpu=$(printf '%s\n' "${oc[@]}" | bench_median)
  pair_other_wall=$(printf '%s\n' "${pw[@]}" | bench_median)
  pair_other_cpu=$(printf '%s\n' "${pc[@]}" | bench_median)
  pair_ratio=$(printf '%s\n' "${ratio[@]}" | bench_median)
}
bench_clear() {
  if declare -F bench_clear_outputs >/dev/null; then bench_clear_outputs; fi
}

# The descendants of a process (a client's engine processes), one a line.
bench_descendants() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child"
    bench_descendants "$child"
  done
}
