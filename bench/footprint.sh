#!/bin/bash
# The running program's resident memory, its CPU time over 60 s and its start-up time to the
# mapped window with a full accounting period of day files (31 days where the calendar has one),
# each beside a bare FLTK window with two labels refreshed every 500 ms, on an X server of its own.
#
#   bench/footprint.sh [build-dir] [seconds]
set -eu
build=${1:-build/release}
seconds=${2:-60}
program=$(realpath "$build/app/darvik")
bare=$(realpath "$build/bench/bench_bare_window")
for tool in Xvfb xdotool; do
    command -v $tool >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
# An X server of its own, ended by its process id.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>/dev/null &
xvfb=$!
cleanup() { kill -TERM "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
export DISPLAY=:$(head -n1 "$work/display")

# The longest accounting period that holds today (31 days when the month before has 31): the
# first day that starts it, and a day file for every day of it.
mkdir -p "$work/data" "$work/config"
best_day=1
best_days=0
for first in $(seq 1 28); do
    if [ "$(date +%-d)" -ge "$first" ]; then
        start=$(date +%Y-%m-$(printf %02d "$first"))
    else
        start=$(date -d "$(date +%Y-%m-01) -1 month" +%Y-%m-$(printf %02d "$first"))
    fi
    days=$(( ($(date -d "$(date +%F)" +%s) - $(date -d "$start" +%s)) / 86400 + 1 ))
    if [ "$days" -gt "$best_days" ]; then
        best_day=$first
        best_days=$days
    fi
done
printf '[Init]\nFirstDay=%d\n' "$best_day" > "$work/config/darvik.ini"
for back in $(seq 0 $((best_days - 1))); do
    printf '1048576\r\n524288\r\n' > "$work/data/darvik.$(date -d "-$back days" +%F).txt"
done
echo "accounting period: $best_days days from day $best_day of the month"

# measure NAME COMMAND...: start-up to the mapped window (ms), then VmRSS (KiB) and CPU (ms)
measure() {
    local name=$1
    shift
    local start end pid
    start=$(date +%s%N)
    (cd "$work/data" && XDG_CONFIG_HOME="$work/config" exec "$@" </dev/null >/dev/null 2>&1) &
    pid=$!
    xdotool search --sync --onlyvisible --name '^Darvik$' >/dev/null
    end=$(date +%s%N)
    sleep 2
    local ticks before after
    ticks=$(getconf CLK_TCK)
    before=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    sleep "$seconds"
    after=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    local rss
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    echo "$name $(( (end - start) / 1000000 )) $rss $(( (after - before) * 1000 / ticks ))"
}

program_line=$(measure program "$program")
bare_line=$(measure bare "$bare")
read -r _ p_start p_rss p_cpu <<<"$program_line"
read -r _ b_start b_rss b_cpu <<<"$bare_line"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf '%-28s %10s %10s %7s\n' "" program "bare FLTK" ratio
printf '%-28s %10s %10s %7s\n' "start-up to mapped (ms)" "$p_start" "$b_start" "$(ratio "$p_start" "$b_start")"
printf '%-28s %10s %10s %7s\n' "resident memory (KiB)" "$p_rss" "$b_rss" "$(ratio "$p_rss" "$b_rss")"
printf '%-28s %10s %10s %7s\n' "CPU over ${seconds} s (ms)" "$p_cpu" "$b_cpu" "$(ratio "$p_cpu" "$b_cpu")"
awk -v c="$p_cpu" -v s="$seconds" 'BEGIN { printf "program CPU: %.3f %% of a core\n", c / (s * 10) }'
echo "goal: each ratio <= 1.3"
