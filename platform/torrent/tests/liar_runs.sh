#!/bin/bash
# Figures, not a test: each liar kind N times beside an honest seeder, the
# client's session and a plain libtorrent leecher with the session's settings
# taking turns in the same minutes, optionally beside stress-ng.
#   liar_runs.sh <build folder> [runs=20] [MiB=16] [stress-ng CPU workers=0]
#                [kinds="random onebad firstblock"] [time limit s=60]
# Prints one line a run, then per kind and leecher: finished, stuck,
# seeder blocked, and the median and longest time of the finished runs.
set -u
build=${1:?build folder}
runs=${2:-20}
mib=${3:-16}
stress=${4:-0}
kinds=${5:-random onebad firstblock}
limit=${6:-60}
program="$build/tests/torrent_liar_runs"
out=$(mktemp)
if [ "$stress" -gt 0 ]; then
    stress-ng --cpu "$stress" --timeout 2h >/dev/null 2>&1 &
    stressor=$!
    trap 'kill $stressor 2>/dev/null' EXIT
fi
for kind in $kinds; do
    for run in $(seq 1 "$runs"); do
        for leecher in ours plain; do
            "$program" "$kind" "$leecher" "$mib" "$limit" | tee -a "$out"
        done
    done
done
echo "kind leecher runs finished stuck seeder-blocked median-s max-s liar-served-max"
for kind in $kinds; do
    for leecher in ours plain; do
        lines=$(grep "^$kind $leecher " "$out")
        times=$(echo "$lines" | awk '$3 == "finished" { print $4 }' | sort -n)
        finished=$(echo "$times" | grep -c . || true)
        median=$(echo "$times" | awk -v n="$finished" 'NR == int((n + 1) / 2) { print $1 }')
        longest=$(echo "$times" | tail -1)
        echo "$lines" | awk -v k="$kind" -v l="$leecher" -v f="$finished" -v med="${median:-0}" -v mx="${longest:-0}" '
            { n++; if ($3 != "finished") s++; if ($5 == "seeder-blocked=1") b++;
              split($6, a, "="); if (a[2] + 0 > m) m = a[2] + 0 }
            END { printf "%s %s %d %d %d %d %.1f %.1f %d\n", k, l, n, f, s + 0, b + 0, med, mx, m }'
    done
done
rm -f "$out"
