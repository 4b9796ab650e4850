#!/bin/bash
# The CPU time of the running program in each of its three modes (no terminal, a terminal in
# tmux, the FLTK window on an X server of its own), set beside the sum of its floors measured at
# the same time: the bare kernel read every 500 ms (bench_floor read) plus, by mode, an idle
# 500 ms loop (bench_floor idle), a bare ncurses window drawing two lines every 500 ms
# (bench_floor curses) or a bare FLTK window refreshing two labels (bench_bare_window). All of
# them run side by side in a network namespace whose tun link carries steady traffic
# (bench_rig). CPU is read per thread from /proc/PID/task/*/schedstat (ns, kernel time
# included) over SECONDS after a warm-up, and the wakeups per second from the threads'
# voluntary and involuntary context switches; the modes take turns for ROUNDS rounds and the
# medians come last. Needs root, tmux and Xvfb.
#
# With --flap a second tun link of the namespace goes down and comes up twice a second (bench_rig
# --flap), and only the modes without a terminal and with the window run: the cost of the link
# notices. The figures of one notice: (program CPU with --flap - without) / notices.
#
#   bench/loops.sh [--flap] [build-dir] [seconds] [rounds]
#
# DARVIK=path/to/darvik measures another build of the program against the same floors.
# BESIDE=path/to/darvik runs a second build at the same time in each round, in the same mode and
# against the same floors, and prints its figures and ratio beside the program's; the two take
# turns at starting first, since on a busy host the start position matters as much as the build.
set -eu
flap=
if [ "${1:-}" = --flap ]; then
    flap=--flap
    shift
fi
build=$(realpath "${1:-build/release}")
seconds=${2:-60}
rounds=${3:-3}
warmup=3

if [ "${DARVIK_LOOPS_IN_RIG:-}" != 1 ]; then
    for tool in tmux Xvfb; do
        command -v $tool >/dev/null || { echo "$tool is missing" >&2; exit 1; }
    done
    [ "$(id -u)" = 0 ] || { echo "needs root: a network namespace with a tun link" >&2; exit 1; }
    exec env DARVIK_LOOPS_IN_RIG=1 DARVIK_LOOPS_FLAP=$flap "$build/bench/bench_rig" $flap "$(realpath "$0")" \
        "$build" "$seconds" "$rounds"
fi
modes="none terminal fltk"
[ -n "${DARVIK_LOOPS_FLAP:-}" ] && modes="none fltk"

program=$(realpath "${DARVIK:-$build/app/darvik}")
beside=
[ -n "${BESIDE:-}" ] && beside=$(realpath "$BESIDE")
floor=$build/bench/bench_floor
bare_window=$build/bench/bench_bare_window
work=$(mktemp -d)
socket=darvik-loops-$$
xvfb=
pids=()

cleanup() {
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    tmux -L "$socket" kill-server 2>/dev/null || true
    [ -n "$xvfb" ] && kill -TERM "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/config" "$work/data" "$work/beside"
printf '[Init]\nFirstDay=1\n' >"$work/config/darvik.ini"

# An X server of its own for the FLTK mode, for the whole run.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
display=:$(head -n1 "$work/display")

# cpu PID: the CPU time and the context switches (voluntary and involuntary: the wakeups) of
# each thread of PID, "tid:ns:switches" separated by spaces
cpu() {
    local task
    for task in /proc/"$1"/task/*; do
        printf '%s:%s:%s ' "${task##*/}" "$(cut -d' ' -f1 "$task/schedstat" 2>/dev/null || echo 0)" \
            "$(awk '/ctxt_switches:/ { n += $2 } END { print n + 0 }' "$task/status" 2>/dev/null || echo 0)"
    done
}

# spent BEFORE AFTER [TID]: ns spent between the two readings, by thread TID or by all
spent() {
    awk -v before="$1" -v after="$2" -v only="${3:-}" -v field="${4:-2}" 'BEGIN {
        n = split(before, b, " "); for (i = 1; i <= n; i++) { split(b[i], f, ":"); start[f[1]] = f[field] }
        n = split(after, a, " ");
        for (i = 1; i <= n; i++) {
            split(a[i], f, ":")
            if (only == "" || f[1] == only) total += f[field] - start[f[1]]
        }
        printf "%d", total
    }'
}

