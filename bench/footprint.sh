#!/bin/bash
# The running program's resident memory, its CPU time over 60 s and its start-up time to the
# mapped window with a full 31-day accounting period, each beside a bare FLTK window with two
# labels refreshed every 500 ms, on an X server of its own.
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
exec 3< <(Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1280x1024x24 2>/dev/null)
read -r number <&3
export DISPLAY=:$number
cleanup() { pkill -f "Xvfb -displayfd" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# A full 31-day period: FirstDay 1 and a day file for every day of a 31-day month up to today.
mkdir -p "$work/data" "$work/config"
printf '[Init]\nFirstDay=1\n' > "$work/config/darvik.ini"
today=$(date +%d)
for day in $(seq 1 31); do
    [ "$day" -le "${today#0}" ] || break
    printf '1048576\r\n524288\r\n' > "$work/data/darvik.$(date +%Y-%m)-$(printf %02d "$day").txt"
done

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
