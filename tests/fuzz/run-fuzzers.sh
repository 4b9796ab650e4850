#!/bin/bash
# Runs every fuzz target for SECONDS (30 by default) over its corpus in tests/fuzz/corpus/NAME,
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
failed=()
for corpus in "$corpus_root"/*/; do
    name=$(basename "$corpus")
    target=$build/tests/fuzz/fuzz_$name
    if [ ! -x "$target" ]; then
        echo "fuzz_$name: no such target in $build" >&2
        failed+=("$name")
        continue
    fi
    scratch=$scratch_root/$name
    mkdir -p "$scratch"
    echo "== fuzz_$name for ${seconds}s"
    # A hang is an input that takes more than 10 s; crashes go to the scratch directory.
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$scratch/" "$scratch" "$corpus" >"$scratch_root/$name.log" 2>&1; then
        tail -n 60 "$scratch_root/$name.log" >&2
        ls "$scratch"/crash-* "$scratch"/timeout-* "$scratch"/leak-* "$scratch"/oom-* 2>/dev/null >&2 || true
        failed+=("$name")
        continue
    fi
    grep -E '^stat::number_of_executed_units|^Done' "$scratch_root/$name.log" || true
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing failed: ${failed[*]}" >&2
    exit 1
fi
echo "fuzzing: no crash, hang or sanitizer report"
