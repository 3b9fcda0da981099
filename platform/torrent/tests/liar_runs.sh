#!/bin/bash
# Figures, not a test: each liar kind N times beside an honest seeder, the
# client's session and a plain libtorrent leecher with the session's settings
# taking turns in the same minutes, optionally beside stress-ng.
#   liar_runs.sh <build folder> [runs=20] [MiB=16] [stress-ng CPU workers=0]
# Prints one line a run, then per kind and leecher: finished, stuck,
# seeder blocked, and the median and longest time of the finished runs.
set -u
build=${1:?build folder}
runs=${2:-20}
mib=${3:-16}
stress=${4:-0}
program="$build/tests/torrent_liar_runs"
out=$(mktemp)
if [ "$stress" -gt 0 ]; then
    stress-ng --cpu "$stress" --timeout 2h >/dev/null 2>&1 &
    stressor=$!
    trap 'kill $stressor 2>/dev/null' EXIT
fi
for kind in random onebad firstblock; do
    for run in $(seq 1 "$runs"); do
        for leecher in ours plain; do
            "$program" "$kind" "$leecher" "$mib" 180 | tee -a "$out"
        done
    done
done
echo "kind leecher runs finished stuck seeder-blocked median-s max-s liar-served-max"
for kind in random onebad firstblock; do
    for leecher in ours plain; do
        grep "^$kind $leecher " "$out" | awk -v k="$kind" -v l="$leecher" '
            { n++; if ($3 == "finished") { f++; t[f] = $4 } else s++;
              if ($5 == "seeder-blocked=1") b++; split($6, a, "="); if (a[2] > m) m = a[2] }
            END { asort(t); med = f ? t[int((f + 1) / 2)] : 0; mx = f ? t[f] : 0;
                  printf "%s %s %d %d %d %d %.1f %.1f %d\n", k, l, n, f, s + 0, b + 0, med, mx, m }'
    done
done
rm -f "$out"
