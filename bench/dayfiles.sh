#!/bin/bash
# The start of darvik and of darvik-report beside day files they must not read whole or scan:
# a directory crowded with 99,000 files named like day files, and today's file a sparse file of
# 3 GiB (two count lines, then NUL bytes, and one of NUL bytes only). Prints the wall-clock time
# from the start until darvik says what it counts (the profile has a Links key; the first timer
# tick comes 500 ms after the start), the time of a darvik-report run, the peak resident memory
# of each (at least that of the launching python3, about 14 MB, which a child's peak inherits),
# and with a second build directory the earlier build's figures and the ratios.
#
#   bench/dayfiles.sh [build-dir] [earlier-build-dir]
# Root: each darvik runs in a network namespace of its own, without links.
set -eu
builds=("$(realpath "${1:-build/release}")")
[ $# -ge 2 ] && builds+=("$(realpath "$2")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# setup NAME: a directory with the profile, holding today's day file as the case makes it.
setup() {
    local dir=$work/$1 today
    today=darvik.$(date +%F).txt
    mkdir -p "$dir/config"
    printf '[Init]\nLinks=point-to-point\n' >"$dir/config/darvik.ini"
    case $1 in
    crowded)
        # 99,000 files of valid-looking names and no marker, none in the current period.
        awk -v dir="$dir" 'BEGIN {
            for (n = 0; n < 99000; ++n) {
                name = sprintf("%s/darvik.%04d-%02d-%02d.txt", dir, 1000 + int(n / 336), int(n % 336 / 28) + 1, n % 28 + 1)
                printf "1\r\n1\r\n" > name; close(name)
            }
        }'
        printf '500\r\n300\r\n' >"$dir/$today" ;;
    counts-then-nul)
        printf '500\r\n300\r\n' >"$dir/$today"
        truncate -s 3G "$dir/$today" ;;
    nul-only)
        truncate -s 3G "$dir/$today" ;;
    esac
}

# measure BUILD NAME: "seconds kilobytes" of darvik's start, then of a darvik-report run.
measure() {
    local build=$1 dir=$work/$2
    setup "$2"
    python3 - "$build/app/darvik" "$build/report/darvik-report" "$dir" <<'PY'
import os, subprocess, sys, time
darvik, report, directory = sys.argv[1:4]
env = dict(os.environ, XDG_CONFIG_HOME=directory + "/config")
env.pop("DISPLAY", None)
# The report first: darvik's close rewrites today's file.
start = time.monotonic()
run = subprocess.Popen([report, "--dir", directory], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
reportPeak = os.wait4(run.pid, 0)[2].ru_maxrss
reported = time.monotonic() - start
errors = open(directory + "/errors", "w+")
start = time.monotonic()
program = subprocess.Popen(["unshare", "--net", darvik], cwd=directory, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=errors)
while "counting:" not in open(directory + "/errors").read() and program.poll() is None:
    time.sleep(0.01)
started = time.monotonic() - start
program.terminate()
darvikPeak = os.wait4(program.pid, 0)[2].ru_maxrss
print(f"{started:.3f} {darvikPeak} {reported:.3f} {reportPeak}")
PY
    rm -rf "$dir"
}

for case in crowded counts-then-nul nul-only; do
    declare -a figures=()
    for build in "${builds[@]}"; do
        figures+=("$(measure "$build" "$case")")
    done
    echo "$case: ${figures[*]}" | awk -v builds=${#builds[@]} '{
        split($0, parts, ": "); n = split(parts[2], f, " ")
        printf "%-16s darvik start %7.3f s, peak %8d KiB   darvik-report %7.3f s, peak %8d KiB\n", $1, f[1], f[2], f[3], f[4]
        if (builds == 2)
            printf "%-16s earlier build: start %7.3f s, peak %8d KiB   report %7.3f s, peak %8d KiB   (start %.1fx, peak %.1fx)\n",
                "", f[5], f[6], f[7], f[8], f[5] / (f[1] > 0 ? f[1] : 0.001), f[6] / f[2]
    }'
done
