#!/usr/bin/env bash
# Builds the given unit-test executables with a sanitizer in a build tree of their own and runs
# every unit test there, side by side as the main run does; the build tree defines no other unit
# tests, so every given executable must be among the targets. "address" also checks for undefined
# behaviour: the two combine in one build, while ThreadSanitizer needs a build of its own.
# --end-to-end also runs the end-to-end tests that the CTest regular expression names, once the
# unit tests passed: the program they start is built with the sanitizer too, and a report ends it
# with the sanitizer's exit code, which those tests see. Their executable must be among the targets.
#
# Usage: run-sanitized.sh <address|thread> <source folder> <build folder> [--end-to-end <regex>] <target>...
set -euo pipefail

sanitizer=$1
source_dir=$2
build_dir=$3
shift 3

end_to_end=""
if [ "${1:-}" = --end-to-end ]; then
    end_to_end=$2
    shift 2
fi

checks=$sanitizer
[ "$sanitizer" = address ] && checks=address,undefined

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DCORVANTA_SANITIZER="$checks" \
      -DCORVANTA_BUILD_BENCHMARKS=OFF > "$build_dir.configure.log" 2>&1 || { cat "$build_dir.configure.log"; exit 1; }
cmake --build "$build_dir" -j "$(nproc)" --target "$@"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$source_dir/tests/support/thread-sanitizer.supp ${TSAN_OPTIONS:-}"
export ASAN_OPTIONS="detect_leaks=1 halt_on_error=1 ${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$source_dir/tests/support/leak-sanitizer.supp ${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 suppressions=$source_dir/tests/support/undefined-behaviour-sanitizer.supp ${UBSAN_OPTIONS:-}"

cd "$build_dir"
ctest --output-on-failure -j "$(nproc)" -L unit --no-tests=error

if [ -n "$end_to_end" ]; then
    ctest --output-on-failure -L e2e -R "$end_to_end" --no-tests=error
fi
