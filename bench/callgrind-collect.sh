#!/bin/sh
# User instructions and system calls per collection pass, beside the bare kernel read, at
# 3, 1,000 and 5,000 point-to-point links; then those of a traffic monitor's whole pass (the
# collection pass and the update of both byte counters) at 3 links; last the pass of a query whose
# links a Links value chooses beside the default rule's, at 1, 3 and 8 links. Needs root (a network
# namespace of tun links), valgrind, and strace for the system calls.
#
#   bench/callgrind-collect.sh [path/to/bench_collect]
#
# Instructions: callgrind counts only inside darvik_passes(), which runs COUNT passes after a
# few left out. System calls: strace -c of COUNT passes less those of none, over COUNT.
set -eu

binary=${1:-build/bench/bench_collect}
if [ ! -x "$binary" ]; then
    echo "no bench_collect at $binary" >&2
    exit 1
fi
command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# instructions KIND LINKS COUNT: user instructions per pass
instructions() {
    out="$work/callgrind.$1.$2"
    valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect=darvik_passes \
        "$binary" passes "$1" "$2" "$3" >/dev/null 2>&1
    awk -v count="$3" '/^summary:/ { printf "%.0f", $2 / count }' "$out"
}

# calls KIND LINKS COUNT: total system calls of a run
calls() {
    out="$work/strace.$1.$2.$3"
    strace -f -c -o "$out" "$binary" passes "$1" "$2" "$3" >/dev/null 2>&1
    awk '$NF == "total" { print $4 }' "$out"
}

# syscalls KIND LINKS COUNT: system calls per pass, and which
syscalls() {
    with=$(calls "$1" "$2" "$3")
    without=$(calls "$1" "$2" 0)
    per=$(awk -v a="$with" -v b="$without" -v n="$3" 'BEGIN { printf "%.1f", (a - b) / n }')
    which=$(awk -v n="$3" '
        FNR == NR && $NF != "total" && $4 ~ /^[0-9]+$/ { base[$NF] = $4; next }
        $NF != "total" && $4 ~ /^[0-9]+$/ {
            d = ($4 - base[$NF]) / n
            if (d >= 0.5) printf "%s%s %.1f", sep, $NF, d
            if (d >= 0.5) sep = ", "
        }' "$work/strace.$1.$2.0" "$work/strace.$1.$2.$3")
    echo "$per ($which)"
}

# row KIND LINKS COUNT BARE: one line of figures for passes of KIND beside BARE instructions
row() {
    instr=$(instructions "$1" "$2" "$3")
    ratio=$(awk -v p="$instr" -v b="$4" 'BEGIN { printf "%.2f", p / b }')
    if command -v strace >/dev/null; then
        sys="$1 $(syscalls "$1" "$2" "$3"); bare $(syscalls bare "$2" "$3")"
    else
        sys="strace is missing"
    fi
    printf '%-6s %14s %14s %7s   %s\n' "$2" "$instr" "$4" "$ratio" "$sys"
}

printf '%-6s %14s %14s %7s   %s\n' links "pass instr" "bare instr" ratio "system calls per pass"
for links in 3 1000 5000; do
    case $links in
    3) count=2000 ;;
    1000) count=100 ;;
    *) count=20 ;;
    esac
    bare=$(instructions bare $links $count)
    [ "$links" = 3 ] && bare3=$bare
    row pass $links $count "$bare"
done
echo "goal: ratio <= 1.3"
echo
printf '%-6s %14s %14s %7s   %s\n' links "monitor instr" "bare instr" ratio "system calls per pass"
row monitor 3 2000 "$bare3"
echo "goal: ratio <= 2"
echo
# The pass of a query whose links a Links value chooses, beside the default rule's, at a few
# links: the choice must cost a pass next to nothing.
printf '%-6s %14s %14s %7s\n' links "chosen instr" "default instr" ratio
for links in 1 3 8; do
    chosen=$(instructions chosen $links 2000)
    default=$(instructions pass $links 2000)
    printf '%-6s %14s %14s %7s\n' "$links" "$chosen" "$default" \
        "$(awk -v c="$chosen" -v d="$default" 'BEGIN { printf "%.3f", c / d }')"
done