# woken BEFORE AFTER: the context switches of all threads between the two readings
woken() {
    spent "$1" "$2" "" 3
}

# pane_pid SESSION: the process a tmux session runs
pane_pid() {
    tmux -L "$socket" list-panes -t "$1" -F '#{pane_pid}'
}

# run MODE: starts the program and its floors of MODE side by side, measures, ends them; prints
# "MODE main collection program read floor" in ns, then "program-wakeups floors-wakeups"
run() {
    local mode=$1 round=$2 prog floorpid readpid other=""
    rm -f "$work/data"/darvik.* "$work/beside"/darvik.*
    # In even rounds the second build starts first.
    [ -n "$beside" ] && [ $((round % 2)) = 0 ] && other=$(start_beside "$mode")
    cd "$work/data"
    "$floor" read </dev/null >/dev/null 2>&1 &
    readpid=$!
    case $mode in
    none)
        env -u DISPLAY XDG_CONFIG_HOME="$work/config" "$program" </dev/null >/dev/null 2>"$work/errors" &
        prog=$!
        "$floor" idle </dev/null >/dev/null 2>&1 &
        floorpid=$!
        ;;
    terminal)
        tmux -L "$socket" -f /dev/null new-session -d -s program -x 80 -y 24 \
            "exec env -u DISPLAY XDG_CONFIG_HOME='$work/config' '$program' 2>'$work/errors'"
        tmux -L "$socket" new-session -d -s floor -x 80 -y 24 "exec '$floor' curses"
        prog=$(pane_pid program)
        floorpid=$(pane_pid floor)
        ;;
    fltk)
        DISPLAY=$display XDG_CONFIG_HOME="$work/config" "$program" </dev/null >/dev/null 2>"$work/errors" &
        prog=$!
        DISPLAY=$display "$bare_window" </dev/null >/dev/null 2>&1 &
        floorpid=$!
        ;;
    esac
    cd - >/dev/null
    [ -n "$beside" ] && [ -z "$other" ] && other=$(start_beside "$mode")
    pids=("$prog" "$floorpid" "$readpid")
    [ -n "$other" ] && pids+=("$other")
    sleep "$warmup"
    local p0 f0 r0 p1 f1 r1 o0="" o1="" besides=""
    p0=$(cpu "$prog") f0=$(cpu "$floorpid") r0=$(cpu "$readpid")
    [ -n "$other" ] && o0=$(cpu "$other")
    sleep "$seconds"
    p1=$(cpu "$prog") f1=$(cpu "$floorpid") r1=$(cpu "$readpid")
    [ -n "$other" ] && o1=$(cpu "$other")
    local collection
    collection=$(( $(spent "$p0" "$p1") - $(spent "$p0" "$p1" "$prog") ))
    [ -n "$other" ] && besides=" $(spent "$o0" "$o1" "$other") $(spent "$o0" "$o1") $(woken "$o0" "$o1")"
    echo "$mode $(spent "$p0" "$p1" "$prog") $collection $(spent "$p0" "$p1") $(spent "$r0" "$r1") $(spent "$f0" "$f1")" \
        "$(woken "$p0" "$p1") $(( $(woken "$r0" "$r1") + $(woken "$f0" "$f1") )) $round$besides"
    kill -TERM "${pids[@]}" 2>/dev/null || true
    if [ "$mode" = terminal ]; then
        # The program ends about 2 s after SIGTERM; then the sessions go.
        for _ in $(seq 50); do
            kill -0 "$prog" 2>/dev/null || break
            sleep 0.1
        done
        tmux -L "$socket" kill-server 2>/dev/null || true
    else
        wait "$prog" "$floorpid" "$readpid" 2>/dev/null || true
    fi
    # The second build is no child of this shell: wait until it is gone.
    for _ in $(seq 50); do
        [ -n "$other" ] && kill -0 "$other" 2>/dev/null || break
        sleep 0.1
    done
    pids=()
    local errors
    for errors in "$work/errors" "$work/beside-errors"; do
        if [ -s "$errors" ]; then
            echo "the program (${errors##*/}) wrote to standard error in mode $mode:" >&2
            cat "$errors" >&2
            : >"$errors"
        fi
    done
}

