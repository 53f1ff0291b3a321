#!/usr/bin/env bash
# Builds one fuzz target with clang, AddressSanitizer and UndefinedBehaviorSanitizer in a build
# tree of its own, then runs it for the given number of seconds on a copy of its seed corpus
# (fuzz/corpus/<target>). A crash, a sanitizer report, a leak, an input that takes longer than
# 10 s or memory beyond 2 GB ends the run with a failure; the input that caused it is kept as
# <build folder>/runs/<target>/crash-..., timeout-... or leak-... and can be replayed with
# <build folder>/fuzz/<target> <that file>.
#
# Usage: run-fuzzer.sh <source folder> <build folder> <target> <seconds>
set -euo pipefail

source_dir=$(cd "$1" && pwd)
target=$3
seconds=$4

mkdir -p "$2"
build_dir=$(cd "$2" && pwd)

# Several fuzz tests may start at once; they share the build tree, so one builds at a time.
(
    flock 9

    # Configured every time, so that a fuzz target added since the last run is found.
    CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCORVANTA_BUILD_FUZZERS=ON -DCORVANTA_BUILD_TESTS=OFF -DCORVANTA_BUILD_BENCHMARKS=OFF \
        > "$build_dir/configure.log" 2>&1 || { cat "$build_dir/configure.log"; exit 1; }

    cmake --build "$build_dir" -j 4 --target "$target" > "$build_dir/build-$target.log" 2>&1 \
        || { tail -50 "$build_dir/build-$target.log"; exit 1; }
) 9> "$build_dir.lock"

run_dir="$build_dir/runs/$target"
rm -rf "$run_dir"
mkdir -p "$run_dir/corpus"
cp -R "$source_dir/fuzz/corpus/$target/." "$run_dir/corpus/"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"

cd "$run_dir"
"$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$run_dir/" "$run_dir/corpus"
