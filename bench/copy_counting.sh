#!/usr/bin/env bash
# copyCounting, which puts its copy on the disk before placing it, against the durable anchor:
# CopyFileW followed by FlushFileBuffers of the target. With a warm cache (a 256 MiB file in
# memory copied onto the disk, beside the disk's own durable write rate) and with a cold one (a
# 2 GiB file read from the disk as from a card or a drive: the page cache is dropped before
# every copy, which needs root; those copies go to a memory file system, so that they measure
# the reading), and status polls during a copy. Where a read after dropping the cache runs at
# more than half the speed of one from memory (a virtual machine whose host caches its disk),
# the cold rounds cannot be cold: they are not run. Cold rounds whose times spread more than the
# bound give no verdict at all. Either way the throughput is then judged on the warm rounds
# alone, and the output says so.
#   copy_counting.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
warm_size=$((256 << 20))
cold_size=$((2 << 30))
cold_rounds=5
spread_bound=25
work=$(mktemp -d -p "$build" bench-copy-XXXXXX)
targets=$(mktemp -d -p /dev/shm reelkeep-bench-XXXXXX)
trap 'rm -rf "$work" "$targets"; "$here/scripts/wine-run" "$build" --stop' EXIT
# Wine's drive Z: is the Linux root.
windows() { printf 'Z:%s' "${1//\//\\}"; }
bench() { "$here/scripts/wine-run" "$build" "$build/bench/bench_copy_counting.exe" "$@"; }

head -c "$warm_size" /dev/urandom >"$targets/warm.bin"
# The warm copies are written to the disk, where their flush costs what it costs.
mkdir "$work/warm"
bench "$(windows "$targets/warm.bin")" "$(windows "$work/warm")" | tr -d '\r' | tee "$work/warm.txt"
rm "$targets/warm.bin"
judged() { grep "^$1" "$work/warm.txt"; }
polls=$(judged 'status poll')
copies=$(judged 'every copy identical')
verdict=$(judged 'warm cache')

drop_caches() { sync && echo 3 >/proc/sys/vm/drop_caches; }
cold_ran=yes
if ! (drop_caches) 2>/dev/null; then
    cold_ran=no
else
    head -c "$cold_size" /dev/urandom >"$work/cold.bin"
    # Inside a virtual machine the host may cache the disk as well, and only the very first read
    # of the new file would then come from the disk: one untimed read, so that no round (and no
    # contender) is the only one to pay for it.
    drop_caches
    cat "$work/cold.bin" >/dev/null
    # MiB/s of one read of the whole file.
    read_rate() {
        local start end
        start=$(date +%s.%N)
        cat "$work/cold.bin" >/dev/null
        end=$(date +%s.%N)
        awk -v s="$start" -v e="$end" -v size="$cold_size" 'BEGIN { printf "%.0f", size / 1048576 / (e - s) }'
    }
    drop_caches
    dropped=$(read_rate)
    cached=$(read_rate)
    echo "a read after dropping the page cache: $dropped MiB/s; from memory: $cached MiB/s"
    if ((dropped * 2 > cached)); then
        cold_ran=cached
    fi
fi
if [[ $cold_ran == yes ]]; then
    contenders=(CopyFileW+flush copyCounting)
    declare -A times=()
    for ((round = 0; round < cold_rounds; round++)); do
        # Alternating order, so that neither contender always goes first.
        order=("${contenders[@]}")
        ((round % 2)) && order=("${contenders[1]}" "${contenders[0]}")
        for contender in "${order[@]}"; do
            drop_caches
            took=$(bench --once "$contender" "$(windows "$work/cold.bin")" \
                "$(windows "$targets/copy.bin")" | tr -d '\r')
            cmp -s "$work/cold.bin" "$targets/copy.bin" ||
                copies="every copy identical to its source: MISSED ($contender, cold round $((round + 1)))"
            rm -f "$targets/copy.bin"
            times[$contender]+="$took "
            echo "cold round $((round + 1)): $contender $took s"
        done
    done
    report=$(awk -v size="$cold_size" -v rounds="$cold_rounds" -v bound="$spread_bound" \
        -v reference="${times[CopyFileW+flush]}" -v counting="${times[copyCounting]}" '
        function median(list,   n, v, i, j, t) {
            n = split(list, v, " ")
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
            lo = v[1]; hi = v[n]
            return v[int((n + 1) / 2)]
        }
        function show(name, list,   m) {
            m = median(list)
            spread = (hi - lo) / m * 100
            printf "cold cache %-13s median %6.1f MiB/s, slowest %6.1f, fastest %6.1f (spread %.0f%%)\n",
                name, size / 1048576 / m, size / 1048576 / hi, size / 1048576 / lo, spread
            widest = spread > widest ? spread : widest
            return m
        }
        BEGIN {
            r = show("CopyFileW+flush", reference)
            c = show("copyCounting", counting)
            if (widest > bound) {
                printf "cold cache, %d rounds of %d MiB: UNJUDGED, the rounds spread %.0f%% (bound %d%%): no verdict\n",
                    rounds, size / 1048576, widest, bound
            } else {
                printf "cold cache, %d rounds of %d MiB: copyCounting %.2fx CopyFileW+flush at the median (target at least 0.95x): %s\n",
                    rounds, size / 1048576, r / c, (r / c >= 0.95 ? "met" : "MISSED")
            }
        }')
    echo "$report" | head -n -1
    cold=$(echo "$report" | tail -n 1)
    if [[ $cold == *UNJUDGED* ]]; then
        echo "$cold; the throughput verdict below is the warm rounds' alone"
    else
        verdict=$cold
    fi
fi
if [[ $cold_ran == no ]]; then
    echo "cold cache: COULD NOT RUN, dropping the page cache was refused (it needs root);" \
        "the throughput verdict below is the warm rounds' alone"
elif [[ $cold_ran == cached ]]; then
    echo "cold cache: NOT COLD HERE, a read after dropping the page cache ran at more than half" \
        "the speed of a read from memory (the disk is cached below this machine), so no cold" \
        "rounds ran; the throughput verdict below is the warm rounds' alone"
fi
echo "$polls"
echo "$copies"
echo "$verdict"
if [[ $polls == *": met" && $copies == *": met" && $verdict == *": met" ]]; then
    echo "status polls, copies and throughput: met"
else
    echo "status polls, copies and throughput: MISSED"
    exit 1
fi