# start_beside MODE: starts the second build in MODE with a data directory of its own; prints
# its process id
start_beside() {
    cd "$work/beside"
    case $1 in
    none)
        env -u DISPLAY XDG_CONFIG_HOME="$work/config" "$beside" </dev/null >/dev/null 2>"$work/beside-errors" &
        echo $!
        ;;
    terminal)
        tmux -L "$socket" -f /dev/null new-session -d -s beside -x 80 -y 24 \
            "exec env -u DISPLAY XDG_CONFIG_HOME='$work/config' '$beside' 2>'$work/beside-errors'"
        pane_pid beside
        ;;
    fltk)
        DISPLAY=$display XDG_CONFIG_HOME="$work/config" "$beside" </dev/null >/dev/null 2>"$work/beside-errors" &
        echo $!
        ;;
    esac
    cd - >/dev/null
}

traffic="steady traffic"
[ -n "${DARVIK_LOOPS_FLAP:-}" ] && traffic="steady traffic, a link flapping twice a second"
echo "CPU over $seconds s (ms), $traffic; program = all its threads; goal: ratio <= 1.3"
echo "wakeups per second: program (all threads) and floors (kernel read + floor)"
header='%-9s %5s %8s %8s %8s %12s %8s %6s %9s %9s\n'
figures='%-9s %5s %8.1f %8.1f %8.1f %12.1f %8.1f %6s %9.1f %9.1f\n'
printf "$header" mode round main collect program "kernel read" floor ratio "wakes/s" "floor w/s"
results=$work/results
for round in $(seq "$rounds"); do
    for mode in $modes; do
        line=$(run "$mode" "$round")
        echo "$line" >>"$results"
        awk -v fmt="$figures" -v s="$seconds" '{ printf fmt, $1, $9, $2 / 1e6, $3 / 1e6, $4 / 1e6, $5 / 1e6,
                                   $6 / 1e6, sprintf("%.2f", $4 / ($5 + $6)), $7 / s, $8 / s }' <<<"$line"
        [ -n "$beside" ] && awk -v fmt="$figures" -v s="$seconds" '{ printf fmt, "  beside", $9, $10 / 1e6,
                                   ($11 - $10) / 1e6, $11 / 1e6, $5 / 1e6, $6 / 1e6, sprintf("%.2f", $11 / ($5 + $6)),
                                   $12 / s, $8 / s }' <<<"$line"
    done
done

echo "medians of $rounds rounds (ms); floors: none = idle loop, terminal = bare ncurses, fltk = bare FLTK window"
printf "$header" mode "" main collect program "kernel read" floor ratio "wakes/s" "floor w/s"
for mode in $modes; do
    awk -v mode="$mode" -v fmt="$figures" -v s="$seconds" '
        function median(values, n,    i, j, t) {
            for (i = 2; i <= n; i++)
                for (j = i; j > 1 && values[j - 1] > values[j]; j--) { t = values[j]; values[j] = values[j - 1]; values[j - 1] = t }
            return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
        }
        $1 == mode { n++; m[n] = $2; c[n] = $3; p[n] = $4; r[n] = $5; f[n] = $6; q[n] = $4 / ($5 + $6)
                     w[n] = $7; v[n] = $8
                     if (NF >= 12) { bm[n] = $10; bc[n] = $11 - $10; bp[n] = $11; bq[n] = $11 / ($5 + $6); bw[n] = $12 } }
        END {
            if (n == 0) exit
            printf fmt, mode, "", median(m, n) / 1e6, median(c, n) / 1e6, median(p, n) / 1e6, median(r, n) / 1e6,
                median(f, n) / 1e6, sprintf("%.2f", median(q, n)), median(w, n) / s, median(v, n) / s
            if (length(bp) > 0)
                printf fmt, "  beside", "", median(bm, n) / 1e6, median(bc, n) / 1e6, median(bp, n) / 1e6,
                    median(r, n) / 1e6, median(f, n) / 1e6, sprintf("%.2f", median(bq, n)), median(bw, n) / s,
                    median(v, n) / s
        }' "$results"
done
