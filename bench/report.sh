#!/bin/bash
# darvik-report on a long history: ten years of day files (3,650 days up to today) and a plan.
# Times the default output and --periods 120 --json, each run many times with a warm cache.
#
#   bench/report.sh [build-dir] [runs]
set -eu
build=${1:-build/release}
runs=${2:-20}
report=$(realpath "$build/report/darvik-report")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/days" "$work/config"
printf '[Init]\nFirstDay=15\nLimit=30 GB\nWarn=80\n' >"$work/config/darvik.ini"
# One date a line from 3,649 days ago to today, each day's counts from its number.
today=$(date +%s)
for back in $(seq 0 3649); do
    date -d "@$((today - back * 86400))" +%F
done | sort -u | awk -v dir="$work/days" '{
    received = 1000000 + NR * 7919; sent = int(received / 9)
    printf "%d\r\n%d\r\n", received, sent > (dir "/darvik." $1 ".txt")
    close(dir "/darvik." $1 ".txt")
}'
echo "day files: $(ls "$work/days" | wc -l)"

export XDG_CONFIG_HOME=$work/config
# time_runs LABEL ARGS...: after one run to warm the cache, $runs runs: the median and the
# slowest wall-clock time, and the median CPU time (user and system), which a busy machine
# does not stretch.
time_runs() {
    local label=$1
    shift
    "$report" --dir "$work/days" "$@" >/dev/null
    local TIMEFORMAT='%3R %3U %3S'
    for _ in $(seq "$runs"); do
        { time "$report" --dir "$work/days" "$@" >/dev/null; } 2>&1
    done >"$work/times"
    local wall cpu
    wall=$(awk '{ print $1 * 1000 }' "$work/times" | sort -n | tr '\n' ' ')
    cpu=$(awk '{ print ($2 + $3) * 1000 }' "$work/times" | sort -n | tr '\n' ' ')
    echo "$wall|$cpu" | awk -F'|' -v label="$label" '{
        n = split($1, wall, " "); split($2, cpu, " ")
        printf "%-24s wall: median %5.1f ms, slowest %5.1f ms   cpu: median %5.1f ms   (%d runs)\n",
            label, wall[int((n + 1) / 2)], wall[n], cpu[int((n + 1) / 2)], n
    }'
}
time_runs "default output"
time_runs "--periods 120 --json" --periods 120 --json
