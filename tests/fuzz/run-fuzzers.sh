#!/bin/bash
# Runs every fuzz target for SECONDS (30 by default) over its corpus in tests/fuzz/corpus/NAME,
# two at a time (DARVIK_JOBS),
# with new inputs going to a fresh scratch directory given first; fails on a crash, a hang, a
# leak or a sanitizer report. BUILD_DIR is a build with -DDARVIK_FUZZ=ON and Clang; it is
# configured there when it has no build yet, and the targets are built.
# Usage: tests/fuzz/run-fuzzers.sh BUILD_DIR [SECONDS]
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [SECONDS]}
seconds=${2:-30}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
corpus_root=$source_dir/tests/fuzz/corpus

if [ ! -f "$build/CMakeCache.txt" ]; then
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DDARVIK_FUZZ=ON -DDARVIK_TESTS=OFF -DDARVIK_BENCH=OFF "${launcher[@]}"
fi
cmake --build "$build" --target darvik_fuzzers -j "${DARVIK_JOBS:-2}"

scratch_root=$(mktemp -d "${TMPDIR:-/tmp}/darvik-fuzz-XXXXXX")
trap 'rm -rf "$scratch_root"' EXIT

# fuzz NAME: runs one target over its corpus, its output in the scratch directory; says what
# failed and returns non-zero on a crash, hang, leak or sanitizer report.
fuzz() {
    local name=$1 target=$build/tests/fuzz/fuzz_$1 scratch=$scratch_root/$1
    if [ ! -x "$target" ]; then
        echo "fuzz_$name: no such target in $build" >&2
        return 1
    fi
    mkdir -p "$scratch"
    # A hang is an input that takes more than 10 s; crashes go to the scratch directory.
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$scratch/" "$scratch" "$corpus_root/$name" >"$scratch_root/$name.log" 2>&1; then
        echo "== fuzz_$name FAILED" >&2
        tail -n 60 "$scratch_root/$name.log" >&2
        ls "$scratch"/crash-* "$scratch"/timeout-* "$scratch"/leak-* "$scratch"/oom-* 2>/dev/null >&2 || true
        return 1
    fi
    echo "== fuzz_$name for ${seconds}s: $(grep -E '^stat::number_of_executed_units' "$scratch_root/$name.log")"
}

# The targets run two at a time (each is single-threaded; nproc may count more processors than
# the machine's two cores), in batches: every target runs for the same time.
parallel=${DARVIK_JOBS:-2}
names=()
for corpus in "$corpus_root"/*/; do names+=("$(basename "$corpus")"); done
failed=()
for ((first = 0; first < ${#names[@]}; first += parallel)); do
    pids=()
    batch=("${names[@]:first:parallel}")
    for name in "${batch[@]}"; do
        fuzz "$name" &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        wait "${pids[$i]}" || failed+=("${batch[$i]}")
    done
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing failed: ${failed[*]}" >&2
    exit 1
fi
echo "fuzzing: no crash, hang or sanitizer report"
