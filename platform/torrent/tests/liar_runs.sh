#!/bin/bash
# Figures, not a test: each liar kind N times beside an honest seeder, the
# client's session and a plain libtorrent leecher with the session's settings
# taking turns in the same minutes, optionally beside stress-ng.
#   liar_runs.sh <build folder> [runs=20] [MiB=16] [stress-ng CPU workers=0]
#                [kinds="random onebad firstblock"] [time limit s=60]
# Prints one line a run, then per kind and leecher: finished, stuck,
# seeder blocked, the median and longest time of the finished runs, the most
# connections in which the liar was asked for data and the runs with more
# than two, and the session's lifts of the library's bans: in all, those that
# closed connections to the honest seeder, and how many such connections.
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
echo "kind leecher runs finished stuck seeder-blocked median-s max-s liar-served-max liar-served>2 lifts lifts-closing-seeder seeder-connections-closed"
for kind in $kinds; do
    for leecher in ours plain; do
        lines=$(grep "^$kind $leecher " "$out")
        times=$(echo "$lines" | awk '$3 == "finished" { print $4 }' | sort -n)
        finished=$(echo "$times" | grep -c . || true)
        median=$(echo "$times" | awk -v n="$finished" 'NR == int((n + 1) / 2) { print $1 }')
        longest=$(echo "$times" | tail -1)
        echo "$lines" | awk -v k="$kind" -v l="$leecher" -v f="$finished" -v med="${median:-0}" -v mx="${longest:-0}" '
            function field(name,   i, a) {
                for (i = 5; i <= NF; i++) { split($i, a, "="); if (a[1] == name) return a[2] + 0 }
                return 0
            }
            { n++; if ($3 != "finished") s++; if (field("seeder-blocked")) b++;
              served = field("liar-served"); if (served > m) m = served; if (served > 2) over++;
              lifts += field("lifts"); closing += field("lifts-closing-seeder");
              closed += field("seeder-connections-closed") }
            END { printf "%s %s %d %d %d %d %.1f %.1f %d %d %d %d %d\n", k, l, n, f, s + 0, b + 0, med, mx, m,
                  over + 0, lifts + 0, closing + 0, closed + 0 }'
    done
done
rm -f "$out"
